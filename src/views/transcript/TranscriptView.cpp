#include "views/transcript/TranscriptView.h"

#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "views/kit/ThemedScrollBars.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/KeyboardRouting.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/TranscriptModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <unordered_set>

namespace Pemrox {

namespace {

void invalidateLayouts(QLayout *layout)
{
    if (!layout)
        return;
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i)
        invalidateLayouts(layout->itemAt(i)->layout());
}

} // namespace

TranscriptView::TranscriptView(TranscriptModel &model, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_model(&model)
{
    m_layoutTimer.setSingleShot(true);
    connect(&m_layoutTimer, &QTimer::timeout, this, &TranscriptView::layoutRows);
    setFrameShape(QFrame::NoFrame);
    // A click selects text but leaves the keyboard with the input bar.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    followThemedScrollBars(this, model.themeManager());
    readFontCell();
    connect(&model.themeManager(), &ThemeManager::appearanceChanged, this, &TranscriptView::readFontCell);
    modelResetHeights();
    model.selection().hitTest = [this](const QPoint &global) { return selectionPointAt(global); };
    connect(&model, &QAbstractItemModel::rowsInserted, this, &TranscriptView::rowsInserted);
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TranscriptView::rowsAboutToBeRemoved);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &TranscriptView::rowsRemoved);
    connect(&model, &QAbstractItemModel::modelReset, this, &TranscriptView::modelReset);
    connect(&model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &first, const QModelIndex &last) {
        // A changed entry is measured again at the next layout, and only it.
        for (auto it = m_rows.lower_bound(first.row()); it != m_rows.end() && it->first <= last.row(); ++it)
            m_measuredWidth.erase(it->second);
        scheduleLayout();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_inLayout)
            m_followBottom = value >= verticalScrollBar()->maximum();
    });
    updateScrollRange();
    scheduleLayout();
}

TranscriptView::~TranscriptView() = default;

HistoryEntryRow *TranscriptView::rowWidget(int row) const
{
    const auto found = m_rows.find(row);
    return found == m_rows.end() ? nullptr : found->second;
}

void TranscriptView::rowsInserted(const QModelIndex &, int first, int last)
{
    if (first != m_heights.size()) {
        // Inserted in the middle: the model only appends, so start over.
        modelReset();
        return;
    }
    for (int row = first; row <= last; ++row)
        m_heights.append(estimate(row));
    updateScrollRange();
    scheduleLayout();
}

void TranscriptView::rowsAboutToBeRemoved(const QModelIndex &, int first, int last)
{
    // The entries are already gone from the session: find their estimates by the row widgets' ids.
    for (auto it = m_rows.lower_bound(first); it != m_rows.end() && it->first <= last; ++it)
        m_estimates.remove(it->second->entry().id);
}

void TranscriptView::rowsRemoved(const QModelIndex &, int first, int last)
{
    const qsizetype count = qsizetype(last) - first + 1;
    if (first < 0 || last >= m_heights.size() || count <= 0) {
        modelReset();
        return;
    }
    // Keep what is on screen where it is when the rows went above it.
    const qint64 top = m_heights.top(first);
    const qint64 removedHeight = m_heights.top(last) + m_heights.height(last) - top;
    m_heights.remove(first, count);
    std::map<int, HistoryEntryRow *> moved;
    for (auto &[row, widget] : m_rows) {
        if (row < first) {
            moved.emplace(row, widget);
        } else if (row > last) {
            moved.emplace(int(row - count), widget);
        } else {
            m_measuredWidth.erase(widget);
            delete widget;
        }
    }
    m_rows = std::move(moved);
    // Estimates of entries gone without a row widget are dropped now and then.
    if (m_model && m_estimates.size() > 2 * m_heights.size() + 64) {
        QHash<QString, CachedEstimate> kept;
        for (const HistoryEntry &entry : m_model->history()) {
            const auto found = m_estimates.constFind(entry.id);
            if (found != m_estimates.cend())
                kept.insert(entry.id, *found);
        }
        m_estimates = std::move(kept);
    }
    if (!m_followBottom) {
        QScrollBar *bar = verticalScrollBar();
        const qint64 value = bar->value();
        const bool was = m_inLayout;
        m_inLayout = true;
        if (value >= top + removedHeight)
            bar->setValue(int(value - removedHeight));
        else if (value > top)
            bar->setValue(int(top));
        m_inLayout = was;
    }
    updateScrollRange();
    scheduleLayout();
}

