/*
 * Runs one program with a prepared environment, input and process group, streams its decoded
 * output and hands over a single result. start() configures a Run, which owns the QProcess; the
 * process's signals lead through read() and emitChunk() to the chunk handler and into the
 * collected result, until deliver() closes the run. Interrupting and killing go by the process id,
 * which is also the group id because the child makes its own group or session before the program
 * is loaded. ProcessJob wraps a runner and translates its result into success, cancellation or
 * failure.
 */
#include "shell/ProcessRunner.h"

#include "shell/ChildProcess.h"
#include "shell/ProcessTree.h"
#include "shell/ShellEnvironmentCache.h"
#include "shell/Utf8StreamDecoder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace Pemrox {

using ChildProcess::killTree;

// The process of one run, its decoders and what it collected. A child of the
// runner; delivers once.
class ProcessRunner::Run final : public QObject
{
public:
    Run(ProcessRunner *runner, ChunkHandler onChunk, ResultHandler onResult, bool keepOutput)
        : QObject(runner)
        , process(new QProcess(this))
        , m_keepOutput(keepOutput)
        , m_onChunk(std::move(onChunk))
        , m_onResult(std::move(onResult))
    {
        connect(process, &QProcess::readyReadStandardOutput, this, [this] { read(ProcessStream::output); });
        connect(process, &QProcess::readyReadStandardError, this, [this] { read(ProcessStream::error); });
        connect(process, &QProcess::finished, this, &Run::processFinished);
        // A crash is reported here too, but QProcess also emits finished for it, so
        // processFinished() builds that result. After a failed launch finished does not come, and
        // this is the only answer.
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                failLater(process->errorString());
        });
    }

    ~Run() override
    {
        if (process->state() != QProcess::NotRunning) {
            // The wait lets QProcess reap the killed program before it is destroyed as a child
            // object; it holds the caller for at most one second.
            killTree(pid_t(process->processId()));
            process->waitForFinished(1000);
        }
    }

    void failLater(const QString &message)
    {
        // Later, so that start has returned before the result arrives.
        QTimer::singleShot(0, this, [this, message] { deliver({QString(), message, message, -1}); });
    }

    QProcess *const process;
    // Both are set by interrupt(). The id is kept because QProcess reports 0 once the program has
    // ended, while processFinished() still needs the group.
    bool interrupted = false;
    pid_t m_pid = 0;

private:
    void read(ProcessStream stream)
    {
        const bool out = stream == ProcessStream::output;
        const QByteArray bytes = out ? process->readAllStandardOutput() : process->readAllStandardError();
        emitChunk(stream, (out ? m_outputDecoder : m_errorDecoder).decode(bytes));
    }

    void emitChunk(ProcessStream stream, const QString &text)
    {
        if (text.isEmpty() || m_delivered)
            return;
        // With m_keepOutput false, output "a" followed by error "b" leaves result.output empty and
        // both error and combined at "b"; the handler still receives both chunks.
        if (stream == ProcessStream::error || m_keepOutput) {
            (stream == ProcessStream::output ? m_result.output : m_result.error) += text;
            m_result.combined += text;
        }
        if (m_onChunk)
            m_onChunk(stream, text);
    }

    void processFinished(int exitCode, QProcess::ExitStatus status)
    {
        // The pipes are emptied before the decoders are finished, so that the last bytes are
        // decoded together with what came before them.
        read(ProcessStream::output);
        read(ProcessStream::error);
        emitChunk(ProcessStream::output, m_outputDecoder.finish());
        emitChunk(ProcessStream::error, m_errorDecoder.finish());
        // After a crash exitCode holds the signal number on Unix: SIGKILL, 9, becomes 137.
        m_result.exitCode = status == QProcess::CrashExit ? 128 + exitCode : exitCode;
        // Children that ignored the interrupt (background jobs) go with the run.
        if (interrupted)
            ::kill(-m_pid, SIGKILL);
        deliver(m_result);
    }

    void deliver(const ProcessResult &result)
    {
        if (m_delivered)
            return;
        // Set before the handler runs, so that neither a late chunk nor a second result gets
        // through. Moving the handler into a local also releases what it captured once the call
        // returns.
        m_delivered = true;
        m_onChunk = nullptr;
        if (const auto onResult = std::exchange(m_onResult, {}))
            onResult(result);
    }

    const bool m_keepOutput;
    ChunkHandler m_onChunk;
    ResultHandler m_onResult;
    Utf8StreamDecoder m_outputDecoder;
    Utf8StreamDecoder m_errorDecoder;
    ProcessResult m_result;
    bool m_delivered = false;
};

ProcessRunner::ProcessRunner(QObject *parent)
    : ProcessRunner(ShellEnvironmentCache::shared(), parent)
{
}

