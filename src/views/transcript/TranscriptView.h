#pragma once

#include "views/transcript/RowHeightIndex.h"
#include "views/transcript/StyledLines.h"
#include "views/transcript/TextSelection.h"
#include "views/transcript/TranscriptModel.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QHash>
#include <QTimer>

#include <map>
#include <optional>
#include <unordered_map>

namespace Pemrox {

class HistoryEntryRow;

// The scrolling transcript of a tab: a virtual list over a TranscriptModel
// that gives widgets only to the rows on screen (and a margin around them).
// Row heights are measured when a row is laid out (once per width and per
// change of its content) and estimated from the entry until then, kept in a
// RowHeightIndex, so appending an entry costs the same however long the
// history is. While the view is scrolled to the end it stays there as entries
// arrive. A hidden view lays nothing out until it is shown again.
// Scrolling moves the pixels on screen with the rows and paints only the
// strip scrolled in, while what lies under the view is one plain colour: the
// view then fills its own background. A window that paints more under it
// (a gradient) says so in its windowBackdropProperty, and scrolling repaints
// the whole view instead.
class TranscriptView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int estimatedRowHeight = 24;
    static constexpr int overscan = 240;
    // Layouts follow one another at most once a frame.
    static constexpr int frameMs = 16;
    // A window property: true while the window paints more than its palette's
    // background colour under its content.
    static constexpr const char *windowBackdropProperty = "paintsBackdrop";

    explicit TranscriptView(TranscriptModel &model, QWidget *parent = nullptr);
    ~TranscriptView() override;

    TranscriptModel *model() const { return m_model.data(); }
    // The row widget of a model row, or null when it has none (off screen).
    HistoryEntryRow *rowWidget(int row) const;
    int rowWidgetCount() const { return int(m_rows.size()); }
    qint64 contentHeight() const { return m_heights.totalHeight(); }
    bool isFollowingBottom() const { return m_followBottom; }

    // The entry and text position under a point of the screen, for the selection.
    std::optional<TextSelection::Point> selectionPointAt(const QPoint &globalPosition) const;

    void scrollToBottom();
    void scrollToRow(int row);
    // Lays the visible rows out now instead of at the next turn of the event loop.
    void layoutNow();

Q_SIGNALS:
    // The rows on screen have their widgets and places.
    void laidOut();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void rowsInserted(const QModelIndex &parent, int first, int last);
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void rowsRemoved(const QModelIndex &parent, int first, int last);
    void modelReset();
    void scheduleLayout();
    void layoutRows();
    void updateScrollRange();
    HistoryEntryRow *rowFor(qsizetype row);
    int measure(HistoryEntryRow *row) const;
    int estimate(qsizetype row) const;
    void modelResetHeights();
    void readFontCell();
    // Moves the rows placed at m_placedScroll to scroll, with their pixels where it can.
    void shiftPlacedRows(qint64 scroll);
    void updateOpaqueViewport();

    QPointer<TranscriptModel> m_model;
    RowHeightIndex m_heights;
    std::map<int, HistoryEntryRow *> m_rows;
    // The width each row was last measured at; a row leaves it when its content
    // asks for a new layout, so only new and changed rows are measured again.
    std::unordered_map<const HistoryEntryRow *, int> m_measuredWidth;
    bool m_layoutPending = false;
    bool m_followBottom = true;
    bool m_inLayout = false;
    bool m_layoutWhenShown = false;
    QTimer m_layoutTimer;
    // The terminal font's cell, for estimates.
    qreal m_cellWidth = 8;
    int m_lineHeight = 16;
    // Estimates of big outputs by entry id, so that a reset of the history
    // (old output dropped) does not scan all the output kept again. An
    // estimate holds while the content has the same buffer, size and ends.
    // Output only grows at its end (or loses its front), so an entry that
    // kept its start and grew is counted on from where the count stopped.
    struct CachedEstimate
    {
        size_t start = 0;
        qsizetype size = 0;
        int width = 0;
        int height = 0;
        RowEstimate rows;
    };
    mutable QHash<QString, CachedEstimate> m_estimates;
    QElapsedTimer m_sinceLayout;
    // The scroll value the row widgets were last placed at.
    std::optional<qint64> m_placedScroll;
    // The window whose backdrop property is followed.
    QPointer<QWidget> m_window;
};

} // namespace Pemrox
