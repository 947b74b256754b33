// The installed-packages card: filtering, sections across filtering and
// layouts, the upgrade line on the clipboard, home pages, grid columns.
#include "views/packages/BrewListUI.h"

#include "appearance/AppearanceChoices.h"
#include "platform/DesktopServices.h"
#include "views/kit/CardButtons.h"
#include "views/kit/LazyGrid.h"
#include "views/kit/SectionReveal.h"
#include "views/packages/PackageCards.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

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

// Each entry has its part in the tests. The name legit contains git, and jq has GIT only in its
// description, after a space. The flag that is true for wget gives its row the upgrade button. The
// home pages cover a web link, an empty text, a javascript: link and none at all. One cask has an
// app name and the other has none.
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
    // The total is a field of its own and does not follow from the lists, so it has to be set
    // along with them.
    data.totalCount = 6;
    return data;
}

QStringList names(const BrewListUI &card)
{
    // The filter results are indexes into the card's record, so the names are looked up there.
    // Formulae come before casks, each in record order, and the expected lists must keep that
    // order.
    QStringList found;
    for (qsizetype i : card.filteredPackages())
        found << card.data().packages[i].name;
    for (qsizetype i : card.filteredCasks())
        found << card.data().casks[i].name;
    return found;
}

// Many formulae and casks, every kind of row among them.
BrewListData longList()
{
    BrewListData data;
    // The remainders mix the optional parts: every fifth formula has no description, every third
    // no home page, and every fourth has its flag set. As 3, 4 and 5 share no factor, each mix of
    // the three comes up within 60 rows.
    for (int i = 0; i < 900; ++i)
        data.packages.append({u"pkg-%1"_qs.arg(i), u"1.%1"_qs.arg(i % 7), i % 5 ? std::optional(u"Tool %1"_qs.arg(i)) : std::nullopt,
                              i % 3 ? std::optional(u"https://example.com/%1"_qs.arg(i)) : std::nullopt, i % 4 == 0});
    for (int i = 0; i < 400; ++i)
        data.casks.append({u"cask-%1"_qs.arg(i), u"2.%1"_qs.arg(i % 3), u"App number %1"_qs.arg(i),
                           i % 2 ? std::optional(u"App %1"_qs.arg(i)) : std::nullopt});
    data.totalCount = 1300;
    return data;
}

// What the card shows: counters, sections, rows and tiles, the empty state.
QStringList shown(const BrewListUI &card)
{
    // Turns everything into text, so that two cards compare in one step and a failure prints the
    // differing values. The size hint's height also catches differences in layout that the counts
    // would miss.
    QStringList all{card.counterText(), card.emptyText(), names(card).join(u','), QString::number(card.sizeHint().height())};
    for (const QString &key : {BrewListUI::formulaeKey, BrewListUI::casksKey})
        all << QString::number(card.rows(key)->rowCount()) << QString::number(card.grid(key)->cellCount())
            << QString::number(card.sectionHeader(key)->isVisibleTo(&card))
            << QString::number(card.expandedSections().contains(key));
    return all;
}

// A click on a button of the mode switch.
void clickMode(BrewListUI &card, BrewListUI::ViewMode mode)
{
    // The buttons are rectangles inside one widget, so the click goes to that widget at the
    // button's centre.
    QTest::mouseClick(card.modeSwitch(), Qt::LeftButton, {}, card.modeButton(mode).center());
}

// The base class is built before the card and destroyed after it, so the actions the card is given
// outlive it.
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

// The cases run on one card, each search replacing the one before. An empty text brings back all
// six names. The text \"visual studio\" finds its cask by the app name alone, as the cask's own
// name has hyphens and its description does not contain the words.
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
    // Nothing matches, so the empty state quotes the search, while the counters keep the numbers
    // of the record.
    f.card.setSearchText(u"zzz"_qs);
    EXPECT_EQ(f.card.emptyText(), u"No results for \"zzz\""_qs);
    EXPECT_EQ(f.card.counterText(), u"4 2 6 total"_qs) << "the counters count the whole record";
}

