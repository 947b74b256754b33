/*
 * Checks a press timer that tells single clicks from double ones, and a grid that paints its cells
 * through a callback. The click test reads signal spies around a short interval. The grid tests
 * put the grid under a resizable scroll area, wait for the window, then work out the expected
 * columns and height from the grid's own width, since a scroll bar may take some of the area's.
 */
#include "views/kit/ClickDeferrer.h"
#include "views/kit/LazyGrid.h"

#include "TestSupport.h"

#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

TEST(ClickDeferrer, SingleAfterTheIntervalDoubleAlone)
{
    ClickDeferrer clicks;
    clicks.setInterval(30);
    QSignalSpy single(&clicks, &ClickDeferrer::clicked);
    QSignalSpy twice(&clicks, &ClickDeferrer::doubleClicked);

    clicks.press(3);
    EXPECT_EQ(single.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return single.count() == 1; }));
    EXPECT_EQ(single.takeFirst().at(0).value<qsizetype>(), 3);

    clicks.press(4);
    clicks.doublePress(4);
    // 80 ms is well past the 30 ms interval, so a single click still pending from press(4) would
    // have been reported by now.
    QTest::qWait(80);
    EXPECT_EQ(single.count(), 0);
    ASSERT_EQ(twice.count(), 1);

    // A press on another target reports the first one at once.
    clicks.press(1);
    // No event loop runs before the count is read, so press(2) itself has to emit the click for 1;
    // the click for 2 still waits for its interval.
    clicks.press(2);
    ASSERT_EQ(single.count(), 1);
    EXPECT_EQ(single.takeFirst().at(0).value<qsizetype>(), 1);
    ASSERT_TRUE(waitUntil([&] { return single.count() == 1; }));
    EXPECT_EQ(single.takeFirst().at(0).value<qsizetype>(), 2);
}

TEST(LazyGrid, AdaptiveColumnsHitTestsAndPaintsOnlyWhatShows)
{
    QScrollArea area;
    auto *grid = new LazyGrid;
    grid->setCellHeight(100);
    grid->setColumnWidths(140, 180);
    grid->setSpacing(8, 8);
    grid->setPadding({12, 8, 12, 8});
    grid->setCellCount(1000);
    qsizetype painted = 0;
    grid->setPaintCell([&](QPainter &, qsizetype, const QRect &, bool) { ++painted; });
    area.setWidget(grid);
    area.setWidgetResizable(true);
    area.resize(640, 300);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    const int width = grid->width();
    const int columns = grid->columnCount();
    // The last column needs no gap after it, so one gap is added back before dividing by 140 + 8.
    // A width of 620 gives 604 / 148, that is 4 columns.
    EXPECT_EQ(columns, (width - 24 + 8) / 148);
    // The rows are rounded up and the last one has no gap below it: 4 columns make 250 rows, so 8
    // + 250 * 108 - 8 + 8 = 27008.
    EXPECT_EQ(grid->heightForWidth(width), 8 + ((1000 + columns - 1) / columns) * 108 - 8 + 8);
    EXPECT_LE(grid->cellRect(0).width(), 180);
    EXPECT_EQ(grid->cellAt(grid->cellRect(5).center()), 5);
    EXPECT_EQ(grid->cellAt(QPoint(grid->cellRect(0).right() + 4, grid->cellRect(0).center().y())), -1) << "a gap";
    EXPECT_EQ(grid->cellAt(QPoint(5, 5)), -1);

    painted = 0;
    grid->repaint();
    EXPECT_GT(painted, 0);
    // Rows start at 8, 116 and 224, so three of them meet a height of 300; the bound leaves room
    // for one more.
    EXPECT_LE(painted, 4 * columns) << "only the rows on screen";
    EXPECT_EQ(grid->lastPaintedCells().second - grid->lastPaintedCells().first + 1, painted);
    const auto [first, last] = grid->visibleCells();
    EXPECT_EQ(first, 0);
    EXPECT_LT(last, 4 * columns);
}

// A grid in a column layout under a resizable scroll area, as the cards hold
// it: narrowed while the layout is due again, it must take its new height from
// the top rather than keep the wide height placed in the middle of the space.
TEST(LazyGrid, NarrowedInALayoutTakesItsNewHeightFromTheTop)
{
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *grid = new LazyGrid(content);
    grid->setCellHeight(100);
    grid->setColumnWidths(140, 180);
    grid->setCellCount(1000);
    grid->setPaintCell([](QPainter &, qsizetype, const QRect &, bool) {});
    column->addWidget(grid);
    area.setWidget(content);
    area.resize(1100, 400);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QCoreApplication::processEvents();

    // The widths go down twice, up once and down again, so a height kept from the step before
    // would show in both directions.
    for (const int width : {800, 640, 1100, 500}) {
        SCOPED_TRACE(width);
        grid->updateGeometry(); // the layout is due again when the width changes
        area.resize(width, 400);
        QCoreApplication::processEvents();
        EXPECT_EQ(grid->y(), 0);
        EXPECT_EQ(grid->width(), area.viewport()->width());
        EXPECT_EQ(grid->height(), grid->heightForWidth(grid->width()));
        EXPECT_EQ(grid->visibleCells().first, 0);
    }
}
