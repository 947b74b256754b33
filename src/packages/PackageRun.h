#pragma once

#include "shell/ProcessRunner.h"
#include "tab/TabContext.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Pemrox {

class ShellEnvironmentCache;

// Starts one command line as the tab's executor runs it: zsh reads the
// composed script (exports, the login-shell environment, the Homebrew
// exports for a "brew " line, then the line) on standard input, in folder
// (the process's own folder when none), in a process group of its own. The
// runner is a child of parent and deletes itself after done. A folder that
// is gone gives done exit code -1 and the reason as the error text.
ProcessRunner *startShellLine(ShellEnvironmentCache &cache, const QString &line, const std::optional<QString> &folder,
                              QObject *parent, ProcessRunner::ChunkHandler onChunk,
                              ProcessRunner::ResultHandler done);

// One command run of a tab as the package feature drives it: the lines it
// runs for that run, one after another or several at once, each in the
// tab's current folder. It owns the run's interrupt handler:
// - Ctrl+C ends the process group of every line still running, and each of
//   their done handlers gets the output so far with exit code 130 (on the
//   next turn of the event loop); a line started after that gets 130 at once
//   without running. The tab completes the run with 130 itself, so a
//   complete() after that changes nothing.
// - Closing the tab ends the processes and delivers nothing.
// Otherwise done gets each line's result while the run is active.
//
// A child of the tab's lifetime; it goes after complete() (or with the tab).
class PackageRun final : public QObject
{
    Q_OBJECT

public:
    using ChunkHandler = ProcessRunner::ChunkHandler;
    using Done = std::function<void(const ProcessResult &result)>;

    // On the shared login-shell environment unless a cache is given.
    static PackageRun *start(TabContext &tab, const CommandRun &run, ShellEnvironmentCache *cache = nullptr);

    void runLine(const QString &line, ChunkHandler onChunk, Done done);

    TabContext &tab() const { return *m_tab; }
    const CommandRun &run() const { return m_run; }
    bool isInterrupted() const { return m_interrupted; }
    // Whether writing for this run still makes sense: the tab is there and
    // the run is active or was interrupted by Ctrl+C.
    bool canWrite() const;

    // Completes the run with exitCode unless it has completed already, and
    // lets this object go; its processes still running are killed.
    void complete(std::int32_t exitCode);

    static constexpr std::int32_t interruptedExitCode = 130;

    ~PackageRun() override;

private:
    PackageRun(TabContext &tab, const CommandRun &run, ShellEnvironmentCache &cache);
    void interrupt();

    struct Line
    {
        QPointer<ProcessRunner> runner;
        ProcessResult soFar;
        Done done;
    };

    TabContext *m_tab;
    CommandRun m_run;
    ShellEnvironmentCache &m_cache;
    QList<std::shared_ptr<Line>> m_lines;
    bool m_interrupted = false;
    bool m_completed = false;
    // False once this object goes: a runner being destroyed with it still
    // reads the rest of its output, which must reach nobody.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Pemrox
