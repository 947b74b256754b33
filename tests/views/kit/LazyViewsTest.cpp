/*
 * Checks the views that do work just for what is on screen: a list with painted rows, a text view
 * with gutters and wrapping, and a list that builds real widgets. The tests set sizes and row
 * heights first, show the view, scroll it, and compare what was painted or built with positions
 * worked out by hand. Mouse events go to the viewport, whose coordinates the row and button
 * rectangles share, while keys go to the view itself. CardFixture supplies the theme and the
 * clipboard text.
 */
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyListView.h"
#include "views/kit/LazyWidgetList.h"

#include "CardFixture.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

TEST(LazyListViewTest, PaintsOnlyTheRowsOnScreenAndCapsItsHeight)
{
    CardFixture f;
    LazyListView list(f.theme);
    std::vector<qsizetype> painted;
    list.setPaintRow([&](QPainter &, qsizetype row, const QRect &, LazyListView::RowState) { painted.push_back(row); });
    list.setRowHeight(20);
    list.setRowCount(100'000);
    list.setMaximumVisibleRows(10);
    EXPECT_EQ(list.sizeHint().height(), 200) << "ten rows, then it scrolls inside";
    list.setRowCount(3);
    EXPECT_EQ(list.sizeHint().height(), 60) << "fewer rows: as tall as they are";
    list.setRowCount(100'000);

    list.resize(300, 200);
    list.show();
    list.grab();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.front(), 0);
    // 200 points hold ten rows of 20; the eleventh allows for a row cut by an edge.
    EXPECT_LE(painted.size(), 11u);

    painted.clear();
    // The scroll bar counts points, not rows, so this value puts the top of row 50,000 at the top
    // of the viewport.
    list.verticalScrollBar()->setValue(20 * 50'000);
    list.grab();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.front(), 50'000);
    EXPECT_LE(painted.back(), 50'010);

    // The last row can be reached.
    list.scrollToRow(99'999);
    // 199 is the last line of points in a view 200 high, so the end of the scroll range must bring
    // the last row right down to the edge.
    EXPECT_EQ(list.rowAt(QPoint(5, 199)), 99'999);
}

// Taller rows (a wrapped text) move the rows below them down; rows are found,
// painted and scrolled to where they are.
TEST(LazyListViewTest, TallRowsShiftTheRowsBelow)
{
    CardFixture f;
    LazyListView list(f.theme);
    std::vector<std::pair<qsizetype, QRect>> painted;
    list.setPaintRow([&](QPainter &, qsizetype row, const QRect &rect, LazyListView::RowState) {
        painted.emplace_back(row, rect);
    });
    list.setRowHeight(20);
    list.setRowCount(100'000);
    // The listed rows are 15 points taller than the common height, so they are 35 high and the
    // others stay at 20.
    list.setTallRows({0, 3, 50'000, 99'999}, 15);
    list.resize(300, 200);
    list.show();
    // Read after show(), when the vertical scroll bar has taken its share of the 300 points.
    const int width = list.viewport()->width();
    EXPECT_EQ(list.rowRect(0), QRect(0, 0, width, 35));
    EXPECT_EQ(list.rowRect(1), QRect(0, 35, width, 20));
    // Two tall rows, 0 and 3, lie above row 4, so its top is 80 + 30 = 110.
    EXPECT_EQ(list.rowRect(4).top(), 4 * 20 + 2 * 15);
    EXPECT_EQ(list.rowAt(QPoint(5, 34)), 0);
    EXPECT_EQ(list.rowAt(QPoint(5, 35)), 1);
    // Row 3 starts at 3 * 20 + 15 = 75 and is 35 high, so 109 is its last point and 110 belongs to
    // row 4.
    EXPECT_EQ(list.rowAt(QPoint(5, 3 * 20 + 15 + 34)), 3) << "inside the tall row";
    EXPECT_EQ(list.rowAt(QPoint(5, 3 * 20 + 15 + 35)), 4);

    list.scrollToRow(50'001);
    painted.clear();
    list.grab();
    ASSERT_FALSE(painted.empty());
    for (const auto &[row, rect] : painted) {
        // The rectangle given to the paint function must equal rowRect() at the same scroll
        // position, so nothing may scroll between grab() and this loop.
        EXPECT_EQ(rect, list.rowRect(row));
        EXPECT_EQ(rect.height(), row == 50'000 ? 35 : 20) << row;
    }
    EXPECT_EQ(list.rowAt(list.rowRect(50'001).center()), 50'001);
    list.scrollToRow(99'999);
    EXPECT_EQ(list.rowRect(99'999).bottom(), list.viewport()->height() - 1) << "the last row whole at the bottom";
    // The content is 2,000,060 points high: 100,000 rows of 20 and four extras of 15. The range
    // ends where its last point meets the bottom of the viewport.
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 100'000 * 20 + 4 * 15 - list.viewport()->height());
}

TEST(LazyListViewTest, ClicksKeysAndColumns)
{
    CardFixture f;
    LazyListView list(f.theme);
    list.setRowHeight(20);
    list.setRowCount(5);
    // A width of 0 means the column takes what the fixed ones leave: 260 - 60 = 200 for the first.
    list.setColumns({{u"Name"_qs, 0}, {u"Size"_qs, 60, Qt::AlignRight}});
    list.resize(260, list.sizeHint().height());
    list.show();
    EXPECT_EQ(list.headerHeight(), 24);
    EXPECT_EQ(list.columnRect(1, QRect(0, 0, 260, 20)), QRect(200, 0, 60, 20));
    EXPECT_EQ(list.columnRect(0, QRect(0, 0, 260, 20)), QRect(0, 0, 200, 20));

    std::vector<qsizetype> clicked;
    std::vector<qsizetype> activated;
    QObject::connect(&list, &LazyListView::rowClicked, [&](qsizetype row) { clicked.push_back(row); });
    QObject::connect(&list, &LazyListView::rowActivated, [&](qsizetype row) { activated.push_back(row); });
    EXPECT_EQ(list.rowAt(QPoint(10, 10)), -1) << "the header is no row";
    // Below the 24-point header row 2 covers 64 to 83, and this press lands at 69.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, 24 + 2 * 20 + 5));
    EXPECT_EQ(clicked, std::vector<qsizetype>{2});
    EXPECT_EQ(list.currentRow(), 2);
    // The keys go on from the row the click made current: Down moves 2 to 3, and Return then
    // activates 3.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.currentRow(), 3);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(activated, std::vector<qsizetype>{3});
    // The current row is 3 here. With two rows left it is cleared, not moved to the new last row.
    list.setRowCount(2);
    EXPECT_EQ(list.currentRow(), -1) << "a current row past the end goes";
}

// Painted buttons: which press is a click, what the paint function is told,
// and that a press beside them is the row's click.
TEST(LazyListViewTest, RowButtonsClickHoverAndPress)
{
    CardFixture f;
    LazyListView list(f.theme);
    list.setRowHeight(30);
    list.setRowCount(100);
    list.setMaximumVisibleRows(5);
    // Two buttons a row, at its right end: 0 then 1.
    list.setRowButtons([](qsizetype, const QRect &rect) {
        return QList<QRect>{QRect(rect.right() - 60, rect.top() + 5, 20, 20), QRect(rect.right() - 30, rect.top() + 5, 20, 20)};
    });
    QList<LazyListView::RowState> painted;
    list.setPaintRow([&](QPainter &, qsizetype row, const QRect &, LazyListView::RowState state) {
        if (row == 3)
            painted << state;
    });
    list.resize(300, 150);
    list.show();
    QCoreApplication::processEvents();
    list.verticalScrollBar()->setValue(60); // rows 2 to 6 on screen
    QCoreApplication::processEvents();
    QSignalSpy buttons(&list, &LazyListView::buttonClicked);
    QSignalSpy rows(&list, &LazyListView::rowClicked);
    QWidget *viewport = list.viewport();
    const QRect second = list.buttonRect(3, 1);
    // Button rectangles follow the scrolling: row 3 lies at 90 in the content and at 30 on screen,
    // and the button 5 below that.
    ASSERT_EQ(second, QRect(list.rowRect(3).right() - 30, 3 * 30 - 60 + 5, 20, 20));

    QTest::mouseClick(viewport, Qt::LeftButton, {}, second.center());
    ASSERT_EQ(buttons.count(), 1);
    EXPECT_EQ(buttons[0], (QVariantList{QVariant::fromValue<qsizetype>(3), 1}));
    EXPECT_EQ(rows.count(), 0) << "a button's click is not the row's";

    // Pressed on one button and let go on the other, or beside it: nothing.
    QTest::mousePress(viewport, Qt::LeftButton, {}, list.buttonRect(3, 0).center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, second.center());
    QTest::mousePress(viewport, Qt::LeftButton, {}, second.center());
    // 40 to the left of the second button's centre is one point left of the first button, and 30
    // down is the next row, so the release meets no button.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, second.center() - QPoint(40, 0) + QPoint(0, 30));
    EXPECT_EQ(buttons.count(), 1);

    // Beside the buttons: the row's click.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, list.rowRect(4).topLeft() + QPoint(10, 10));
    // A count of one also shows that the two broken-off presses above were not taken as row
    // clicks.
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows[0][0].value<qsizetype>(), 4);
    // A double click on a button is two clicks of it (its second press comes as a double click).
    const QPoint first = list.buttonRect(5, 0).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, first);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, first);
    // mouseDClick stands for the second press alone, so the release is sent separately. With the
    // click before it and the one at the start that makes three.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, first);
    EXPECT_EQ(buttons.count(), 3);
    EXPECT_EQ(buttons[2][0].value<qsizetype>(), 5);

    // The paint function hears of the button under the pointer and its press.
    QTest::mouseMove(viewport, second.center());
    // Cleared first so that last() can come from no earlier paint; repaint() then paints at once,
    // without the event loop.
    painted.clear();
    viewport->repaint();
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_TRUE(painted.last().hovered);
    EXPECT_EQ(painted.last().hoveredButton, 1);
    EXPECT_FALSE(painted.last().buttonDown);
    EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    QTest::mousePress(viewport, Qt::LeftButton, {}, second.center());
    viewport->repaint();
    EXPECT_TRUE(painted.last().buttonDown);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, second.center());
    QTest::mouseMove(viewport, list.rowRect(3).topLeft() + QPoint(10, 10));
    painted.clear();
    viewport->repaint();
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_EQ(painted.last().hoveredButton, -1);
    EXPECT_NE(viewport->cursor().shape(), Qt::PointingHandCursor);
}

TEST(CodeLinesViewTest, SelectionCopyAndTabs)
{
    CardFixture f;
    StyledTextView view(f.theme);
    view.setText(u"first line\n\tindented\nlast"_qs);
    ASSERT_EQ(view.lineCount(), 3);
    EXPECT_EQ(view.lines()[1].text, u"    indented"_qs) << "tabs expand to four columns";
    // Line numbers start at 1 while indexes start at 0, so the line at index 2 carries the number
    // 3.
    EXPECT_EQ(view.lines()[2].numbers[0], 3);
    EXPECT_FALSE(view.copySelection()) << "nothing selected";

    view.setSelection({0, 6}, {1, 8});
    EXPECT_EQ(view.selectedText(), u"line\n    inde"_qs);
    // Backwards is the same selection.
    view.setSelection({1, 8}, {0, 6});
    EXPECT_EQ(view.selectedText(), u"line\n    inde"_qs);
    EXPECT_TRUE(view.copySelection());
    EXPECT_EQ(f.clipboardText(), u"line\n    inde"_qs);
    view.selectAll();
    EXPECT_EQ(view.selectedText(), u"first line\n    indented\nlast"_qs);
    // Out-of-range positions are clamped.
    view.setSelection({-3, -1}, {99, 99});
    EXPECT_EQ(view.selectedText(), u"first line\n    indented\nlast"_qs);

    // A drag with the mouse selects; Ctrl+C copies.
    view.resize(400, view.sizeHint().height());
    view.show();
    const int y = view.lineHeight() / 2;
    const auto xOf = [&](int column) {
        // The whole distance is multiplied out before it is cut to an int, so the rounding of one
        // character's width does not add up over the columns.
        return view.textLeft() + int(column * QFontMetricsF(monoCardFont(12)).horizontalAdvance(u'M'));
    };
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(xOf(0), y));
    // Built by hand so that the move carries the held left button in its button state, which is
    // what marks it as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(xOf(5), y), view.viewport()->mapToGlobal(QPointF(xOf(5), y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(xOf(5), y));
    EXPECT_EQ(view.selectedText(), u"first"_qs);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(f.clipboardText(), u"first"_qs);
}

TEST(CodeLinesViewTest, HeightCapGuttersAndLongLines)
{
    CardFixture f;
    StyledTextView view(f.theme);
    std::vector<CodeLine> lines;
    for (int i = 1; i <= 20'000; ++i)
        lines.push_back({QString(u"+ line %1"_qs).arg(i), CardColor::role(ThemeColorRole::success),
                         CardColor::role(ThemeColorRole::success, 0.1), {0, i}});
    // The long text has to be set before the vector is moved into the view.
    lines[7].text = QString(5000, u'x');
    view.setLines(std::move(lines));
    view.setGutterCount(2);
    view.setMaximumVisibleLines(30);
    const int capped = view.sizeHint().height();
    EXPECT_GE(capped, 30 * view.lineHeight());
    // The cap may exceed thirty lines by less than two lines and 30 points, which leaves room for
    // what surrounds the text.
    EXPECT_LT(capped, 32 * view.lineHeight() + 30);
    // The largest number has five digits, so at 6 points a digit two gutters need more than 60.
    EXPECT_GT(view.textLeft(), 2 * 5 * 6) << "two gutters wide enough for 20000";

    view.resize(500, capped);
    view.show();
    view.grab();
    auto [first, last] = view.lastPaintedLines();
    EXPECT_EQ(first, 0);
    EXPECT_LE(last, 31);
    // A lower bound that does not depend on the exact font: 5,000 characters at 5 points or more
    // each.
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 5000 * 5) << "the long line scrolls sideways";
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.grab();
    EXPECT_EQ(view.lastPaintedLines().second, 19'999);
}

TEST(CodeLinesViewTest, RunsFollowTabsAndWrappedLinesMapToRows)
{
    CardFixture f;
    StyledTextView view(f.theme);
    const CardColor purple = CardColor::role(ThemeColorRole::purple);
    view.setLines({{u"\tif x"_qs, CardColor::role(ThemeColorRole::text), CardColor::clear(), {1, 0},
                    {CodeRun{1, 2, purple}}}});
    // The tab at column 0 becomes four blanks, so "if" moves from column 1 to 4 and keeps its
    // length of 2.
    EXPECT_EQ(view.lines()[0].runs[0], (CodeRun{4, 2, purple})) << "the run moves with the expanded tab";

    view.setWrapping(true);
    view.setText(u"short\n"_qs + QString(95, u'w') + u"\n\nend"_qs);
    const qreal advance = QFontMetricsF(monoCardFont(12)).horizontalAdvance(u'M');
    // Forty advances are rounded up, so the fortieth column is not lost to a fraction of a point.
    const int width = view.textLeft() + int(std::ceil(40 * advance)) + 8 + 1; // 40 columns
    // 95 characters break into 40, 40 and 15. The empty line still takes a row of its own, which
    // makes six rows with "short" and "end".
    EXPECT_EQ(view.heightForWidth(width), (1 + 3 + 1 + 1) * view.lineHeight() + 2) << "95 characters take 3 rows";
    view.resize(width, view.heightForWidth(width));
    view.show();
    EXPECT_EQ(view.visualRowCount(), 6);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "nothing scrolls sideways";
    // The third row is the second piece of the long line.
    const auto at = view.positionAt(QPoint(view.textLeft() + int(2 * advance), 2 * view.lineHeight() + 2));
    EXPECT_EQ(at, (StyledTextView::Position{1, 42}));
    EXPECT_EQ(view.positionAt(QPoint(view.textLeft(), 5 * view.lineHeight() + 2)), (StyledTextView::Position{3, 0}));
    // The selection crosses the wrap at column 40, and the wrap must put no line break into the
    // text.
    view.setSelection({1, 38}, {1, 42});
    EXPECT_EQ(view.selectedText(), u"wwww"_qs);
    view.grab();
    EXPECT_EQ(view.lastPaintedLines(), (std::pair<qsizetype, qsizetype>{0, 3}));
}

// The rows built are those that meet the viewport (with the spacing below
// each), whether the rows are all
// alike (kept as one height) or not (kept as a row's top each).
TEST(LazyWidgetListTest, BuildsTheRowsThatMeetTheViewport)
{
    struct Case
    {
        const char *name;
        std::function<int(qsizetype)> height;
    };
    // The odd rows sit in the middle and at the very start, so the tops shift for half of the rows
    // in one case and for nearly all of them in the other.
    const std::vector<Case> cases = {
        {"alike", [](qsizetype) { return 30; }},
        {"one taller", [](qsizetype row) { return row == 500 ? 95 : 30; }},
        {"first taller", [](qsizetype row) { return row == 0 ? 45 : 30; }},
    };
    for (const Case &c : cases) {
        LazyWidgetList list;
        list.setSpacing(2);
        list.setListMargins({0, 3, 0, 3});
        list.setRows(1'000, c.height, [](qsizetype) { return new QWidget; });
        list.resize(200, 100);
        list.show();
        // tops[row] is a row's place in the content, counted from the top margin of 3. The extra
        // entry at the end lies past the last row and its spacing; for rows all alike it is 3 +
        // 1,000 * 32 = 32,003.
        std::vector<qint64> tops{3};
        for (qsizetype row = 0; row < 1'000; ++row)
            tops.push_back(tops.back() + c.height(row) + 2);
        // The spacing after the last row does not count and the bottom margin does: 32,003 - 2 + 3
        // = 32,004 for the alike rows.
        EXPECT_EQ(list.sizeHint().height(), tops.back() - 2 + 3) << c.name;
        // With alike rows and a viewport 100 high, row 4 starts at 131: at 31 it just misses the
        // lower edge and at 32 it comes in. At 33 row 0 itself has gone, but its spacing up to 35
        // still shows, so it stays built.
        for (const int scroll : {0, 1, 31, 32, 33, 500 * 32 + 10, 499 * 32 + 3, list.verticalScrollBar()->maximum()}) {
            list.verticalScrollBar()->setValue(scroll);
            // Read back because the scroll bar limits the value to its range.
            const int value = list.verticalScrollBar()->value();
            std::vector<qsizetype> expected;
            for (qsizetype row = 0; row < 1'000; ++row) {
                if (tops[size_t(row) + 1] > value && tops[size_t(row)] < value + list.viewport()->height())
                    expected.push_back(row);
            }
            // An exact match: a row built too early or kept after it left the viewport fails too.
            // No events run after setValue(), so the rows must be built by then.
            EXPECT_EQ(list.builtRows(), expected) << c.name << " at " << value;
            for (qsizetype row : expected)
                EXPECT_EQ(list.rowWidget(row)->y(), tops[size_t(row)] - value) << c.name << " row " << row;
        }
        // The row count itself is a valid argument and gives the place where a next row would
        // start.
        EXPECT_EQ(list.rowTop(1'000), tops.back());
    }
}
