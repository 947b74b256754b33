/*
 * Runs git for a tab's command, or for a context object with no command, and hands the finished
 * result to a callback. The tab entry points only build a ProcessRequest, with either git's
 * arguments or a zsh script on standard input, and meet in start, which finds git, adds the
 * environment and folder, hooks up the interrupt and launches. runDetached goes through similar
 * steps but reports every failure through its callback, having no run to complete. Both check the
 * folder before launching, and both free the runner once a result is in.
 */
#include "git/GitRunner.h"

#include "shell/CommandExecutor.h"
#include "shell/ShellEnvironmentCache.h"

#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace Pemrox {

namespace {

const QString shellProgram = u"/bin/zsh"_qs;

// Settings that the parsers rely on, at the command line's precedence. A
// command's own colour key wins over color.ui, so those go too.
const std::pair<QString, QString> gitSettings[] = {
    {u"color.ui"_qs, u"never"_qs},
    {u"color.diff"_qs, u"never"_qs},
    {u"color.status"_qs, u"never"_qs},
    {u"color.branch"_qs, u"never"_qs},
    {u"core.quotePath"_qs, u"false"_qs},
    {u"diff.mnemonicPrefix"_qs, u"false"_qs},
};

QMap<QString, QString> loginEnvironment(const ShellEnvironmentCache &cache)
{
    // Before the cache has loaded, the default environment stands in, so a run does not wait here
    // for the login shell.
    return cache.isLoaded() ? cache.environment() : cache.defaultEnvironment();
}

} // namespace

GitRunner::GitRunner(ShellEnvironmentCache *cache)
    : m_cache(cache)
{
}

ShellEnvironmentCache &GitRunner::cache() const
{
    // Looked up on each call, so a runner made without a cache holds nothing but a null pointer
    // and can be copied freely into callbacks.
    return m_cache ? *m_cache : ShellEnvironmentCache::shared();
}

QMap<QString, QString> GitRunner::gitEnvironment(const QMap<QString, QString> &base)
{
    QMap<QString, QString> environment{{u"LC_ALL"_qs, u"C"_qs}};
    bool ok = false;
    int first = base.value(u"GIT_CONFIG_COUNT"_qs).toInt(&ok);
    // A missing, unreadable or negative count starts the numbering at 0. With a base count of 2,
    // entries 0 and 1 stay the user's, the six settings take 2 to 7 and the new count is 8.
    if (!ok || first < 0)
        first = 0;
    int n = first;
    for (const auto &[key, value] : gitSettings) {
        environment.insert(u"GIT_CONFIG_KEY_%1"_qs.arg(n), key);
        environment.insert(u"GIT_CONFIG_VALUE_%1"_qs.arg(n), value);
        ++n;
    }
    // Written after the loop because n is by then one past the last index, and git reads only the
    // entries below the count.
    environment.insert(u"GIT_CONFIG_COUNT"_qs, QString::number(n));
    return environment;
}

std::optional<QString> GitRunner::findGit(const QMap<QString, QString> &environment)
{
    // Empty PATH entries, which a shell would read as the current folder, are dropped before the
    // search.
    const QString found = QStandardPaths::findExecutable(u"git"_qs, environment.value(u"PATH"_qs).split(u':', Qt::SkipEmptyParts));
    return found.isEmpty() ? std::nullopt : std::optional(found);
}

void GitRunner::run(TabContext &tab, const CommandRun &run, const QStringList &arguments, Done done) const
{
    ProcessRequest request;
    // The bare name is a marker: start swaps in the absolute path it finds. A line request names
    // the shell instead and is left alone.
    request.program = u"git"_qs;
    request.arguments = arguments;
    start(tab, run, std::move(request), std::move(done));
}

ProcessRequest GitRunner::lineRequest(const QString &line) const
{
    // As the tab's executor runs a line: the script on standard input.
    ProcessRequest request;
    request.program = shellProgram;
    request.arguments = {u"-s"_qs};
    request.standardInput = CommandExecutor::shellInput(CommandExecutor::composeScript(line, cache())).toUtf8();
    return request;
}

void GitRunner::runLine(TabContext &tab, const CommandRun &run, const QString &line, Done done) const
{
    start(tab, run, lineRequest(line), std::move(done));
}

