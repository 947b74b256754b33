#pragma once

#include "views/kit/LazyListView.h"

#include <QAbstractScrollArea>
#include <QMargins>

#include <functional>
#include <map>
#include <vector>

namespace Pemrox {

// A scrolling column of many rows that are widgets (buttons, menus) where
// only the rows on screen exist: a row's widget is built when it scrolls in
// and deleted when it leaves, so a list of any length costs its visible rows.
// Row heights come from the card, known without building the row (a row
// keeps no state of its own: the card rebuilds it from its record). Up to
// the cap the list is as tall as its rows, then it scrolls inside.
class LazyWidgetList final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    using BuildRow = std::function<QWidget *(qsizetype row)>;
    using RowHeight = std::function<int(qsizetype row)>;

    explicit LazyWidgetList(QWidget *parent = nullptr);

    // Drops every built row and takes the new ones.
    void setRows(qsizetype count, RowHeight height, BuildRow build);
    // Adds count rows at the end (height gives theirs); the built rows stay.
    void appendRows(qsizetype count, const RowHeight &height);
    qsizetype rowCount() const { return m_count; }
    void setSpacing(int spacing);
    void setListMargins(QMargins margins);
    // At most this tall before it scrolls; 0: no cap. Without one, rows
    // taller in all than LazyListView::tallestStack keep
    // LazyListView::overflowHeight and scroll inside, the scroll bar shown.
    void setHeightCap(int height);
    bool isOverflowing() const { return m_overflow.isOverflowing(); }

    // The widget of a row while it is built (on screen), else null.
    QWidget *rowWidget(qsizetype row) const;
    // The built rows' indexes, in order.
    std::vector<qsizetype> builtRows() const;
    // Scrolls so that a row is on screen with margin around it.
    void scrollToRow(qsizetype row, int margin = 0);
    // A row's top in the list's content (margins included).
    qint64 rowTop(qsizetype row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    qint64 contentHeight() const;
    // Where row i starts, spacing included (i == rowCount(): the end).
    qint64 top(qsizetype i) const { return m_tops.empty() ? i * m_pitch : m_tops[size_t(i)]; }
    void updateScrollBar();
    void followOverflow();
    void layoutRows();

    BuildRow m_build;
    qsizetype m_count = 0;
    // Row i spans top(i) to top(i + 1) less the spacing: i * m_pitch when
    // the rows are alike, else m_tops (kept only then).
    qint64 m_pitch = 0;
    std::vector<qint64> m_tops;
    std::map<qsizetype, QWidget *> m_built;
    int m_spacing = 0;
    QMargins m_margins;
    int m_cap = 0;
    StackOverflow m_overflow;
};

} // namespace Pemrox
