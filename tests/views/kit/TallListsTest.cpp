/*
 * Checks three kinds of row lists at the point where their rows grow taller than a widget can be.
 * Each test first fills a list that still fits and expects a size hint covering its rows, then
 * grows it past the limit and expects a fixed height with an inner scroll bar. It then scrolls to
 * the last row, looks at the pixels at the edge, and shrinks the list again to see the first state
 * come back. The painted lists are also sent wheel events through a shared helper, which tells
 * whether the list kept the event or let it go on.
 */
#include "views/kit/LazyListView.h"
#include "views/kit/LazyWidgetList.h"

#include "CardFixture.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A wheel step down (negative) or up over the middle of a widget; true when
// the widget took it (else the window system's event goes on to its parent).
bool wheel(QWidget *widget, int delta)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
    // The answer is the flag left on the event after delivery, so it tells what the widget did
    // with the wheel and not just that the event arrived.
    return event.isAccepted();
}

} // namespace

// A list without a cap is as tall as its rows while a widget can hold them;
// past that it keeps a fixed height with its scroll bar, scrolls to its last
// row, and a wheel at its ends goes on to what holds it.
TEST(TallListsTest, ListsPastTheWidgetLimitScrollInside)
{
    CardFixture f;
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *list = new LazyListView(f.theme);
    layout->addWidget(list);
    // This is the policy the list must find again once it leaves the overflowing state; the test
    // reads it before the switch and after the way back.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    std::pair<qsizetype, qsizetype> painted{-1, -1};
    list->setPaintRow([&](QPainter &, qsizetype row, const QRect &, LazyListView::RowState) {
        // A first row of -1 means nothing is painted yet. Without the check for it, std::min would
        // keep -1 forever.
        painted.first = painted.first < 0 ? row : std::min(painted.first, row);
        painted.second = std::max(painted.second, row);
    });
    list->setRowHeight(27);

    // The integer division gives the largest count whose rows still fit: one row more would pass
    // tallestStack.
    const qsizetype stacked = LazyListView::tallestStack / 27; // just fits
    list->setRowCount(stacked);
    EXPECT_FALSE(list->isOverflowing());
    EXPECT_EQ(list->sizeHint().height(), stacked * 27) << "every row in the stack";
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    const qsizetype rows = 1'000'000; // 27 million pixels: more than a widget can be
    list->setRowCount(rows);
    EXPECT_TRUE(list->isOverflowing());
    EXPECT_EQ(list->sizeHint().height(), LazyListView::overflowHeight);
    // The vertical policy is fixed, so the layout holds the list at its size hint, whatever
    // margins the layout adds around it.
    holder.resize(600, list->sizeHint().height());
    holder.show();
    // Lets the pending show and layout events run, so that heights and scroll ranges below are the
    // settled ones.
    QCoreApplication::processEvents();
    EXPECT_EQ(list->height(), LazyListView::overflowHeight);
    ASSERT_TRUE(list->verticalScrollBar()->isVisible()) << "the scroll bar shows there is more";
    EXPECT_EQ(list->verticalScrollBar()->maximum(), rows * 27 - list->viewport()->height());

    list->scrollToRow(rows - 1);
    // Forgets the rows painted while the list was at its top, so that the grab alone decides which
    // row was last.
    painted = {-1, -1};
    list->viewport()->grab();
    EXPECT_EQ(painted.second, rows - 1) << "the last row is drawn";
    // QRect::bottom() is the last pixel inside the rectangle, hence the 1 taken off the viewport's
    // height.
    EXPECT_EQ(list->rowRect(rows - 1).bottom(), list->viewport()->height() - 1);

    // The step down has to come first: the list still stands at its end here, and the step up
    // moves it away.
    EXPECT_FALSE(wheel(list->viewport(), -120)) << "at the end the wheel goes on";
    EXPECT_TRUE(wheel(list->viewport(), 120)) << "inside it scrolls the list";
    EXPECT_LT(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());

    list->setRowCount(1'000);
    EXPECT_FALSE(list->isOverflowing());
    EXPECT_EQ(list->sizeHint().height(), 27'000) << "back in the stack";
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << "the card's own policy again";

    list->setMaximumVisibleRows(10);
    list->setRowCount(rows);
    EXPECT_FALSE(list->isOverflowing()) << "a capped list keeps its cap";
    EXPECT_EQ(list->sizeHint().height(), 270);
}

// The same switch for a list whose rows are real widgets, reached by appending to a list that
// fitted before.
TEST(TallListsTest, WidgetListsPastTheWidgetLimitScrollInside)
{
    LazyWidgetList list;
    const auto build = [](qsizetype row) { return new QLabel(QString::number(row)); };
    const auto height = [](qsizetype) { return 30; };
    list.setSpacing(2);
    list.setRows(1'000, height, build);
    EXPECT_FALSE(list.isOverflowing());
    // Each row takes 30 pixels and a gap of 2, with no gap after the last: 1,000 * 32 - 2 =
    // 31,998.
    EXPECT_EQ(list.sizeHint().height(), 1'000 * 32 - 2);

    // Appended rows past the limit: the list scrolls inside from then on.
    const qsizetype rows = 600'000;
    // Together the rows now need 600,000 * 32 - 2 = 19,199,998 pixels, more than the 16,777,215 Qt
    // allows a widget.
    list.appendRows(rows - 1'000, height);
    EXPECT_TRUE(list.isOverflowing());
    EXPECT_EQ(list.sizeHint().height(), LazyListView::overflowHeight);
    list.resize(500, list.sizeHint().height());
    list.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.verticalScrollBar()->isVisible());
    list.scrollToRow(rows - 1);
    auto *last = qobject_cast<QLabel *>(list.rowWidget(rows - 1));
    ASSERT_TRUE(last) << "the last row is built";
    EXPECT_EQ(last->text(), QString::number(rows - 1));
    EXPECT_EQ(last->geometry().bottom(), list.viewport()->height() - 1);
    // Out of 600,000 rows, fewer than 20 may have a widget, even after the jump from the top to
    // the end.
    EXPECT_LT(list.builtRows().size(), 20u);

    list.setRows(10, height, build);
    EXPECT_FALSE(list.isOverflowing());
    EXPECT_EQ(list.sizeHint().height(), 10 * 32 - 2);
}

// Painted rows shown whole in the transcript: no scroll bar while they fit a
// widget, inside their margins; past it the same switch as a lazy list's.
TEST(TallListsTest, StackedRowsPastTheWidgetLimitScrollInside)
{
    CardFixture f;
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *rows = new StackedRows(f.theme);
    layout->addWidget(rows);
    // The margins above and below add up to 13, which the expected heights carry. The right margin
    // is 0, so the scroll bar ends at the widget's own edge.
    rows->setContentsMargins(20, 7, 0, 6);
    std::pair<qsizetype, qsizetype> painted{-1, -1};
    QRect lastRect;
    rows->setPaintRow([&](QPainter &, qsizetype row, const QRect &rect) {
        painted.first = painted.first < 0 ? row : std::min(painted.first, row);
        painted.second = std::max(painted.second, row);
        lastRect = rect;
    });
    rows->setRowHeight(27);

    const qsizetype stacked = LazyListView::tallestStack / 27;
    rows->setRowCount(stacked);
    EXPECT_FALSE(rows->isOverflowing());
    EXPECT_EQ(rows->sizeHint().height(), stacked * 27 + 13) << "every row in the stack, and the margins";
    EXPECT_EQ(rows->verticalScrollBar(), nullptr) << "no scroll bar is made";

    const qsizetype many = 1'000'000;
    rows->setRowCount(many);
    EXPECT_TRUE(rows->isOverflowing());
    EXPECT_EQ(rows->sizeHint().height(), LazyListView::overflowHeight + 13);
    holder.resize(600, rows->sizeHint().height());
    holder.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows->contentsRect().height(), LazyListView::overflowHeight);
    QScrollBar *bar = rows->verticalScrollBar();
    ASSERT_TRUE(bar && bar->isVisible()) << "the scroll bar shows there is more";
    EXPECT_EQ(bar->geometry().right(), rows->contentsRect().right());
    EXPECT_EQ(bar->maximum(), many * 27 - LazyListView::overflowHeight);

    bar->setValue(bar->maximum());
    painted = {-1, -1};
    rows->grab();
    EXPECT_EQ(painted.second, many - 1) << "the last row is drawn";
    EXPECT_EQ(lastRect.bottom(), rows->contentsRect().bottom());
    EXPECT_EQ(lastRect.left(), 20);
    // The rows give up the bar's width: their last pixel lies directly left of the bar's first.
    EXPECT_EQ(lastRect.right(), bar->geometry().left() - 1) << "beside the scroll bar";

    EXPECT_FALSE(wheel(rows, -120)) << "at the end the wheel goes on";
    EXPECT_TRUE(wheel(rows, 120)) << "inside it scrolls the rows";
    EXPECT_LT(bar->value(), bar->maximum());

    rows->setRowCount(1'000);
    EXPECT_FALSE(rows->isOverflowing());
    EXPECT_EQ(rows->sizeHint().height(), 27'000 + 13) << "back in the stack";
    // The pointer from before is used again, so the bar has to be hidden, not deleted, when the
    // rows fit.
    EXPECT_FALSE(bar->isVisibleTo(rows));
    // The rows were scrolled near their end before, so a first row at the top margin shows that
    // the old offset no longer counts.
    EXPECT_EQ(rows->rowRect(0).top(), 7) << "from the top again";
    EXPECT_FALSE(wheel(rows, 120)) << "the wheel goes on to what holds the rows";
}
