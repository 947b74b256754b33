#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Pemrox {

class ProcessRunner;
class ShellEnvironmentCache;

// How one script runs: its folder, whether it may reach the network, the
// interpreter the user set (empty: "swift" on the run's PATH) and the
// sandbox program (a name looked up on the run's PATH, or a path).
struct ScriptRunOptions
{
    QString workingDirectory;
    bool allowNetwork = false;
    QString interpreterPath;
    QString sandboxProgram = QStringLiteral("bwrap");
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

    bool operator==(const ScriptRunResult &) const = default;
};

// Runs one generated script, once: the script is assembled with the helper
// library, written to a fresh private file in the temporary folder (removed
// after every outcome) and run by the Swift interpreter inside the sandbox
// (bwrap: the file system as the user sees it, no network while that is
// off), on a process group of its own, standard input on /dev/null. Output
// reaches onOutput on the main thread, decoded, in order; the result arrives
// exactly once, after the last chunk, on a later turn of the event loop.
//
// The interpreter is accepted only when its "--version" prints "Swift
// version"; that and the sandbox's start are checked once per program file
// (again when the file changes). Destroying the executor or cancel() kills the run's process
// group and every process it started. Main thread only.
class ScriptExecutor final : public QObject
{
    Q_OBJECT

public:
    using OutputHandler = std::function<void(const QString &chunk)>;
    using ResultHandler = std::function<void(const ScriptRunResult &result)>;

    static inline const QString cancelledText = QStringLiteral("Execution cancelled");
    static inline const QString noToolchainText =
        QStringLiteral("Failed to execute Swift: no Swift toolchain found; put swift on PATH or set swiftInterpreterPath");
    // The name of the run's script file: this prefix, a UUID and ".swift".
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
    // The sandbox's arguments in front of the program.
    static QStringList sandboxArguments(const QString &workingDirectory, bool allowNetwork);
    // A run's exit code as the interpreter's status, and the signal that ended it.
    struct Termination
    {
        std::int32_t status = 0;
        bool signalled = false;
    };
    static Termination termination(std::int32_t exitCode);

private:
    enum class Phase { idle, checkingInterpreter, checkingSandbox, running, finished };

    void checkInterpreter();
    void checkSandbox();
    void startScript(bool sandboxed);
    void finish(ScriptRunResult result);
    ProcessRunner *newRunner();
    QString environmentPath() const;

    ShellEnvironmentCache &m_environment;
    Phase m_phase = Phase::idle;
    QString m_code;
    ScriptRunOptions m_options;
    OutputHandler m_onOutput;
    ResultHandler m_onResult;
    QString m_interpreter;
    QString m_scriptPath;
    QString m_sandboxNote;
    QPointer<ProcessRunner> m_runner;
    bool m_cancelled = false;
};

} // namespace Pemrox
