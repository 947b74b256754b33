/*
 * Checks the index of row heights against a plain list, then drives a transcript view over a live
 * tab and compares widgets, positions and heights with what the entries call for. Entries change
 * through the tab's view model and reach the view by way of the transcript model. A call to
 * layoutNow brings the view up to date before a test reads it, except where the test waits for the
 * view to lay out by itself. Rows off screen have no widget, so rowWidget gives null for them.
 * Each tab is declared before the views on it, so the views are destroyed first.
 */
#include "views/transcript/TranscriptView.h"

#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/RowHeightIndex.h"
#include "views/transcript/StyledTextView.h"

#include "TestSupport.h"
#include "TranscriptFixture.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace Pemrox;
using namespace Pemrox::Test;

// The plain list holds the heights, and a running sum over it gives the expected top of each row.
TEST(RowHeightIndexTest, SumsAndLookupsMatchAPlainList)
{
    // The fixed seed gives the same heights in every run, so a failure can be repeated.
    std::mt19937 random(7);
    RowHeightIndex index;
    std::vector<int> plain;
    for (int i = 0; i < 300; ++i) {
        const int height = int(random() % 50);
        index.append(height);
        plain.push_back(height);
        // Changes an earlier row while the index is still growing, so appends must also come out
        // right after updates. The append above comes first, which keeps the modulus from being
        // zero at i = 0.
        if (i % 7 == 0) {
            const auto row = qsizetype(random() % plain.size());
            plain[size_t(row)] = int(random() % 80);
            index.setHeight(row, plain[size_t(row)]);
        }
    }
    qint64 top = 0;
    for (size_t row = 0; row < plain.size(); ++row) {
        ASSERT_EQ(index.top(qsizetype(row)), top) << row;
        // Heights can be 0, and such a row covers no pixel, so no offset can find it. For a row
        // with top 40 and height 10, offsets 40 and 49 must both give that row, and 50 belongs to
        // a later one.
        if (plain[row] > 0) {
            EXPECT_EQ(index.rowAt(top), qsizetype(row));
            EXPECT_EQ(index.rowAt(top + plain[row] - 1), qsizetype(row));
        }
        top += plain[row];
    }
    EXPECT_EQ(index.totalHeight(), top);
    // An offset past the end gives the last row, while an empty index has no row to give and
    // answers -1.
    EXPECT_EQ(index.rowAt(top + 1000), index.size() - 1);
    EXPECT_EQ(RowHeightIndex().rowAt(0), -1);
}

// Only the rows on screen get widgets, however long the transcript; the view
// stays at the end while entries arrive and stops following once scrolled up.
TEST(TranscriptViewTest, OnlyVisibleRowsHaveWidgets)
{
    TranscriptTab tab;
    for (int i = 0; i < 2000; ++i)
        tab.vm->appendOutputEntry(u"line %1\n"_qs.arg(i));
    TranscriptView view(tab.model);
    view.resize(500, 300);
    view.show();
    view.layoutNow();
    EXPECT_GT(view.rowWidgetCount(), 0);
    EXPECT_LT(view.rowWidgetCount(), 100);
    EXPECT_TRUE(view.isFollowingBottom());
    EXPECT_TRUE(view.rowWidget(1999)) << "the newest row is on screen";
    EXPECT_FALSE(view.rowWidget(0));

    tab.vm->appendOutputEntry(u"newest\n"_qs);
    // There is no layoutNow here: the view has to notice the new entry and lay out from the event
    // loop.
    ASSERT_TRUE(waitUntil([&] { return view.rowWidget(2000) != nullptr; }));
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    EXPECT_LT(view.rowWidgetCount(), 100);

    view.scrollToRow(10);
    view.layoutNow();
    EXPECT_FALSE(view.isFollowingBottom());
    ASSERT_TRUE(view.rowWidget(10));
    EXPECT_EQ(view.rowWidget(10)->entry().content, u"line 10\n"_qs);
    tab.vm->appendOutputEntry(u"later\n"_qs);
    view.layoutNow();
    EXPECT_TRUE(view.rowWidget(10)) << "stays where the user scrolled";
    EXPECT_FALSE(view.rowWidget(2001));

    // Clearing must drop the widgets as well as the heights, even though the view is scrolled away
    // from the end.
    tab.vm->clearHistory();
    view.layoutNow();
    EXPECT_EQ(view.rowWidgetCount(), 0);
    EXPECT_EQ(view.contentHeight(), 0);
}

