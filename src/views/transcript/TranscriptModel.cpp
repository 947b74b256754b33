/*
 * Serves the entries of a session as list rows and keeps one decoded payload per entry id. Signals
 * from the view model drive the rows: m_rowCount is what the views have been told, and a signal
 * that does not fit it ends in a full reset. A payload is decoded on first request, either at
 * once, in one worker job or in worker steps. Worker results come back to the main thread through
 * watchers and are taken only when their serial still matches the cached payload. Removal takes
 * two calls, one before and one after the session drops its entries, joined by m_removing.
 */
#include "views/transcript/TranscriptModel.h"

#include "appearance/ThemeManager.h"
#include "platform/MemoryRelease.h"
#include "shell/PTYProcess.h"
#include "terminal/TerminalViewModel.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace Pemrox {

TranscriptModel::TranscriptModel(TerminalViewModel &viewModel, ThemeManager &themeManager, CardRegistry &registry,
                                 QObject *parent)
    : QAbstractListModel(parent)
    , m_viewModel(&viewModel)
    , m_themeManager(&themeManager)
    , m_registry(&registry)
    , m_gpuAnsiParser(std::make_unique<GPUAcceleratedAnsiParser>())
    , m_actions(viewModel, themeManager)
{
    // Entries already in the session count as rows from the start, so no insertion is announced
    // for them.
    m_positions.reset(viewModel.session());
    m_rowCount = int(viewModel.session().size());
    connect(&viewModel, &TerminalViewModel::entryAppended, this, &TranscriptModel::entryAppended);
    connect(&viewModel, &TerminalViewModel::entryChanged, this, &TranscriptModel::entryChanged);
    connect(&viewModel, &TerminalViewModel::entriesAboutToBeRemoved, this, &TranscriptModel::entriesAboutToBeRemoved);
    connect(&viewModel, &TerminalViewModel::entriesRemoved, this, &TranscriptModel::entriesRemoved);
    connect(&viewModel, &TerminalViewModel::historyReset, this, &TranscriptModel::historyReset);
    connect(&viewModel, &TerminalViewModel::runningChanged, this, &TranscriptModel::sessionStateChanged);
    connect(&viewModel, &TerminalViewModel::currentPathChanged, this, &TranscriptModel::sessionStateChanged);
    // QPointers are cleared before destroyed is emitted, so historyReset finds no view model here
    // and leaves zero rows.
    connect(&viewModel, &QObject::destroyed, this, &TranscriptModel::historyReset);
    connect(&registry, &CardRegistry::cardsChanged, this, &TranscriptModel::cardsChanged);
    m_selection.order = [this](const QString &id) { return indexOf(id); };
    m_selection.textBetween = [this](const TextSelection::Point &from, const TextSelection::Point &to) {
        return textBetween(from, to);
    };
}

// The newest step of a decode in slices that the main thread has not
// taken yet: a newer one replaces it, so a busy main thread skips steps.
struct TranscriptModel::SliceChannel
{
    // Guards step and last together, so the flag read always belongs to the step taken with it.
    std::mutex mutex;
    // The outer optional is empty when no step waits; the inner one is empty when a step waits but
    // its content did not decode.
    std::optional<std::optional<CardRecord>> step;
    bool last = false;
    // Atomic because the worker reads it without taking the mutex.
    std::atomic<bool> wanted{true};
};

// The cached payload shares ownership of its ticket, so copying a CachedPayload into the hash does
// not stop the decode; only the end of the last copy clears wanted.
struct TranscriptModel::DecodeTicket
{
    explicit DecodeTicket(std::shared_ptr<SliceChannel> decode)
        : channel(std::move(decode))
    {
    }
    // A copied ticket would clear wanted when it died, even with the first one still held.
    DecodeTicket(const DecodeTicket &) = delete;
    DecodeTicket &operator=(const DecodeTicket &) = delete;
    ~DecodeTicket() { channel->wanted = false; }

    std::shared_ptr<SliceChannel> channel;
};

