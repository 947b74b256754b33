// The drift card in every state, in two themes; with PEMROX_CARD_SHOTS=DIR
// the pictures are saved there.
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/SectionReveal.h"
#include "views/packages/DependencyDriftView.h"
#include "views/packages/PackageCardParts.h"
#include "views/packages/PackageCards.h"
#include "views/transcript/CardRegistry.h"

#include "CardFixture.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Builds a record whose manager, path, command and time are fixed, so two records differ just in
// progress, status and items. The update state and the error are not parameters: a test that needs
// one assigns it on the returned record before handing it to the card.
DependencyDriftData drift(double progress, const QString &status, QList<DependencyDriftItem> items = {})
{
    return DependencyDriftData{u"npm"_qs, u"/home/me/projects/web"_qs, u"npm outdated --json"_qs,
                               u"2026-12-26 21:00"_qs, std::move(items), progress, status, u"npm"_qs, std::nullopt};
}

// React stands apart from axios, with a dev item between them, so grouping has to collect items
// that are not neighbours. The three different types give the three groups expected below.
const QList<DependencyDriftItem> items{
    {u"axios"_qs, u"0.1.0"_qs, u"0.1.0"_qs, u"1.0.0"_qs, u"dependencies"_qs},
    {u"jest"_qs, u"-"_qs, u"29.0.0"_qs, u"29.7.0"_qs, u"devDependencies"_qs},
    {u"react"_qs, u"17.0.0"_qs, u"17.0.2"_qs, u"18.2.0"_qs, u"dependencies"_qs},
    {u"fsevents"_qs, u"2.0.0"_qs, u"2.0.0"_qs, u"2.3.0"_qs, u"optionalDependencies"_qs},
};

} // namespace

