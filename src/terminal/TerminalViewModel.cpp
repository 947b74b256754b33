#include "terminal/TerminalViewModel.h"

#include "platform/Logging.h"
#include "platform/MemoryRelease.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "session/UpdateRecords.h"
#include "shell/CommandExecutor.h"
#include "shell/InteractiveCommandsManager.h"
#include "shell/PTYProcess.h"
#include "shell/TerminalBuffer.h"
#include "tab/BuiltinOutcome.h"
#include "tab/SlashCommandTable.h"
#include "terminal/CommandChain.h"
#include "terminal/SecretMask.h"
#include "terminal/ShellCommandRouter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace Pemrox {

namespace {

// How long a plain run may take to end after Ctrl+C before it is killed.
constexpr int interruptGraceMs = 2000;

const QString terminatedText = u"\n🫡 terminated by human\n"_qs;

template<class T>
struct LaterDelete
{
    void operator()(T *object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

// One started run: the command entry, its line, what it runs (an executor or a
// terminal program with its screen) and who waits for its end.
struct TerminalViewModel::Run
{
    CommandRun handle;
    QString line;
    std::unique_ptr<CommandExecutor, LaterDelete<CommandExecutor>> executor;
    std::unique_ptr<PTYProcess, LaterDelete<PTYProcess>> pty;
    std::unique_ptr<TerminalBuffer, LaterDelete<TerminalBuffer>> buffer;
    QString ptyEntryId;
    QString folder; // empty: the current folder
    QList<std::function<void(std::int32_t)>> waiters;
    std::function<void()> onInterrupt;
};

// The output of one plain run in the transcript: segment entries placed after
// the run's last entry (so output that arrives after an interrupt stays with
// its command). In each frame the output extends the last segment while it
// holds less than segmentSize characters, or starts one new segment; the views
// hear of it once per frame. Late output (after an interrupt, with entries
// below the run) waits in late for the frame's end, and goes in as segments
// of its own then. Past limit the oldest segments go; the first of them
// becomes the line that says how much was dropped.
struct TerminalViewModel::RunOutput
{
    struct Segment
    {
        QString id;
        qsizetype size = 0;
        bool open = true; // later output may still join it
    };

    QString anchorId; // the entry the output follows
    QString droppedLineId;
    QList<Segment> segments;
    QString filling; // the segment this frame's output goes into
    bool changed = false; // it grew since the views last heard of it
    QStringList grown; // segments filled up within this frame, told at its end
    QString late;      // this frame's late output, at most limit
    qint64 retained = 0;
    qint64 dropped = 0;
    qint64 limit = defaultRunOutputLimit;
    qsizetype segmentSize = 0;
    QString dropReason;
};

namespace {

// How long chunks wait to be shown together: one entry update per frame.
constexpr int outputFrameMs = 16;

QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + u" MiB"_qs;
    if (bytes >= 1024)
        return QString::number(double(bytes) / 1024, 'f', 1) + u" KiB"_qs;
    return QString::number(bytes) + u" bytes"_qs;
}

// The nearest folder above path that still exists.
QString nearestExistingFolder(QString path)
{
    while (!path.isEmpty() && path != u"/" && !QFileInfo(path).isDir())
        path = QFileInfo(path).path();
    return path.isEmpty() ? u"/"_qs : path;
}

} // namespace

TerminalViewModel::TerminalViewModel(ShellSession session, UserDefaults *settings, QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_settings(settings)
    , m_outputFrame(new QTimer(this))
{
    m_outputFrame->setSingleShot(true);
    m_outputFrame->setInterval(outputFrameMs);
    connect(m_outputFrame, &QTimer::timeout, this, &TerminalViewModel::publishPendingOutput);
    shellCommandDispatcher = ShellCommandRouter::defaultDispatcher();
    slashCommandHandler = [](TerminalViewModel &tab, const CommandRun &run, const QString &line) {
        // No word is registered: every word is unknown.
        static const SlashCommandTable none;
        none.dispatch(tab, run, line);
    };
    mentionHandler = [](TerminalViewModel &, const QString &) {};
    aiTurnStarter = [](TabContext &tab, const CommandRun &run, const QString &, const std::optional<QList<FileAttachment>> &,
                       const std::optional<QString> &) {
        tab.appendOutputEntry(u"⚠️ The AI assistant is not available in this build.\n"_qs);
        completeSoon(tab, run, 1);
    };
    observeRecordingNotifications();
    observeUpdateAvailable();
}

TerminalViewModel::~TerminalViewModel()
{
    shutdown();
}

UserDefaults &TerminalViewModel::settings() const
{
    return m_settings ? *m_settings : UserDefaults::standard();
}

void TerminalViewModel::shutdown()
{
    const auto runs = m_runs;
    m_runs.clear();
    for (const auto &run : runs) {
        run->waiters.clear();
        // A feature stops its own work (a child, a download); it completes nothing now.
        if (const auto handler = std::exchange(run->onInterrupt, {}))
            handler();
        if (run->pty && run->pty->isRunning()) {
            if (run->pty->childPID() > 0)
                ::kill(-run->pty->childPID(), SIGHUP);
            run->pty->closePTY();
        }
        if (run->executor)
            run->executor->terminateCommand();
    }
}

// --- notifications

void TerminalViewModel::observeUpdateAvailable()
{
    NotificationCenter::shared().observe(Notifications::updateAvailable, this, [this](const QVariantMap &info) {
        const QVariant value = info.value(u"versionInfo"_qs);
        if (value.metaType() != QMetaType::fromType<VersionInfo>())
            return;
        const auto version = value.value<VersionInfo>();
        QString current = QCoreApplication::applicationVersion();
        if (current.isEmpty())
            current = u"1.0.0"_qs;
        UpdateAvailableData data;
        data.currentVersion = current;
        data.latestVersion = version.version;
        data.releaseNotes = version.releaseNotes.value_or(u"Bug fixes and improvements"_qs);
        data.downloadUrl = version.downloadUrl;
        data.publishedAt = version.publishedAt;
        if (const auto text = encodeRecord(data))
            appendTypedEntry(EntryType::updateAvailableUI, *text);
    });
}

void TerminalViewModel::observeRecordingNotifications()
{
    NotificationCenter::shared().observe(Notifications::recordingStarted, this,
                                         [this](const QVariantMap &) { appendOutputEntry(u"🔴 LIVE (Ctrl+R to stop)\n"_qs); });
    NotificationCenter::shared().observe(Notifications::recordingError, this, [this](const QVariantMap &info) {
        const QVariant error = info.value(u"error"_qs);
        if (error.typeId() == QMetaType::QString)
            appendOutputEntry(u"❌ Recording error: "_qs + error.toString() + u'\n');
    });
}

// --- session changes

void TerminalViewModel::entryWasChanged(qsizetype index)
{
    if (index < 0)
        return;
    Q_EMIT entryChanged(index);
    Q_EMIT sessionChanged();
}

void TerminalViewModel::setCurrentPath(const QString &path)
{
    if (m_session.currentPath == path)
        return;
    m_previousPath = std::exchange(m_session.currentPath, path);
    Q_EMIT currentPathChanged(path);
    Q_EMIT sessionChanged();
}

qsizetype TerminalViewModel::appendEntry(HistoryEntry entry)
{
    const auto index = m_session.appendEntry(std::move(entry));
    Q_EMIT entryAppended(index);
    Q_EMIT sessionChanged();
    return index;
}

qsizetype TerminalViewModel::appendOutputEntry(const QString &text)
{
    return appendEntry(HistoryEntry::make(EntryType::output, text));
}

qsizetype TerminalViewModel::appendTypedEntry(EntryType type, const QString &content)
{
    return appendTypedEntryWithId(type, content, QString());
}

qsizetype TerminalViewModel::appendTypedEntryWithId(EntryType type, const QString &content, const QString &id)
{
    auto entry = HistoryEntry::make(type, content, id);
    // A card keeps the folder it was made in: its actions run there.
    if (!isPlainTextEntry(type)) {
        const Run *latest = latestRun();
        entry.path = latest && !latest->folder.isEmpty() ? latest->folder : m_session.currentPath;
    }
    return appendEntry(std::move(entry));
}

qsizetype TerminalViewModel::updateEntryContent(const QString &id, const QString &content)
{
    const auto index = m_session.updateEntryContent(id, content);
    entryWasChanged(index);
    return index;
}

qsizetype TerminalViewModel::replaceEntryContentTail(const QString &id, qsizetype keep, QStringView text)
{
    const auto index = m_session.replaceEntryContentTail(id, keep, text);
    entryWasChanged(index);
    return index;
}

qsizetype TerminalViewModel::replaceEntry(const QString &id, EntryType type, const QString &content)
{
    const auto index = m_session.replaceEntry(id, type, content);
    entryWasChanged(index);
    return index;
}

bool TerminalViewModel::removeEntry(const QString &id)
{
    if (removeEntries({id}) == 0)
        return false;
    Q_EMIT sessionChanged();
    return true;
}

qsizetype TerminalViewModel::removeEntries(const QSet<QString> &ids)
{
    QList<qsizetype> rows;
    for (const QString &id : ids) {
        if (const qsizetype row = m_session.indexOf(id); row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    QList<EntryText> released;
    // Last block first, so the rows of the blocks before stay where they are.
    qsizetype end = rows.size();
    while (end > 0) {
        qsizetype begin = end - 1;
        while (begin > 0 && rows.at(begin - 1) == rows.at(begin) - 1)
            --begin;
        const qsizetype first = rows.at(begin);
        const qsizetype count = end - begin;
        QSet<QString> block;
        for (qsizetype row = first; row < first + count; ++row) {
            block.insert(m_session.history().at(row).id);
            released << m_session.history().at(row).content;
        }
        Q_EMIT entriesAboutToBeRemoved(first, count);
        m_session.removeEntries(block);
        Q_EMIT entriesRemoved(first, count);
        end = begin;
    }
    // Their texts go last, on a worker (the views let go of them right away).
    if (!released.isEmpty())
        releaseInBackground(std::move(released));
    return rows.size();
}

void TerminalViewModel::setLastCommandAgentName(const QString &agentName)
{
    entryWasChanged(m_session.setLastCommandAgentName(agentName));
}

void TerminalViewModel::setCommandAgentName(const QString &commandEntryId, const QString &agentName)
{
    entryWasChanged(m_session.setCommandAgentName(commandEntryId, agentName));
}

void TerminalViewModel::clearHistory()
{
    // Runs still going start over in the empty transcript.
    for (const auto &output : std::as_const(m_outputs)) {
        output->segments.clear();
        output->filling.clear();
        output->late.clear();
        output->changed = false;
        output->droppedLineId.clear();
        output->anchorId.clear();
        output->retained = 0;
    }
    QList<EntryText> released;
    released.reserve(m_session.size());
    for (const HistoryEntry &entry : m_session.history())
        released << entry.content;
    m_session.clearHistory();
    Q_EMIT historyReset();
    releaseInBackground(std::move(released));
    Q_EMIT sessionChanged();
}

// --- input bar state

void TerminalViewModel::setCurrentInput(const QString &text)
{
    if (m_currentInput == text)
        return;
    m_currentInput = text;
    Q_EMIT currentInputChanged(text);
}

void TerminalViewModel::setSuggestions(const QList<Suggestion> &suggestions)
{
    m_suggestions = suggestions;
    Q_EMIT suggestionsChanged();
}

void TerminalViewModel::setShowSuggestions(bool show)
{
    if (m_showSuggestions == show)
        return;
    m_showSuggestions = show;
    Q_EMIT suggestionsChanged();
}

void TerminalViewModel::setSelectedSuggestionIndex(int index)
{
    if (m_selectedSuggestionIndex == index)
        return;
    m_selectedSuggestionIndex = index;
    Q_EMIT suggestionsChanged();
}

void TerminalViewModel::closeSuggestions()
{
    m_showSuggestions = false;
    m_suggestions.clear();
    m_selectedSuggestionIndex = 0;
    Q_EMIT suggestionsChanged();
}

void TerminalViewModel::setShouldFocusInput(bool value)
{
    if (m_shouldFocusInput == value)
        return;
    m_shouldFocusInput = value;
    Q_EMIT overlaysChanged();
}

void TerminalViewModel::setShowShortcuts(bool value)
{
    if (m_showShortcuts == value)
        return;
    m_showShortcuts = value;
    Q_EMIT overlaysChanged();
}

void TerminalViewModel::setShowAppInfo(bool value)
{
    if (m_showAppInfo == value)
        return;
    m_showAppInfo = value;
    Q_EMIT overlaysChanged();
}

void TerminalViewModel::setSavedScrollPosition(const std::optional<QString> &id)
{
    m_savedScrollPosition = id;
    Q_EMIT scrollRestoreChanged();
}

void TerminalViewModel::setShouldRestoreScroll(bool value)
{
    if (m_shouldRestoreScroll == value)
        return;
    m_shouldRestoreScroll = value;
    Q_EMIT scrollRestoreChanged();
}

// --- runs

QString TerminalViewModel::runFolder(const CommandRun &run) const
{
    const auto found = m_runs.find(run.serial);
    if (found == m_runs.end() || found.value()->folder.isEmpty())
        return m_session.currentPath;
    return found.value()->folder;
}

CommandRun TerminalViewModel::beginCommand(const QString &line)
{
    // The transcript never shows a secret; the route gets the line as typed.
    const auto index = m_session.appendCommandEntry(maskSecrets(line));
    Q_EMIT entryAppended(index);
    Q_EMIT sessionChanged();
    return beginRun(m_session.history().at(index).id, line);
}

CommandRun TerminalViewModel::beginCommandIn(const QString &line, const QString &folder)
{
    auto entry = HistoryEntry::make(EntryType::command, maskSecrets(line));
    entry.path = folder;
    const QString id = entry.id;
    appendEntry(std::move(entry));
    return beginRun(id, line, folder);
}

CommandRun TerminalViewModel::beginRun(const QString &entryId, const QString &line, const QString &folder)
{
    auto run = std::make_shared<Run>();
    run->handle = CommandRun{entryId, m_nextSerial++};
    run->line = maskSecrets(line);
    run->folder = folder;
    const bool wasRunning = isCommandRunning();
    m_runs.insert(run->handle.serial, run);
    m_lastExecutedCommand = run->line;
    m_session.status = SessionStatus::running;
    if (!wasRunning)
        Q_EMIT runningChanged(true);
    return run->handle;
}

bool TerminalViewModel::isRunActive(const CommandRun &run) const
{
    return run.isValid() && m_runs.contains(run.serial);
}

TerminalViewModel::Run *TerminalViewModel::latestRun() const
{
    Run *latest = nullptr;
    for (const auto &run : m_runs) {
        if (!latest || run->handle.serial > latest->handle.serial)
            latest = run.get();
    }
    return latest;
}

TerminalViewModel::Run *TerminalViewModel::latestPTYRun() const
{
    Run *latest = nullptr;
    for (const auto &run : m_runs) {
        if (run->pty && run->pty->isRunning() && (!latest || run->handle.serial > latest->handle.serial))
            latest = run.get();
    }
    return latest;
}

PTYProcess *TerminalViewModel::ptyProcess() const
{
    const auto *run = latestPTYRun();
    return run ? run->pty.get() : nullptr;
}

void TerminalViewModel::completeCommand(const CommandRun &run, std::int32_t exitCode)
{
    const auto found = m_runs.find(run.serial);
    if (!run.isValid() || found == m_runs.end())
        return; // already completed: a late completion is dropped
    const std::shared_ptr<Run> ended = found.value();
    m_runs.erase(found);

    entryWasChanged(m_session.finishCommand(ended->handle.entryId, exitCode));
    if (isCommandRunning()) {
        m_session.status = SessionStatus::running;
        m_lastExecutedCommand = latestRun()->line;
    } else {
        m_session.status = SessionStatus::idle;
        m_lastExecutedCommand.clear();
        Q_EMIT runningChanged(false);
    }

    const auto waiters = std::exchange(ended->waiters, {});
    if (waiters.isEmpty()) {
        if (!isBusy())
            Q_EMIT becameIdle();
        return;
    }
    // Waiters go on after this completion has returned.
    ++m_pendingContinuations;
    QTimer::singleShot(0, this, [this, waiters, exitCode] {
        for (const auto &waiter : waiters)
            waiter(exitCode);
        --m_pendingContinuations;
        if (!isBusy())
            Q_EMIT becameIdle();
    });
}

void TerminalViewModel::waitForCompletion(const CommandRun &run, std::function<void(std::int32_t)> done)
{
    const auto found = m_runs.find(run.serial);
    if (found == m_runs.end())
        return;
    found.value()->waiters.push_back(std::move(done));
}

void TerminalViewModel::setInterruptHandler(const CommandRun &run, std::function<void()> handler)
{
    const auto found = m_runs.find(run.serial);
    if (found != m_runs.end())
        found.value()->onInterrupt = std::move(handler);
}

bool TerminalViewModel::isInteractiveCommand(const QString &line) const
{
    return InteractiveCommandsManager::shared().isInteractiveCommand(line);
}

void TerminalViewModel::dispatchShellCommand(const CommandRun &run, const QString &line)
{
    // A shell would stop reading the line at the NUL and run only what comes before.
    if (line.contains(QChar(0))) {
        appendOutputEntry(u"pemrox: the line contains a NUL character and was not run\n"_qs);
        completeCommand(run, 1);
        return;
    }
    if (shellCommandDispatcher) {
        shellCommandDispatcher(*this, run, line);
        return;
    }
    if (isInteractiveCommand(line))
        runInPTY(run, line);
    else
        runWithExecutor(run, line);
}

void TerminalViewModel::runWithExecutor(const CommandRun &run, const QString &line)
{
    const auto found = m_runs.find(run.serial);
    if (found == m_runs.end())
        return;
    const std::shared_ptr<Run> state = found.value();
    state->executor.reset(new CommandExecutor);
    // Background jobs of the line live as long as the tab.
    state->executor->setJobOwner(this);
    const auto output = newRunOutput();
    const QString folder = runFolder(run);
    QPointer<TerminalViewModel> self(this);
    state->executor->execute(
        line, folder,
        [self, output](const QString &chunk) {
            // Output of a run that was interrupted still shows, with its command.
            if (self && !chunk.isEmpty())
                self->queueOutput(output, chunk);
        },
        [self, state, output, folder](const CommandResult &result) {
            // The state holds the executor until its child has ended.
            if (self) {
                self->publishOutput(*output, true);
                if (result.exitCode == -1)
                    self->failLaunch(state->handle, result.error, result.launchError, folder);
                else
                    self->completeCommand(state->handle, result.exitCode);
            }
            state->executor.reset(); // deleted later, with this handler
        },
        CommandExecutor::ResultText::streamedOnly);
}

void TerminalViewModel::failLaunch(const CommandRun &run, const QString &reason, int error, const QString &folder)
{
    QString message = u"zsh: cannot start: "_qs + reason;
    // A tab whose folder is gone moves to the nearest folder that is still there.
    if (!QFileInfo(folder).isDir() && m_session.currentPath == folder) {
        const QString parent = nearestExistingFolder(folder);
        setCurrentPath(parent);
        message += u"; the tab is now in "_qs + parent;
    }
    appendOutputEntry(message + u'\n');
    // The shell's conventions: 127 for what is not there, 126 for what cannot run.
    completeCommand(run, error == ENOENT ? 127 : 126);
}

std::shared_ptr<TerminalViewModel::RunOutput> TerminalViewModel::newRunOutput()
{
    auto output = std::make_shared<RunOutput>();
    output->anchorId = m_session.history().isEmpty() ? QString() : m_session.history().back().id;
    output->limit = std::max<qint64>(settings().integerValue(QString::fromLatin1(runOutputLimitKey), defaultRunOutputLimit), 1024);
    // Small entries: a view redraws no more than one of them, plus one frame's output, per frame.
    output->segmentSize = qsizetype(std::clamp<qint64>(output->limit / 4, 1024, 128 * 1024));
    output->dropReason = u"the limit is "_qs + sizeText(output->limit) + u" per command"_qs;
    m_outputs.push_back(output);
    return output;
}

void TerminalViewModel::queueOutput(const std::shared_ptr<RunOutput> &output, const QString &chunk)
{
    RunOutput &out = *output;
    // The text goes into the transcript at once; the views hear of it once
    // per frame. A segment holds segmentSize characters at most and is closed
    // as soon as it is full, even within a frame, so that a view never takes
    // in more than about a segment per entry at once, and rows that scroll
    // past within the frame need not be laid out at all.
    // A chunk that does not fit the open segment, or would make it copy
    // itself (a view shares its text), starts a segment of its own and is
    // kept as it is: a fast stream is never copied on this thread.
    const auto closeFilling = [&] {
        if (std::exchange(out.changed, false))
            out.grown << out.filling;
        out.segments.back().open = false;
        const HistoryEntry *entry = m_session.entry(out.filling);
        if (entry && entry->content.isDetached() && entry->content.capacity() - entry->content.size() > 4096)
            m_session.squeezeEntryContent(out.filling);
        out.filling.clear();
    };
    QStringView rest(chunk);
    while (!rest.isEmpty()) {
        if (!out.filling.isEmpty() && !out.segments.isEmpty() && out.segments.back().id == out.filling
            && out.segments.back().size >= out.segmentSize) {
            if (std::exchange(out.changed, false))
                out.grown << out.filling;
            out.filling.clear();
        }
        if (out.filling.isEmpty() || m_session.indexOf(out.filling) < 0) {
            out.filling.clear();
            if (!out.segments.isEmpty() && out.segments.back().open && out.segments.back().size < out.segmentSize
                && m_session.indexOf(out.segments.back().id) >= 0) {
                out.filling = out.segments.back().id;
            } else {
                const QString after = !out.segments.isEmpty() ? out.segments.back().id
                    : !out.droppedLineId.isEmpty()            ? out.droppedLineId
                                                              : out.anchorId;
                // Late output (after an interrupt, with entries below it) waits
                // for the frame's end: entries put in the middle make the views
                // start over, so once a frame at most. It never holds more than
                // the limit: the oldest of it goes first.
                if (!out.segments.isEmpty() && m_session.indexOf(after) >= 0
                    && m_session.indexOf(after) < m_session.size() - 1) {
                    if (out.late.isEmpty() && out.late.capacity() < out.segmentSize)
                        out.late.reserve(out.segmentSize);
                    out.late.append(rest);
                    if (out.late.size() > out.limit + out.segmentSize) {
                        const qsizetype excess = out.late.size() - out.limit;
                        out.late.remove(0, excess);
                        out.dropped += excess;
                    }
                    break;
                }
                const QStringView piece = rest.first(std::min(rest.size(), out.segmentSize));
                if (piece.size() == chunk.size()) {
                    out.filling = insertOutputAfter(after, chunk); // shared, not copied
                } else {
                    // Room for what a fast stream brings next; the last segment gives back what it did not use.
                    QString text;
                    text.reserve(std::min(out.segmentSize, 2 * piece.size()));
                    text.append(piece);
                    out.filling = insertOutputAfter(after, text);
                }
                out.segments.push_back({out.filling, piece.size()});
                out.retained += piece.size();
                rest = rest.sliced(piece.size());
                continue;
            }
        }
        const qsizetype room = out.segmentSize - out.segments.back().size;
        if (room <= 0 || out.segments.back().id != out.filling) {
            out.filling.clear();
            continue;
        }
        if (rest.size() == chunk.size() && rest.size() <= out.segmentSize) {
            const HistoryEntry *entry = m_session.entry(out.filling);
            const bool inPlace = entry && entry->content.isDetached()
                && entry->content.capacity() >= entry->content.size() + rest.size();
            if (rest.size() > room || (!inPlace && rest.size() >= out.segmentSize / 8)) {
                closeFilling();
                continue;
            }
        }
        const QStringView piece = rest.first(std::min(rest.size(), room));
        m_session.appendToEntryContent(out.filling, piece, out.segmentSize);
        out.segments.back().size += piece.size();
        out.retained += piece.size();
        out.changed = true;
        rest = rest.sliced(piece.size());
        // A very fast frame does not wait for its end to keep the limit.
        if (out.retained > out.limit)
            dropOldestOutput(out, out.limit, out.dropReason);
    }
    if (!m_pendingOutputs.contains(output))
        m_pendingOutputs.push_back(output);
    if (!m_outputFrame->isActive())
        m_outputFrame->start();
}

void TerminalViewModel::publishPendingOutput()
{
    const auto outputs = std::exchange(m_pendingOutputs, {});
    for (const auto &output : outputs)
        publishOutput(*output);
}

QString TerminalViewModel::insertOutputAfter(const QString &afterId, const QString &text)
{
    HistoryEntry entry = HistoryEntry::make(EntryType::output, text);
    const QString id = entry.id;
    const qsizetype after = afterId.isEmpty() ? -1 : m_session.indexOf(afterId);
    if (after < 0 || after == m_session.size() - 1) {
        appendEntry(std::move(entry));
        return id;
    }
    m_session.insertEntry(after + 1, std::move(entry));
    Q_EMIT historyReset();
    Q_EMIT sessionChanged();
    return id;
}

void TerminalViewModel::publishOutput(RunOutput &output, bool ended)
{
    m_pendingOutputs.removeIf([&output](const auto &pending) { return pending.get() == &output; });
    // The next frame starts with the next entry update.
    const QString filled = std::exchange(output.filling, {});
    if (!output.late.isEmpty())
        insertLateOutput(output);
    // The run's last segment gives back the room it did not use.
    if (ended && !output.segments.isEmpty())
        m_session.squeezeEntryContent(output.segments.back().id);
    for (const QString &id : std::exchange(output.grown, {})) {
        if (const qsizetype index = m_session.indexOf(id); index >= 0)
            entryWasChanged(index);
    }
    if (std::exchange(output.changed, false))
        entryWasChanged(m_session.indexOf(filled));
    dropOldestOutput(output, output.limit, output.dropReason);
    enforceScrollbackLimit();
}

// The frame's late output as closed segments after the run's last one, the
// views told once.
void TerminalViewModel::insertLateOutput(RunOutput &output)
{
    const QString late = std::exchange(output.late, {});
    qsizetype after = -1;
    for (const QString &id : {output.segments.isEmpty() ? QString() : output.segments.back().id, output.droppedLineId,
                              output.anchorId}) {
        if (!id.isEmpty() && (after = m_session.indexOf(id)) >= 0)
            break;
    }
    if (after < 0)
        after = m_session.size() - 1;
    for (qsizetype at = 0; at < late.size(); at += output.segmentSize) {
        HistoryEntry entry = HistoryEntry::make(EntryType::output, late.mid(at, output.segmentSize));
        output.segments.push_back({entry.id, entry.content.size(), false});
        output.retained += entry.content.size();
        m_session.insertEntry(++after, std::move(entry));
    }
    Q_EMIT historyReset();
    Q_EMIT sessionChanged();
}

void TerminalViewModel::dropOldestOutput(RunOutput &output, qint64 limit, const QString &reason)
{
    if (output.retained <= limit)
        return;
    // Past the run's own limit a quarter more goes at once, so that the views
    // hear of a removal only once per quarter of the limit.
    if (limit == output.limit)
        limit -= limit / 4;
    QSet<QString> removing;
    QList<qsizetype> changed;
    // Whole segments first, oldest first; the newest stays unless nothing may stay.
    while (output.retained > limit && (output.segments.size() > 1 || (limit == 0 && !output.segments.isEmpty()))) {
        const auto segment = output.segments.takeFirst();
        output.retained -= segment.size;
        output.dropped += segment.size;
        if (segment.id == output.filling) {
            output.filling.clear();
            output.changed = false;
        }
        if (output.droppedLineId.isEmpty() && m_session.indexOf(segment.id) >= 0)
            output.droppedLineId = segment.id; // becomes the line below
        else
            removing.insert(segment.id);
    }
    const bool removed = removeEntries(removing) > 0;
    // One segment longer than the limit (a fast frame): its front goes.
    if (output.retained > limit && !output.segments.isEmpty()) {
        auto &segment = output.segments.front();
        const qsizetype excess = qsizetype(output.retained - limit);
        if (const HistoryEntry *entry = m_session.entry(segment.id))
            changed << m_session.updateEntryContent(segment.id, entry->content.mid(excess));
        segment.size -= excess;
        output.retained -= excess;
        output.dropped += excess;
    }
    const QString line = u"⋯ "_qs + sizeText(output.dropped) + u" of earlier output dropped ("_qs + reason + u")\n"_qs;
    if (output.droppedLineId.isEmpty() || m_session.indexOf(output.droppedLineId) < 0)
        output.droppedLineId = insertOutputAfter(output.anchorId, line); // tells the views itself
    else
        changed << m_session.updateEntryContent(output.droppedLineId, line);
    for (const qsizetype index : std::as_const(changed))
        entryWasChanged(index);
    if (removed)
        Q_EMIT sessionChanged();
}

void TerminalViewModel::enforceScrollbackLimit()
{
    const qint64 limit =
        std::max<qint64>(settings().integerValue(QString::fromLatin1(scrollbackLimitKey), defaultScrollbackLimit), 1024);
    qint64 total = 0;
    for (const auto &output : std::as_const(m_outputs))
        total += output->retained;
    for (const auto &output : std::as_const(m_outputs)) {
        if (total <= limit)
            break;
        const qint64 keep = std::max<qint64>(0, output->retained - (total - limit));
        total -= output->retained - keep;
        dropOldestOutput(*output, keep, u"the transcript keeps at most "_qs + sizeText(limit));
    }
    // Runs that keep nothing and will print nothing more are forgotten.
    m_outputs.removeIf([](const std::shared_ptr<RunOutput> &output) {
        return output->retained == 0 && output.use_count() == 1;
    });
}

void TerminalViewModel::runInPTY(const CommandRun &run, const QString &line, std::function<void()> completion)
{
    const auto found = m_runs.find(run.serial);
    if (found == m_runs.end())
        return;
    const std::shared_ptr<Run> state = found.value();
    const QString folder = runFolder(run);
    if (const auto problem = CommandExecutor::launchProblem(folder)) {
        failLaunch(run, problem->message, problem->error, folder);
        if (completion)
            completion();
        return;
    }
    state->pty.reset(new PTYProcess);
    state->buffer.reset(new TerminalBuffer);
    state->ptyEntryId = newUuidText();
    const QString entryId = state->ptyEntryId;
    const auto index = m_session.appendPTYOutputEntry(entryId, QString());
    Q_EMIT entryAppended(index);
    Q_EMIT sessionChanged();

    QPointer<TerminalViewModel> self(this);
    state->buffer->onContentChange = [self, entryId](const QString &screen) {
        if (self)
            self->updateEntryContent(entryId, screen);
    };
    state->buffer->onModeChange = [](bool alternate) { qCDebug(lcTerminal) << "Terminal Mode Changed:" << alternate; };
    std::weak_ptr<Run> weak = state;
    state->pty->setScreen(state->buffer.get(), entryId);
    state->pty->setByteOutputHandler([weak](QByteArrayView bytes) {
        if (auto s = weak.lock(); s && s->buffer)
            s->buffer->processBytes(bytes);
    });
    state->pty->startPTY(
        line, folder, std::nullopt,
        [weak](const QString &text) {
            if (auto s = weak.lock(); s && s->buffer)
                s->buffer->processOutput(text);
        },
        [self, state, completion = std::move(completion)](std::int32_t exitCode) {
            // At once: the buffer goes below, and a queued publish would go with it.
            if (state->buffer)
                state->buffer->publishNow();
            if (self)
                self->completeCommand(state->handle, exitCode);
            if (completion)
                completion();
            state->buffer.reset();
            state->pty.reset(); // deleted later, with this handler
        });
}

// --- submission

void TerminalViewModel::updateInput(const QString &text)
{
    setCurrentInput(text);
    const auto at = text.lastIndexOf(u'@');
    if (at < 0)
        return;
    const QString mention = text.mid(at + 1);
    QString fragment = mention;
    while (!fragment.isEmpty() && (fragment.front() == u' ' || fragment.front() == u'\t'))
        fragment.remove(0, 1);
    while (!fragment.isEmpty() && (fragment.back() == u' ' || fragment.back() == u'\t'))
        fragment.chop(1);
    if (!fragment.isEmpty() && mention.endsWith(u' ')) {
        closeSuggestions();
        return;
    }
    if (mention.endsWith(u'\t')) {
        closeSuggestions();
        return;
    }
    if (mentionHandler)
        mentionHandler(*this, fragment);
}

void TerminalViewModel::executeCurrentInput()
{
    if (m_currentInput.isEmpty())
        return;
    const QString line = trimBlanks(m_currentInput);
    if (line.isEmpty())
        return;
    const QStringList parts = line.startsWith(u'/') ? QStringList() : splitCommandChain(line);
    if (parts.size() >= 2) {
        runCommandChain(parts, line);
        return;
    }
    if (line == u"clear"_qs || line == u"/clear"_qs) {
        setCurrentInput(QString());
        closeSuggestions();
        clearHistory();
        return;
    }
    if (line.startsWith(u'/')) {
        const QString slashLine = m_currentInput;
        const auto run = beginCommand(slashLine);
        setCurrentInput(QString());
        closeSuggestions();
        if (slashCommandHandler)
            slashCommandHandler(*this, run, slashLine);
        return;
    }
    const QString command = expandGitShorthand(line).value_or(line);
    const auto run = beginCommand(command);
    setCurrentInput(QString());
    closeSuggestions();
    dispatchShellCommand(run, command);
}

void TerminalViewModel::runCommandChain(const QStringList &parts, const QString &line)
{
    if (parts.isEmpty())
        return;
    const auto index = m_session.appendCommandEntry(maskSecrets(line));
    Q_EMIT entryAppended(index);
    Q_EMIT sessionChanged();
    const QString entryId = m_session.history().at(index).id;
    setCurrentInput(QString());
    closeSuggestions();

    runChainPart(std::make_shared<const Chain>(Chain{entryId, parts}), 0);
}

void TerminalViewModel::runChainPart(const std::shared_ptr<const Chain> &chain, int index)
{
    if (index >= chain->parts.size())
        return;
    const QString &part = chain->parts.at(index);
    const QString command = part.startsWith(u'/') ? part : expandGitShorthand(part).value_or(part);
    const auto run = beginRun(chain->entryId, command);
    // Registered before dispatch: built-ins complete while being dispatched.
    // The next part runs only when this one succeeded, as a shell's && does.
    QPointer<TerminalViewModel> self(this);
    waitForCompletion(run, [self, chain, index](std::int32_t exitCode) {
        if (self && exitCode == 0)
            self->runChainPart(chain, index + 1);
    });
    dispatchShellCommand(run, command);
}

void TerminalViewModel::interruptCurrentCommand()
{
    Q_EMIT interruptRequested();
    Run *run = latestRun();
    if (!run)
        return;
    if (run->pty && run->pty->isRunning()) {
        // The terminal's line discipline signals the foreground program.
        run->pty->write(QByteArray(1, '\x03'));
        return;
    }
    if (const auto handler = std::exchange(run->onInterrupt, {}))
        handler();
    if (run->executor && run->executor->isRunning())
        run->executor->interruptCommand(std::chrono::milliseconds(interruptGraceMs));
    const CommandRun handle = run->handle;
    appendOutputEntry(terminatedText);
    completeCommand(handle, 130);
}

bool TerminalViewModel::writePTYKey(const TerminalKey &key)
{
    Run *run = latestPTYRun();
    if (!run)
        return false;
    PTYProcess *pty = run->pty.get();
    const auto mods = key.modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    // Ctrl+Shift is the window's own modifier; Alt+Down goes to the window too.
    if ((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier))
        return false;
    if (key.key == Qt::Key_Down && (mods & Qt::AltModifier))
        return false;

    auto send = [pty](const QByteArray &bytes) {
        if (pty->masterFD() != -1)
            pty->write(bytes);
        return true;
    };
    switch (key.key) {
    case Qt::Key_Enter:
        if (run->buffer && run->buffer->modes().applicationKeypad && (key.modifiers & Qt::KeypadModifier))
            return send("\x1bOM");
        return send("\r");
    case Qt::Key_Return:
        return send("\r");
    case Qt::Key_Tab:
        return send("\t");
    case Qt::Key_Backspace:
        return send("\x7f");
    case Qt::Key_Escape:
        return send("\x1b");
    case Qt::Key_Delete:
        return send("\x1b[3~");
    default:
        break;
    }
    // Arrows send ESC O… once the program asks for application cursor keys,
    // and the keypad its own codes in application keypad mode.
    const TerminalModes modes = run->buffer ? run->buffer->modes() : TerminalModes{};
    const char *const cursorIntro = modes.applicationCursorKeys ? "\x1bO" : "\x1b[";
    switch (key.key) {
    case Qt::Key_Left: return send(QByteArray(cursorIntro) + 'D');
    case Qt::Key_Right: return send(QByteArray(cursorIntro) + 'C');
    case Qt::Key_Down: return send(QByteArray(cursorIntro) + 'B');
    case Qt::Key_Up: return send(QByteArray(cursorIntro) + 'A');
    default: break;
    }
    if (modes.applicationKeypad && (key.modifiers & Qt::KeypadModifier) && key.text.size() == 1) {
        static const QByteArray keypad = "0123456789-+*/.=";
        static const char codes[] = "pqrstuvwxymkjnoX";
        if (const auto at = keypad.indexOf(char(key.text[0].unicode())); at >= 0)
            return send(QByteArray("\x1bO") + codes[at]);
    }
    if (mods & Qt::ControlModifier) {
        // The character the key gives without modifiers: Qt's key code for printable keys.
        if (key.key >= 0x20 && key.key < 0x7F) {
            const QChar c = QChar(key.key).toLower();
            if (c == u'c' || c == u'r')
                return false;
            return send(QByteArray(1, char(c.unicode() & 0x1F)));
        }
    }
    if (key.text.isEmpty())
        return false;
    return send(key.text.toUtf8());
}

bool TerminalViewModel::handleEscape()
{
    if (m_showSuggestions) {
        closeSuggestions();
        return true;
    }
    if (resultViewFocused && resultViewFocused()) {
        if (returnFocusToInput)
            returnFocusToInput();
        return true;
    }
    // Wherever the keyboard strayed, Escape brings it back to the line; a
    // terminal program keeps its Escape.
    const PTYProcess *pty = ptyProcess();
    if (returnFocusToInput && !(pty && pty->isRunning()))
        returnFocusToInput();
    return false;
}

void TerminalViewModel::startAITurn(const QString &prompt, const std::optional<QString> &agent)
{
    // Its own command entry, so its completion never closes an older command's.
    startAITurn(beginCommand(u"/ai "_qs + prompt), prompt, std::nullopt, agent);
}

void TerminalViewModel::startAITurn(const CommandRun &run, const QString &prompt,
                                    const std::optional<QList<FileAttachment>> &attachments,
                                    const std::optional<QString> &agent)
{
    if (!isRunActive(run))
        return;
    // Ctrl+C or closing the tab cancels this turn only; the engine may set its own handler.
    QPointer<TerminalViewModel> self(this);
    setInterruptHandler(run, [self] {
        if (self && self->cancelAITurn)
            self->cancelAITurn();
    });
    if (aiTurnStarter)
        aiTurnStarter(*this, run, prompt, attachments, agent);
    else
        completeSoon(*this, run, 1);
}

void TerminalViewModel::openUrl(const QUrl &url)
{
    if (urlOpener)
        urlOpener(url);
}

} // namespace Pemrox
