/*
 * Places equal cells by arithmetic on their numbers, so painting, hit testing and size hints share
 * one calculation and no cell is stored. The setters clamp their input and mostly end in
 * changed(), which asks for a new layout and a repaint; columnsFor() and columnWidthFor() then
 * give the columns for a width, and cellRect() builds on both. Mouse presses become cell numbers
 * through cellAt() and go into m_clicks, whose signals come back later and are sent on as the
 * grid's own.
 */
#include "views/kit/LazyGrid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

namespace Pemrox {

LazyGrid::LazyGrid(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is held, and hover would not follow the
    // pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // Not Fixed: a layout caps a fixed item at its size hint, taken at the
    // current width, so a grid narrowed before its layout ran again would keep
    // its wide height. Its height for the new width is its minimum anyway.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The click is reported some time after the press, and setCellCount() may have shrunk the grid
    // in between, so the cell is checked again.
    connect(&m_clicks, &ClickDeferrer::clicked, this, [this](qsizetype cell) {
        if (cell >= 0 && cell < m_count)
            Q_EMIT clicked(cell);
    });
    connect(&m_clicks, &ClickDeferrer::doubleClicked, this, [this](qsizetype cell) {
        if (cell >= 0 && cell < m_count)
            Q_EMIT doubleClicked(cell);
    });
}

void LazyGrid::changed()
{
    updateGeometry();
    update();
}

// Hover is dropped because the old number may now stand for another cell or none; the next mouse
// move sets it again.
void LazyGrid::setCellCount(qsizetype count)
{
    m_count = std::max<qsizetype>(0, count);
    m_hovered = -1;
    changed();
}

void LazyGrid::setCellHeight(int height)
{
    // At least 1, because the row pitch is a divisor in cellAt(), visibleCells() and paintEvent().
    m_cellHeight = std::max(1, height);
    changed();
}

void LazyGrid::setColumnWidths(int minimum, int maximum)
{
    m_minWidth = std::max(1, minimum);
    m_maxWidth = std::max(m_minWidth, maximum);
    changed();
}

void LazyGrid::setSpacing(int columns, int rows)
{
    m_columnSpacing = std::max(0, columns);
    m_rowSpacing = std::max(0, rows);
    changed();
}

void LazyGrid::setPadding(QMargins padding)
{
    m_padding = padding;
    changed();
}

void LazyGrid::setPaintCell(PaintCell paint)
{
    m_paint = std::move(paint);
    update();
}

int LazyGrid::columnsFor(int width) const
{
    const int inner = width - m_padding.left() - m_padding.right();
    // n columns need n minimum widths but only n - 1 gaps, so one gap is added to the space before
    // dividing. With the defaults, a width of 600 leaves 576 inside: 584 / 148 gives 3 columns. A
    // grid too narrow for one column still gets one.
    return std::max(1, (inner + m_columnSpacing) / (m_minWidth + m_columnSpacing));
}

int LazyGrid::columnWidthFor(int width) const
{
    const int columns = columnsFor(width);
    const int inner = width - m_padding.left() - m_padding.right();
    // For the same 600: (576 - 16) / 3 = 186, held to the maximum of 180. A lone column may fall
    // below the minimum width.
    return std::clamp((inner - (columns - 1) * m_columnSpacing) / columns, 1, m_maxWidth);
}

int LazyGrid::heightForWidth(int width) const
{
    const qsizetype columns = columnsFor(width);
    // Rounds up, so a part-filled row counts: 10 cells in 3 columns make 4 rows, 424 pixels with
    // the default height and gaps.
    const qsizetype rows = (m_count + columns - 1) / columns;
    const qsizetype content = rows == 0 ? 0 : rows * m_cellHeight + (rows - 1) * m_rowSpacing;
    return int(std::min<qsizetype>(content + m_padding.top() + m_padding.bottom(), QWIDGETSIZE_MAX));
}

QSize LazyGrid::sizeHint() const
{
    const int width = std::max(this->width(), m_minWidth + m_padding.left() + m_padding.right());
    return {width, heightForWidth(width)};
}

QSize LazyGrid::minimumSizeHint() const
{
    return {m_minWidth + m_padding.left() + m_padding.right(), 0};
}

QRect LazyGrid::cellRect(qsizetype cell) const
{
    if (cell < 0 || cell >= m_count)
        return {};
    const int columns = columnCount();
    const int columnWidth = columnWidthFor(width());
    // Leftover width is shared out around the columns so that they sit centred.
    const int used = columns * columnWidth + (columns - 1) * m_columnSpacing;
    // At width 600 the columns use 556 of 576 pixels, so the first starts at 12 + 10 = 22.
    const int left = m_padding.left() + std::max(0, width() - m_padding.left() - m_padding.right() - used) / 2;
    const qsizetype row = cell / columns;
    const int column = int(cell % columns);
    return QRect(left + column * (columnWidth + m_columnSpacing),
                 int(m_padding.top() + row * (m_cellHeight + m_rowSpacing)), columnWidth, m_cellHeight);
}

qsizetype LazyGrid::cellAt(QPoint point) const
{
    if (m_count == 0)
        return -1;
    const int columns = columnCount();
    const qsizetype row = (point.y() - m_padding.top()) / (m_cellHeight + m_rowSpacing);
    // Integer division rounds towards zero, so a point just above the first row would also give
    // row 0; the comparison with the padding rejects it.
    if (point.y() < m_padding.top() || row < 0)
        return -1;
    for (int column = 0; column < columns; ++column) {
        const qsizetype cell = row * columns + column;
        if (cell < m_count && cellRect(cell).contains(point))
            return cell;
    }
    return -1;
}

std::pair<qsizetype, qsizetype> LazyGrid::visibleCells() const
{
    const QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty() || m_count == 0)
        return {-1, -1};
    const int columns = columnCount();
    const int pitch = m_cellHeight + m_rowSpacing;
    const qsizetype firstRow = std::max(0, visible.top() - m_padding.top()) / pitch;
    const qsizetype lastRow = std::max(0, visible.bottom() - m_padding.top()) / pitch;
    const qsizetype first = firstRow * columns;
    const qsizetype last = std::min(m_count - 1, (lastRow + 1) * columns - 1);
    // The range can start past the last cell when the visible part lies below the rows.
    return first <= last ? std::pair{first, last} : std::pair<qsizetype, qsizetype>{-1, -1};
}