TEST(DependencyDriftCard, StatesSectionsAndTheButton)
{
    CardFixture f;
    // The first letter of a word goes up and the rest go down, which is why the inner capital of
    // devDependencies is lost.
    EXPECT_EQ(DependencyDriftView::sectionTitle(u"devDependencies"_qs), u"Devdependencies"_qs);
    EXPECT_EQ(DependencyDriftView::sectionTitle(u"peer deps"_qs), u"Peer Deps"_qs);
    const auto groups = DependencyDriftView::groupItemsByUpdateType(items);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups.at(0).first, u"dependencies"_qs);
    // React is the third item of the list but the second of its group: items keep their order
    // inside a section.
    EXPECT_EQ(groups.at(0).second.at(1).name, u"react"_qs);
    EXPECT_EQ(groups.at(1).first, u"devDependencies"_qs);

    // The callback below holds this list by reference, so it is declared before the card and
    // outlives it.
    QList<std::pair<QString, DependencyDriftData>> clicks;
    DependencyDriftView card(drift(0.05, u"Detecting package manager…"_qs), f.theme,
                             [&](const QString &id, const DependencyDriftData &data) { clicks.push_back({id, data}); });
    // The id is not part of the record. The card keeps it and hands it back as the first argument
    // of the callback, which is how a click is tied to its entry.
    card.setEntryId(u"e1"_qs);
    EXPECT_EQ(card.panel(), DependencyDriftView::Panel::scanning);
    EXPECT_TRUE(card.shownTexts().contains(u"5%"_qs));
    // The card is never shown in this test, so isVisible() would be false for all its children.
    // isVisibleTo() asks whether the child would appear if the card did, and so tells a hidden
    // label from a shown one.
    EXPECT_FALSE(card.summaryLabel()->isVisibleTo(&card));
    EXPECT_FALSE(card.quickUpdateButton());

    // The same card takes one record after another from here on, so each step also checks that
    // nothing of the previous panel is left over. Progress 1 with no items is what makes the panel
    // clean.
    card.setRecord(drift(1, u"All dependencies are up-to-date"_qs));
    EXPECT_EQ(card.panel(), DependencyDriftView::Panel::clean);
    EXPECT_TRUE(card.summaryLabel()->text().endsWith(u"clean"_qs));
    EXPECT_FALSE(card.quickUpdateButton());

    card.setRecord(drift(1, u"4 drift(s) detected"_qs, items));
    EXPECT_TRUE(card.isExpanded(u"dependencies"_qs));
    EXPECT_FALSE(card.isExpanded(u"optionalDependencies"_qs));
    // shownTexts() leaves out the rows of a closed section, so the missing name proves the section
    // closed, and its presence after the click proves it open.
    EXPECT_FALSE(card.shownTexts().contains(u"fsevents"_qs));
    card.sectionButton(u"optionalDependencies"_qs)->click();
    EXPECT_TRUE(card.shownTexts().contains(u"fsevents"_qs));
    ASSERT_TRUE(card.quickUpdateButton());
    card.quickUpdateButton()->click();
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).first, u"e1"_qs);
    // The click carries the whole record with its four items, whichever sections are open at that
    // moment.
    EXPECT_EQ(clicks.at(0).second.items, items);

    auto updating = drift(1, u"4 drift(s) detected"_qs, items);
    // The items are still in the record, but an update state wins over them and switches the
    // panel. The two numbers are the finished and the total count, shown as "1/2".
    updating.updateState = DependencyUpdateProgress{{{u"axios"_qs, DependencyUpdateStatus::success},
                                                     {u"jest"_qs, DependencyUpdateStatus::running}},
                                                    1, 2, u"Updated axios"_qs};
    card.setRecord(updating);
    EXPECT_EQ(card.panel(), DependencyDriftView::Panel::update);
    EXPECT_FALSE(card.quickUpdateButton());
    EXPECT_TRUE(card.shownTexts().contains(u"1/2"_qs));
    EXPECT_TRUE(card.shownTexts().contains(u"RUNNING"_qs));
    EXPECT_EQ(DependencyDriftView::statusColor(DependencyUpdateStatus::failed), ThemeColorRole::error);

    // A total of 0 and a progress that is no number do not fail.
    updating.updateState = DependencyUpdateProgress{{}, 0, 0, u""_qs};
    card.setRecord(updating);
    EXPECT_TRUE(card.shownTexts().contains(u"0/0"_qs));
    // NaN is false in every ordered comparison, so a plain clamp would pass it through, and
    // turning it into an integer is undefined. The card has to settle on 0% before it formats the
    // number. This record has no update state, so the card also leaves the update panel.
    card.setRecord(drift(std::nan(""), u"x"_qs));
    EXPECT_TRUE(card.shownTexts().contains(u"0%"_qs));

    // Stopped by Ctrl+C while npm ran: the error text instead of the moving bar.
    auto stopped = drift(0.2, u"Using npm, running outdated…"_qs);
    stopped.error = u"npm outdated --json was interrupted."_qs;
    card.setRecord(stopped);
    EXPECT_EQ(card.panel(), DependencyDriftView::Panel::stopped);
    EXPECT_TRUE(card.shownTexts().contains(u"npm outdated --json was interrupted."_qs));
    // The record still holds progress 0.2 and its old status. Both must be gone from the card,
    // since the error replaces the whole progress display and does not just join it.
    EXPECT_FALSE(card.shownTexts().contains(u"20%"_qs));
    EXPECT_FALSE(card.shownTexts().contains(u"Using npm, running outdated…"_qs));
    EXPECT_FALSE(card.quickUpdateButton());
}

TEST(DependencyDriftCard, AnUnreadableRecordShowsItsFailureText)
{
    CardFixture f;
    CardRegistry registry;
    // The returned registrations are kept in a named local, so they live until the lookup below is
    // over.
    const CardRegistrations cards = registerPackageCards(registry);
    const auto card = registry.card(EntryType::dependencyDriftUI);
    ASSERT_TRUE(card);
    // The text belongs to the registration, not to a card object, so it can be read where no card
    // was ever built.
    EXPECT_EQ(card->presentation.decodeFailureText, u"Failed to render dependency drift report."_qs);
}

