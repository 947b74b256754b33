/*
 * Draws long runs of rows from their numbers alone, in two widgets: LazyListView, a scroll area
 * with header, current row, hover and painted buttons, and StackedRows, a plain widget that makes
 * its own scroll bar once its rows overflow. In LazyListView, rowTop() turns a row into a content
 * position and rowAtY() turns it back; painting, hit testing and scrolling rest on this pair, so a
 * change to where rows lie must be made in both. Setters that alter the height end in
 * rowsChanged(), which settles the overflow state before the scroll ranges and the size hint that
 * depend on it. Content positions are 64-bit and are narrowed to int only when handed to Qt.
 */
#include "views/kit/LazyListView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace Pemrox {

LazyListView::LazyListView(ThemeManager &theme, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_theme(&theme)
{
    setFrameShape(QFrame::NoFrame);
    // Keys reach a list only through its card, never by a click of its own.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&theme, &ThemeManager::appearanceChanged, viewport(), qOverload<>(&QWidget::update));
}

// Row numbers kept from before are dropped when they no longer exist, so painting and a later
// release don't act on a missing row. Clearing the current row here does not emit
// currentRowChanged().
void LazyListView::setRowCount(qsizetype count)
{
    m_rowCount = std::max<qsizetype>(0, count);
    if (m_current >= m_rowCount)
        m_current = -1;
    if (m_hovered >= m_rowCount) {
        m_hovered = -1;
        m_hoveredButton = -1;
    }
    if (m_pressedRow >= m_rowCount)
        m_pressedRow = -1;
    rowsChanged();
}

void LazyListView::setRowHeight(int height)
{
    // At least 1, because rowAtY() divides by it.
    m_rowHeight = std::max(1, height);
    rowsChanged();
}

void LazyListView::setPaintRow(PaintRow paint)
{
    m_paint = std::move(paint);
    viewport()->update();
}

void LazyListView::setRowButtons(RowButtons buttons)
{
    m_buttons = std::move(buttons);
    viewport()->update();
}

void LazyListView::setColumns(QList<Column> columns)
{
    m_columns = std::move(columns);
    // The header appears or goes with the columns and takes height from the rows, so the scroll
    // range and size hint change too.
    rowsChanged();
}

QRect LazyListView::columnRect(int column, const QRect &rowRect) const
{
    if (m_columns.isEmpty() || column < 0 || column >= m_columns.size())
        return rowRect;
    int fixed = 0;
    int stretching = 0;
    for (const Column &c : m_columns) {
        fixed += c.width;
        stretching += c.width == 0 ? 1 : 0;
    }
    // Columns of width 0 share what the fixed ones leave: widths 100, 0, 0 in a 500 pixel row give
    // 200 each, so the last starts at 300. The share is 0 when the fixed columns already fill the
    // row.
    const int share = stretching ? std::max(0, rowRect.width() - fixed) / stretching : 0;
    int x = rowRect.left();
    for (int i = 0; i < column; ++i)
        x += m_columns[i].width ? m_columns[i].width : share;
    const int width = m_columns[column].width ? m_columns[column].width : share;
    return QRect(x, rowRect.top(), width, rowRect.height());
}

void LazyListView::setContentWidth(int width)
{
    m_contentWidth = std::max(0, width);
    updateScrollBars();
    viewport()->update();
}

int LazyListView::contentWidth() const
{
    return std::max(m_contentWidth, viewport()->width());
}

void LazyListView::setSqueezedRows(qsizetype first, qsizetype count, int height)
{
    m_squeezeFirst = std::max<qsizetype>(0, first);
    m_squeezeCount = std::max<qsizetype>(0, count);
    // Never more than the run's full height, so that squeezing only takes pixels away: 5 rows of
    // 24 at height 40 lose 80.
    m_squeezeHeight = int(std::clamp<qint64>(height, 0, qint64(m_squeezeCount) * m_rowHeight));
    rowsChanged();
}

void LazyListView::setTallRows(std::vector<qsizetype> rows, int extra)
{
    m_tallRows = std::move(rows);
    // An extra above 0 is what switches rowTop(), rowAtY() and contentHeight() to the tall-row
    // calculation, which leaves squeezing out; with no rows listed it must therefore be 0.
    m_tallExtra = m_tallRows.empty() ? 0 : std::max(0, extra);
    rowsChanged();
}

qsizetype LazyListView::tallRowsBefore(qsizetype row) const
{
    // The search relies on the ascending order and counts the listed rows strictly above this one:
    // with 2 and 5 listed, row 5 has one before it and row 6 has two.
    return qsizetype(std::lower_bound(m_tallRows.begin(), m_tallRows.end(), row) - m_tallRows.begin());
}

bool LazyListView::isTall(qsizetype row) const
{
    return m_tallExtra > 0 && std::binary_search(m_tallRows.begin(), m_tallRows.end(), row);
}

int LazyListView::rowHeightOf(qsizetype row) const
{
    return m_rowHeight + (isTall(row) ? m_tallExtra : 0);
}

qint64 LazyListView::squeezedAway() const
{
    return m_squeezeCount > 0 ? qint64(m_squeezeCount) * m_rowHeight - m_squeezeHeight : 0;
}

qint64 LazyListView::contentHeight() const
{
    if (m_tallExtra > 0)
        return rowTop(m_rowCount);
    return qint64(m_rowCount) * m_rowHeight - squeezedAway();
}

qint64 LazyListView::rowTop(qsizetype row) const
{
    // With row height 24 and row 2 taller by 10, row 3 starts at 72 + 10 = 82.
    if (m_tallExtra > 0)
        return qint64(row) * m_rowHeight + qint64(tallRowsBefore(row)) * m_tallExtra;
    const qint64 top = qint64(row) * m_rowHeight;
    // Only rows below the squeezed run move up. With rows 2 to 6 squeezed to 40 pixels, row 7 goes
    // from 168 to 88, right under the run; rows inside keep their full tops, and paintEvent() cuts
    // them.
    return m_squeezeCount > 0 && row >= m_squeezeFirst + m_squeezeCount ? top - squeezedAway() : top;
}

// The result may lie past the last row, so callers check it against the row count.
qsizetype LazyListView::rowAtY(qint64 y) const
{
    if (m_tallExtra > 0) {
        // The last row whose top is at or above y.
        qsizetype low = 0;
        // Extra height only pushes rows down, so the plain division gives the furthest row
        // possible.
        qsizetype high = std::max<qsizetype>(0, qsizetype(y / m_rowHeight));
        while (low < high) {
            // Rounded up, since rounding down would leave low unchanged when two rows remain, and
            // the loop would not end. With row 2 taller by 10, y = 80 tries rows 2 and 3 and
            // settles on 2, as row 3 starts at 82.
            const qsizetype middle = low + (high - low + 1) / 2;
            if (rowTop(middle) <= y)
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    }
    if (m_squeezeCount > 0) {
        const qint64 start = qint64(m_squeezeFirst) * m_rowHeight;
        // Below the run the hidden pixels are added back before dividing: in the example of
        // rowTop(), y = 88 becomes 168 and gives row 7.
        if (y >= start + m_squeezeHeight)
            y += squeezedAway();
    }
    return qsizetype(y / m_rowHeight);
}

void LazyListView::setMaximumVisibleRows(int rows)
{
    m_maxVisibleRows = std::max(0, rows);
    rowsChanged();
}

void setListScrollRange(QScrollBar &bar, qint64 contentHeight, int visible, int singleStep)
{
    // Scroll bars count in int, so the range is capped; content shorter than the view gives 0 to
    // 0.
    bar.setRange(0, int(std::clamp<qint64>(contentHeight - visible, 0, INT_MAX)));
    bar.setPageStep(visible);
    bar.setSingleStep(singleStep);
}

int listHeightHint(qint64 contentHeight, qint64 cap)
{
    if (cap > 0)
        contentHeight = std::min(contentHeight, cap);
    // Half of the int range leaves the caller room to add margins or a header without overflow.
    return int(std::min<qint64>(contentHeight, INT_MAX / 2));
}

void StackOverflow::follow(QAbstractScrollArea &area, bool overflowing)
{
    // Acts only on a change. A second call while overflowing would otherwise save the policy set
    // here over the owner's.
    if (overflowing == m_overflowing)
        return;
    m_overflowing = overflowing;
    if (overflowing) {
        m_policyBefore = area.verticalScrollBarPolicy();
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        area.setVerticalScrollBarPolicy(m_policyBefore);
    }
}

void LazyListView::rowsChanged()
{
    // First, because sizeHint() reads the overflow state and a changed bar policy can resize the
    // viewport that the ranges are measured from. With rows of 24 pixels an uncapped list
    // overflows from 349526 rows on.
    m_overflow.follow(*this, m_maxVisibleRows == 0 && contentHeight() > tallestStack);
    updateScrollBars();
    updateGeometry();
    viewport()->update();
}

void LazyListView::setCurrentRow(qsizetype row)
{
    // -1 is accepted and clears the current row; an unknown row or the present one changes nothing
    // and emits nothing.
    if (row < -1 || row >= m_rowCount || row == m_current)
        return;
    const qsizetype old = m_current;
    m_current = row;
    updateRow(old);
    updateRow(row);
    if (row >= 0)
        scrollToRow(row);
    // Emitted last, so that a slot finds the new row set and already scrolled into view.
    Q_EMIT currentRowChanged(row);
}

qsizetype LazyListView::rowAt(QPoint point) const
{
    const int y = point.y() - headerHeight();
    // The header does not scroll and covers the top of the viewport, so a point on it belongs to
    // no row.
    if (y < 0)
        return -1;
    const qsizetype row = rowAtY(qint64(verticalScrollBar()->value()) + y);
    return row < m_rowCount ? row : -1;
}

QRect LazyListView::rowRect(qsizetype row) const
{
    return QRect(-horizontalScrollBar()->value(), int(rowTop(row) - verticalScrollBar()->value()) + headerHeight(),
                 contentWidth(), rowHeightOf(row));
}

QRect LazyListView::buttonRect(qsizetype row, int button) const
{
    if (!m_buttons || row < 0 || row >= m_rowCount || button < 0)
        return {};
    const QList<QRect> buttons = m_buttons(row, rowRect(row));
    return button < buttons.size() ? buttons[button] : QRect();
}

int LazyListView::buttonAt(qsizetype row, QPoint point) const
{
    if (!m_buttons || row < 0)
        return -1;
    // The rectangles are asked for anew each time and not kept, so they follow scrolling and
    // resizing. Where two overlap, the first one wins.
    const QList<QRect> buttons = m_buttons(row, rowRect(row));
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i].contains(point))
            return i;
    return -1;
}

