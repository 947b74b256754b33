#pragma once

#include "ai/ScriptExecutorSandbox.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Pemrox {

class ProcessRunner;
class ShellEnvironmentCache;

// How one script runs: its folder, what the sandbox lets it do, the
// interpreter the user set (empty: "swift" on the login PATH), its own
// environment variables and the sandbox program (tests name another).
struct ScriptRunOptions
{
    QString workingDirectory;
    bool allowNetwork = false;
    // Any of Create, Overwrite and Delete on: the folder is writable inside.
    bool writableFolder = true;
    QString interpreterPath;
    // Set in the script's environment over the few kept from the login one.
    QMap<QString, QString> variables;
    QString sandboxProgram = sandboxProgramPath;
    // Handed to the script as PEMROX_SCRIPT_TOOL and PEMROX_BROWSER_PATH.
    QString scriptToolPath;
    QString browserPath;
    // False: the output only streams to onOutput, and the result's output
    // stays empty (nothing keeps a long output whole).
    bool keepOutput = true;
};

// The end of one run.
struct ScriptRunResult
{
    // The interpreter's status, the signal number when a signal ended it, 1
    // when the script could not be written or started.
    std::int32_t exitStatus = 0;
    QString output;
    // "Execution cancelled" for a cancelled or signalled run; else standard
    // error when not empty, or why the script did not start.
    std::optional<QString> error;
    bool cancelled = false;
    // False when nothing of the script ran.
    bool started = false;
    // No Swift interpreter was found (error is noToolchainText).
    bool noToolchain = false;

    bool operator==(const ScriptRunResult &) const = default;
};

// Runs one generated script, once: the script is assembled with the helper
// library and run by the Swift interpreter inside the sandbox
// (ScriptExecutorSandbox.h), where it is the only file of its private /tmp,
// gone with the sandbox; on a process group of its own, standard input on
// /dev/null. A run started before the login environment is captured waits
// for it: the interpreter is looked up once per run on the login PATH. Output
// reaches onOutput on the main thread, decoded, in order; the result arrives
// exactly once, after the last chunk, on a later turn of the event loop.
//
// The interpreter is accepted only when its "--version" (run in the same
// sandbox) prints "Swift version"; that is checked once per program file
// (again when the file changes). Without the sandbox nothing runs.
// Destroying the executor or cancel() kills the run's process group and
// every process it started. Main thread only.
class ScriptExecutor final : public QObject
{
    Q_OBJECT

public:
    using OutputHandler = std::function<void(const QString &chunk)>;
    using ResultHandler = std::function<void(const ScriptRunResult &result)>;

    static inline const QString cancelledText = QStringLiteral("Execution cancelled");
    static inline const QString noToolchainText = QStringLiteral(
        "Swift is not installed: put swift on PATH or set the Swift interpreter in Settings > Paths");
    // The name of the run's script file inside the sandbox's /tmp: this
    // prefix, a UUID and ".swift".
    static inline const QString scriptFilePrefix = QStringLiteral("pemrox_ai_");

    // On the shared login-shell environment.
    explicit ScriptExecutor(QObject *parent = nullptr);
    ScriptExecutor(ShellEnvironmentCache &environment, QObject *parent = nullptr);
    ~ScriptExecutor() override;

    // Returns at once; a second call fails with exit status 1.
    void executeSwiftCode(const QString &code, const ScriptRunOptions &options, OutputHandler onOutput,
                          ResultHandler onResult);
    // Ends the run: before the script started nothing starts; while it runs
    // its group and every descendant get SIGKILL. The result follows.
    void cancel();

    bool isRunning() const { return m_phase != Phase::idle && m_phase != Phase::finished; }

    // The PATH of a run: the binary folder for the machine, then the inherited one.
    static QString runPath(const QString &inheritedPath, const QString &machine);
    // A run's exit code as the interpreter's status, and the signal that ended it.
    struct Termination
    {
        std::int32_t status = 0;
        bool signalled = false;
    };
    static Termination termination(std::int32_t exitCode);

private:
    enum class Phase { idle, waitingForEnvironment, checkingInterpreter, running, finished };

    void checkInterpreter();
    void startScript();
    void finish(ScriptRunResult result);
    ProcessRunner *newRunner();
    SandboxLayout layout(bool forScript) const;

    ShellEnvironmentCache &m_environment;
    Phase m_phase = Phase::idle;
    QString m_code;
    ScriptRunOptions m_options;
    OutputHandler m_onOutput;
    ResultHandler m_onResult;
    QString m_interpreter;
    // The login environment and PATH of the run, taken once.
    QMap<QString, QString> m_loginEnvironment;
    QString m_path;
    // The memory files bwrap reads while it starts; closed after.
    int m_scriptFd = -1;
    int m_filterFd = -1;
    QPointer<ProcessRunner> m_runner;
    bool m_cancelled = false;
};

} // namespace Pemrox
