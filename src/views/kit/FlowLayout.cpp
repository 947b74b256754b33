/*
 * Flows items into rows from a single calculation, arrange(), which both the size queries and
 * setGeometry() use, so the reported height matches the placement. Its result has one rectangle
 * per item, in item order, relative to the inside of the margins.
 */
#include "views/kit/FlowLayout.h"

#include <QWidget>

#include <climits>

namespace Pemrox {

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; takeAt() hands each one over, and it returns null once the list
    // is empty.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

void FlowLayout::setSpacing(int spacing)
{
    m_spacing = std::max(0, spacing);
    invalidate();
}

QList<QRect> FlowLayout::arrange(int width) const
{
    QList<QRect> rects;
    rects.reserve(m_items.size());
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty()) {
            // A null rectangle keeps the indexes in step with m_items, while the hidden item takes
            // neither space nor spacing.
            rects.append(QRect());
            continue;
        }
        const QSize size = item->sizeHint();
        // A new row whenever this item would pass the edge, also from an
        // empty row: an item wider than the width sits one spacing lower.
        if (x + size.width() > width) {
            // At width 100 and spacing 8, items 40, 40 and 30 wide start at 0, 48 and 96; the
            // third would reach 126, so it moves to a new row.
            x = 0;
            y += rowHeight + m_spacing;
            rowHeight = 0;
        }
        rects.append(QRect(QPoint(x, y), size));
        x += size.width() + m_spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return rects;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    int bottom = 0;
    // QRect::bottom() is the last pixel inside, hence the + 1 to get a height.
    for (const QRect &rect : arrange(width - margins.left() - margins.right()))
        if (!rect.isNull())
            bottom = std::max(bottom, rect.bottom() + 1);
    return bottom + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    // Unbounded width: one row.
    const QMargins margins = contentsMargins();
    QRect bounds;
    // Half of INT_MAX leaves room to add item widths without overflowing.
    for (const QRect &rect : arrange(INT_MAX / 2))
        bounds = bounds.united(rect);
    return bounds.size().grownBy(margins);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QRect> rects = arrange(inner.width());
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (!rects[i].isNull())
            m_items[i]->setGeometry(rects[i].translated(inner.topLeft()));
}

} // namespace Pemrox