void LazyListView::setHover(qsizetype row, int button)
{
    if (row == m_hovered && button == m_hoveredButton)
        return;
    const qsizetype old = std::exchange(m_hovered, row);
    m_hoveredButton = button;
    updateRow(old);
    updateRow(row);
    // A list without buttons leaves the viewport's cursor alone.
    if (!m_buttons)
        return;
    if (button >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

// Moves as little as needed: a row above the view goes to its top, one below goes to its bottom,
// and a row in full view stays. In a view of 100 pixels scrolled to 0, row 5 of 24 pixel rows ends
// at 144, so the bar goes to 44.
void LazyListView::scrollToRow(qsizetype row)
{
    if (row < 0 || row >= m_rowCount)
        return;
    const qint64 top = rowTop(row);
    const int visible = viewport()->height() - headerHeight();
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(int(top));
    else if (top + rowHeightOf(row) > bar->value() + visible)
        bar->setValue(int(top + rowHeightOf(row) - visible));
}

void LazyListView::updateRow(qsizetype row)
{
    if (row < 0 || row >= m_rowCount)
        return;
    const int y = int(rowTop(row) - verticalScrollBar()->value()) + headerHeight();
    viewport()->update(QRect(0, y, viewport()->width(), rowHeightOf(row)));
}

QSize LazyListView::sizeHint() const
{
    qint64 rowsHeight = contentHeight();
    // The cap is counted in plain rows, without the extra of tall ones.
    if (m_maxVisibleRows > 0)
        rowsHeight = std::min<qint64>(rowsHeight, qint64(m_maxVisibleRows) * m_rowHeight);
    else if (m_overflow.isOverflowing())
        rowsHeight = overflowHeight;
    int height = int(std::min<qint64>(rowsHeight, INT_MAX / 2)) + headerHeight();
    // A shown horizontal bar takes its height from the viewport, so it is asked for on top of the
    // rows.
    if (m_contentWidth > 0 && horizontalScrollBar()->isVisible())
        height += horizontalScrollBar()->sizeHint().height();
    return {std::max(m_contentWidth, 200), height};
}

QSize LazyListView::minimumSizeHint() const
{
    // Room for three rows and the header, or less when the whole list is shorter: one row of 24
    // with a header needs only 48.
    return {0, std::min(sizeHint().height(), m_rowHeight * 3 + headerHeight())};
}

void LazyListView::updateScrollBars()
{
    const qint64 total = contentHeight();
    // The rows scroll only in the part below the header, so its height does not count as visible.
    const int visible = std::max(0, viewport()->height() - headerHeight());
    setListScrollRange(*verticalScrollBar(), total, visible, m_rowHeight);
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, m_contentWidth - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(20);
}

void LazyListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

bool LazyListView::viewportEvent(QEvent *event)
{
    // No mouse move arrives once the pointer has left, so the hover has to be cleared here.
    if (event->type() == QEvent::Leave && m_hovered >= 0)
        setHover(-1, -1);
    return QAbstractScrollArea::viewportEvent(event);
}

void LazyListView::paintEvent(QPaintEvent *event)
{
    if (!m_theme)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int header = headerHeight();
    const int scrollX = horizontalScrollBar()->value();
    const int width = contentWidth();
    const qint64 scrollY = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    // The dirty area is in viewport pixels; taking off the header and adding the scroll position
    // turns it into content pixels for rowAtY().
    const qint64 firstY = std::max<qint64>(0, scrollY + std::max(0, dirty.top() - header));
    const qsizetype first = rowAtY(firstY);
    const qsizetype last = std::min<qsizetype>(m_rowCount - 1, rowAtY(scrollY + dirty.bottom() - header));
    m_lastPainted = {first, last};
    if (m_paint) {
        painter.save();
        const QRect visible(0, header, viewport()->width(), viewport()->height() - header);
        painter.setClipRect(visible);
        const qsizetype squeezeEnd = m_squeezeFirst + m_squeezeCount;
        const int squeezeTop = int(rowTop(m_squeezeFirst) - scrollY) + header;
        for (qsizetype row = first; row <= last; ++row) {
            const QRect rect(-scrollX, int(rowTop(row) - scrollY) + header, width, rowHeightOf(row));
            const bool squeezed = m_squeezeCount > 0 && row >= m_squeezeFirst && row < squeezeEnd;
            // With rows 2 to 6 of 24 pixels squeezed to 40, the cut is at 88: row 2 is whole, row
            // 3 is clipped, and row 4, starting at 96, ends the run.
            if (squeezed && rect.top() >= squeezeTop + m_squeezeHeight) {
                row = squeezeEnd - 1; // the rest of the run is under the cut
                continue;
            }
            if (squeezed)
                painter.setClipRect(visible.intersected(QRect(0, squeezeTop, viewport()->width(), m_squeezeHeight)));
            const int button = row == m_hovered ? m_hoveredButton : -1;
            // A held button is drawn down only while the pointer is on it; moved off, it shows as
            // released, and letting go there clicks nothing.
            const bool down = button >= 0 && row == m_pressedRow && button == m_pressedButton;
            m_paint(painter, row, rect, RowState{row == m_hovered, row == m_current, button, down});
            if (squeezed)
                painter.setClipRect(visible);
        }
        painter.restore();
    }
    if (header > 0) {
        // As wide as the rows and moved with them sideways, so columnRect() puts each title over
        // its cells. The background behind it spans the viewport and stays put.
        const QRect headerRect(-scrollX, 0, width, header);
        painter.fillRect(QRect(0, 0, viewport()->width(), header), withOpacity(Qt::black, 0.2));
        painter.setFont(cardFont(10, QFont::DemiBold));
        painter.setPen(m_theme->mutedColor());
        for (int column = 0; column < m_columns.size(); ++column) {
            const QRect cell = columnRect(column, headerRect).adjusted(8, 0, -8, 0);
            painter.drawText(cell, int(m_columns[column].alignment | Qt::AlignVCenter), m_columns[column].title);
        }
    }
}

void LazyListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const qsizetype row = rowAt(point);
    if (event->button() == Qt::LeftButton && row >= 0) {
        setCurrentRow(row);
        if (const int button = buttonAt(row, point); button >= 0) {
            m_pressedRow = row;
            m_pressedButton = button;
            // The pressed look depends on the hovered button, which may not be set if no move came
            // before the press. The update after it is needed because setHover() returns early
            // when nothing changed.
            setHover(row, button);
            updateRow(row);
        } else {
            Q_EMIT rowClicked(row);
        }
    }
    QAbstractScrollArea::mousePressEvent(event);
}

// Qt sends a double click in place of the second press. Over a button it is handled as a press, so
// two quick clicks count twice; elsewhere it activates the row, which the first press already made
// current.
void LazyListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const qsizetype row = rowAt(point);
    if (buttonAt(row, point) >= 0)
        return mousePressEvent(event); // a second press of the button
    if (event->button() == Qt::LeftButton && row >= 0)
        Q_EMIT rowActivated(row);
}

void LazyListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const qsizetype row = rowAt(point);
    setHover(row, buttonAt(row, point));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void LazyListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The press is forgotten before anything else, whichever way the release ends. The row is -1
    // if setRowCount() removed it meanwhile, and then no click follows.
    const qsizetype row = std::exchange(m_pressedRow, -1);
    const int button = std::exchange(m_pressedButton, -1);
    if (event->button() == Qt::LeftButton && row >= 0) {
        updateRow(row);
        const QPoint point = event->position().toPoint();
        if (rowAt(point) == row && buttonAt(row, point) == button)
            Q_EMIT buttonClicked(row, button);
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void LazyListView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        // With no current row both arrows go to row 0. In an empty list setCurrentRow() turns down
        // what either of them asks for.
        setCurrentRow(std::max<qsizetype>(0, m_current - 1));
        return;
    case Qt::Key_Down:
        setCurrentRow(std::min<qsizetype>(m_rowCount - 1, m_current + 1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_current >= 0)
            Q_EMIT rowActivated(m_current);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

StackedRows::StackedRows(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void StackedRows::setRowCount(qsizetype count)
{
    m_rowCount = std::max<qsizetype>(0, count);
    rowsChanged();
}

void StackedRows::setRowHeight(int height)
{
    m_rowHeight = std::max(1, height);
    rowsChanged();
}

void StackedRows::setPaintRow(PaintRow paint)
{
    m_paint = std::move(paint);
    update();
}

void StackedRows::setPaintMargins(PaintMargins paint)
{
    m_paintMargins = std::move(paint);
    update();
}

void StackedRows::rowsChanged()
{
    // Set before the calls below, as updateScrollBar() and sizeHint() both read it.
    m_overflowing = contentHeight() > LazyListView::tallestStack;
    updateScrollBar();
    updateGeometry();
    update();
}

int StackedRows::scrolled() const
{
    // isHidden() tells whether the bar itself was hidden, while isVisible() would also be false as
    // long as a parent is not shown, and layout runs before that.
    return m_bar && !m_bar->isHidden() ? m_bar->value() : 0;
}

QRect StackedRows::rowsRect() const
{
    QRect rows = contentsRect();
    if (m_bar && !m_bar->isHidden())
        rows.setRight(rows.right() - m_bar->width());
    return rows;
}

QRect StackedRows::rowRect(qsizetype row) const
{
    const QRect rows = rowsRect();
    const qint64 top = rows.top() + qint64(row) * m_rowHeight - scrolled();
    // Held to half the int range, so that a far-off row keeps a valid rectangle whose bottom does
    // not overflow.
    return {rows.left(), int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)), rows.width(), m_rowHeight};
}

QSize StackedRows::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const qint64 rows = m_overflowing ? LazyListView::overflowHeight : contentHeight();
    return {200 + margins.left() + margins.right(),
            int(std::min<qint64>(rows, INT_MAX / 2)) + margins.top() + margins.bottom()};
}

