#pragma once

#include "session/ShellSession.h"
#include "session/Suggestion.h"
#include "terminal/TabContext.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace Pemrox {

class CommandExecutor;
class PTYProcess;
class TerminalBuffer;
class UserDefaults;

// A key press as the pseudo-terminal key writer sees it: the Qt key, its
// modifiers and the text it produces.
struct TerminalKey
{
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// The controller of one tab. Owns the tab's ShellSession and every child process
// the tab starts; takes typed lines, splits && chains, expands git shorthands,
// hands each command to the router (or runs it), interrupts, writes keys to a
// running terminal program, and brings every command to exactly one completion.
//
// Features reach it through TabContext. Views observe its signals and call
// back into it; they never run commands themselves.
class TerminalViewModel final : public QObject, public TabContext
{
    Q_OBJECT

public:
    // Routes a recorded command line; it must complete the run, at once or later.
    using ShellCommandDispatcher = std::function<void(TerminalViewModel &, const CommandRun &, const QString &line)>;
    using SlashCommandHandler = std::function<void(TerminalViewModel &, const CommandRun &, const QString &line)>;
    using MentionHandler = std::function<void(TerminalViewModel &, const QString &fragment)>;
    using AITurnStarter = std::function<void(TerminalViewModel &, const QString &prompt, const std::optional<QString> &agent)>;

    explicit TerminalViewModel(ShellSession session, UserDefaults *settings = nullptr, QObject *parent = nullptr);
    // Ends what still runs in the tab.
    ~TerminalViewModel() override;

    // --- TabContext
    const ShellSession &session() const override { return m_session; }
    QString currentPath() const override { return m_session.currentPath; }
    // The folder before the last change of currentPath (cd -); empty at first.
    QString previousPath() const { return m_previousPath; }
    void setCurrentPath(const QString &path) override;
    qsizetype appendOutputEntry(const QString &text) override;
    qsizetype appendTypedEntry(EntryType type, const QString &content) override;
    qsizetype appendTypedEntryWithId(EntryType type, const QString &content, const QString &id) override;
    qsizetype updateEntryContent(const QString &id, const QString &content) override;
    qsizetype replaceEntry(const QString &id, EntryType type, const QString &content) override;
    bool removeEntry(const QString &id) override;
    void setLastCommandAgentName(const QString &agentName) override;
    void completeCommand(const CommandRun &run, std::int32_t exitCode) override;
    bool isRunActive(const CommandRun &run) const override;
    void runWithExecutor(const CommandRun &run, const QString &line) override;
    UserDefaults &settings() const override;

    // Appends a fully built entry; clears the history.
    qsizetype appendEntry(HistoryEntry entry);
    void clearHistory();

    // --- input bar state
    QString currentInput() const { return m_currentInput; }
    void setCurrentInput(const QString &text);
    const QList<Suggestion> &suggestions() const { return m_suggestions; }
    void setSuggestions(const QList<Suggestion> &suggestions);
    bool showSuggestions() const { return m_showSuggestions; }
    void setShowSuggestions(bool show);
    int selectedSuggestionIndex() const { return m_selectedSuggestionIndex; }
    void setSelectedSuggestionIndex(int index);
    void closeSuggestions();

    bool isCommandRunning() const { return !m_runs.isEmpty(); }
    // Running, or about to go on with the next part of a chain.
    bool isBusy() const { return isCommandRunning() || m_pendingContinuations > 0; }
    QString lastExecutedCommand() const { return m_lastExecutedCommand; }

    bool shouldFocusInput() const { return m_shouldFocusInput; }
    void setShouldFocusInput(bool value);
    bool showShortcuts() const { return m_showShortcuts; }
    void setShowShortcuts(bool value);
    bool showAppInfo() const { return m_showAppInfo; }
    void setShowAppInfo(bool value);
    std::optional<QString> savedScrollPosition() const { return m_savedScrollPosition; }
    void setSavedScrollPosition(const std::optional<QString> &id);
    bool shouldRestoreScroll() const { return m_shouldRestoreScroll; }
    void setShouldRestoreScroll(bool value);

    // --- operations
    void updateInput(const QString &text);
    void executeCurrentInput();
    void runCommandChain(const QStringList &parts, const QString &line);
    void interruptCurrentCommand();
    bool writePTYKey(const TerminalKey &key);
    bool handleEscape();

    // Records a command entry and starts a run on it (the tab is running).
    CommandRun beginCommand(const QString &line);
    // A further run on an existing command entry (the next part of a chain).
    CommandRun beginRun(const QString &entryId, const QString &line);
    // Calls done with the run's exit code once it completes (later, on the main thread).
    void waitForCompletion(const CommandRun &run, std::function<void(std::int32_t exitCode)> done);
    // What Ctrl+C does for a run that a feature drives itself (besides completing it with 130).
    void setInterruptHandler(const CommandRun &run, std::function<void()> handler);