// Dropping the cached payloads drops their tickets too, so a decode in slices stops early, while a
// decode in one job runs to its end and its result goes nowhere.
TranscriptModel::~TranscriptModel() = default;

const QList<HistoryEntry> &TranscriptModel::history() const
{
    // Callers get a reference, so the empty list must outlive this call.
    static const QList<HistoryEntry> none;
    return m_viewModel ? m_viewModel->session().history() : none;
}

const HistoryEntry *TranscriptModel::entry(const QString &id) const
{
    return m_viewModel ? m_viewModel->session().entry(id) : nullptr;
}

qsizetype TranscriptModel::indexOf(const QString &id) const
{
    return m_viewModel ? m_viewModel->session().indexOf(id) : -1;
}

QString TranscriptModel::currentPath() const
{
    return m_viewModel ? m_viewModel->currentPath() : QString();
}

int TranscriptModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

QVariant TranscriptModel::data(const QModelIndex &index, int role) const
{
    const auto &entries = history();
    // Both limits are needed: between a change in the session and its announcement here, the row
    // count and the list can differ.
    if (!index.isValid() || index.row() >= m_rowCount || index.row() >= entries.size())
        return {};
    const HistoryEntry &e = entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return e.content.toString();
    case EntryIdRole:
        return e.id;
    case EntryTypeRole:
        return int(e.type);
    default:
        return {};
    }
}

OutputPosition TranscriptModel::outputPosition(const HistoryEntry &e) const
{
    return m_viewModel ? m_positions.position(m_viewModel->session(), e) : OutputPosition{};
}

bool TranscriptModel::isSessionRunning() const
{
    return m_viewModel && m_viewModel->session().status == SessionStatus::running;
}

bool TranscriptModel::isPTYRunning() const
{
    const PTYProcess *pty = m_viewModel ? m_viewModel->ptyProcess() : nullptr;
    return pty && pty->isRunning();
}

TranscriptModel::Payload TranscriptModel::payload(const HistoryEntry &e)
{
    // The type is compared as well as the id, so an entry that changed type is not served the
    // payload of its former card.
    const auto cached = m_payloads.constFind(e.id);
    if (cached != m_payloads.constEnd() && cached->type == e.type)
        return cached->payload;
    CachedPayload made{e.type, {}};
    Payload &result = made.payload;
    result.card = m_registry ? m_registry->card(e.type) : nullptr;
    if (result.card) {
        // With the default sizes, 100000 characters reach 65536 and decode in slices if the card
        // can do so; otherwise they stay below 262144 and decode right here. From 262144 on, a
        // card without slices goes to a worker.
        if (!result.card->decode) {
            result.record = CardRecord();
        } else if (e.content.size() >= m_offThreadDecodeSize / slicedDecodeShare && result.card->decodeSlices) {
            decodeInSlices(e, made);
        } else if (e.content.size() >= m_offThreadDecodeSize) {
            decodeOffThread(e, made);
        } else {
            ++m_decodeCount;
            result.record = result.card->decode(e.content);
        }
    }
    // Missing cards and failed decodes are cached too, so they are not tried again on each
    // request. Inserting after the worker has started is in time, because its results are handled
    // on this thread only after control returns to the event loop.
    m_payloads.insert(e.id, made);
    return result;
}

