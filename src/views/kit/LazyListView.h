#pragma once

#include "views/kit/CardStyle.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace Pemrox {

// A list or table of many rows that paints only the rows on screen: no widget
// and no stored item per row (the card's record holds the data and the paint
// function reads it). Rows share one height, save the rows named taller
// (setTallRows: a text that wraps). Optional header columns make it
// a table; columnRect() gives a cell's rectangle. Its height follows the rows
// up to the cap, then it scrolls inside. One current row, moved by click and
// the arrow keys; hover is tracked for the paint function. Rows may have
// painted buttons: the card names their rectangles, the list tracks hover and
// press on them and says which was clicked.
// A list without a cap past LazyListView::tallestStack scrolls inside: its
// vertical scroll bar shown while so, the owner's setting back after.
class StackOverflow
{
public:
    void follow(QAbstractScrollArea &area, bool overflowing);
    bool isOverflowing() const { return m_overflowing; }

private:
    bool m_overflowing = false;
    Qt::ScrollBarPolicy m_policyBefore = Qt::ScrollBarAsNeeded;
};

// A vertical bar over content of that height seen through visible pixels.
void setListScrollRange(QScrollBar &bar, qint64 contentHeight, int visible, int singleStep);
// The height a list of rows asks for: all of them, or its cap (0: none).
int listHeightHint(qint64 contentHeight, qint64 cap);

