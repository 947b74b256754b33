#include "shell/CommandExecutor.h"

#include "platform/Blanks.h"
#include "platform/Logging.h"

#include "shell/ChildProcess.h"
#include "shell/InteractiveCommandsManager.h"
#include "shell/ProcessTree.h"
#include "shell/ShellEnvironmentCache.h"
#include "shell/Utf8StreamDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace Pemrox {

namespace {

const QStringList versionManagerWords = {
    u"nvm"_qs, u"node"_qs, u"npm"_qs, u"npx"_qs, u"yarn"_qs,
    u"pnpm"_qs, u"pyenv"_qs, u"rbenv"_qs, u"rvm"_qs, u"conda"_qs,
};

const QStringList &fullEnvironmentPrefixes()
{
    static const QStringList prefixes = [] {
        QStringList list;
        for (const QString &word : versionManagerWords) {
            list.push_back(word + u' ');
            list.push_back(word + u'\n');
        }
        list.push_back(u"source "_qs);
        list.push_back(u"."_qs);
        return list;
    }();
    return prefixes;
}


const QString colorExports = u"export CLICOLOR=1\n"
                             u"export CLICOLOR_FORCE=1\n"
                             u"export FORCE_COLOR=1\n"
                             u"export TERM=xterm-256color\n"_qs;

} // namespace

namespace Internal {

// Reads a run's two output pipes on a thread of its own and decodes them, so
// that the main thread only takes in finished text. At most maxQueued bytes
// wait for the main thread; past that the reader waits, the pipe fills and
// the command is held back as by any full pipe.
class PipeReader final
{
public:
    enum Stream { output = 0, error = 1 };
    struct Chunk
    {
        Stream stream;
        QString text;
        qsizetype bytes = 0;
    };