// The worker holds its own copies (the card's functions, the implicitly
// shared content); the watcher belongs to the model, so a result that comes
// after the model is gone is never delivered.
void TranscriptModel::decodeOffThread(const HistoryEntry &entry, CachedPayload &cached)
{
    using Result = std::optional<CardRecord>;
    cached.payload.pending = true;
    // The serial ties the result to this very payload; the id alone would also match a later
    // decode of the same entry.
    cached.payload.decodeSerial = m_nextDecodeSerial++;
    ++m_pendingDecodes;
    auto promise = std::make_shared<QPromise<Result>>();
    auto *watcher = new QFutureWatcher<Result>(this);
    const QString id = entry.id;
    const quint64 serial = cached.payload.decodeSerial;
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, id, serial] {
        watcher->deleteLater();
        // Counted down before the check for a stale result, so dropped decodes leave the count as
        // well.
        --m_pendingDecodes;
        const auto found = m_payloads.find(id);
        // A newer content or card took the place of this decode: drop it.
        if (found == m_payloads.end() || found->payload.decodeSerial != serial || !found->payload.pending)
            return;
        ++m_decodeCount;
        found->payload.record = watcher->future().result();
        found->payload.pending = false;
        found->payload.step = 1;
        const qsizetype row = indexOf(id);
        if (row >= 0) {
            const QModelIndex at = index(int(row));
            Q_EMIT dataChanged(at, at);
        }
    });
    // The future is set after the connection is made, so a decode that ends quickly cannot finish
    // unnoticed.
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, card = cached.payload.card, content = entry.content] {
        promise->addResult(card->decode(content));
        promise->finish();
    });
}

// The worker hands each step over through the channel and wakes the
// watcher with a result that carries nothing; a payload that is gone (the
// entry changed or left, clear) drops its ticket, and the decode stops at
// its next step.
void TranscriptModel::decodeInSlices(const HistoryEntry &entry, CachedPayload &cached)
{
    cached.payload.pending = true;
    cached.payload.decodeSerial = m_nextDecodeSerial++;
    ++m_pendingDecodes;
    auto channel = std::make_shared<SliceChannel>();
    // The ticket stays with the cached payload, while worker and watcher share only the channel.
    // If they held the ticket, the decode would keep itself wanted.
    cached.ticket = std::make_shared<DecodeTicket>(channel);
    auto promise = std::make_shared<QPromise<int>>();
    auto *watcher = new QFutureWatcher<int>(this);
    const QString id = entry.id;
    const quint64 serial = cached.payload.decodeSerial;
    connect(watcher, &QFutureWatcher<int>::resultsReadyAt, this,
            [this, id, serial, channel] { takeSlice(id, serial, *channel); });
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher, id, serial, channel] {
        watcher->deleteLater();
        --m_pendingDecodes;
        // Picks up a step that still waits at the end; when it was already taken, the channel is
        // empty and the call does nothing.
        takeSlice(id, serial, *channel);
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, channel, card = cached.payload.card, content = entry.content] {
        card->decodeSlices(content, [&](std::optional<CardRecord> record, bool last) {
            if (!channel->wanted)
                return false;
            // Declared outside the lock's scope, so a skipped record, which may be large, is
            // destroyed on the worker after the mutex is free.
            std::optional<std::optional<CardRecord>> replaced;
            {
                const std::lock_guard lock(channel->mutex);
                replaced = std::exchange(channel->step, std::move(record));
                channel->last = last;
            }
            promise->addResult(0);
            // Asked again after the handover, so a payload dropped meanwhile does not cost another
            // step.
            return channel->wanted.load();
        });
        promise->finish();
    });
}

void TranscriptModel::takeSlice(const QString &id, quint64 serial, SliceChannel &channel)
{
    // Several wake-ups can meet one step. If the worker stores three steps while the main thread
    // is busy, the first call takes the third and the next two find nothing, so payload.step rises
    // by one, not three.
    std::optional<std::optional<CardRecord>> step;
    bool last = false;
    {
        const std::lock_guard lock(channel.mutex);
        step = std::exchange(channel.step, std::nullopt);
        last = channel.last;
    }
    // A payload takes steps while it is pending (before the first) or partial (after it). Once
    // both are false it is final, and a late wake-up must not touch it.
    const auto found = m_payloads.find(id);
    if (!step || found == m_payloads.end() || found->payload.decodeSerial != serial
        || !(found->payload.pending || found->payload.partial))
        return;
    Payload &payload = found->payload;
    std::optional<CardRecord> before = std::exchange(payload.record, std::move(*step));
    payload.pending = false;
    // A step without a record ends the decode even if it is not the last: partial becomes false,
    // the ticket below is dropped and the worker is told to stop.
    payload.partial = !last && payload.record.has_value();
    ++payload.step;
    if (!payload.partial) {
        ++m_decodeCount;
        found->ticket.reset();
    }
    const qsizetype row = indexOf(id);
    if (row >= 0) {
        const QModelIndex at = index(int(row));
        // Slots of this signal can call payload(), which may insert into the hash and invalidate
        // found, so neither it nor the payload reference is used afterwards.
        Q_EMIT dataChanged(at, at);
    }
    // The rows took the grown record: the step before goes on a worker.
    if (before)
        QThreadPool::globalInstance()->start([before = std::move(before)] {});
}