// Follows a closed section through a search that hides it and a change to the grid and back.
// Whether a section is expanded and whether its header is visible are separate things: a filter
// may change the second but not the first.
TEST(BrewListCard, SectionsKeepTheirStateAcrossFilteringAndLayouts)
{
    ListCard f;
    f.card.sectionHeader(BrewListUI::formulaeKey)->click();
    EXPECT_FALSE(f.card.expandedSections().contains(BrewListUI::formulaeKey));
    // Ends the closing movement at once; until it is over, the body may still be on screen.
    f.card.sectionBody(BrewListUI::formulaeKey)->finishAnimation();
    EXPECT_FALSE(f.card.rows(BrewListUI::formulaeKey)->isVisibleTo(&f.card));
    EXPECT_TRUE(f.card.sectionHeader(BrewListUI::formulaeKey)->isVisibleTo(&f.card));

    // The word occurs only in firefox's description, so the formulae lose their header as well as
    // their rows.
    f.card.setSearchText(u"browser"_qs); // no formula left
    EXPECT_FALSE(f.card.sectionHeader(BrewListUI::formulaeKey)->isVisibleTo(&f.card));
    f.card.setSearchText({});
    clickMode(f.card, BrewListUI::ViewMode::grid);
    EXPECT_EQ(f.card.grid(BrewListUI::formulaeKey)->cellCount(), 4) << "the grid shows every formula anyway";
    clickMode(f.card, BrewListUI::ViewMode::list);
    EXPECT_FALSE(f.card.expandedSections().contains(BrewListUI::formulaeKey));
    EXPECT_TRUE(f.card.expandedSections().contains(BrewListUI::casksKey));
    EXPECT_EQ(f.card.rows(BrewListUI::casksKey)->rowCount(), 2);
}

// The clear button shows only while there is text; it empties the search and
// brings back both sections as they were.
TEST(BrewListCard, TheClearButtonEmptiesTheSearch)
{
    ListCard f;
    // Searches anew at each call and gives null when there is no such button, so the test also
    // holds for a card that makes the button only when it is needed.
    const auto clearButton = [&]() -> CardButton * {
        for (CardButton *button : f.card.findChildren<CardButton *>())
            if (button->symbol() == u"xmark.circle.fill"_qs)
                return button;
        return nullptr;
    };
    EXPECT_TRUE(!clearButton() || !clearButton()->isVisibleTo(&f.card));
    // Closed before the search starts, so the end of the test can tell a section brought back as
    // it was from one simply opened.
    f.card.sectionHeader(BrewListUI::casksKey)->click();
    // Typed into the field as keys, so the way from the field to the filter is tested too.
    QTest::keyClicks(f.card.searchField(), u"zzz"_qs);
    ASSERT_TRUE(clearButton());
    EXPECT_TRUE(clearButton()->isVisibleTo(&f.card));
    EXPECT_EQ(f.card.emptyText(), u"No results for \"zzz\""_qs);
    // Gives the layout a chance to place the button that has just appeared, as the click goes to
    // its centre.
    QCoreApplication::processEvents();
    QTest::mouseClick(clearButton(), Qt::LeftButton);
    EXPECT_EQ(f.card.searchText(), QString());
    EXPECT_FALSE(clearButton()->isVisibleTo(&f.card));
    EXPECT_EQ(f.card.emptyText(), QString());
    EXPECT_TRUE(f.card.sectionHeader(BrewListUI::formulaeKey)->isVisibleTo(&f.card));
    EXPECT_TRUE(f.card.rows(BrewListUI::formulaeKey)->isVisibleTo(&f.card));
    EXPECT_TRUE(f.card.sectionHeader(BrewListUI::casksKey)->isVisibleTo(&f.card));
    EXPECT_FALSE(f.card.expandedSections().contains(BrewListUI::casksKey));
}

