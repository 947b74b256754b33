#pragma once

#include "platform/Job.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QProcess;

namespace Pemrox {

class ShellEnvironmentCache;

// One program run: the program (a path or a name looked up on the run's PATH),
// its arguments as they reach it (no shell reads them), extra environment
// over the login-shell environment, the working folder, and what the program
// reads on standard input (a shell's script; /dev/null when empty).
struct ProcessRequest
{
    QString program;
    QStringList arguments;
    QMap<QString, QString> extraEnvironment;
    std::optional<QString> workingDirectory;
    QByteArray standardInput;
    // A session of its own instead of only a process group: no controlling
    // terminal, so nothing it starts can prompt on one.
    bool detachFromTerminal = false;
    // False: standard output only streams to onChunk; the result's output and
    // combined leave it out, so a long output is not kept whole twice.
    bool keepOutput = true;
    // Descriptors of the caller (opened close-on-exec) that the program
    // inherits under the same numbers; no other child sees them.
    QList<int> inheritedDescriptors;
};

enum class ProcessStream { output, error };

// What one run collected.
struct ProcessResult
{
    QString output;           // standard output
    QString error;            // standard error; after a failed launch, the launch error
    QString combined;         // both, in the order the chunks arrived
    std::int32_t exitCode = 0; // the program's status, 128 + n after signal n, -1 when it did not start

    bool operator==(const ProcessResult &) const = default;
};

// Runs a program with an argument list to completion, without a shell and
// without a terminal: standard input on /dev/null (or the request's input), a process group of its own,
// both streams decoded as UTF-8 across chunk borders. Chunks reach onChunk on
// the main thread while it runs; the result arrives exactly once, later, after
// the last chunk (also when the program cannot start). One run per runner.
// Destroying the runner while the program runs kills its whole tree.
class ProcessRunner final : public QObject
{
    Q_OBJECT

public:
    using ChunkHandler = std::function<void(ProcessStream stream, const QString &chunk)>;
    using ResultHandler = std::function<void(const ProcessResult &result)>;

    // On the shared login-shell environment.
    explicit ProcessRunner(QObject *parent = nullptr);
    ProcessRunner(ShellEnvironmentCache &cache, QObject *parent = nullptr);
    ~ProcessRunner() override;

    // Returns at once. A second start on the same runner fails with exit code -1.
    void start(const ProcessRequest &request, ChunkHandler onChunk, ResultHandler onResult);

    // SIGINT to the run's process group (Ctrl+C). Nothing when idle.
    void interrupt();
    // The same, and when the program is still there after killAfter, its
    // tree is killed (timed off the main thread).
    void interrupt(std::chrono::milliseconds killAfter);
    // SIGKILL to every descendant and the group. Nothing when idle.
    void kill();

    bool isRunning() const;
    // The program's process id (also its group), 0 when none runs.
    pid_t processId() const;

private:
    class Run;
    ShellEnvironmentCache &m_cache;
    Run *m_run = nullptr;
    bool m_started = false;
};

// A program run as a job: the result is success for exit code 0, cancelled
// after cancel(), else a failure whose message is the standard error (or the
// exit code). Cancelling interrupts the program and kills its tree when it
// has not ended within the grace time.
class ProcessJob final : public Job
{
    Q_OBJECT

public:
    explicit ProcessJob(ProcessRequest request, QObject *parent = nullptr);

    // Called with every chunk while the program runs.
    ProcessRunner::ChunkHandler onChunk;
    // The whole run, once it ended (before the result).
    const std::optional<ProcessResult> &processResult() const { return m_processResult; }
    static constexpr int interruptGraceMs = 2000;

protected:
    void run() override;
    void stopRunning() override;

private:
    ProcessRequest m_request;
    ProcessRunner *m_runner = nullptr;
    bool m_cancelled = false;
    std::optional<ProcessResult> m_processResult;
};

} // namespace Pemrox
