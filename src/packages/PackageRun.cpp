/*
 * Feeds command lines to zsh on standard input and ties their results to one command run of a tab.
 * start() creates the object and hooks Ctrl+C, runLine() starts a line and records it in m_lines,
 * and complete() ends the run. A line's result arrives either from its runner or from the
 * interrupt; whichever comes first takes the done handler out of the line, so the other finds it
 * empty. m_interrupted and m_completed decide what may still be started or delivered, and m_alive
 * silences runner callbacks during destruction.
 */
#include "packages/PackageRun.h"

#include "shell/CommandExecutor.h"
#include "shell/ShellEnvironmentCache.h"

#include <QTimer>

namespace Pemrox {

ProcessRunner *startShellLine(ShellEnvironmentCache &cache, const QString &line, const std::optional<QString> &folder,
                              QObject *parent, ProcessRunner::ChunkHandler onChunk, ProcessRunner::ResultHandler done)
{
    const QString shell = u"/bin/zsh"_qs;
    auto *runner = new ProcessRunner(cache, parent);
    auto finish = [runner, done = std::move(done)](const ProcessResult &result) {
        runner->deleteLater();
        if (done)
            done(result);
    };
    // The failure goes through a zero timer, so the caller holds the returned runner before done
    // is called. The timer's context is the runner: if that is destroyed first, done is not
    // called.
    if (const auto problem = CommandExecutor::launchProblem(folder, shell)) {
        const QString message = problem->message + u'\n';
        QTimer::singleShot(0, runner, [finish, message] { finish(ProcessResult{QString(), message, message, -1}); });
        return runner;
    }
    ProcessRequest request;
    request.program = shell;
    request.arguments = {u"-s"_qs};
    request.workingDirectory = folder;
    request.standardInput = CommandExecutor::shellInput(CommandExecutor::composeScript(line, cache)).toUtf8();
    runner->start(request, std::move(onChunk), std::move(finish));
    return runner;
}

PackageRun::PackageRun(TabContext &tab, const CommandRun &run, ShellEnvironmentCache &cache)
    : QObject(tab.lifetime())
    , m_tab(&tab)
    , m_run(run)
    , m_cache(cache)
{
}

PackageRun::~PackageRun()
{
    *m_alive = false;
}

PackageRun *PackageRun::start(TabContext &tab, const CommandRun &run, ShellEnvironmentCache *cache)
{
    auto *packageRun = new PackageRun(tab, run, cache ? *cache : ShellEnvironmentCache::shared());
    // The object deletes itself after complete(), so the tab's handler holds a guarded pointer and
    // a late Ctrl+C does nothing.
    QPointer<PackageRun> guard(packageRun);
    tab.setInterruptHandler(run, [guard] {
        if (guard)
            guard->interrupt();
    });
    return packageRun;
}

bool PackageRun::canWrite() const
{
    // After Ctrl+C the run is no longer active in the tab, yet its entry must still show the
    // failure; m_interrupted keeps writing open until complete().
    return !m_completed && (m_interrupted || m_tab->isRunActive(m_run));
}

void PackageRun::runLine(const QString &line, ChunkHandler onChunk, Done done)
{
    auto entry = std::make_shared<Line>();
    entry->done = std::move(done);
    // A line started after Ctrl+C is answered with 130 from the event loop, never from inside
    // runLine(). After complete() its done handler is dropped.
    if (m_interrupted || m_completed) {
        QTimer::singleShot(0, this, [this, entry] {
            if (m_interrupted && entry->done)
                entry->done(ProcessResult{QString(), QString(), QString(), interruptedExitCode});
        });
        return;
    }
    m_lines << entry;
    std::weak_ptr<Line> weak = entry;
    auto chunk = [weak, alive = m_alive, onChunk = std::move(onChunk)](ProcessStream stream, const QString &text) {
        if (!*alive)
            return;
        // The text is also gathered here because an interrupt must hand over the output so far
        // without waiting for the runner's result.
        if (const auto line = weak.lock()) {
            (stream == ProcessStream::output ? line->soFar.output : line->soFar.error) += text;
            line->soFar.combined += text;
        }
        if (onChunk)
            onChunk(stream, text);
    };
    entry->runner = startShellLine(m_cache, line, m_tab->currentPath(), this, std::move(chunk),
                                   [this, entry, alive = m_alive](const ProcessResult &result) {
                                       if (!*alive)
                                           return;
                                       m_lines.removeOne(entry);
                                       if (m_interrupted || !canWrite())
                                           return; // the interrupt answered already
                                       if (const auto done = std::exchange(entry->done, {}))
                                           done(result);
                                   });
}

void PackageRun::interrupt()
{
    if (m_interrupted || m_completed)
        return;
    m_interrupted = true;
    // The loop runs over a copy, so a line leaving m_lines meanwhile cannot disturb it.
    const auto lines = m_lines;
    m_lines.clear();
    for (const auto &line : lines) {
        if (line->runner)
            line->runner->interrupt();
        // The answer comes on a later turn: a close destroys this object first.
        QTimer::singleShot(0, this, [line] {
            // The process has had one turn of the event loop to react to the interrupt; a runner
            // that still exists is now killed.
            if (line->runner)
                line->runner->kill();
            ProcessResult result = line->soFar;
            result.exitCode = interruptedExitCode;
            if (const auto done = std::exchange(line->done, {}))
                done(result);
        });
    }
}

void PackageRun::complete(std::int32_t exitCode)
{
    if (m_completed)
        return;
    m_completed = true;
    // After Ctrl+C the tab has completed the run with 130 already.
    if (m_tab->isRunActive(m_run))
        m_tab->completeCommand(m_run, exitCode);
    deleteLater();
}

} // namespace Pemrox