// A record that grows into its first casks shows their section under the
// formulae, in the state the user set, and the counters whole.
TEST(BrewListCard, ASectionAppearsWithItsFirstRows)
{
    BrewTab tab;
    BrewListData first = sample();
    // The copy loses its casks, so the card starts with formulae alone.
    first.casks.clear();
    BrewListUI card(first, tab.actions);
    card.resize(700, 600);
    card.show();
    // Closes a section that has no rows yet. The card has to remember this until the casks arrive.
    card.toggleSection(BrewListUI::casksKey);
    QCoreApplication::processEvents();
    BrewListData grown = sample();
    // With the two casks of the sample this makes 5,002, the number expected in the list and in
    // the counters.
    for (int i = 0; i < 5000; ++i)
        grown.casks.append({u"cask-%1"_qs.arg(i), u"1.0"_qs, std::nullopt, std::nullopt});
    // Far from the 5,006 entries really there: the counters must show this field and not a sum.
    // Its seven digits also need more room than the single digit before.
    grown.totalCount = 1234567;
    card.setGrownRecord(grown);
    QCoreApplication::processEvents();
    QAbstractButton *casks = card.sectionHeader(BrewListUI::casksKey);
    QAbstractButton *formulae = card.sectionHeader(BrewListUI::formulaeKey);
    EXPECT_TRUE(casks->isVisibleTo(&card));
    // Both positions are taken in the card's coordinates, so the casks' header must start below
    // the lower edge of the formulae's header.
    EXPECT_GT(casks->mapTo(&card, QPoint()).y(), formulae->mapTo(&card, QPoint()).y() + formulae->height());
    EXPECT_EQ(card.rows(BrewListUI::casksKey)->rowCount(), 5002);
    EXPECT_FALSE(card.sectionBody(BrewListUI::casksKey)->isVisibleTo(&card)) << "closed before it had rows";
    EXPECT_EQ(card.counterText(), u"4 5002 1234567 total"_qs);
    int counters = 0;
    for (QWidget *widget : card.findChildren<QWidget *>()) {
        // The counters are found by their accessible name. Counting the matches keeps the width
        // check from passing merely because no widget was found.
        if (widget->accessibleName() == card.counterText()) {
            ++counters;
            EXPECT_GE(widget->width(), widget->sizeHint().width()) << "the counters are not cut";
        }
    }
    EXPECT_EQ(counters, 1);
}

// Drives the movement with a clock set by hand, so the heights on the way can be checked exactly.
// Searches and layout switches must apply at once, while a click on a header moves the section.
TEST(BrewListCard, OpeningAndClosingASectionAnimatesFilteringAndLayoutsDoNot)
{
    RevealClock clock;
    ListCard f;
    SectionReveal *formulae = f.card.sectionBody(BrewListUI::formulaeKey);
    const auto moving = [&] { return formulae->isAnimating() || f.card.sectionBody(BrewListUI::casksKey)->isAnimating(); };
    f.card.setSearchText(u"git"_qs);
    clickMode(f.card, BrewListUI::ViewMode::grid);
    clickMode(f.card, BrewListUI::ViewMode::list);
    f.card.setSearchText({});
    EXPECT_FALSE(moving());
    // The open height is measured only once the section has settled, since the half-way height
    // below is worked out from it.
    ASSERT_TRUE(waitUntil([&] { return formulae->height() == formulae->openHeight(formulae->width()); }));
    const int open = formulae->height();

    f.card.sectionHeader(BrewListUI::formulaeKey)->click();
    EXPECT_FALSE(f.card.expandedSections().contains(BrewListUI::formulaeKey)) << "the state is new at once";
    EXPECT_TRUE(formulae->isAnimating());
    // At 0.1 the closing is half done. The expected height is half the open one, rounded up: 101
    // pixels would give 51.
    clock.now = 0.1;
    // The clock is set, but the section moves only when events run, so the test waits for the
    // height.
    EXPECT_TRUE(waitUntil([&] { return formulae->height() == (open + 1) / 2; })) << formulae->height() << " of " << open;
    // At 0.2 the movement is over, and the body must be hidden, not just have no height.
    clock.now = 0.2;
    ASSERT_TRUE(waitUntil([&] { return !formulae->isAnimating(); }));
    EXPECT_FALSE(formulae->isVisibleTo(&f.card));

    // Closed, it stays closed and still through filtering and a layout switch.
    f.card.setSearchText(u"w"_qs);
    // The search for w still finds wget, so the section stays hidden because it is closed and not
    // because it is empty.
    clickMode(f.card, BrewListUI::ViewMode::grid);
    clickMode(f.card, BrewListUI::ViewMode::list);
    EXPECT_FALSE(moving());
    EXPECT_FALSE(formulae->isVisibleTo(&f.card));
    // A layout switch while it moves ends the movement.
    f.card.sectionHeader(BrewListUI::formulaeKey)->click();
    // Makes sure there is a movement to interrupt; without one the next check would pass for
    // nothing.
    ASSERT_TRUE(formulae->isAnimating());
    clickMode(f.card, BrewListUI::ViewMode::grid);
    EXPECT_FALSE(moving());
    clickMode(f.card, BrewListUI::ViewMode::list);
    // The interrupted click was opening the section, so back in the list it stands at its full
    // height.
    EXPECT_TRUE(waitUntil([&] { return formulae->isVisible() && formulae->height() == formulae->openHeight(formulae->width()); }));
}

