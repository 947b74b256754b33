#pragma once

#include "session/GitHistoryRecords.h"
#include "views/transcript/CardRegistry.h"

class QPainter;

namespace Pemrox {

class CardLabel;
class LazyListView;

// The colour role of a graph column: info, success, warning, purple, error,
// orange, then again from info.
ThemeColorRole graphColumnRole(qsizetype column);

// Draws the graph text of one row as strokes in a cell whose top left is the
// painter's origin: per character a column colWidth wide; "*" a dot 8 across
// at the column's middle, "|" a vertical line, "/" and "\" diagonals across
// the column, "_" a line at half height; any other character leaves its
// column empty. Lines are 1.5 wide in the column's colour.
void paintGraphCell(QPainter &painter, const QString &graphLine, const ThemeManager &theme, qreal colWidth = 10,
                    qreal rowHeight = 24);

// The card of a gitGraphUI entry: "Commit Graph" with the row count, then one
// row per line of git's graph log (the graph cell at the left, cut at 60
// points, then hash, refs, subject, author and date), painted as they come on
// screen in a list at most 400 points high. Read-only.
class GitGraphCard final : public RecordCard<GitGraphData>
{
    Q_OBJECT

public:
    static constexpr int cellWidth = 60;
    static constexpr int cellHeight = 24;
    static constexpr int maximumListHeight = 400;

    GitGraphCard(const GitGraphData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitGraphData &data) override;
    const GitGraphData &data() const { return m_data; }

    CardLabel *countLabel() const { return m_count; }
    LazyListView *list() const { return m_list; }
    // Where a row's refs badge is drawn in a row rectangle; empty when the
    // row has none (refs absent or empty).
    QRectF refsBadgeRect(qsizetype row, const QRect &rowRect) const;

private:
    void applyData();
    void paintRow(QPainter &painter, qsizetype row, const QRect &rect) const;
    QRectF hashBadgeRect(qsizetype row, const QRect &rowRect) const;

    GitGraphData m_data;
    ThemeManager &m_theme;
    CardLabel *m_count;
    LazyListView *m_list;
};

} // namespace Pemrox