    // Owns both descriptors. notify is called on the reader thread when text
    // (or the end) is there and the last notification was taken.
    PipeReader(int outputFd, int errorFd, std::function<void()> notify)
        : m_fds{outputFd, errorFd}
        , m_notify(std::move(notify))
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { run(); });
    }

    ~PipeReader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_room.notify_all();
        wake();
        m_thread.join();
        for (const int fd : {m_fds[0], m_fds[1], m_wake[0], m_wake[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // What was decoded since the last call, in the order read, about
    // batchBytes at most; more is set when some is left for the next call,
    // ended once both streams are done and nothing more will come.
    std::deque<Chunk> take(bool &more, bool &ended)
    {
        std::deque<Chunk> chunks;
        {
            std::lock_guard lock(m_mutex);
            qsizetype taken = 0;
            while (!m_queue.empty() && taken < batchBytes) {
                taken += m_queue.front().bytes;
                chunks.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            m_queued -= taken;
            more = !m_queue.empty();
            // The next notification comes once everything here was taken.
            m_notified = more;
            ended = m_ended && !more;
        }
        m_room.notify_all();
        return chunks;
    }

    // The shell is gone: what the pipes hold now is read, then the reader ends
    // (background jobs may keep the pipes open for good).
    void finishSoon()
    {
        m_finishing = true;
        wake();
    }

private:
    static constexpr qsizetype maxQueued = 1024 * 1024;
    // What the main thread takes in at once before it turns to other events.
    static constexpr qsizetype batchBytes = 256 * 1024;
    static constexpr qsizetype readSize = 128 * 1024;
    // How much more is read once the shell is gone.
    static constexpr qsizetype finishingBudget = 256 * 1024;

    void wake()
    {
        if (m_wake[1] >= 0) {
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
        }
    }

    void run()
    {
        QByteArray buffer(readSize, Qt::Uninitialized);
        qsizetype budget = finishingBudget;
        while ((m_fds[0] >= 0 || m_fds[1] >= 0) && !stopped()) {
            const bool finishing = m_finishing;
            pollfd polled[3] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            const int ready = ::poll(polled, 3, finishing ? 0 : -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break; // finishing and nothing is left, or poll failed
            if (polled[2].revents) {
                char bytes[64];
                while (::read(m_wake[0], bytes, sizeof bytes) > 0) {
                }
            }
            for (const Stream stream : {output, error}) {
                if (m_fds[stream] < 0 || !(polled[stream].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // A fast stream arrives in whole pieces of readSize, which the
                // transcript keeps as they are.
                qsizetype filled = 0;
                bool closed = false;
                while (filled < readSize) {
                    const ssize_t got = ::read(m_fds[stream], buffer.data() + filled, size_t(readSize - filled));
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got <= 0) {
                        closed = got == 0 || errno != EAGAIN;
                        break;
                    }
                    filled += got;
                    pollfd more{m_fds[stream], POLLIN, 0};
                    if (filled < readSize && (::poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)))
                        break;
                }
                if (filled > 0)
                    push(stream, m_decoders[stream].decode(QByteArrayView(buffer.constData(), filled)), filled);
                if (closed) {
                    ::close(std::exchange(m_fds[stream], -1));
                    push(stream, m_decoders[stream].finish(), 0);
                }
                if (finishing)
                    budget -= filled;
            }
            if (finishing && budget <= 0)
                break;
        }
        // A character cut at the very end of what was read.
        for (const Stream stream : {output, error})
            push(stream, m_decoders[stream].finish(), 0);
        bool notify = false;
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            notify = !std::exchange(m_notified, true);
        }
        if (notify)
            m_notify();
    }

    bool stopped()
    {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

    void push(Stream stream, QString text, qsizetype bytes)
    {
        if (text.isEmpty())
            return;
        bool notify = false;
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_queued < maxQueued || m_stop; });
            if (m_stop)
                return;
            // While the main thread is busy, text joins the last waiting piece
            // up to readSize characters: the transcript then keeps it as it is.
            Chunk *last = m_queue.empty() ? nullptr : &m_queue.back();
            if (last && last->stream == stream && last->text.size() + text.size() <= readSize) {
                if (last->text.capacity() < readSize)
                    last->text.reserve(readSize);
                last->text.append(text);
                last->bytes += bytes;
            } else {
                m_queue.push_back({stream, std::move(text), bytes});
            }
            m_queued += bytes;
            notify = !std::exchange(m_notified, true);
        }
        if (notify)
            m_notify();
    }

    int m_fds[2];
    int m_wake[2] = {-1, -1};
    std::function<void()> m_notify;
    Utf8StreamDecoder m_decoders[2];
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<Chunk> m_queue;
    qsizetype m_queued = 0;
    bool m_notified = false;
    bool m_ended = false;
    bool m_stop = false;
    std::atomic<bool> m_finishing{false};
    std::thread m_thread;
};

// The state of one run: the shell process, the decoders and accumulators of
// both streams and the delivered flag. Lives until its result is delivered,
// independent of the executor, which it holds weakly.
class ExecutorRun final : public QObject
{
public:
    ExecutorRun(CommandExecutor *executor, CommandExecutor::OutputHandler onOutput,
                CommandExecutor::ResultHandler onResult, bool collect, QObject *jobOwner)
        : QObject(QCoreApplication::instance())
        , process(new QProcess(this))
        , m_executor(executor)
        , m_onOutput(std::move(onOutput))
        , m_onResult(std::move(onResult))
        , m_collect(collect)
        , m_jobOwner(jobOwner)
    {
        connect(process, &QProcess::finished, this, &ExecutorRun::processFinished);
        connect(process, &QProcess::errorOccurred, this, &ExecutorRun::processError);
    }

    ~ExecutorRun() override
    {
        m_reader.reset();
        // Only at application exit: end what still runs rather than leave it
        // behind, without reporting it (the workers may be gone already).
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            const auto pid = pid_t(process->processId());
            ProcessTree::signalDescendants(pid, SIGKILL);
            ::kill(-pid, SIGKILL);
            process->kill();
            process->waitForFinished(1000);
        }
    }

    QProcess *const process;

    // Reads the read ends of the pipes the shell writes its two streams to.
    void readFrom(int outputFd, int errorFd)
    {
        m_reader = std::make_unique<PipeReader>(outputFd, errorFd, [this] {
            QMetaObject::invokeMethod(this, [this] { takeOutput(); }, Qt::QueuedConnection);
        });
    }

private:
    void takeOutput()
    {
        if (!m_reader)
            return;
        bool more = false;
        bool ended = false;
        for (auto &chunk : m_reader->take(more, ended)) {
            // Moved out, so that what keeps the text holds the only reference.
            const QString text = std::move(chunk.text);
            emitChunk(chunk.stream, text);
        }
        if (more)
            QMetaObject::invokeMethod(this, [this] { takeOutput(); }, Qt::QueuedConnection);
        else if (ended && m_exitCode)
            deliver({m_output, m_error, *m_exitCode});
    }

    void emitChunk(PipeReader::Stream stream, const QString &text)
    {
        if (text.isEmpty() || m_delivered)
            return;
        if (m_collect)
            (stream == PipeReader::output ? m_output : m_error) += text;
        if (m_onOutput)
            m_onOutput(text);
    }

    void processFinished(int exitCode, QProcess::ExitStatus status)
    {
        if (m_executor)
            m_executor->forgetProcess(process);
        const std::int32_t code = status == QProcess::CrashExit ? 128 + exitCode : exitCode;
        // Background jobs of the line outlive the shell; they end with their
        // owner. Reading every process of the system takes milliseconds: a
        // worker looks, and the result follows once they are tracked.
        const auto session = pid_t(m_sessionId);
        if (session <= 0) {
            finish(code);
            return;
        }
        QThreadPool::globalInstance()->start([self = QPointer<ExecutorRun>(this), session, code] {
            const bool left = !ProcessTree::sessionMembers(session, ProcessTree::snapshot()).isEmpty();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, session, code, left] {
                    if (!self)
                        return;
                    if (left)
                        JobSessions::shared().track(session, self->m_jobOwner);
                    self->finish(code);
                },
                Qt::QueuedConnection);
        });
    }

    void finish(std::int32_t code)
    {
        m_exitCode = code;
        // What is still in the pipes goes the same way as every other chunk,
        // ahead of the result.
        if (!m_reader) {
            deliver({m_output, m_error, *m_exitCode});
            return;
        }
        m_reader->finishSoon();
        takeOutput();
    }