// The mode switch's buttons act as buttons: on a release over the one
// pressed, nothing from a press beside them or a release away.
TEST(BrewListCard, TheModeSwitchActsOnAReleaseOverThePressedButton)
{
    using Mode = BrewListUI::ViewMode;
    ListCard f;
    // The buttons' rectangles are read right after this, so the layout has to be settled first.
    QCoreApplication::processEvents();
    QWidget *modes = f.card.modeSwitch();
    const QPoint list = f.card.modeButton(Mode::list).center();
    const QPoint grid = f.card.modeButton(Mode::grid).center();
    // If the two overlapped, one point could belong to both, and the cases below would not tell
    // them apart.
    ASSERT_FALSE(f.card.modeButton(Mode::list).intersects(f.card.modeButton(Mode::grid)));
    const struct
    {
        QPoint press;
        QPoint release;
        Mode from;
        Mode expected;
    } cases[] = {
        {grid, grid, Mode::list, Mode::grid},
        {list, list, Mode::grid, Mode::list},
        {grid, list, Mode::list, Mode::list},  // released over the other
        {grid, {-5, -5}, Mode::list, Mode::list}, // released away
        {QPoint(1, 1), QPoint(1, 1), Mode::list, Mode::list}, // the box's edge
        {list, list, Mode::list, Mode::list},
    };
    for (const auto &c : cases) {
        // Each case sets its own starting mode, so its result does not depend on the case before.
        f.card.setViewMode(c.from);
        QTest::mousePress(modes, Qt::LeftButton, {}, c.press);
        // The pointer moves to the release point while the button is down, as it would in a real
        // drag.
        QTest::mouseMove(modes, c.release);
        QTest::mouseRelease(modes, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(f.card.viewMode(), c.expected) << c.press.x() << " to " << c.release.x();
    }
    // Pressed, the current button shows a deeper tint until the release.
    f.card.setViewMode(Mode::grid);
    // Grid is already the current mode, so the press and release change nothing but the tint.
    // After the release the image must match this one exactly.
    const QImage rest = modes->grab().toImage();
    QTest::mousePress(modes, Qt::LeftButton, {}, grid);
    EXPECT_NE(modes->grab().toImage(), rest);
    QTest::mouseRelease(modes, Qt::LeftButton, {}, grid);
    EXPECT_EQ(modes->grab().toImage(), rest);
}

// Works on the formula rows in record order: 0 is git, 1 wget, 2 legit and 3 jq. Their buttons are
// painted and not widgets, so the test asks the rows for the rectangles and clicks there.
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

    // Row 1 has a single button, so its first rectangle is the upgrade button.
    const QRect upgrade = rows->buttonRects(1).first().first;
    QTest::mouseClick(rows, Qt::LeftButton, {}, upgrade.center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"brew upgrade wget"_qs);

    QList<QUrl> opened;
    // Takes the place of the real opener, so links are collected and no browser starts.
    DesktopServices::setOpenUrlHandler([&](const QUrl &url) {
        opened << url;
        return true;
    });
    // Both rows have a button to click, but the link of row 2 must be stopped before it gets to
    // the handler.
    for (qsizetype row : {0, 2})
        QTest::mouseClick(rows, Qt::LeftButton, {}, rows->buttonRects(row).first().first.center());
    // The handler refers to a local list and is set through a static call, so it must be taken out
    // before that list goes away.
    DesktopServices::setOpenUrlHandler({});
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://git-scm.com"_qs)}) << "javascript: reaches no opener";

    // A name holding shell characters must not become a command line: the clipboard keeps the
    // earlier text, and the transcript gets one error entry.
    f.card.copyUpgradeCommand(u"foo;rm -rf x"_qs);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"brew upgrade wget"_qs);
    EXPECT_EQ(f.entriesOf(EntryType::error).size(), 1);
}

// The widths fit cells at least 180 pixels wide with gaps of 8. Two columns need 2 * 180 + 8 = 368
// and three need 3 * 180 + 16 = 556, so one pixel less gives one column fewer. At 1000 there is
// room for five, which take 932, but not for six, which need 1120.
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
    // The cells stretch to share the width: (400 - 8) / 2 = 196.
    EXPECT_EQ(grid->cellRect(0).width(), 196);
}