QString TranscriptModel::plainText(const HistoryEntry &e) const
{
    switch (e.type) {
    case EntryType::output:
    case EntryType::ptyOutput:
        return AnsiParser().parseAnsi(e.content.toString()).text;
    case EntryType::command:
    case EntryType::error:
        return e.content;
    default:
        return {};
    }
}

QString TranscriptModel::textBetween(const TextSelection::Point &from, const TextSelection::Point &to) const
{
    const qsizetype first = indexOf(from.entryId);
    const qsizetype last = indexOf(to.entryId);
    // An entry that is no longer listed has index -1, so a missing end at either side gives empty
    // text, as do ends in the wrong order.
    if (first < 0 || last < first)
        return {};
    const auto &entries = history();
    QString text;
    EntryType previous = EntryType::command;
    for (qsizetype i = first; i <= last; ++i) {
        const HistoryEntry &e = entries.at(i);
        QString piece = plainText(e);
        // The end is cut before the start, because both offsets count from the full text. With
        // "abcdef" from 2 to 4, this leaves "abcd" and then "cd"; the other order would give
        // "cdef". The clamp also lets an offset past the text mean its end.
        if (i == last)
            piece.truncate(std::clamp<qsizetype>(to.offset, 0, piece.size()));
        if (i == first)
            piece.remove(0, std::clamp<qsizetype>(from.offset, 0, piece.size()));
        // Empty output is not skipped, so its line break still counts: from the command "ls" to
        // the very start of the output below it, the text is "ls" and a newline.
        if (piece.isEmpty() && e.type != EntryType::output)
            continue;
        const bool joined = e.type == EntryType::output && previous == EntryType::output;
        if (!text.isEmpty() && !joined && !text.endsWith(u'\n'))
            text += u'\n';
        text += piece;
        previous = e.type;
    }
    return text;
}

void TranscriptModel::setPTYRowFocused(bool focused)
{
    if (m_ptyRowFocused == focused)
        return;
    // Stored before the signal, so slots that ask isPTYRowFocused see the new value.
    m_ptyRowFocused = focused;
    Q_EMIT ptyRowFocusChanged(focused);
}

void TranscriptModel::entryAppended(qsizetype index)
{
    if (!m_viewModel)
        return;
    const ShellSession &session = m_viewModel->session();
    // The new entry must come right after the last announced row; anything else means a step was
    // missed, and the rows are read anew.
    if (index != m_rowCount || index >= session.size()) {
        historyReset();
        return;
    }
    QList<qsizetype> changed;
    m_positions.appended(session, index, &changed);
    // The range runs to the session's end: with 5 rows shown and 7 entries present, rows 5 and 6
    // are announced together.
    beginInsertRows({}, m_rowCount, int(session.size()) - 1);
    m_rowCount = int(session.size());
    endInsertRows();
    // Older rows whose flags moved refresh only after the insertion is closed, when model indexes
    // are valid again.
    for (const qsizetype row : std::as_const(changed)) {
        const QModelIndex at = this->index(int(row));
        Q_EMIT dataChanged(at, at, {PositionRole});
    }
}

void TranscriptModel::entryChanged(qsizetype index)
{
    if (!m_viewModel)
        return;
    const ShellSession &session = m_viewModel->session();
    if (index < 0 || index >= session.size())
        return;
    // Must come before dataChanged, or rows that refresh would get the old record. It also makes a
    // running decode of the old content stale.
    m_payloads.remove(session.history().at(index).id);
    if (m_positions.entryChanged(session, index)) {
        Q_EMIT dataChanged(this->index(0), this->index(m_rowCount - 1));
        return;
    }
    const QModelIndex at = this->index(int(index));
    Q_EMIT dataChanged(at, at);
}

