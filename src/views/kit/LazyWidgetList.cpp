/*
 * Shows a long column of rows while only those crossing the viewport exist as widgets. setRows and
 * appendRows turn row heights into positions, kept as one pitch for rows alike or as a table of
 * tops once a height differs; top() hides which is in use. A change of rows, margins, size or
 * scroll value ends in layoutRows, which drops the rows that left, builds those that came in and
 * places them. Spacing is baked into the stored positions, so setSpacing belongs before setRows.
 */
#include "views/kit/LazyWidgetList.h"

#include "views/kit/LazyListView.h"

#include <QScrollBar>

#include <algorithm>

namespace Pemrox {

LazyWidgetList::LazyWidgetList(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// height is asked only during this call, while build is kept for later scrolling. The old widgets
// go first, so none stays under an index that now means another row.
void LazyWidgetList::setRows(qsizetype count, RowHeight height, BuildRow build)
{
    for (auto &[row, widget] : m_built)
        delete widget;
    m_built.clear();
    m_build = std::move(build);
    m_count = std::max<qsizetype>(0, count);
    m_tops.clear();
    m_pitch = m_count > 0 ? std::max(0, height(0)) + m_spacing : 0;
    for (qsizetype i = 1; i < m_count && m_tops.empty(); ++i) {
        // The first row that differs switches to the table, and filling it ends the outer loop.
        // Heights 30, 30, 50 with spacing 4: the pitch is 34, row 2 differs, the tops become 0,
        // 34, 68, 122.
        if (std::max(0, height(i)) + m_spacing != m_pitch) {
            m_tops.resize(size_t(m_count) + 1);
            for (qsizetype j = 0; j <= i; ++j)
                m_tops[size_t(j)] = j * m_pitch;
            for (qsizetype j = i; j < m_count; ++j)
                m_tops[size_t(j) + 1] = m_tops[size_t(j)] + std::max(0, height(j)) + m_spacing;
        }
    }
    // layoutRows divides by m_pitch when m_tops is empty, so a pitch of 0 must come with a table.
    // An empty list gets the single entry 0.
    if (m_pitch <= 0 && m_tops.empty())
        m_tops.assign(size_t(m_count) + 1, 0); // rows of no height: found by the search below
    updateScrollBar();
    updateGeometry();
    layoutRows();
}

void LazyWidgetList::appendRows(qsizetype count, const RowHeight &height)
{
    if (count <= 0)
        return;
    const qsizetype from = m_count;
    m_count += count;
    if (from == 0 && m_tops.empty())
        m_pitch = std::max(0, height(0)) + m_spacing;
    for (qsizetype i = from; i < m_count; ++i) {
        const int pitch = std::max(0, height(i)) + m_spacing;
        if (m_tops.empty() && pitch == m_pitch && m_pitch > 0)
            continue; // rows alike: the one pitch serves
        if (m_tops.empty()) {
            // The rows so far get their table entries before the odd one is added: three rows of
            // pitch 34 give 0, 34, 68, 102, then a pitch of 54 adds 156.
            m_tops.resize(size_t(i) + 1);
            for (qsizetype j = 0; j <= i; ++j)
                m_tops[size_t(j)] = j * m_pitch;
        }
        m_tops.push_back(m_tops.back() + pitch);
    }
    updateScrollBar();
    updateGeometry();
    layoutRows();
}

void LazyWidgetList::setSpacing(int spacing)
{
    m_spacing = std::max(0, spacing);
}

void LazyWidgetList::setListMargins(QMargins margins)
{
    m_margins = margins;
    updateScrollBar();
    updateGeometry();
    layoutRows();
}

void LazyWidgetList::setHeightCap(int height)
{
    m_cap = std::max(0, height);
    updateScrollBar();
    updateGeometry();
}

void LazyWidgetList::followOverflow()
{
    m_overflow.follow(*this, m_cap == 0 && contentHeight() > LazyListView::tallestStack);
}

QWidget *LazyWidgetList::rowWidget(qsizetype row) const
{
    const auto it = m_built.find(row);
    return it == m_built.end() ? nullptr : it->second;
}

std::vector<qsizetype> LazyWidgetList::builtRows() const
{
    std::vector<qsizetype> rows;
    rows.reserve(m_built.size());
    for (const auto &[row, widget] : m_built)
        rows.push_back(row);
    return rows;
}

qint64 LazyWidgetList::rowTop(qsizetype row) const
{
    // rowCount() is a valid argument and gives the end of the last row, which scrollToRow needs
    // for rowTop(row + 1).
    return m_margins.top() + top(std::clamp<qsizetype>(row, 0, rowCount()));
}

qint64 LazyWidgetList::contentHeight() const
{
    // The last row's span ends in spacing too, which is taken off: three rows of 30 with spacing 4
    // reach 102 and count as 98.
    const qint64 rows = top(rowCount()) - (rowCount() > 0 ? m_spacing : 0);
    return m_margins.top() + rows + m_margins.bottom();
}

void LazyWidgetList::scrollToRow(qsizetype row, int margin)
{
    if (row < 0 || row >= rowCount())
        return;
    const qint64 top = rowTop(row) - margin;
    const qint64 bottom = rowTop(row + 1) - m_spacing + margin;
    QScrollBar *bar = verticalScrollBar();
    // Moves no further than needed: in a viewport of 100 at value 0, a row from 300 to 330 sets
    // 230. A row taller than the viewport shows its top, as min then picks top.
    if (top < bar->value())
        bar->setValue(int(top));
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(int(std::min(top, bottom - viewport()->height())));
}

QSize LazyWidgetList::sizeHint() const
{
    if (m_cap == 0 && m_overflow.isOverflowing())
        return {200, LazyListView::overflowHeight};
    return {200, listHeightHint(contentHeight(), m_cap)};
}

QSize LazyWidgetList::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void LazyWidgetList::updateScrollBar()
{
    followOverflow();
    setListScrollRange(*verticalScrollBar(), contentHeight(), viewport()->height(), 20);
}

void LazyWidgetList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
    layoutRows();
}

void LazyWidgetList::scrollContentsBy(int, int)
{
    layoutRows();
}

void LazyWidgetList::layoutRows()
{
    const qint64 scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    // An empty range to begin with: if no row can be shown, the loop below drops all built rows
    // and none is built.
    qsizetype first = 0;
    qsizetype last = -1;
    if (rowCount() > 0 && height > 0 && m_build) {
        const qint64 from = std::max<qint64>(0, scroll - m_margins.top());
        const qint64 to = scroll + height - m_margins.top();
        if (m_tops.empty()) {
            // The last row that starts at or before from, and the last that starts before to.
            first = qsizetype(from / m_pitch);
            // Rounding up leaves out a row that starts exactly at to. Pitch 34, scroll 100, height
            // 68, no margins: first is 100 / 34 = 2, to is 168, last is 201 / 34 - 1 = 4.
            last = to > 0 ? qsizetype((to + m_pitch - 1) / m_pitch) - 1 : -1;
        } else {
            first = qsizetype(std::upper_bound(m_tops.begin(), m_tops.end(), from) - m_tops.begin()) - 1;
            last = qsizetype(std::lower_bound(m_tops.begin(), m_tops.end(), to) - m_tops.begin()) - 1;
        }
        // The search can land on rowCount(), as m_tops has one entry more than there are rows, and
        // a view wholly in a margin meets no row; the nearest row is kept then.
        first = std::clamp<qsizetype>(first, 0, rowCount() - 1);
        last = std::clamp<qsizetype>(last, first, rowCount() - 1);
    }
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (it->first < first || it->first > last) {
            // Deletion waits for the event loop, so without hide the row would stay visible until
            // then.
            it->second->hide();
            it->second->deleteLater(); // it may be the sender of what scrolled the list
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    const int width = std::max(0, viewport()->width() - m_margins.left() - m_margins.right());
    for (qsizetype row = first; row <= last; ++row) {
        QWidget *&widget = m_built[row];
        const bool fresh = !widget;
        if (fresh) {
            widget = m_build(row);
            widget->setParent(viewport());
        }
        const qint64 top = rowTop(row) - scroll;
        widget->setGeometry(m_margins.left(), int(top), width, int(this->top(row + 1) - this->top(row)) - m_spacing);
        // setParent hides a widget, so a new one needs show, once it has its place.
        if (fresh)
            widget->show();
    }
}

} // namespace Pemrox