// After a theme change the card looks as one built in the new theme: the
// counters' and the search glass's symbols too.
TEST(BrewListCard, AThemeChangeRepaintsEveryPart)
{
    ListCard f;
    f.card.setSearchText(u"g"_qs);
    f.switchTheme(TerminalTheme::nord);
    // Built after the switch, so this card has never seen the old theme and serves as the model
    // for the image.
    BrewListUI fresh(sample(), f.actions);
    fresh.resize(700, 600);
    fresh.show();
    fresh.setSearchText(u"g"_qs);
    QCoreApplication::processEvents();
    // A focused field may draw a cursor or a frame, so neither card may have the focus when the
    // images are compared.
    f.card.searchField()->clearFocus();
    fresh.searchField()->clearFocus();
    EXPECT_EQ(f.card.grab().toImage(), fresh.grab().toImage());
}

// With no record and no search, the text must differ from the one for a search without results.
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
    clickMode(card, BrewListUI::ViewMode::grid);
    card.grab();
    // Qt lists share their data until one of them is changed, so equal data pointers show that no
    // list was copied or detached on the way.
    EXPECT_EQ(card.data().packages.constData(), data.packages.constData());
    EXPECT_EQ(card.data().casks.constData(), data.casks.constData());
}

// A long record comes in slices through the transcript; the card ends as the
// one built from the whole record, and what the user set while it grew stays.
TEST(BrewListCard, SlicedEndsLikeTheWholeRecord)
{
    BrewTab tab;
    CardRegistry registry;
    const CardRegistrations cards = registerPackageCards(registry);
    TranscriptModel model(*tab.vm, tab.theme, registry);
    model.setOffThreadDecodeSize(1); // every record on the worker, in slices
    const BrewListData data = longList();
    // Goes through the same encoding as a real entry, so the worker has a text to decode.
    tab.vm->appendTypedEntry(EntryType::brewListUI, *encodeRecord(data));
    HistoryEntryRow row(tab.vm->session().history().last(), model);
    // The card can appear with the first slice, so its presence alone is not enough: the decoding
    // must have ended too.
    ASSERT_TRUE(waitUntil([&] { return row.card() != nullptr && model.pendingDecodeCount() == 0; }));
    auto *card = dynamic_cast<BrewListUI *>(row.card());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->data(), data);
    BrewListUI whole(data, tab.actions);
    for (QWidget *widget : {static_cast<QWidget *>(&row), static_cast<QWidget *>(&whole)}) {
        // The compared texts include the height, which can depend on the width. The row gets 20
        // pixels more than the bare card, as it is the row and not its card that is resized here.
        widget->resize(widget == &row ? 720 : 700, 600);
        widget->show();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(*card), shown(whole));

    // Searched, a section closed and the grid chosen while it grows: each
    // slice is filtered as it comes, and the end is the whole record's filter.
    for (const QString &search : {QString(), u"7"_qs, u"APP 1"_qs, u"nothing"_qs}) {
        SCOPED_TRACE(search.toStdString());
        BrewListData first = data;
        // The first slice has 100 formulae and no casks. Resizing gives this copy its own list and
        // leaves the full record as it was.
        first.packages.resize(100);
        first.casks.clear();
        BrewListUI growing(first, tab.actions);
        growing.setSearchText(search);
        // Closes the casks before there are any, so their later slices arrive in a closed section.
        growing.toggleSection(BrewListUI::casksKey);
        growing.setViewMode(BrewListUI::ViewMode::grid);
        BrewListData more = data;
        // The second slice has all 900 formulae but 150 of the 400 casks; the last call below
        // brings the rest.
        more.casks.resize(150);
        growing.setGrownRecord(more);
        growing.setGrownRecord(data);
        // Takes the same search, toggle and mode with the whole record from the start, so any
        // difference comes from the growing.
        BrewListUI expected(data, tab.actions);
        expected.setSearchText(search);
        expected.toggleSection(BrewListUI::casksKey);
        expected.setViewMode(BrewListUI::ViewMode::grid);
        for (BrewListUI *card : {&growing, &expected}) {
            card->resize(700, 600);
            card->show();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(growing), shown(expected));
        // After the last slice the card must share the full record's list, and not hold one put
        // together from the slices.
        EXPECT_EQ(growing.data().packages.constData(), data.packages.constData()) << "the record is not copied";
    }
}
