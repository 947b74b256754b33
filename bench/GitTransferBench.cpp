// A clone over file:// of a generated repository of about 50,000 objects
// (one commit of 48,000 files in 100 folders):
//   gitCloneAlone: "git clone --progress" by itself, with the environment the
//     git layer gives it; the app's own CPU time meanwhile.
//   gitCloneRoute: the typed line in a tab with every feature until the tab is
//     idle: rewrites of the clone entry, the app's CPU time and the longest
//     main-thread stall (gap between two 1 ms ticks).
// The repository is generated once per run under TMPDIR (or in
// PEMROX_GIT_BENCH_DIR, reused when it already holds it).
#include "git/GitRunner.h"
#include "shell/ProcessRunner.h"

#include "BenchTab.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// buildOrigin fills this and the setup lambda in main fills scratch. Both benchmarks read the two,
// so the setup has to run before them.
QString originUrl;
QString scratch;

// The URL is set before the early return, so a repository kept from an earlier run is cloned
// through it too. The marker file is written as the very last step, after the bare clone.
void buildOrigin(const QString &root)
{
    const QString origin = root + u"/origin.git"_qs;
    originUrl = u"file://"_qs + origin;
    if (isReady(origin))
        return;
    std::fprintf(stderr, "generating %s ...\n", qPrintable(origin));
    const QString seed = root + u"/seed"_qs;
    QDir().mkpath(seed);
    git(seed, {u"init"_qs, u"-q"_qs, u"-b"_qs, u"main"_qs});
    // The number in each file is d * 1000 + f, and f stays below 480, so no two files are alike:
    // folder 2, file 5 holds 2005. Git stores equal content once, so repeated texts would shrink
    // the clone. The total is 48,000 blobs, 100 folder trees, the root tree and one commit: 48,102
    // objects.
    for (int d = 0; d < 100; ++d) {
        const QString dir = seed + u"/dir%1"_qs.arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int f = 0; f < 480; ++f)
            writeFile(dir + u"/file%1.txt"_qs.arg(f, 3, 10, QLatin1Char('0')),
                      "content of file " + QByteArray::number(d * 1000 + f) + '\n');
    }
    git(seed, {u"add"_qs, u"-A"_qs});
    // The identity is passed on the command line, so the commit does not depend on the user's git
    // configuration.
    git(seed, {u"-c"_qs, u"user.name=Bench"_qs, u"-c"_qs, u"user.email=b@example.com"_qs, u"commit"_qs, u"-q"_qs, u"-m"_qs,
               u"Generated"_qs});
    git(root, {u"clone"_qs, u"-q"_qs, u"--bare"_qs, seed, origin});
    writeFile(origin + u"/.bench-ready"_qs, "");
}

// Returns a path without creating it. The counter starts again at 1 in each process, so a reused
// bench directory may still hold clone1 from an earlier run; it is removed because git refuses to
// clone into a folder that is not empty.
QString freshDestination()
{
    static int n = 0;
    const QString folder = scratch + u"/clone%1"_qs.arg(++n);
    QDir(folder).removeRecursively();
    return folder;
}

void gitCloneAlone(benchmark::State &state)
{
    auto &cache = ShellEnvironmentCache::shared();
    double cpu = 0;
    for (auto _ : state) {
        const QString destination = freshDestination();
        ProcessRunner runner(cache);
        ProcessRequest request;
        request.program = u"git"_qs;
        request.arguments = {u"clone"_qs, u"--progress"_qs, originUrl, destination};
        request.workingDirectory = scratch;
        request.extraEnvironment = GitRunner::gitEnvironment(cache.environment());
        QEventLoop loop;
        QElapsedTimer clock;
        const double cpuBefore = processCpuMs();
        // Started before the process is launched, so the launch counts as part of the clone time.
        clock.start();
        runner.start(request, {}, [&](const ProcessResult &) { loop.quit(); });
        loop.exec();
        // Manual time is in seconds: 2,500,000,000 ns is reported as 2.5. Removing the clone comes
        // afterwards and stays out of it.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        cpu = processCpuMs() - cpuBefore;
        QDir(destination).removeRecursively();
    }
    state.counters["appCpuMs"] = cpu;
}

void gitCloneRoute(benchmark::State &state)
{
    double cpu = 0;
    double stallMs = 0;
    int rewrites = 0;
    for (auto _ : state) {
        const QString destination = freshDestination();
        double cpuBefore = 0;
        double cpuAtIdle = 0;
        // Reset per iteration, so the counter describes the last clone, as the CPU time does. The
        // stall instead keeps the worst of all iterations.
        rewrites = 0;
        const LineRun run = runLine(scratch, u"git clone "_qs + originUrl + u' ' + destination,
                                    [&](AppTab &tab, StallMeter &) {
                                        QObject::connect(&tab.vm, &TerminalViewModel::entryChanged, [&](qsizetype index) {
                                            if (tab.vm.session().history().at(index).type == EntryType::gitCloneUI)
                                                ++rewrites;
                                        });
                                        // The CPU time is read inside the signal handler, so work
                                        // done after the tab becomes idle is left out.
                                        QObject::connect(&tab.vm, &TerminalViewModel::becameIdle,
                                                         [&] { cpuAtIdle = processCpuMs(); });
                                        cpuBefore = processCpuMs();
                                    });
        state.SetIterationTime(double(run.nanoseconds) / 1e9);
        cpu = cpuAtIdle - cpuBefore;
        stallMs = std::max(stallMs, double(run.longestStall) / 1e6);
        // A failed clone can end quickly and look like a good time, so the final entry must be a
        // clone entry whose content holds the quoted word Completed.
        if (run.type != EntryType::gitCloneUI || !run.content.contains(u"\"Completed\""))
            state.SkipWithError("the clone did not complete");
        QDir(destination).removeRecursively();
    }
    state.counters["rewrites"] = rewrites;
    state.counters["appCpuMs"] = cpu;
    state.counters["longestStallMs"] = stallMs;
}

} // namespace

BENCHMARK(gitCloneAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(gitCloneRoute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char **argv)
{
    // Declared outside the lambda so that the directory outlives the setup; a local one would be
    // deleted before the benchmarks could use it.
    std::unique_ptr<QTemporaryDir> temporary;
    return runBenchmarks<QCoreApplication>(argc, argv, Platform::asGiven, [&] {
        QString root = qEnvironmentVariable("PEMROX_GIT_BENCH_DIR");
        if (root.isEmpty()) {
            temporary = std::make_unique<QTemporaryDir>();
            root = temporary->path();
        }
        buildOrigin(root);
        scratch = root + u"/clones"_qs;
        QDir().mkpath(scratch);
        // Waits up to 15 seconds here, so that loading the shell environment does not fall into a
        // timed clone.
        waitForShellEnvironment(QDeadlineTimer(15000));
    });
}
