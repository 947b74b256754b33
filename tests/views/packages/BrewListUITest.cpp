// The installed-packages card: filtering, sections across filtering and
// layouts, the upgrade line on the clipboard, home pages, grid columns.
#include "views/packages/BrewListUI.h"

#include "platform/DesktopServices.h"
#include "views/kit/CardButtons.h"
#include "views/kit/LazyGrid.h"
#include "views/kit/SectionReveal.h"

#include "BrewFixture.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

BrewListData sample()
{
    BrewListData data;
    data.packages = {
        {u"git"_qs, u"2.45.0"_qs, u"Distributed revision control system"_qs, u"https://git-scm.com"_qs, false},
        {u"wget"_qs, u"1.21.4"_qs, u"Internet file retriever"_qs, u""_qs, true},
        {u"legit"_qs, u"1.0"_qs, std::nullopt, u"javascript:alert(1)"_qs, false},
        {u"jq"_qs, u"1.7"_qs, u"Lightweight JSON processor, a GIT friend"_qs, std::nullopt, false},
    };
    data.casks = {
        {u"visual-studio-code"_qs, u"1.90"_qs, u"Open-source code editor"_qs, u"Visual Studio Code"_qs},
        {u"firefox"_qs, u"126.0"_qs, u"Web browser"_qs, std::nullopt},
    };
    data.totalCount = 6;
    return data;
}

QStringList names(const BrewListUI &card)
{
    QStringList found;
    for (qsizetype i : card.filteredPackages())
        found << card.data().packages[i].name;
    for (qsizetype i : card.filteredCasks())
        found << card.data().casks[i].name;
    return found;
}

struct ListCard : BrewTab
{
    BrewListUI card{sample(), actions};
    ListCard()
    {
        card.resize(700, 600);
        card.show();
    }
};

} // namespace

TEST(BrewListCard, FilterMatchesNamesDescriptionsAndAppNamesIgnoringCase)
{
    ListCard f;
    const struct
    {
        QString text;
        QStringList expected;
    } cases[] = {
        {{}, {u"git"_qs, u"wget"_qs, u"legit"_qs, u"jq"_qs, u"visual-studio-code"_qs, u"firefox"_qs}},
        {u"GIT"_qs, {u"git"_qs, u"legit"_qs, u"jq"_qs}},
        {u" git"_qs, {u"jq"_qs}}, // not trimmed
        {u"studio CODE"_qs, {u"visual-studio-code"_qs}},
        {u"visual studio"_qs, {u"visual-studio-code"_qs}}, // the app name
        {u"browser"_qs, {u"firefox"_qs}},
    };
    for (const auto &c : cases) {
        f.card.setSearchText(c.text);
        EXPECT_EQ(names(f.card), c.expected) << c.text.toStdString();
    }
    f.card.setSearchText(u"zzz"_qs);
    EXPECT_EQ(f.card.emptyText(), u"No results for \"zzz\""_qs);
    EXPECT_EQ(f.card.counterText(), u"4 2 6 total"_qs) << "the counters count the whole record";
}

TEST(BrewListCard, SectionsKeepTheirStateAcrossFilteringAndLayouts)
{
    ListCard f;
    f.card.sectionHeader(BrewListUI::formulaeKey)->click();
    EXPECT_FALSE(f.card.expandedSections().contains(BrewListUI::formulaeKey));
    f.card.sectionBody(BrewListUI::formulaeKey)->finishAnimation();
    EXPECT_FALSE(f.card.rows(BrewListUI::formulaeKey)->isVisibleTo(&f.card));
    EXPECT_TRUE(f.card.sectionHeader(BrewListUI::formulaeKey)->isVisibleTo(&f.card));

    f.card.setSearchText(u"browser"_qs); // no formula left
    EXPECT_FALSE(f.card.sectionHeader(BrewListUI::formulaeKey)->isVisibleTo(&f.card));
    f.card.setSearchText({});
    f.card.gridButton()->click();
    EXPECT_EQ(f.card.grid(BrewListUI::formulaeKey)->cellCount(), 4) << "the grid shows every formula anyway";
    f.card.listButton()->click();
    EXPECT_FALSE(f.card.expandedSections().contains(BrewListUI::formulaeKey));
    EXPECT_TRUE(f.card.expandedSections().contains(BrewListUI::casksKey));
    EXPECT_EQ(f.card.rows(BrewListUI::casksKey)->rowCount(), 2);
}