public:
    // The shell started: its session id, and the script on its standard input.
    void processStarted(const QByteArray &input)
    {
        m_sessionId = process->processId();
        process->write(input);
        process->closeWriteChannel();
    }

    // Reported later, so that execute has returned before the result arrives.
    void failLater(const QString &message, int error)
    {
        if (m_executor)
            m_executor->forgetProcess(process);
        QMetaObject::invokeMethod(
            this, [this, message, error] { deliver({QString(), message, -1, error}); }, Qt::QueuedConnection);
    }

private:

    void processError(QProcess::ProcessError error)
    {
        if (error != QProcess::FailedToStart || m_delivered)
            return;
        failLater(process->errorString(), ENOEXEC);
    }

    void deliver(const CommandResult &result)
    {
        if (m_delivered)
            return;
        m_delivered = true;
        const auto onResult = std::move(m_onResult);
        m_onOutput = nullptr;
        deleteLater();
        if (onResult)
            onResult(result);
    }

    QPointer<CommandExecutor> m_executor;
    CommandExecutor::OutputHandler m_onOutput;
    CommandExecutor::ResultHandler m_onResult;
    std::unique_ptr<PipeReader> m_reader;
    std::optional<std::int32_t> m_exitCode;
    QString m_output;
    QString m_error;
    bool m_collect = true;
    QPointer<QObject> m_jobOwner;
    qint64 m_sessionId = 0;
    bool m_delivered = false;
};

} // namespace Internal