    // The routes of last resort.
    void dispatchShellCommand(const CommandRun &run, const QString &line);
    void runInPTY(const CommandRun &run, const QString &line, std::function<void()> completion = {});
    bool isInteractiveCommand(const QString &line) const;

    // Starts an AI turn with a prompt (from the tab manager or a route).
    void startAITurn(const QString &prompt, const std::optional<QString> &agent = std::nullopt);

    // Settings: the most output one plain run keeps in the transcript, and the
    // most all runs keep together (bytes); past them the oldest is dropped.
    static constexpr const char *runOutputLimitKey = "runOutputLimit";
    static constexpr const char *scrollbackLimitKey = "scrollbackLimit";
    static constexpr qint64 defaultRunOutputLimit = 64 * 1024 * 1024;
    static constexpr qint64 defaultScrollbackLimit = 256 * 1024 * 1024;

    // Ends everything that runs in the tab (hang-up to terminal programs,
    // termination of plain runs) without completing anything. Called on close.
    void shutdown();

    // Hooks that later features install; each has a harmless default.
    ShellCommandDispatcher shellCommandDispatcher;
    SlashCommandHandler slashCommandHandler;
    MentionHandler mentionHandler;
    AITurnStarter aiTurnStarter;
    // Cancels an AI turn that runs in this tab; installed by the AI engine.
    std::function<void()> cancelAITurn;
    // Whether a result view holds the keyboard, and how to give it back to the
    // input bar; installed by the focus manager.
    std::function<bool()> resultViewFocused;
    std::function<void()> returnFocusToInput;

    // The terminal program now running, if any (the latest one started).
    PTYProcess *ptyProcess() const;
    // Choosing a process row, a process-action row or the "cancel" row of the popup; installed by the process commands.
    std::function<void(TerminalViewModel &, const QString &processId)> suggestKillActions;
    std::function<void(TerminalViewModel &, const Suggestion &row)> runProcessAction;
    std::function<void(TerminalViewModel &)> clearSelectedProcess;

Q_SIGNALS:
    // The transcript: one entry added, one entry changed, or the whole list replaced.
    void entryAppended(qsizetype index);
    void entryChanged(qsizetype index);
    void historyReset();
    void sessionChanged();
    void currentPathChanged(const QString &path);

    void currentInputChanged(const QString &text);
    void suggestionsChanged();
    void runningChanged(bool running);
    // Nothing runs and no chain is about to go on.
    void becameIdle();
    // Ctrl+C was asked for (before anything is interrupted).
    void interruptRequested();
    void overlaysChanged();
    void scrollRestoreChanged();

private:
    struct Run;
    struct Chain
    {
        QString entryId;
        QStringList parts;
    };

    struct RunOutput;

    void runChainPart(const std::shared_ptr<const Chain> &chain, int index);
    // Plain-run output: chunks wait for the next frame, then go into the run's
    // entries in bounded segments (RunOutput in the .cpp).
    std::shared_ptr<RunOutput> newRunOutput();
    void queueOutput(const std::shared_ptr<RunOutput> &output, const QString &chunk);
    void publishPendingOutput();
    void publishOutput(RunOutput &output);
    void dropOldestOutput(RunOutput &output, qint64 limit, const QString &reason);
    void enforceScrollbackLimit();
    QString insertOutputAfter(const QString &afterId, const QString &text);
    void failLaunch(const CommandRun &run, const QString &reason, int error, const QString &folder);
    void entryWasChanged(qsizetype index);
    void endRun(std::uint64_t serial, std::int32_t exitCode);
    void observeUpdateAvailable();
    void observeRecordingNotifications();
    Run *latestRun() const;
    Run *latestPTYRun() const;

    ShellSession m_session;
    QString m_previousPath;
    UserDefaults *m_settings = nullptr;

    QString m_currentInput;
    QList<Suggestion> m_suggestions;
    bool m_showSuggestions = false;
    int m_selectedSuggestionIndex = 0;
    QString m_lastExecutedCommand;
    bool m_shouldFocusInput = false;
    bool m_showShortcuts = false;
    bool m_showAppInfo = false;
    std::optional<QString> m_savedScrollPosition;
    bool m_shouldRestoreScroll = false;

    std::uint64_t m_nextSerial = 1;
    int m_pendingContinuations = 0;
    // The runs not yet completed, by serial; each owns its child process.
    QHash<std::uint64_t, std::shared_ptr<Run>> m_runs;
    // The output of plain runs still in the transcript, oldest first, and those
    // with text waiting for the next frame.
    QList<std::shared_ptr<RunOutput>> m_outputs;
    QList<std::shared_ptr<RunOutput>> m_pendingOutputs;
    QTimer *m_outputFrame = nullptr;
};

} // namespace Pemrox
