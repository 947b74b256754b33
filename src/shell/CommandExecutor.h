#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>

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

    bool operator==(const CommandResult &) const = default;
};

// Runs one command line to completion without a terminal: /bin/zsh -c with a
// short script (exports, optionally the cached login-shell environment or the
// profile files) and the composed environment, standard input on /dev/null.
// Output chunks of both streams reach onOutput on the main thread while the
// command runs; the result arrives exactly once, after the last chunk. Every
// run gets its own process group, so an interrupt or a termination reaches
// everything it started.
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

    // On the shared environment cache and interactive-commands list.
    explicit CommandExecutor(QObject *parent = nullptr);
    CommandExecutor(ShellEnvironmentCache &cache, InteractiveCommandsManager &interactiveCommands,
                    QObject *parent = nullptr);
    ~CommandExecutor() override;

    // Starts the line and returns at once; onResult is called once, later,
    // also when the shell cannot start (exit code -1, no output chunk).
    void execute(const QString &commandLine, const std::optional<QString> &workingDirectory,
                 OutputHandler onOutput, ResultHandler onResult);

    // Ends the latest run with everything it started (SIGKILL). Nothing when idle.
    void terminateCommand();
    // Sends SIGINT to the latest run's process group. Nothing when idle.
    void interruptCommand();
    // SIGKILL to every descendant of pid, deepest first.
    static void killChildProcesses(pid_t pid);

    bool isRunning() const;
    // The shell of the latest run (also its process group), 0 when none.
    pid_t currentProcessId() const;

    InteractiveCommandsManager &interactiveCommandsManager() const { return m_interactiveCommands; }

    // Whether the line must run with the profile files sourced (version managers,
    // `source`, `.` and relative paths).
    static bool needsFullShellEnvironment(const QString &commandLine);
    // The script that execute hands to zsh -c for the line.
    static QString composeScript(const QString &commandLine, const ShellEnvironmentCache &cache);

private:
    friend class Internal::ExecutorRun;
    // Empties the current process when it is still that one.
    void forgetProcess(const QProcess *process);

    ShellEnvironmentCache &m_cache;
    InteractiveCommandsManager &m_interactiveCommands;
    QPointer<QProcess> m_currentProcess;
};

} // namespace Pemrox