TEST(TranscriptViewTest, MeasuredHeightsReplaceTheEstimate)
{
    TranscriptTab tab;
    tab.vm->appendOutputEntry(u"one\ntwo\nthree\nfour\nfive\n"_qs);
    tab.vm->appendOutputEntry(u"six\n"_qs);
    TranscriptView view(tab.model);
    view.resize(500, 400);
    view.show();
    view.layoutNow();
    HistoryEntryRow *tall = view.rowWidget(0);
    HistoryEntryRow *shortRow = view.rowWidget(1);
    ASSERT_TRUE(tall && shortRow);
    // The factor is 3 rather than 5 because a row may have height besides its lines. With line
    // height h and p for the rest, p + 5h > 3(p + h) holds as long as p is less than h.
    EXPECT_GT(tall->height(), shortRow->height() * 3);
    EXPECT_EQ(shortRow->y(), tall->y() + tall->height()) << "rows follow each other without gaps";
}

TEST(TranscriptViewTest, ResizingKeepsRowsAndGrowingOutputKeepsItsRow)
{
    TranscriptTab tab;
    tab.vm->appendOutputEntry(u"one\n"_qs);
    // The update further down finds the entry by this id.
    const QString id = tab.vm->session().history().back().id;
    TranscriptView view(tab.model);
    view.resize(500, 400);
    view.show();
    view.layoutNow();
    HistoryEntryRow *row = view.rowWidget(0);
    ASSERT_TRUE(row);
    const int oneLine = row->height();

    view.resize(300, 400);
    view.layoutNow();
    EXPECT_EQ(view.rowWidget(0), row) << "a new width measures the row again, it does not rebuild it";

    tab.vm->updateEntryContent(id, u"one\ntwo\nthree\n"_qs);
    view.layoutNow();
    ASSERT_EQ(view.rowWidget(0), row);
    const int lineHeight = row->textView()->lineHeight();
    // Going from one line to three adds exactly two line heights, so whatever else the row's
    // height contains must stay the same.
    EXPECT_EQ(row->height(), oneLine + 2 * lineHeight);
    EXPECT_EQ(view.contentHeight(), row->height());
}

// A row asks for a layout once: the view lays out once and then rests. The
// measuring of a row must not count as the row asking again, or the view
// lays out every frame for good.
TEST(TranscriptViewTest, OneLayoutRequestOneLayout)
{
    TranscriptTab tab;
    tab.vm->appendTypedEntry(EntryType::command, u"ls /tmp"_qs);
    tab.vm->appendOutputEntry(u"one\ntwo\n"_qs);
    TranscriptView view(tab.model);
    view.resize(500, 400);
    view.show();
    view.layoutNow();
    // Counting starts after the first layout, which would otherwise be included.
    int layouts = 0;
    QObject::connect(&view, &TranscriptView::laidOut, [&] { ++layouts; });
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        layouts = 0;
        // The event queue takes ownership of the posted event, so it has to be allocated with new.
        // It is delivered once waitUntil runs the event loop.
        QCoreApplication::postEvent(view.rowWidget(row), new QEvent(QEvent::LayoutRequest));
        ASSERT_TRUE(waitUntil([&] { return layouts > 0; }));
        // Waits twenty more frames after the first layout, so that a view that keeps asking itself
        // for layouts pushes the count above 1.
        for (int turn = 0; turn < 20; ++turn)
            QTest::qWait(TranscriptView::frameMs);
        EXPECT_EQ(layouts, 1);
    }
}