QSize StackedRows::minimumSizeHint() const
{
    // The same height as the hint, so a layout has no leave to cut rows off.
    return {0, sizeHint().height()};
}

// The bar is made at the first overflow and then kept, hidden while the rows fit.
void StackedRows::updateScrollBar()
{
    if (m_overflowing && !m_bar) {
        m_bar = new QScrollBar(Qt::Vertical, this);
        m_bar->setFocusPolicy(Qt::NoFocus);
        connect(m_bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    }
    if (!m_bar)
        return;
    // Equal values mean the bar is in the wrong state: overflowing but hidden, or shown without
    // need. A new bar starts hidden and is shown here.
    if (m_overflowing == m_bar->isHidden())
        m_bar->setVisible(m_overflowing);
    setListScrollRange(*m_bar, contentHeight(), contentsRect().height(), m_rowHeight);
    placeScrollBar();
}

// At the right of the rows, as wide as it asks (its theme decides).
void StackedRows::placeScrollBar()
{
    if (!m_bar)
        return;
    const QRect contents = contentsRect();
    const int side = m_bar->sizeHint().width();
    // QRect::right() is the last pixel inside, hence the + 1: contents from 0 to 299 and a bar of
    // 12 put it at 288 to 299.
    const QRect place(contents.right() + 1 - side, contents.top(), side, contents.height());
    // Called from event() and on each resize, so it acts only on a real change. The rows are
    // repainted because rowsRect() ends where the bar begins.
    if (m_bar->geometry() != place) {
        m_bar->setGeometry(place);
        update();
    }
}

bool StackedRows::event(QEvent *event)
{
    // The scroll bar's width may change as it takes its theme.
    if (m_bar && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildPolished))
        placeScrollBar();
    return QWidget::event(event);
}

