#include "shell/CommandExecutor.h"

#include "platform/Blanks.h"

#include "shell/InteractiveCommandsManager.h"
#include "shell/ProcessTree.h"
#include "shell/ShellEnvironmentCache.h"
#include "shell/Utf8StreamDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
        connect(process, &QProcess::readyReadStandardOutput, this, [this] { readStream(Stream::Output); });
        connect(process, &QProcess::readyReadStandardError, this, [this] { readStream(Stream::Error); });
        connect(process, &QProcess::finished, this, &ExecutorRun::processFinished);
        connect(process, &QProcess::errorOccurred, this, &ExecutorRun::processError);
    }

    ~ExecutorRun() override
    {
        // Only at application exit: end what still runs rather than leave it behind.
        if (process->state() != QProcess::NotRunning) {
            const auto pid = pid_t(process->processId());
            ProcessTree::signalDescendants(pid, SIGKILL);
            ::kill(-pid, SIGKILL);
            process->kill();
            process->waitForFinished(1000);
        }
    }

    QProcess *const process;

private:
    enum class Stream { Output, Error };

    void readStream(Stream stream)
    {
        const QByteArray bytes = stream == Stream::Output ? process->readAllStandardOutput()
                                                          : process->readAllStandardError();
        const QString text = (stream == Stream::Output ? m_outputDecoder : m_errorDecoder).decode(bytes);
        emitChunk(stream, text);
    }

    void emitChunk(Stream stream, const QString &text)
    {
        if (text.isEmpty() || m_delivered)
            return;
        if (m_collect)
            (stream == Stream::Output ? m_output : m_error) += text;
        if (m_onOutput)
            m_onOutput(text);
    }

    void processFinished(int exitCode, QProcess::ExitStatus status)
    {
        // What is left in the pipes, and any cut character at the very end,
        // goes the same way as every other chunk, ahead of the result.
        readStream(Stream::Output);
        readStream(Stream::Error);
        emitChunk(Stream::Output, m_outputDecoder.finish());
        emitChunk(Stream::Error, m_errorDecoder.finish());
        if (m_executor)
            m_executor->forgetProcess(process);
        // Background jobs of the line outlive the shell; they end with their owner.
        const auto session = pid_t(m_sessionId);
        if (session > 0 && !ProcessTree::sessionMembers(session, ProcessTree::snapshot()).isEmpty())
            JobSessions::shared().track(session, m_jobOwner);
        deliver({m_output, m_error, status == QProcess::CrashExit ? 128 + exitCode : exitCode});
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
    Utf8StreamDecoder m_outputDecoder;
    Utf8StreamDecoder m_errorDecoder;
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
    // A session and process group of its own: interrupts and termination reach
    // the whole pipeline, and what it leaves behind can be found by its session.
    process->setChildProcessModifier([] { ::setsid(); });
    process->start();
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
    std::printf("[CommandExecutor] Terminating process %d and its children\n", int(pid));
    std::fflush(stdout);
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

} // namespace Pemrox