void TranscriptView::modelReset()
{
    for (auto &[row, widget] : m_rows)
        delete widget;
    m_rows.clear();
    m_measuredWidth.clear();
    modelResetHeights();
    m_followBottom = true;
    updateScrollRange();
    scheduleLayout();
}

void TranscriptView::scheduleLayout()
{
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    // Output streaming in is laid out once a frame, not once a chunk.
    const qint64 since = m_sinceLayout.isValid() ? m_sinceLayout.elapsed() : frameMs;
    m_layoutTimer.start(int(std::max<qint64>(0, frameMs - since)));
}

void TranscriptView::layoutNow()
{
    layoutRows();
}

void TranscriptView::updateScrollRange()
{
    const qint64 range = std::max<qint64>(0, m_heights.totalHeight() - viewport()->height());
    QScrollBar *bar = verticalScrollBar();
    const bool was = m_inLayout;
    m_inLayout = true;
    bar->setRange(0, int(std::min<qint64>(range, std::numeric_limits<int>::max())));
    bar->setPageStep(viewport()->height());
    if (m_followBottom)
        bar->setValue(bar->maximum());
    m_inLayout = was;
}

int TranscriptView::measure(HistoryEntryRow *row) const
{
    const int width = viewport()->width();
    if (row->hasHeightForWidth())
        return row->heightForWidth(width);
    return std::max(row->sizeHint().height(), row->minimumSizeHint().height());
}

int TranscriptView::estimate(qsizetype row) const
{
    if (!m_model)
        return estimatedRowHeight;
    const auto &history = m_model->history();
    if (row >= history.size())
        return estimatedRowHeight;
    const HistoryEntry &entry = history.at(row);
    const int width = viewport()->width();
    // Small entries are estimated faster than looked up.
    constexpr qsizetype cachedSize = 4096;
    if (entry.type != EntryType::output || entry.content.size() < cachedSize)
        return HistoryEntryRow::estimatedHeight(entry, m_cellWidth, m_lineHeight, width);
    const EntryText &content = entry.content;
    const size_t start = content.visit([](auto text) { return qHash(text.first(64)); });
    CachedEstimate &cached = m_estimates[entry.id];
    if (cached.size == content.size() && cached.start == start && cached.width == width)
        return cached.height;
    if (cached.start != start || cached.width != width || content.size() < cached.size)
        cached = {start, 0, width, 0, RowEstimate(HistoryEntryRow::outputColumns(m_cellWidth, width))};
    cached.rows.feed(content);
    cached.size = content.size();
    cached.height = HistoryEntryRow::outputHeight(cached.rows.rows(content), m_lineHeight);
    return cached.height;
}

void TranscriptView::readFontCell()
{
    if (!m_model)
        return;
    const QFontMetricsF metrics(m_model->themeManager().currentTerminalFont());
    m_cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(u'M'));
    m_lineHeight = std::max(1, int(std::ceil(metrics.height())));
    m_estimates.clear();
}

void TranscriptView::modelResetHeights()
{
    m_heights.clear();
    // Only the estimates of entries still there are kept.
    auto previous = std::exchange(m_estimates, {});
    if (!m_model)
        return;
    const qsizetype rows = m_model->rowCount();
    const auto &history = m_model->history();
    for (qsizetype row = 0; row < rows && row < history.size(); ++row) {
        const auto found = previous.constFind(history.at(row).id);
        if (found != previous.cend())
            m_estimates.insert(found.key(), *found);
    }
    for (qsizetype row = 0; row < rows; ++row)
        m_heights.append(estimate(row));
}