CommandExecutor::CommandExecutor(QObject *parent)
    : CommandExecutor(ShellEnvironmentCache::shared(), InteractiveCommandsManager::shared(), parent)
{
}

CommandExecutor::CommandExecutor(ShellEnvironmentCache &cache, InteractiveCommandsManager &interactiveCommands,
                                 QObject *parent)
    : QObject(parent)
    , m_cache(cache)
    , m_interactiveCommands(interactiveCommands)
{
}

CommandExecutor::~CommandExecutor() = default;

bool CommandExecutor::needsFullShellEnvironment(const QString &commandLine)
{
    for (const QString &prefix : fullEnvironmentPrefixes()) {
        if (commandLine.startsWith(prefix))
            return true;
    }
    return versionManagerWords.contains(trimBlanks(commandLine));
}

QString CommandExecutor::composeScript(const QString &commandLine, const ShellEnvironmentCache &cache)
{
    const QString brewPrefix = commandLine.startsWith(u"brew ")
        ? u"export HOMEBREW_NO_AUTO_UPDATE=1; export HOMEBREW_NO_INSTALL_CLEANUP=1; "_qs
        : QString();
    // The home path is one quoted word, whatever characters it holds.
    const QString homeExport = u"export HOME="_qs + ShellEnvironmentCache::shellQuote(QDir::homePath()) + u'\n';

    if (needsFullShellEnvironment(commandLine)) {
        return homeExport
            + u"export NVM_DIR=\"$HOME/.nvm\"\n"_qs
            + colorExports
            + u"[ -f ~/.zshenv ] && source ~/.zshenv 2>/dev/null\n"
              u"[ -f ~/.zprofile ] && source ~/.zprofile 2>/dev/null\n"
              u"[ -f ~/.zshrc ] && source ~/.zshrc 2>/dev/null\n"
              u"[ -s \"/opt/homebrew/opt/nvm/nvm.sh\" ] && . \"/opt/homebrew/opt/nvm/nvm.sh\" 2>/dev/null\n"
              u"[ -s \"/opt/homebrew/opt/nvm/etc/bash_completion.d/nvm\" ] && . "
              u"\"/opt/homebrew/opt/nvm/etc/bash_completion.d/nvm\" 2>/dev/null\n"_qs
            + brewPrefix + commandLine;
    }
    if (!cache.isLoaded())
        return homeExport + colorExports + brewPrefix + commandLine;
    return colorExports + cache.envScript() + u'\n' + brewPrefix + cache.expandAlias(commandLine);
}

QString CommandExecutor::shellInput(const QString &script)
{
    return u"{\n"_qs + script + u"\n} </dev/null\n"_qs;
}

std::optional<CommandExecutor::LaunchProblem>
CommandExecutor::launchProblem(const std::optional<QString> &workingDirectory, const QString &shellProgram)
{
    const QByteArray shell = QFile::encodeName(shellProgram);
    if (::access(shell.constData(), X_OK) != 0) {
        const int error = errno;
        return LaunchProblem{error, shellProgram + u": "_qs + QString::fromLocal8Bit(std::strerror(error))};
    }
    if (!workingDirectory)
        return std::nullopt;
    const QByteArray folder = QFile::encodeName(*workingDirectory);
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return LaunchProblem{ENOENT, u"working folder "_qs + *workingDirectory + u" no longer exists"_qs};
        return LaunchProblem{error, u"working folder "_qs + *workingDirectory + u": "_qs
                                        + QString::fromLocal8Bit(std::strerror(error))};
    }
    if (!S_ISDIR(info.st_mode))
        return LaunchProblem{ENOTDIR, u"working folder "_qs + *workingDirectory + u" is not a folder"_qs};
    if (::access(folder.constData(), X_OK) != 0) {
        const int error = errno;
        return LaunchProblem{error, u"working folder "_qs + *workingDirectory + u" cannot be entered: "_qs
                                        + QString::fromLocal8Bit(std::strerror(error))};
    }
    return std::nullopt;
}