TEST(DependencyDriftCard, OnlyTheClickedSectionOpensByItsHeight)
{
    // Time for the reveal is set by hand through this clock, so the height halfway does not depend
    // on how fast the machine runs.
    RevealClock clock;
    CardFixture f;
    QWidget root; // the card at the height it asks for, as in a transcript row
    auto *column = new QVBoxLayout(&root);
    // The layout gives the view to root, which deletes it; the reference below is just a shorter
    // way to reach it.
    auto *view = new DependencyDriftView(drift(1, u"4 drift(s) detected"_qs, items), f.theme);
    DependencyDriftView &card = *view;
    column->addWidget(view);
    // The stretch takes the spare part of the 900 pixels. Without it the layout could stretch the
    // card and the section heights would no longer be their own.
    column->addStretch(1);
    root.resize(560, 900);
    root.show();
    // Both bodies exist before the click, the closed one hidden. The pointers are kept to compare
    // with later: the same address after the click means that the section was not rebuilt.
    SectionReveal *dependencies = card.sectionBody(u"dependencies"_qs);
    SectionReveal *optional = card.sectionBody(u"optionalDependencies"_qs);
    ASSERT_TRUE(dependencies && optional);
    EXPECT_TRUE(optional->isHidden());

    card.sectionButton(u"optionalDependencies"_qs)->click();
    EXPECT_TRUE(card.isExpanded(u"optionalDependencies"_qs));
    EXPECT_TRUE(optional->isAnimating());
    EXPECT_EQ(card.sectionBody(u"dependencies"_qs), dependencies) << "the other sections are not built anew";
    EXPECT_FALSE(dependencies->isAnimating());
    clock.now = 0.15; // three quarters of the time: seven eighths of the height
    ASSERT_TRUE(waitUntil([&] { return optional->height() > 0; }));
    // A first pass may size the section before it has its width: read it once the layout is done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int between = optional->height();
    clock.now = 0.25;
    // The layout takes the height at rest after the last step, in a later event.
    EXPECT_TRUE(waitUntil([&] {
        return !optional->isAnimating() && optional->height() == optional->openHeight(optional->width());
    })) << optional->height() << " at rest, open " << optional->openHeight(optional->width());
    const int open = optional->height();
    // With 0.15 at three quarters, the whole run takes 0.2 seconds, so 0.25 above is past its end.
    // A quadratic ease in and out gives 1 - 2 * 0.25 * 0.25 = 0.875 at that point. One pixel of
    // slack covers the rounding to whole pixels.
    EXPECT_NEAR(between, open * 0.875, 1) << between << " of " << open;
    EXPECT_TRUE(card.shownTexts().contains(u"fsevents"_qs));
}

