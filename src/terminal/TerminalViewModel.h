#pragma once

#include "session/ShellSession.h"
#include "session/Suggestion.h"
#include "tab/TabContext.h"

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
    // Takes the run over and completes it when the turn ends.
    using AITurnStarter = std::function<void(TabContext &, const CommandRun &, const QString &prompt,
                                             const std::optional<QList<FileAttachment>> &attachments,
                                             const std::optional<QString> &agent)>;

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
    qsizetype replaceEntryContentTail(const QString &id, qsizetype keep, QStringView text) override;
    qsizetype replaceEntry(const QString &id, EntryType type, const QString &content) override;
    bool removeEntry(const QString &id) override;
    void setLastCommandAgentName(const QString &agentName) override;
    void setCommandAgentName(const QString &commandEntryId, const QString &agentName) override;
    void completeCommand(const CommandRun &run, std::int32_t exitCode) override;
    bool isRunActive(const CommandRun &run) const override;
    CommandRun beginCommand(const QString &line) override;
    void waitForCompletion(const CommandRun &run, std::function<void(std::int32_t exitCode)> done) override;
    void setInterruptHandler(const CommandRun &run, std::function<void()> handler) override;
    void runWithExecutor(const CommandRun &run, const QString &line) override;
    void runInPTY(const CommandRun &run, const QString &line, std::function<void()> completion = {}) override;
    void startAITurn(const CommandRun &run, const QString &prompt,
                     const std::optional<QList<FileAttachment>> &attachments,
                     const std::optional<QString> &agent) override;
    void openUrl(const QUrl &url) override;
    UserDefaults &settings() const override;
    QObject *lifetime() override { return this; }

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

    // A further run on an existing command entry (the next part of a chain);
    // an empty entry id gives a run without a command entry. With a folder,
    // the run's programs start there instead of in the current folder.
    CommandRun beginRun(const QString &entryId, const QString &line, const QString &folder = QString());
    // A command of its own that runs in folder; its entry records that folder.
    CommandRun beginCommandIn(const QString &line, const QString &folder) override;
    QString runFolder(const CommandRun &run) const override;

    // The routes of last resort.
    void dispatchShellCommand(const CommandRun &run, const QString &line);
    bool isInteractiveCommand(const QString &line) const;

    // Starts an AI turn with a handed-over prompt (the tab manager): the turn
    // gets a command entry of its own, recorded as "/ai " + prompt.
    void startAITurn(const QString &prompt, const std::optional<QString> &agent = std::nullopt);

    // Settings: the most output one plain run keeps in the transcript, and the
    // most all runs keep together (bytes); past them the oldest is dropped.
    static constexpr const char *runOutputLimitKey = "runOutputLimit";
    static constexpr const char *scrollbackLimitKey = "scrollbackLimit";
    static constexpr qint64 defaultRunOutputLimit = 64 * 1024 * 1024;
    static constexpr qint64 defaultScrollbackLimit = 256 * 1024 * 1024;

    // Ends everything that runs in the tab without completing anything: each
    // run's interrupt handler is called, terminal programs get a hang-up and
    // plain runs are terminated. Called on close; later results are dropped.
    void shutdown();

    // Hooks, each with one owner and a harmless default. Setting one replaces
    // the previous value, so only its owner sets it:
    // - shellCommandDispatcher: the feature install (the router on the app's
    //   entry-point stack); without it a tab runs lines plainly.
    // - slashCommandHandler: the feature install (the slash-command table).
    // - mentionHandler, resultViewFocused, returnFocusToInput: completion and focus.
    // - aiTurnStarter, cancelAITurn: the AI engine. cancelAITurn is called only
    //   while a turn runs (Ctrl+C or close during the turn).
    // - urlOpener: the app (the desktop's default application); headless, none.
    ShellCommandDispatcher shellCommandDispatcher;
    SlashCommandHandler slashCommandHandler;
    MentionHandler mentionHandler;
    AITurnStarter aiTurnStarter;
    std::function<void()> cancelAITurn;
    std::function<bool()> resultViewFocused;
    std::function<void()> returnFocusToInput;
    std::function<bool(const QUrl &)> urlOpener;

    // The terminal program now running, if any (the latest one started).
    PTYProcess *ptyProcess() const;

Q_SIGNALS:
    // The transcript: one entry added, one entry changed, or the whole list replaced.
    void entryAppended(qsizetype index);
    void entryChanged(qsizetype index);
    // count entries from first go (one block; the session still holds them
    // at the first signal and no longer at the second).
    void entriesAboutToBeRemoved(qsizetype first, qsizetype count);
    void entriesRemoved(qsizetype first, qsizetype count);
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
    // Removes these entries block by block, telling the views of each block.
    qsizetype removeEntries(const QSet<QString> &ids);
    // Plain-run output: chunks wait for the next frame, then go into the run's
    // entries in bounded segments (RunOutput in the .cpp).
    std::shared_ptr<RunOutput> newRunOutput();
    void queueOutput(const std::shared_ptr<RunOutput> &output, const QString &chunk);
    void publishPendingOutput();
    // ended: the run will add no more.
    void publishOutput(RunOutput &output, bool ended = false);
    void dropOldestOutput(RunOutput &output, qint64 limit, const QString &reason);
    void insertLateOutput(RunOutput &output);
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