TEST(BrewListCard, OpeningAndClosingASectionAnimatesFilteringAndLayoutsDoNot)
{
    RevealClock clock;
    ListCard f;
    SectionReveal *formulae = f.card.sectionBody(BrewListUI::formulaeKey);
    const auto moving = [&] { return formulae->isAnimating() || f.card.sectionBody(BrewListUI::casksKey)->isAnimating(); };
    f.card.setSearchText(u"git"_qs);
    f.card.gridButton()->click();
    f.card.listButton()->click();
    f.card.setSearchText({});
    EXPECT_FALSE(moving());
    ASSERT_TRUE(waitUntil([&] { return formulae->height() == formulae->openHeight(formulae->width()); }));
    const int open = formulae->height();

    f.card.sectionHeader(BrewListUI::formulaeKey)->click();
    EXPECT_FALSE(f.card.expandedSections().contains(BrewListUI::formulaeKey)) << "the state is new at once";
    EXPECT_TRUE(formulae->isAnimating());
    clock.now = 0.1;
    EXPECT_TRUE(waitUntil([&] { return formulae->height() == (open + 1) / 2; })) << formulae->height() << " of " << open;
    clock.now = 0.2;
    ASSERT_TRUE(waitUntil([&] { return !formulae->isAnimating(); }));
    EXPECT_FALSE(formulae->isVisibleTo(&f.card));

    // Closed, it stays closed and still through filtering and a layout switch.
    f.card.setSearchText(u"w"_qs);
    f.card.gridButton()->click();
    f.card.listButton()->click();
    EXPECT_FALSE(moving());
    EXPECT_FALSE(formulae->isVisibleTo(&f.card));
    // A layout switch while it moves ends the movement.
    f.card.sectionHeader(BrewListUI::formulaeKey)->click();
    ASSERT_TRUE(formulae->isAnimating());
    f.card.gridButton()->click();
    EXPECT_FALSE(moving());
    f.card.listButton()->click();
    EXPECT_TRUE(waitUntil([&] { return formulae->isVisible() && formulae->height() == formulae->openHeight(formulae->width()); }));
}

TEST(BrewListCard, UpgradeCopiesTheLineAndHomepagesOpenOnlyWebLinks)
{
    ListCard f;
    QCoreApplication::processEvents();
    BrewListRows *rows = f.card.rows(BrewListUI::formulaeKey);
    const auto buttonsOf = [&](qsizetype row) {
        QStringList tips;
        for (const auto &[rect, button] : rows->buttonRects(row))
            tips << button.tooltip;
        return tips;
    };
    EXPECT_EQ(buttonsOf(0), QStringList{u"Open Homepage"_qs});
    EXPECT_EQ(buttonsOf(1), QStringList{u"Upgrade"_qs}) << "an empty home page has no globe";
    EXPECT_TRUE(buttonsOf(3).isEmpty());

    const QRect upgrade = rows->buttonRects(1).first().first;
    QTest::mouseClick(rows, Qt::LeftButton, {}, upgrade.center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"brew upgrade wget"_qs);

    QList<QUrl> opened;
    DesktopServices::setOpenUrlHandler([&](const QUrl &url) {
        opened << url;
        return true;
    });
    for (qsizetype row : {0, 2})
        QTest::mouseClick(rows, Qt::LeftButton, {}, rows->buttonRects(row).first().first.center());
    DesktopServices::setOpenUrlHandler({});
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://git-scm.com"_qs)}) << "javascript: reaches no opener";

    f.card.copyUpgradeCommand(u"foo;rm -rf x"_qs);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"brew upgrade wget"_qs);
    EXPECT_EQ(f.entriesOf(EntryType::error).size(), 1);
}

TEST(BrewListCard, GridColumnsFollowTheWidth)
{
    ListCard f;
    f.card.setViewMode(BrewListUI::ViewMode::grid);
    LazyGrid *grid = f.card.grid(BrewListUI::formulaeKey);
    const struct
    {
        int width;
        int columns;
    } cases[] = {{367, 1}, {368, 2}, {400, 2}, {555, 2}, {556, 3}, {1000, 5}};
    for (const auto &c : cases) {
        grid->resize(c.width, grid->heightForWidth(c.width));
        EXPECT_EQ(grid->columnCount(), c.columns) << c.width;
    }
    grid->resize(400, grid->heightForWidth(400));
    EXPECT_EQ(grid->cellRect(0).width(), 196);
}

TEST(BrewListCard, AnEmptyRecordSaysNoPackagesInstalled)
{
    BrewTab tab;
    BrewListUI card(BrewListData{}, tab.actions);
    EXPECT_EQ(card.emptyText(), u"No packages installed"_qs);
    EXPECT_EQ(card.counterText(), u"0 0 0 total"_qs);
}

// The card reads the record it was given: filtering and painting both
// layouts copy none of its lists.
TEST(BrewListCard, ReadsTheRecordItWasGiven)
{
    BrewTab tab;
    const BrewListData data = sample();
    BrewListUI card(data, tab.actions);
    card.resize(700, 600);
    card.show();
    card.setSearchText(u"git"_qs);
    card.grab();
    card.gridButton()->click();
    card.grab();
    EXPECT_EQ(card.data().packages.constData(), data.packages.constData());
    EXPECT_EQ(card.data().casks.constData(), data.casks.constData());
}