void GitRunner::runTransferLine(TabContext &tab, const CommandRun &run, const QString &line, Chunk onChunk,
                                Done done) const
{
    ProcessRequest request = lineRequest(line);
    request.detachFromTerminal = true;
    request.extraEnvironment.insert(u"GIT_TERMINAL_PROMPT"_qs, u"0"_qs);
    start(tab, run, std::move(request), std::move(done), std::move(onChunk));
}

void GitRunner::runDetached(QObject *context, const QString &folder, const QStringList &arguments, Done done) const
{
    const auto base = loginEnvironment(cache());
    auto *runner = new ProcessRunner(cache(), context);
    // finish owns the callback and frees the runner. It uses deleteLater because the runner may
    // still be on the call stack at that point.
    auto finish = [runner, done = std::move(done)](const ProcessResult &result) {
        runner->deleteLater();
        done(result);
    };
    const auto git = findGit(base);
    std::optional<QString> problem;
    if (!git)
        problem = u"git: command not found"_qs;
    else if (const auto launch = CommandExecutor::launchProblem(folder, *git))
        problem = launch->message;
    if (problem) {
        const QString message = *problem + u'\n';
        // Posted to the event loop so that done does not run inside runDetached. The code is 127
        // without git and -1 for a folder or program that cannot be launched. The timer is tied to
        // the runner and dies with it.
        QTimer::singleShot(0, runner, [finish, message, code = git ? -1 : 127] {
            finish(ProcessResult{QString(), message, message, code});
        });
        return;
    }
    ProcessRequest request;
    request.program = *git;
    request.arguments = arguments;
    request.extraEnvironment = gitEnvironment(base);
    request.workingDirectory = folder;
    runner->start(request, {}, std::move(finish));
}

void GitRunner::start(TabContext &tab, const CommandRun &run, ProcessRequest request, Done done, Chunk onChunk) const
{
    const auto base = loginEnvironment(cache());
    const auto git = findGit(base);
    // Checked for typed lines too, although zsh is what starts. done is not called on this path,
    // so a caller that must react has to wait for the run's completion.
    if (!git) {
        tab.appendOutputEntry(u"git: command not found\n"_qs);
        tab.completeCommand(run, 127);
        return;
    }
    if (request.program == u"git")
        request.program = *git;
    // Merged into what the request already carries, so GIT_TERMINAL_PROMPT from a transfer stays.
    request.extraEnvironment.insert(gitEnvironment(base));
    const QString folder = tab.runFolder(run);
    request.workingDirectory = folder;

    // The callbacks hold tab by reference, so this pointer is what tells them whether the tab
    // still exists.
    QPointer<QObject> lifetime(tab.lifetime());
    auto *runner = new ProcessRunner(cache(), tab.lifetime());
    // The interrupt handler can outlive the runner, which is deleted after its result, so it holds
    // a guarded pointer.
    QPointer<ProcessRunner> guard(runner);
    tab.setInterruptHandler(run, [guard] {
        if (!guard)
            return;
        guard->interrupt(std::chrono::milliseconds(interruptGraceMs));
    });
    auto finish = [&tab, run, runner, lifetime, done = std::move(done)](const ProcessResult &result) {
        runner->deleteLater();
        // lifetime must be tested first: isRunActive on a closed tab would touch a dead reference.
        if (lifetime && tab.isRunActive(run))
            done(result);
    };
    // A folder that is gone gives the same words as a plain run in it.
    if (const auto problem = CommandExecutor::launchProblem(folder, request.program)) {
        const QString message = problem->message + u'\n';
        // Deferred as in runDetached, so a caller sees its result after start has returned in this
        // case too.
        QTimer::singleShot(0, runner, [finish, message] { finish(ProcessResult{QString(), message, message, -1}); });
        return;
    }
    ProcessRunner::ChunkHandler chunks;
    if (onChunk) {
        chunks = [&tab, run, lifetime, onChunk = std::move(onChunk)](ProcessStream, const QString &chunk) {
            if (lifetime && tab.isRunActive(run))
                onChunk(chunk);
        };
    }
    runner->start(request, std::move(chunks), std::move(finish));
}

} // namespace Pemrox