std::optional<TextSelection::Point> TranscriptView::selectionPointAt(const QPoint &globalPosition) const
{
    if (!m_model || m_heights.size() == 0)
        return std::nullopt;
    const auto &history = m_model->history();
    const QPoint at = viewport()->mapFromGlobal(globalPosition);
    const qint64 y = qint64(verticalScrollBar()->value()) + at.y();
    if (y < 0)
        return TextSelection::Point{history.at(0).id, 0};
    if (y >= m_heights.totalHeight()) {
        const HistoryEntry &last = history.at(history.size() - 1);
        return TextSelection::Point{last.id, std::numeric_limits<qsizetype>::max() / 2};
    }
    const qsizetype row = m_heights.rowAt(y);
    if (row < 0 || row >= history.size())
        return std::nullopt;
    const HistoryEntry &entry = history.at(row);
    if (HistoryEntryRow *widget = rowWidget(int(row))) {
        if (StyledTextView *text = widget->textView())
            return TextSelection::Point{entry.id, text->offsetAt(text->mapFromGlobal(globalPosition))};
    }
    // Other rows are taken whole: from their start above their middle, else to their end.
    const bool lowerHalf = y - m_heights.top(row) > m_heights.height(row) / 2;
    return TextSelection::Point{entry.id, lowerHalf ? m_model->plainText(entry).size() : 0};
}

void TranscriptView::layoutRows()
{
    m_layoutPending = false;
    m_layoutTimer.stop();
    m_sinceLayout.start();
    if (!m_model || m_inLayout)
        return;
    if (window()->isVisible() && !isVisibleTo(window())) {
        m_layoutWhenShown = true;
        return;
    }
    m_inLayout = true;
    const auto &history = m_model->history();
    const int width = viewport()->width();
    const int viewHeight = viewport()->height();

    // Measuring rows changes the heights above the visible ones; repeat until
    // the window onto the rows settles (twice at most in practice).
    std::map<int, HistoryEntryRow *> kept;
    std::unordered_set<HistoryEntryRow *> laidAnew; // rows measured in this layout
    for (int pass = 0; pass < 3; ++pass) {
        if (m_followBottom)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        const qint64 scroll = verticalScrollBar()->value();
        const qint64 from = scroll - overscan;
        const qint64 to = scroll + viewHeight + overscan;
        const qsizetype firstRow = m_heights.rowAt(std::max<qint64>(0, from));
        bool changed = false;
        kept.clear();
        for (qsizetype row = std::max<qsizetype>(0, firstRow); row >= 0 && row < m_heights.size()
             && row < history.size() && m_heights.top(row) < to;
             ++row) {
            HistoryEntryRow *widget = nullptr;
            const auto found = m_rows.find(int(row));
            if (found != m_rows.end() && found->second->entry().id == history.at(row).id) {
                widget = found->second;
                m_rows.erase(found);
            } else {
                widget = rowFor(row);
            }
            kept.emplace(int(row), widget);
            const auto measured = m_measuredWidth.find(widget);
            if (measured != m_measuredWidth.end() && measured->second == width)
                continue;
            m_measuredWidth[widget] = width;
            // Its layouts may still hold the height of its old content.
            invalidateLayouts(widget->layout());
            const int height = measure(widget);
            // The request the invalidation posted asks for nothing new: the row
            // is laid out below, at its place, instead.
            QCoreApplication::removePostedEvents(widget, QEvent::LayoutRequest);
            laidAnew.insert(widget);
            if (height != m_heights.height(row)) {
                m_heights.setHeight(row, height);
                changed = true;
            }
        }
        for (auto &[row, widget] : m_rows) {
            m_measuredWidth.erase(widget);
            laidAnew.erase(widget);
            delete widget;
        }
        m_rows = std::move(kept);
        updateScrollRange();
        if (!changed)
            break;
    }
    const qint64 scroll = verticalScrollBar()->value();
    shiftPlacedRows(scroll);
    for (auto &[row, widget] : m_rows) {
        widget->setGeometry(0, int(m_heights.top(row) - scroll), width, m_heights.height(row));
        if (laidAnew.contains(widget) && widget->layout())
            widget->layout()->activate();
        widget->show();
    }
    m_inLayout = false;
    releaseIfScrolledAway(FocusManager::shared(), viewport());
    Q_EMIT laidOut();
}

