#include "terminal/TerminalViewModel.h"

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
#include <QTimer>

#include <csignal>
#include <cstdio>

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
    QList<std::function<void(std::int32_t)>> waiters;
    std::function<void()> onInterrupt;
};

TerminalViewModel::TerminalViewModel(ShellSession session, UserDefaults *settings, QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_settings(settings)
{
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
    m_session.currentPath = path;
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
    return appendEntry(HistoryEntry::make(type, content));
}

qsizetype TerminalViewModel::appendTypedEntryWithId(EntryType type, const QString &content, const QString &id)
{
    return appendEntry(HistoryEntry::make(type, content, id));
}

qsizetype TerminalViewModel::updateEntryContent(const QString &id, const QString &content)
{
    const auto index = m_session.updateEntryContent(id, content);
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
    if (!m_session.removeEntry(id))
        return false;
    Q_EMIT historyReset();
    Q_EMIT sessionChanged();
    return true;
}

void TerminalViewModel::setLastCommandAgentName(const QString &agentName)
{
    entryWasChanged(m_session.setLastCommandAgentName(agentName));
}

void TerminalViewModel::clearHistory()
{
    m_session.clearHistory();
    Q_EMIT historyReset();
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

CommandRun TerminalViewModel::beginCommand(const QString &line)
{
    const auto index = m_session.appendCommandEntry(line);
    Q_EMIT entryAppended(index);
    Q_EMIT sessionChanged();
    return beginRun(m_session.history().at(index).id, line);
}

CommandRun TerminalViewModel::beginRun(const QString &entryId, const QString &line)
{
    auto run = std::make_shared<Run>();
    run->handle = CommandRun{entryId, m_nextSerial++};
    run->line = line;
    const bool wasRunning = isCommandRunning();
    m_runs.insert(run->handle.serial, run);
    m_lastExecutedCommand = line;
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
    QPointer<TerminalViewModel> self(this);
    state->executor->execute(
        line, m_session.currentPath,
        [self](const QString &chunk) {
            // Output of a run that was interrupted still shows: it is what the program printed.
            if (self && !chunk.isEmpty())
                self->appendOutputEntry(chunk);
        },
        [self, state](const CommandResult &result) {
            // The state holds the executor until its child has ended.
            if (self)
                self->completeCommand(state->handle, result.exitCode);
            state->executor.reset(); // deleted later, with this handler

        });
}

void TerminalViewModel::runInPTY(const CommandRun &run, const QString &line, std::function<void()> completion)
{
    const auto found = m_runs.find(run.serial);
    if (found == m_runs.end())
        return;
    const std::shared_ptr<Run> state = found.value();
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
    state->buffer->onModeChange = [](bool alternate) {
        std::printf("Terminal Mode Changed: %s\n", alternate ? "true" : "false");
        std::fflush(stdout);
    };
    std::weak_ptr<Run> weak = state;
    state->pty->startPTY(
        line, m_session.currentPath, std::nullopt,
        [weak](const QString &text) {
            if (auto s = weak.lock(); s && s->buffer)
                s->buffer->processOutput(text);
        },
        [self, state, completion = std::move(completion)](std::int32_t exitCode) {
            if (state->buffer)
                state->buffer->flushContent();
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
        // The transcript never shows a secret; the command itself gets the line as typed.
        const QString slashLine = m_currentInput;
        const auto run = beginCommand(maskSecrets(slashLine));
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
    const auto index = m_session.appendCommandEntry(line);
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
    if (run->executor && run->executor->isRunning()) {
        run->executor->interruptCommand();
        QPointer<CommandExecutor> executor(run->executor.get());
        QTimer::singleShot(interruptGraceMs, executor, [executor] {
            if (executor && executor->isRunning())
                executor->terminateCommand();
        });
    }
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
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return send("\r");
    case Qt::Key_Tab:
        return send("\t");
    case Qt::Key_Backspace:
        return send("\x7f");
    case Qt::Key_Escape:
        return send("\x1b");
    case Qt::Key_Delete:
        return send("\x1b[3~");
    case Qt::Key_Left:
        return send("\x1b[D");
    case Qt::Key_Right:
        return send("\x1b[C");
    case Qt::Key_Down:
        return send("\x1b[B");
    case Qt::Key_Up:
        return send("\x1b[A");
    default:
        break;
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
    return false;
}

void TerminalViewModel::startAITurn(const QString &prompt, const std::optional<QString> &agent)
{
    startAITurn(beginRun(QString(), prompt), prompt, std::nullopt, agent);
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