void TranscriptModel::entriesAboutToBeRemoved(qsizetype first, qsizetype count)
{
    if (!m_viewModel)
        return;
    const ShellSession &session = m_viewModel->session();
    if (first < 0 || count <= 0 || first + count > m_rowCount || m_rowCount != session.size())
        return; // out of step: the removal resets instead
    m_removing = true;
    // Holds the flags of the remaining rows in the order they will have afterwards. Removing rows
    // 1 and 2 of 6 stores old rows 0, 3, 4 and 5 at places 0 to 3.
    m_positionsBeforeRemoval.clear();
    m_positionsBeforeRemoval.reserve(m_rowCount - count);
    QList<CachedPayload> released;
    for (qsizetype row = 0; row < m_rowCount; ++row) {
        const HistoryEntry &entry = session.history().at(row);
        if (row >= first && row < first + count)
            released << m_payloads.take(entry.id);
        else
            m_positionsBeforeRemoval.append(m_positions.position(session, entry));
    }
    // Opens the removal that entriesRemoved closes; m_removing tells it that this call was made.
    beginRemoveRows({}, int(first), int(first + count - 1));
    releaseSoon(std::move(released));
}

// Records the transcript no longer shows go once the rows' cards are gone
// too (in this turn of the event loop), so the allocator's trim after them
// finds their memory free.
template<class T>
void TranscriptModel::releaseSoon(T records)
{
    // The lambda is mutable so the records can be moved on instead of copied. They carry their
    // tickets, so a decode in slices of a removed entry stays wanted until they are released.
    QTimer::singleShot(0, this, [records = std::move(records)]() mutable { releaseInBackground(std::move(records)); });
    // What the cards' own deferred work frees later is returned by a second walk.
    QTimer::singleShot(1000, this, [] { QThreadPool::globalInstance()->start(trimAllocator); });
}

void TranscriptModel::entriesRemoved(qsizetype first, qsizetype count)
{
    // False when the first call was refused or never came; no removal is open then, so only a
    // reset brings the rows back in step.
    if (!std::exchange(m_removing, false)) {
        historyReset();
        return;
    }
    const ShellSession &session = m_viewModel->session();
    // Count and flags must be right before endRemoveRows, as views read the model during that
    // call.
    m_rowCount -= int(count);
    m_positions.reset(session);
    endRemoveRows();
    Q_UNUSED(first);
    // Only rows whose flags moved (the row above the block, the newest output, ...) refresh.
    const QList<OutputPosition> before = std::exchange(m_positionsBeforeRemoval, {});
    for (qsizetype row = 0; row < m_rowCount && row < before.size(); ++row) {
        if (m_positions.position(session, session.history().at(row)) != before.at(row)) {
            const QModelIndex at = index(int(row));
            Q_EMIT dataChanged(at, at, {PositionRole});
        }
    }
}

void TranscriptModel::historyReset()
{
    beginResetModel();
    // The map is emptied inside the reset, so rows built afterwards decode afresh and running
    // decodes find no payload to fill.
    releaseSoon(std::exchange(m_payloads, {}));
    if (m_viewModel) {
        m_positions.reset(m_viewModel->session());
        m_rowCount = int(m_viewModel->session().size());
    } else {
        // An empty session clears the flags when the view model is gone.
        m_positions.reset(ShellSession());
        m_rowCount = 0;
    }
    endResetModel();
}

void TranscriptModel::cardsChanged(EntryType type)
{
    // This also removes payloads cached without a card, so a type registered later is looked up
    // again. Payloads of other types keep their records.
    m_payloads.removeIf([type](const auto &item) { return item.value().type == type; });
    // Rows of that type pick the new card up when they refresh.
    if (m_rowCount > 0)
        Q_EMIT dataChanged(index(0), index(m_rowCount - 1), {EntryTypeRole});
}

} // namespace Pemrox