ProcessRunner::ProcessRunner(ShellEnvironmentCache &cache, QObject *parent)
    : QObject(parent)
    , m_cache(cache)
{
}

ProcessRunner::~ProcessRunner()
{
    delete m_run; // kills what still runs
}

void ProcessRunner::start(const ProcessRequest &request, ChunkHandler onChunk, ResultHandler onResult)
{
    auto *run = new Run(this, std::move(onChunk), std::move(onResult), request.keepOutput);
    // The first run keeps m_run and goes on undisturbed; the extra Run only reports the refusal
    // and stays a child of the runner.
    if (m_started) {
        run->failLater(u"The runner already ran a program"_qs);
        return;
    }
    m_started = true;
    m_run = run;

    // Later entries win: a PATH in extraEnvironment replaces the cached one and so also decides
    // the lookup below.
    EnvironmentMap environment = m_cache.isLoaded() ? m_cache.environment() : m_cache.defaultEnvironment();
    for (auto it = request.extraEnvironment.cbegin(); it != request.extraEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    QProcessEnvironment processEnvironment;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());

    // A bare name is looked up on the run's own PATH, not the app's.
    QString program = request.program;
    if (!program.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(program, environment.value(u"PATH"_qs).split(u':'));
        if (!found.isEmpty())
            program = found;
    }
    QProcess *process = run->process;
    process->setProgram(program);
    process->setArguments(request.arguments);
    if (request.workingDirectory)
        process->setWorkingDirectory(*request.workingDirectory);
    process->setProcessEnvironment(processEnvironment);
    if (request.standardInput.isEmpty()) {
        process->setStandardInputFile(QProcess::nullDevice());
    } else {
        // The input is captured by value because request may be gone by the time the program has
        // started. Closing the channel gives the program its end of file; without it a reader such
        // as cat would keep waiting.
        QObject::connect(process, &QProcess::started, process, [process, input = request.standardInput] {
            process->write(input);
            process->closeWriteChannel();
        });
    }
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    // Either branch makes the child a group leader, which signals sent to -pid rely on. Clearing
    // the descriptor flags here leaves close-on-exec set in the parent.
    process->setChildProcessModifier([detach = request.detachFromTerminal, fds = request.inheritedDescriptors] {
        ChildProcess::resetSignals();
        if (detach)
            ::setsid();
        else
            ::setpgid(0, 0);
        for (const int fd : fds)
            ::fcntl(fd, F_SETFD, 0);
    });
    process->start();
}

bool ProcessRunner::isRunning() const
{
    return m_run && m_run->process->state() != QProcess::NotRunning;
}

pid_t ProcessRunner::processId() const
{
    return isRunning() ? pid_t(m_run->process->processId()) : 0;
}

void ProcessRunner::interrupt()
{
    if (const pid_t pid = processId(); pid > 0) {
        m_run->interrupted = true;
        m_run->m_pid = pid;
        ::kill(-pid, SIGINT);
    }
}

void ProcessRunner::interrupt(std::chrono::milliseconds killAfter)
{
    if (const pid_t pid = processId(); pid > 0) {
        interrupt();
        ChildProcess::killAfterGrace(pid, killAfter);
    }
}

void ProcessRunner::kill()
{
    if (const pid_t pid = processId(); pid > 0)
        killTree(pid);
}

// --- ProcessJob

ProcessJob::ProcessJob(ProcessRequest request, QObject *parent)
    : Job(parent)
    , m_request(std::move(request))
{
}

void ProcessJob::run()
{
    m_runner = new ProcessRunner(this);
    m_runner->start(
        m_request,
        [this](ProcessStream stream, const QString &chunk) {
            if (onChunk)
                onChunk(stream, chunk);
        },
        [this](const ProcessResult &result) {
            m_processResult = result;
            // Cancellation is tested first, so a program that answers the interrupt with exit code
            // 0 still counts as cancelled. Otherwise exit code 3 with blank standard error gives
            // the message "Exit code 3".
            if (m_cancelled)
                finish(JobResult::cancelled());
            else if (result.exitCode == 0)
                finish(JobResult::success());
            else if (result.exitCode < 0)
                finish(JobResult::failure(JobError::failed, result.error));
            else
                finish(JobResult::failure(JobError::failed, result.error.trimmed().isEmpty()
                                                                ? u"Exit code %1"_qs.arg(result.exitCode)
                                                                : result.error.trimmed()));
        });
}

void ProcessJob::stopRunning()
{
    // Set even when nothing runs, so that a failed start whose result is still pending ends as
    // cancelled too.
    m_cancelled = true;
    if (!m_runner || !m_runner->isRunning())
        return; // the result of a failed start is on its way
    m_runner->interrupt(std::chrono::milliseconds(interruptGraceMs));
}

} // namespace Pemrox
