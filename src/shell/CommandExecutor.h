#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QProcess;

namespace Pemrox {

class InteractiveCommandsManager;
class ShellEnvironmentCache;
namespace Internal {
class ExecutorRun;
}

// What one run of CommandExecutor collected.
struct CommandResult
{
    QString output;           // standard output, in the order read
    QString error;            // standard error; after a failed launch, the launch error
    std::int32_t exitCode = 0; // the shell's status, 128 + n after signal n, -1 when it did not start
    int launchError = 0;       // errno of a launch that failed (ENOENT, EACCES, ...), 0 otherwise

    bool operator==(const CommandResult &) const = default;
};

// Runs one command line to completion without a terminal: /bin/zsh reads a
// short script (exports, optionally the cached login-shell environment or the
// profile files, then the line) from a pipe, as a shell reads typed lines, so
// its messages read as an interactive shell's ("zsh: command not found: x",
// no line numbers of the script) and no argument limit applies to the line.
// The command's own standard input is /dev/null. Output chunks of both streams
// reach onOutput on the main thread while the command runs; the result arrives
// exactly once, after the last chunk. Every run is a session and process group
// of its own, so an interrupt or a termination reaches everything it started,
// and background jobs left behind are hung up with their owner (JobSessions).
//
// Each tab's view model owns one; the Homebrew service, git and the package
// services keep their own. Reads ShellEnvironmentCache; holds the shared
// InteractiveCommandsManager for the router. Used on the main thread only.
// Releasing the executor does not end a running command; its result is still
// delivered.
class CommandExecutor final : public QObject
{
    Q_OBJECT

public:
    using OutputHandler = std::function<void(const QString &chunk)>;
    using ResultHandler = std::function<void(const CommandResult &result)>;
    // Whether the result carries the text of both streams, or only what the
    // output handler was given (a run that streams everything keeps no copy).
    enum class ResultText { collected, streamedOnly };

    // On the shared environment cache and interactive-commands list.
    explicit CommandExecutor(QObject *parent = nullptr);
    CommandExecutor(ShellEnvironmentCache &cache, InteractiveCommandsManager &interactiveCommands,
                    QObject *parent = nullptr);
    ~CommandExecutor() override;

    // Starts the line and returns at once; onResult is called once, later,
    // also when the shell cannot start (exit code -1, no output chunk).
    void execute(const QString &commandLine, const std::optional<QString> &workingDirectory,
                 OutputHandler onOutput, ResultHandler onResult, ResultText resultText = ResultText::collected);

    // Why a run in that folder cannot start (the folder is gone or cannot be
    // entered, the shell is missing), with the errno; nothing when it can.
    struct LaunchProblem
    {
        int error = 0;
        QString message;
    };
    static std::optional<LaunchProblem> launchProblem(const std::optional<QString> &workingDirectory,
                                                      const QString &shellProgram = QStringLiteral("/bin/zsh"));

    // Background jobs a run leaves behind live until owner goes (the tab);
    // by default, until this executor goes.
    void setJobOwner(QObject *owner) { m_jobOwner = owner; }
    // The shell program (tests point it elsewhere).
    void setShellProgram(const QString &path) { m_shellProgram = path; }

    // Ends the latest run with everything it started (SIGKILL). Nothing when idle.
    void terminateCommand();
    // Sends SIGINT to the latest run's process group. Nothing when idle.
    void interruptCommand();
    // The same, and when its shell is still there after killAfter, ends it
    // as terminateCommand does (timed off the main thread).
    void interruptCommand(std::chrono::milliseconds killAfter);
    // SIGKILL to every descendant of pid, deepest first.
    static void killChildProcesses(pid_t pid);

    bool isRunning() const;
    // The shell of the latest run (also its process group), 0 when none.
    pid_t currentProcessId() const;

    InteractiveCommandsManager &interactiveCommandsManager() const { return m_interactiveCommands; }

    // Whether the line must run with the profile files sourced (version managers,
    // `source`, `.` and relative paths).
    static bool needsFullShellEnvironment(const QString &commandLine);
    // The script for the line (exports, environment, the line itself).
    static QString composeScript(const QString &commandLine, const ShellEnvironmentCache &cache);
    // What zsh reads on its standard input: the script as one group whose
    // standard input is /dev/null.
    static QString shellInput(const QString &script);

private:
    friend class Internal::ExecutorRun;
    // Empties the current process when it is still that one.
    void forgetProcess(const QProcess *process);

    ShellEnvironmentCache &m_cache;
    InteractiveCommandsManager &m_interactiveCommands;
    QPointer<QProcess> m_currentProcess;
    QPointer<QObject> m_jobOwner;
    QString m_shellProgram = QStringLiteral("/bin/zsh");
};

} // namespace Pemrox