void TranscriptView::shiftPlacedRows(qint64 scroll)
{
    const std::optional<qint64> placed = std::exchange(m_placedScroll, scroll);
    if (!placed || *placed == scroll)
        return;
    updateOpaqueViewport();
    const qint64 shift = *placed - scroll;
    // A shift of a screen or more exposes all of it: the rows are placed below.
    if (std::abs(shift) >= viewport()->height())
        return;
    // Every row widget moves with it; those whose height changed are placed again after.
    viewport()->scroll(0, int(shift));
}

void TranscriptView::updateOpaqueViewport()
{
    // An opaque viewport scrolls by moving pixels; one over a backdrop of the
    // window's cannot, as the backdrop stays where it is.
    QWidget *view = viewport();
    const bool plain = !window()->property(windowBackdropProperty).toBool()
        && view->palette().brush(view->backgroundRole()).isOpaque();
    if (view->autoFillBackground() != plain)
        view->setAutoFillBackground(plain);
}

// A widget for a row that has none: an output row that no row on screen keeps
// (its row was passed, or its entry is no longer there) given the new entry,
// else a new one. Output growing at the end replaces the rows on screen about
// once a frame; reusing them saves building and destroying their widgets.
HistoryEntryRow *TranscriptView::rowFor(qsizetype row)
{
    const auto &history = m_model->history();
    const HistoryEntry &entry = history.at(row);
    if (entry.type == EntryType::output) {
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
            HistoryEntryRow *spare = it->second;
            const bool stale = it->first >= history.size() || history.at(it->first).id != spare->entry().id;
            if ((it->first < row || stale) && spare->reuseFor(entry)) {
                m_rows.erase(it);
                m_measuredWidth.erase(spare);
                return spare;
            }
        }
    }
    auto *widget = new HistoryEntryRow(entry, *m_model, viewport());
    widget->installEventFilter(this);
    return widget;
}

void TranscriptView::scrollToBottom()
{
    m_followBottom = true;
    updateScrollRange();
    scheduleLayout();
}

void TranscriptView::scrollToRow(int row)
{
    if (row < 0 || row >= m_heights.size())
        return;
    m_followBottom = false;
    verticalScrollBar()->setValue(int(m_heights.top(row)));
    scheduleLayout();
}

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    scheduleLayout();
}

void TranscriptView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    if (m_window != window()) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window();
        m_window->installEventFilter(this);
    }
    updateOpaqueViewport();
    if (m_layoutWhenShown) {
        m_layoutWhenShown = false;
        scheduleLayout();
    }
}

void TranscriptView::scrollContentsBy(int, int)
{
    if (m_inLayout)
        return;
    // The scroll bar tells this view before its own valueChanged handler runs:
    // take the follow state from it first, or the first step up snaps back.
    m_followBottom = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    layoutRows();
}

bool TranscriptView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        updateOpaqueViewport();
    return QAbstractScrollArea::viewportEvent(event);
}

bool TranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == windowBackdropProperty)
            updateOpaqueViewport();
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    // A row whose content grew or shrank asks for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        m_measuredWidth.erase(static_cast<const HistoryEntryRow *>(watched));
        if (!m_inLayout)
            scheduleLayout();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace Pemrox