TEST(DependencyDriftCard, ManyRowsAreBuiltOnceAndPaintedWhereShown)
{
    CardFixture f;
    QList<DependencyDriftItem> many;
    // Every fourth row, starting with row 0, is a dev one: 250 against 750. As the list begins
    // with a dev row, a card that shows the dependencies first cannot be following the order of
    // the items.
    for (int i = 0; i < 1000; ++i)
        many.push_back({u"pkg-%1"_qs.arg(i), u"1.0.0"_qs, u"1.0.0"_qs, u"2.0.0"_qs,
                        i % 4 ? u"dependencies"_qs : u"devDependencies"_qs});
    auto updating = drift(1, u"1000 drift(s) detected"_qs, many);
    // The state has to be set before the loop, which writes through the optional; reaching into an
    // empty one is undefined.
    updating.updateState = DependencyUpdateProgress{{}, 0, 1000, u"Updating"_qs};
    for (const DependencyDriftItem &item : many)
        updating.updateState->packages.push_back({item.name, DependencyUpdateStatus::pending});

    DependencyDriftView card(drift(1, u"1000 drift(s) detected"_qs, many), f.theme);
    // heightForWidth() is negative for a widget whose height does not depend on its width, hence
    // the fallback to the size hint. The region limits the painting to the top 800 pixels of a far
    // taller card, and that is what lastPaintedRows() reports on later.
    const auto firstWindow = [&card] { // the card at the height it asks for, its first 800 points drawn
        card.resize(720, card.heightForWidth(720) > 0 ? card.heightForWidth(720) : card.sizeHint().height());
        QImage image(720, 800, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        card.render(&image, QPoint(), QRegion(0, 0, 720, 800));
    };
    for (const auto &data : {drift(1, u"x"_qs, many), updating}) {
        card.setRecord(data);
        firstWindow();
        // findChildren() also counts nested children, so a single widget per row would already
        // bring the count to 1000 or more.
        EXPECT_LT(card.findChildren<QWidget *>().size(), 80) << "no widgets per row";
    }

    // The loop ended on the update panel. The plain record brings the sections back before their
    // bodies are looked up.
    card.setRecord(drift(1, u"1000 drift(s) detected"_qs, many));
    firstWindow();
    auto *dependencies = qobject_cast<LazyListView *>(card.sectionBody(u"dependencies"_qs)->body());
    auto *dev = qobject_cast<LazyListView *>(card.sectionBody(u"devDependencies"_qs)->body());
    ASSERT_TRUE(dependencies && dev);
    EXPECT_EQ(dependencies->rowCount(), 750);
    EXPECT_EQ(dependencies->height(), 750 * dependencies->rowHeight()) << "every row takes its room, none scrolls inside";
    const auto [first, last] = dependencies->lastPaintedRows();
    EXPECT_EQ(first, 0);
    EXPECT_GT(last, 5);
    EXPECT_LT(last, 40);
    EXPECT_EQ(dev->lastPaintedRows().first, -1) << "a section below the window is not painted";
    const QStringList texts = card.shownTexts();
    // The texts come from the rows, painted or not: 2.0.0 is the latest version in all 1000 items,
    // though just a few were drawn.
    EXPECT_EQ(texts.count(u"2.0.0"_qs), 1000);
    // Row 1 is the first dependency and row 999 the last, as 999 % 4 is 3; row 0 opens the dev
    // section. The three positions check the order inside a section and between the two.
    EXPECT_LT(texts.indexOf(u"pkg-1"_qs), texts.indexOf(u"pkg-999"_qs));
    EXPECT_LT(texts.indexOf(u"pkg-999"_qs), texts.indexOf(u"pkg-0"_qs)) << "the dependencies before the dev ones";

    card.toggleSection(u"dependencies"_qs); // not on screen: closes at once
    // The list compares whole strings, so pkg-10 or pkg-100 cannot stand in for pkg-1.
    EXPECT_FALSE(card.shownTexts().contains(u"pkg-1"_qs));
    EXPECT_TRUE(card.shownTexts().contains(u"pkg-0"_qs));

    card.setRecord(updating);
    firstWindow();
    ASSERT_TRUE(card.updateRows());
    EXPECT_EQ(card.updateRows()->rowCount(), 1000);
    EXPECT_LT(card.updateRows()->lastPaintedRows().second, 60);
    EXPECT_EQ(card.shownTexts().count(u"PENDING"_qs), 1000);
}

TEST(DependencyDriftCard, EveryStateInTwoThemes)
{
    CardFixture f;
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        auto updating = drift(1, u"4 drift(s) detected"_qs, items);
        // One package in each status. The finished count is 2 because the failed package counts as
        // finished along with the successful one.
        updating.updateState = DependencyUpdateProgress{{{u"axios"_qs, DependencyUpdateStatus::success},
                                                         {u"jest"_qs, DependencyUpdateStatus::failed},
                                                         {u"react"_qs, DependencyUpdateStatus::running},
                                                         {u"fsevents"_qs, DependencyUpdateStatus::pending}},
                                                        2, 4, u"Failed jest"_qs};
        const DependencyDriftData states[] = {drift(0.2, u"Using npm, running outdated…"_qs),
                                              drift(1, u"All dependencies are up-to-date"_qs),
                                              drift(1, u"4 drift(s) detected"_qs, items), updating};
        QWidget root;
        root.setFixedWidth(560);
        auto *column = new QVBoxLayout(&root);
        for (const auto &state : states)
            column->addWidget(new DependencyDriftView(state, f.theme));
        root.resize(560, column->totalHeightForWidth(560));
        root.show();
        QCoreApplication::processEvents();
        // Showing the cards can change the height they ask for, so the window is fitted again once
        // the first events have run; otherwise the picture could be cut or leave a gap.
        root.resize(560, column->totalHeightForWidth(560));
        QCoreApplication::processEvents();
        const QString suffix = theme == TerminalTheme::berlin ? u"-berlin"_qs : u"-nord"_qs;
        ASSERT_FALSE(saveCardShot(root, u"dependency-drift"_qs + suffix).isNull());
    }
}