void StackedRows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateScrollBar();
}

// Mostly sideways turns are ignored, so they pass to the parent. The bar gets this same event
// object, so its accepting or ignoring also stands as the answer of this widget.
void StackedRows::wheelEvent(QWheelEvent *event)
{
    // Past the ends the scroll bar leaves the event to the transcript.
    if (m_bar && !m_bar->isHidden() && std::abs(event->angleDelta().y()) >= std::abs(event->angleDelta().x()))
        QCoreApplication::sendEvent(m_bar, event);
    else
        event->ignore();
}

void StackedRows::paintEvent(QPaintEvent *event)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted first over the whole widget, so the rows cover it where both draw.
    if (m_paintMargins)
        m_paintMargins(painter, rect());
    const QRect rows = rowsRect();
    const QRect dirty = event->rect().intersected(rows);
    if (dirty.isEmpty() || m_rowCount == 0)
        return;
    // Turns widget pixels into content pixels: with a top margin of 10 and no scrolling, y = 34
    // becomes 24, which is row 1.
    const qint64 offset = qint64(scrolled()) - rows.top();
    const qsizetype first = qsizetype((dirty.top() + offset) / m_rowHeight);
    const qsizetype last = std::min<qsizetype>(m_rowCount - 1, qsizetype((dirty.bottom() + offset) / m_rowHeight));
    m_lastPainted = {first, last};
    if (!m_paint)
        return;
    // Keeps rows that are partly scrolled out from painting over the margins.
    painter.setClipRect(rows);
    for (qsizetype row = first; row <= last; ++row)
        m_paint(painter, row, rowRect(row));
}

} // namespace Pemrox