class LazyListView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    struct RowState
    {
        bool hovered = false;
        bool current = false;
        int hoveredButton = -1; // of the row's buttons, the one under the pointer
        bool buttonDown = false; // hoveredButton is held down
    };
    using PaintRow = std::function<void(QPainter &painter, qsizetype row, const QRect &rect, RowState state)>;
    // The rectangles of a row's buttons in its rectangle, as the paint function lays them out.
    using RowButtons = std::function<QList<QRect>(qsizetype row, const QRect &rect)>;

    struct Column
    {
        QString title;
        int width = 0; // 0: takes what the fixed columns leave
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    explicit LazyListView(ThemeManager &theme, QWidget *parent = nullptr);

    void setRowCount(qsizetype count);
    qsizetype rowCount() const { return m_rowCount; }
    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }
    void setPaintRow(PaintRow paint);
    // A press and release on the same button emit buttonClicked (and not
    // rowClicked); the pointer over one is the pointing hand.
    void setRowButtons(RowButtons buttons);
    // Header columns; empty: a plain list without header.
    void setColumns(QList<Column> columns);
    int headerHeight() const { return m_columns.isEmpty() ? 0 : m_headerHeight; }
    // The cell of column in a row rectangle (all of it for a list).
    QRect columnRect(int column, const QRect &rowRect) const;
    // The widest the rows are drawn (horizontal scrolling beyond the view); 0: the view's width.
    void setContentWidth(int width);

    // Rows first to first + count - 1 share height pixels (a group opening or
    // closing), cut at the bottom; the rows below move up. count 0: none.
    void setSqueezedRows(qsizetype first, qsizetype count, int height);

    // The rows listed (ascending) are `extra` pixels taller than the others
    // (a row whose text wraps). Not used together with squeezed rows.
    void setTallRows(std::vector<qsizetype> rows, int extra);
    int rowHeightOf(qsizetype row) const;

    // At most this many rows tall before it scrolls; 0: no cap.
    void setMaximumVisibleRows(int rows);
    int maximumVisibleRows() const { return m_maxVisibleRows; }
    // Rows taller in all than a widget can hold with its card around it: a
    // list without a cap then keeps overflowHeight and scrolls inside, its
    // vertical scroll bar shown.
    static constexpr qint64 tallestStack = QWIDGETSIZE_MAX / 2;
    static constexpr int overflowHeight = 400;
    bool isOverflowing() const { return m_overflow.isOverflowing(); }

    qsizetype currentRow() const { return m_current; }
    void setCurrentRow(qsizetype row);
    qsizetype hoveredRow() const { return m_hovered; }
    // The row under a point of the viewport, or -1.
    qsizetype rowAt(QPoint viewportPoint) const;
    // A row's rectangle in the viewport (it may lie outside it).
    QRect rowRect(qsizetype row) const;
    // A button of a row in the viewport, or an empty rectangle.
    QRect buttonRect(qsizetype row, int button) const;
    // Scrolls so that a row is on screen.
    void scrollToRow(qsizetype row);
    // Repaints one row (after its data changed).
    void updateRow(qsizetype row);
    // The first and last row painted by the last paint (for tests and benchmarks).
    std::pair<qsizetype, qsizetype> lastPaintedRows() const { return m_lastPainted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void currentRowChanged(qsizetype row);
    void rowClicked(qsizetype row);
    void rowActivated(qsizetype row); // double click or Return
    void buttonClicked(qsizetype row, int button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateScrollBars();
    // Rows and size changed: the height follows them, the overflow too.
    void rowsChanged();
    int contentWidth() const;
    qint64 squeezedAway() const;
    qsizetype tallRowsBefore(qsizetype row) const;
    bool isTall(qsizetype row) const;
    qint64 contentHeight() const;
    qint64 rowTop(qsizetype row) const;
    qsizetype rowAtY(qint64 y) const; // y in content coordinates
    int buttonAt(qsizetype row, QPoint viewportPoint) const;
    void setHover(qsizetype row, int button);

    QPointer<ThemeManager> m_theme;
    PaintRow m_paint;
    RowButtons m_buttons;
    QList<Column> m_columns;
    qsizetype m_rowCount = 0;
    int m_rowHeight = 24;
    int m_headerHeight = 24;
    int m_contentWidth = 0;
    int m_maxVisibleRows = 0;
    qsizetype m_squeezeFirst = 0;
    qsizetype m_squeezeCount = 0;
    int m_squeezeHeight = 0;
    std::vector<qsizetype> m_tallRows;
    int m_tallExtra = 0;
    qsizetype m_current = -1;
    qsizetype m_hovered = -1;
    int m_hoveredButton = -1;
    qsizetype m_pressedRow = -1;
    int m_pressedButton = -1;
    std::pair<qsizetype, qsizetype> m_lastPainted{-1, -1};
    StackOverflow m_overflow;
};

// The rows of a list shown whole in the transcript's own scroll (no cap, no
// hover, no selection): a plain widget that paints the rows on screen, with
// no scroll area of its own. Its height is every row's, inside its contents
// margins, and fixed (QSizePolicy::Fixed vertically); past
// LazyListView::tallestStack it keeps LazyListView::overflowHeight and
// scrolls inside, its vertical scroll bar made then. It takes no keys and
// leaves the pointer's events to the widgets under it.
class StackedRows final : public QWidget
{
    Q_OBJECT

public:
    using PaintRow = std::function<void(QPainter &painter, qsizetype row, const QRect &rect)>;
    // What the margins show (a rule, a background), painted under the rows.
    using PaintMargins = std::function<void(QPainter &painter, const QRect &rect)>;

    explicit StackedRows(ThemeManager &theme, QWidget *parent = nullptr);

    void setRowCount(qsizetype count);
    qsizetype rowCount() const { return m_rowCount; }
    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }
    void setPaintRow(PaintRow paint);
    void setPaintMargins(PaintMargins paint);

    bool isOverflowing() const { return m_overflowing; }
    // Null until the rows first overflow.
    QScrollBar *verticalScrollBar() const { return m_bar; }
    // A row's rectangle in the widget (it may lie outside it).
    QRect rowRect(qsizetype row) const;
    // The first and last row painted by the last paint (for tests and benchmarks).
    std::pair<qsizetype, qsizetype> lastPaintedRows() const { return m_lastPainted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void rowsChanged();
    void updateScrollBar();
    void placeScrollBar();
    qint64 contentHeight() const { return qint64(m_rowCount) * m_rowHeight; }
    int scrolled() const;
    // The rows' part of the widget: its contents less a shown scroll bar.
    QRect rowsRect() const;

    QPointer<ThemeManager> m_theme;
    PaintRow m_paint;
    PaintMargins m_paintMargins;
    qsizetype m_rowCount = 0;
    int m_rowHeight = 24;
    bool m_overflowing = false;
    QScrollBar *m_bar = nullptr;
    std::pair<qsizetype, qsizetype> m_lastPainted{-1, -1};
};

} // namespace Pemrox