// Entries removed from the transcript (old output dropped) go as rows: the
// rows on screen keep their widgets and their place, and the heights are
// those a fresh view works out.
TEST(TranscriptViewTest, RemovedEntriesGoAsRows)
{
    TranscriptTab tab;
    for (int i = 0; i < 200; ++i)
        tab.vm->appendOutputEntry(i % 3 == 0 ? u"line %1\nmore\n"_qs.arg(i) : u"line %1\n"_qs.arg(i));
    TranscriptView view(tab.model);
    view.resize(500, 300);
    view.show();
    view.scrollToRow(100);
    view.layoutNow();
    HistoryEntryRow *shown = view.rowWidget(100);
    ASSERT_TRUE(shown);
    const int y = shown->y();

    // The ids are collected before anything is removed, because each removal shifts the rows after
    // it.
    QStringList above;
    for (int row = 10; row < 20; ++row)
        above << tab.vm->session().history().at(row).id;
    const QString below = tab.vm->session().history().at(180).id;
    for (const QString &id : above)
        ASSERT_TRUE(tab.vm->removeEntry(id));
    ASSERT_TRUE(tab.vm->removeEntry(below));
    view.layoutNow();

    // Eleven of 200 entries are gone. Ten of them were above row 100, which makes it row 90; the
    // one from row 180 was below and moves nothing on screen.
    EXPECT_EQ(tab.model.rowCount(), 189);
    EXPECT_EQ(view.rowWidget(90), shown) << "the same widget, moved up by the removed rows";
    EXPECT_EQ(shown->entry().content, u"line 100\n"_qs);
    EXPECT_EQ(shown->y(), y) << "what is on screen stays where it was";
    EXPECT_FALSE(view.isFollowingBottom());

    TranscriptView fresh(tab.model);
    fresh.resize(500, 300);
    fresh.show();
    fresh.scrollToRow(90);
    fresh.layoutNow();
    EXPECT_EQ(view.contentHeight(), fresh.contentHeight());
}

// Output arriving at the end hands the widgets of rows that scrolled away to
// the new rows: each shows its own entry (text, selection, height), as a view
// built afresh does, and an entry of another kind still gets a row of its own.
TEST(TranscriptViewTest, RowsThatScrolledAwayServeNewOutput)
{
    TranscriptTab tab;
    for (int i = 0; i < 100; ++i)
        tab.vm->appendOutputEntry(u"line %1\n"_qs.arg(i));
    TranscriptView view(tab.model);
    view.resize(500, 300);
    view.show();
    view.layoutNow();
    // Kept as addresses to compare with later; the widgets are not accessed through this set.
    std::set<const HistoryEntryRow *> before;
    for (int row = 0; row < 100; ++row)
        if (HistoryEntryRow *widget = view.rowWidget(row))
            before.insert(widget);

    // A layout after each entry lets rows leave the screen step by step and free their widgets.
    // Every fourth entry has three lines, so a widget that showed one line may have to take on
    // another height.
    for (int i = 0; i < 60; ++i) {
        tab.vm->appendOutputEntry(i % 4 == 0 ? u"new %1\nsecond\nthird\n"_qs.arg(i) : u"new %1\n"_qs.arg(i));
        view.layoutNow();
    }
    tab.append(EntryType::command, u"echo done"_qs);
    tab.vm->appendOutputEntry(u"last\n"_qs);
    view.layoutNow();

    TranscriptView fresh(tab.model);
    fresh.resize(500, 300);
    fresh.show();
    fresh.layoutNow();
    const auto &history = tab.vm->session().history();
    int reused = 0;
    for (int row = 0; row < int(history.size()); ++row) {
        HistoryEntryRow *widget = view.rowWidget(row);
        if (!widget)
            continue;
        reused += int(before.count(widget));
        const HistoryEntry &entry = history.at(row);
        ASSERT_EQ(widget->entry().id, entry.id) << row;
        // Both views must have the same rows on screen, and the comparisons below need the fresh
        // widget to exist.
        ASSERT_TRUE(fresh.rowWidget(row)) << row;
        EXPECT_EQ(widget->shown(), fresh.rowWidget(row)->shown()) << row;
        EXPECT_EQ(widget->geometry(), fresh.rowWidget(row)->geometry()) << row;
        if (entry.type == EntryType::output) {
            ASSERT_TRUE(widget->textView());
            EXPECT_EQ(widget->textView()->styledLines().text().text, entry.content) << row;
            EXPECT_EQ(widget->textView()->entryId(), entry.id) << row;
        }
    }
    // Without this check the test would also pass if the view built a new widget for every row.
    EXPECT_GT(reused, 0) << "widgets of rows that scrolled away are used again";
    EXPECT_EQ(view.contentHeight(), fresh.contentHeight());
}
