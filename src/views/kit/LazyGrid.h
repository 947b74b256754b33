#pragma once

#include "views/kit/ClickDeferrer.h"

#include <QMargins>
#include <QWidget>

#include <functional>

namespace Pemrox {

// An adaptive grid of many same-size cells that paints only the cells in the
// exposed area: no widget and no stored item per cell. As many columns as fit
// at the minimum column width, each then widened up to the maximum; its height
// is all its rows, so a scroll area around it decides what is on screen.
// Clicks are told apart with a ClickDeferrer: clicked() comes after the
// double-click interval, doubleClicked() alone for a double click. A press
// between cells is left to the parent.
class LazyGrid final : public QWidget
{
    Q_OBJECT

public:
    using PaintCell = std::function<void(QPainter &painter, qsizetype cell, const QRect &rect, bool hovered)>;

    explicit LazyGrid(QWidget *parent = nullptr);

    void setCellCount(qsizetype count);
    qsizetype cellCount() const { return m_count; }
    void setCellHeight(int height);
    void setColumnWidths(int minimum, int maximum);
    void setSpacing(int columns, int rows);
    void setPadding(QMargins padding);
    void setPaintCell(PaintCell paint);

    int columnCount() const { return columnsFor(width()); }
    QRect cellRect(qsizetype cell) const;
    // The cell under a point of the grid, or -1.
    qsizetype cellAt(QPoint point) const;
    // The cells that intersect the visible part of the grid (first, last), or (-1, -1).
    std::pair<qsizetype, qsizetype> visibleCells() const;
    std::pair<qsizetype, qsizetype> lastPaintedCells() const { return m_lastPainted; }
    qsizetype hoveredCell() const { return m_hovered; }
    ClickDeferrer &clicks() { return m_clicks; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked(qsizetype cell);
    void doubleClicked(qsizetype cell);
    // After a paint: the cells it drew.
    void painted(qsizetype first, qsizetype last);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int columnsFor(int width) const;
    int columnWidthFor(int width) const;
    void setHovered(qsizetype cell);
    void changed();

    PaintCell m_paint;
    ClickDeferrer m_clicks;
    qsizetype m_count = 0;
    int m_cellHeight = 100;
    int m_minWidth = 140;
    int m_maxWidth = 180;
    int m_columnSpacing = 8;
    int m_rowSpacing = 8;
    QMargins m_padding{12, 8, 12, 8};
    qsizetype m_hovered = -1;
    std::pair<qsizetype, qsizetype> m_lastPainted{-1, -1};
};

} // namespace Pemrox