void CommandExecutor::execute(const QString &commandLine, const std::optional<QString> &workingDirectory,
                              OutputHandler onOutput, ResultHandler onResult, ResultText resultText)
{
    auto *run = new Internal::ExecutorRun(this, std::move(onOutput), std::move(onResult),
                                          resultText == ResultText::collected,
                                          m_jobOwner ? m_jobOwner.data() : static_cast<QObject *>(this));
    QProcess *process = run->process;
    m_currentProcess = process;

    if (const auto problem = launchProblem(workingDirectory, m_shellProgram)) {
        run->failLater(problem->message, problem->error);
        return;
    }
    process->setProgram(m_shellProgram);
    if (workingDirectory)
        process->setWorkingDirectory(*workingDirectory);
    // The script comes on standard input, as typed lines do; the line runs with /dev/null as its input.
    process->setArguments({u"-s"_qs});
    const QByteArray input = shellInput(composeScript(commandLine, m_cache)).toUtf8();
    QObject::connect(process, &QProcess::started, run, [run, input] { run->processStarted(input); });

    const EnvironmentMap environment = m_cache.isLoaded() ? m_cache.environment() : m_cache.defaultEnvironment();
    QProcessEnvironment processEnvironment;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    process->setProcessEnvironment(processEnvironment);
    // Both streams go to pipes of our own, read off the main thread.
    int outputPipe[2];
    int errorPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        run->failLater(QString::fromLocal8Bit(std::strerror(errno)), errno);
        return;
    }
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        run->failLater(QString::fromLocal8Bit(std::strerror(error)), error);
        return;
    }
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A session and process group of its own: interrupts and termination reach
    // the whole pipeline, and what it leaves behind can be found by its session.
    const int outputFd = outputPipe[1];
    const int errorFd = errorPipe[1];
    process->setChildProcessModifier([outputFd, errorFd] {
        ChildProcess::resetSignals();
        ::setsid();
        ::dup2(outputFd, STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
    });
    process->start();
    // Only the shell holds the write ends now: the reader sees the end when it is gone.
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    run->readFrom(outputPipe[0], errorPipe[0]);
}

void CommandExecutor::forgetProcess(const QProcess *process)
{
    if (m_currentProcess == process)
        m_currentProcess = nullptr;
}

bool CommandExecutor::isRunning() const
{
    return m_currentProcess && m_currentProcess->state() != QProcess::NotRunning;
}

pid_t CommandExecutor::currentProcessId() const
{
    return isRunning() ? pid_t(m_currentProcess->processId()) : 0;
}

void CommandExecutor::killChildProcesses(pid_t pid)
{
    ProcessTree::signalDescendants(pid, SIGKILL);
}

void CommandExecutor::terminateCommand()
{
    if (!isRunning())
        return;
    const pid_t pid = currentProcessId();
    qCDebug(lcShell) << "Terminating process" << pid << "and its children";
    // The shell stopped first: it must neither reap its killed children and
    // exit as if the script had finished, nor start the script's next command.
    ::kill(pid, SIGSTOP);
    killChildProcesses(pid);
    ::kill(-pid, SIGKILL); // whatever joined the group after the scan
    ::kill(pid, SIGKILL);
    m_currentProcess->kill();
    m_currentProcess = nullptr;
}

void CommandExecutor::interruptCommand()
{
    if (const pid_t pid = currentProcessId(); pid > 0)
        ::kill(-pid, SIGINT);
}

void CommandExecutor::interruptCommand(std::chrono::milliseconds killAfter)
{
    const pid_t pid = currentProcessId();
    if (pid <= 0)
        return;
    ::kill(-pid, SIGINT);
    ChildProcess::killAfterGrace(pid, killAfter);
}

} // namespace Pemrox