void LazyGrid::paintEvent(QPaintEvent *event)
{
    m_lastPainted = {-1, -1};
    if (!m_paint || m_count == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect exposed = event->rect();
    const int columns = columnCount();
    const int pitch = m_cellHeight + m_rowSpacing;
    const qsizetype firstRow = std::max(0, exposed.top() - m_padding.top()) / pitch;
    const qsizetype lastRow = std::max(0, exposed.bottom() - m_padding.top()) / pitch;
    for (qsizetype row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < columns; ++column) {
            const qsizetype cell = row * columns + column;
            if (cell >= m_count)
                break;
            const QRect rect = cellRect(cell);
            if (!rect.intersects(exposed))
                continue;
            if (m_lastPainted.first < 0)
                m_lastPainted.first = cell;
            // Cells in between may have been skipped: a repaint of only the middle of 3 columns
            // draws 1, 4 and 7 and reports 1 to 7.
            m_lastPainted.second = cell;
            painter.save();
            m_paint(painter, cell, rect, cell == m_hovered);
            painter.restore();
        }
    }
    if (m_lastPainted.first >= 0)
        Q_EMIT painted(m_lastPainted.first, m_lastPainted.second);
}

void LazyGrid::mousePressEvent(QMouseEvent *event)
{
    const qsizetype cell = event->button() == Qt::LeftButton ? cellAt(event->position().toPoint()) : -1;
    if (cell < 0) {
        event->ignore();
        return;
    }
    m_clicks.press(cell);
}

// Qt sends this in place of the second press, so m_clicks has to be told here.
void LazyGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const qsizetype cell = event->button() == Qt::LeftButton ? cellAt(event->position().toPoint()) : -1;
    if (cell < 0) {
        event->ignore();
        return;
    }
    m_clicks.doublePress(cell);
}

void LazyGrid::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(cellAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void LazyGrid::leaveEvent(QEvent *event)
{
    setHovered(-1);
    QWidget::leaveEvent(event);
}

void LazyGrid::setHovered(qsizetype cell)
{
    if (cell == m_hovered)
        return;
    const qsizetype old = std::exchange(m_hovered, cell);
    // For -1 cellRect() is empty and the update does nothing, so entering and leaving need no
    // special case.
    update(cellRect(old));
    update(cellRect(cell));
}

} // namespace Pemrox
