// The git lines on large repositories, against git alone:
//   gitStatusAlone / gitStatusRoute: "git status" in a repository of 100,000
//     tracked files (1,000 modified, 1,000 staged, 10,000 untracked): git's own
//     porcelain run, and the typed line until its gitStatusUI entry is written,
//     with the longest main-thread stall meanwhile. Warm cache.
//   gitDiffParse / gitDiffRoute: a 20,000-line "git diff" over 200 files:
//     parsing and encoding alone (JSON size), and the typed line until its
//     gitDiffViewerUI entry is written, with the longest stall.
//   gitLsFilesAlone / gitBlameBrowserRoute: "git blame" in the 100,000-file
//     repository: git ls-files -z alone, and the typed line until its
//     gitBlameBrowserUI entry is written, with the longest stall.
//   gitBlameAlone / gitBlameFetch: the blame of a 10,000-line file written in
//     ten commits: git blame alone, and the browser's fetch until its record
//     is handed back, with the longest stall.
// The repositories are generated once per run under TMPDIR (or the folder
// in PEMROX_GIT_BENCH_DIR, reused when it already holds them).
#include "git/GitDiffParser.h"
#include "git/GitListings.h"
#include "git/GitRunner.h"
#include "shell/ProcessRunner.h"

#include "BenchTab.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

QString statusRepo;
QString diffRepo;
QString blameRepo;

void initRepository(const QString &folder)
{
    QDir().mkpath(folder);
    git(folder, {u"init"_qs, u"-q"_qs, u"-b"_qs, u"main"_qs});
    git(folder, {u"config"_qs, u"user.name"_qs, u"Bench"_qs});
    git(folder, {u"config"_qs, u"user.email"_qs, u"bench@example.com"_qs});
}

// 100 folders of 1,000 files; then changes on top of the commit.
void buildStatusRepository(const QString &folder)
{
    if (isReady(folder))
        return;
    std::fprintf(stderr, "generating %s ...\n", qPrintable(folder));
    initRepository(folder);
    for (int d = 0; d < 100; ++d) {
        const QString dir = folder + u"/dir%1"_qs.arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int f = 0; f < 1000; ++f)
            writeFile(dir + u"/file%1.txt"_qs.arg(f, 4, 10, QLatin1Char('0')), "line " + QByteArray::number(d * 1000 + f) + '\n');
    }
    git(folder, {u"add"_qs, u"-A"_qs});
    git(folder, {u"commit"_qs, u"-q"_qs, u"-m"_qs, u"Generated"_qs});
    QStringList staged;
    for (int i = 0; i < 2000; ++i) {
        const QString file = u"dir%1/file%2.txt"_qs.arg(i % 100, 3, 10, QLatin1Char('0')).arg(i / 100, 4, 10, QLatin1Char('0'));
        writeFile(folder + u'/' + file, "changed\n");
        if (i % 2 == 0)
            staged << file;
    }
    for (qsizetype i = 0; i < staged.size(); i += 200)
        git(folder, QStringList{u"add"_qs, u"--"_qs} + staged.mid(i, 200));
    // Beside tracked files, so that git lists each one rather than a new folder.
    for (int i = 0; i < 10000; ++i)
        writeFile(folder + u"/dir%1/new%2.txt"_qs.arg(i % 100, 3, 10, QLatin1Char('0')).arg(i / 100, 3, 10, QLatin1Char('0')), "new\n");
    markReady(folder);
}

// 200 files of 50 lines, every line changed: about 21,000 lines of diff.
void buildDiffRepository(const QString &folder)
{
    if (isReady(folder))
        return;
    initRepository(folder);
    const auto content = [](int file, const char *word) {
        QByteArray text;
        for (int line = 0; line < 50; ++line)
            text += QByteArray(word) + ' ' + QByteArray::number(file) + ':' + QByteArray::number(line) + '\n';
        return text;
    };
    for (int f = 0; f < 200; ++f)
        writeFile(folder + u"/src%1.txt"_qs.arg(f, 3, 10, QLatin1Char('0')), content(f, "old"));
    git(folder, {u"add"_qs, u"-A"_qs});
    git(folder, {u"commit"_qs, u"-q"_qs, u"-m"_qs, u"Generated"_qs});
    for (int f = 0; f < 200; ++f)
        writeFile(folder + u"/src%1.txt"_qs.arg(f, 3, 10, QLatin1Char('0')), content(f, "new"));
    markReady(folder);
}

// One file of 10,000 lines, each thousand from another commit.
void buildBlameRepository(const QString &folder)
{
    if (isReady(folder))
        return;
    initRepository(folder);
    QByteArray text;
    for (int c = 0; c < 10; ++c) {
        for (int line = 0; line < 1000; ++line)
            text += "int value" + QByteArray::number(c * 1000 + line) + " = compute(" + QByteArray::number(line) + ");\n";
        writeFile(folder + u"/big.txt"_qs, text);
        git(folder, {u"add"_qs, u"big.txt"_qs});
        git(folder, {u"commit"_qs, u"-q"_qs, u"-m"_qs, u"Part %1"_qs.arg(c)});
    }
    markReady(folder);
}

// git itself, with the environment the git layer gives it.
ProcessResult runGit(const QString &folder, const QStringList &arguments)
{
    auto &cache = ShellEnvironmentCache::shared();
    ProcessRunner runner(cache);
    ProcessRequest request;
    request.program = u"git"_qs;
    request.arguments = arguments;
    request.workingDirectory = folder;
    request.extraEnvironment = GitRunner::gitEnvironment(cache.environment());
    ProcessResult result;
    QEventLoop loop;
    runner.start(request, {}, [&](const ProcessResult &r) {
        result = r;
        loop.quit();
    });
    loop.exec();
    return result;
}

// git alone, each iteration timed by hand; the last run's result.
ProcessResult timedGit(benchmark::State &state, const QString &folder, const QStringList &arguments)
{
    ProcessResult result;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        result = runGit(folder, arguments);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    return result;
}

void gitStatusAlone(benchmark::State &state)
{
    const QStringList arguments{u"status"_qs, u"--porcelain=v1"_qs, u"-b"_qs};
    runGit(statusRepo, arguments); // warm
    const ProcessResult result = timedGit(state, statusRepo, arguments);
    state.counters["outputMB"] = double(result.output.size()) / 1e6;
}

// The typed line in a tab with every feature until its card, five times after
// a warm run, with the longest main-thread stall.
void routeBenchmark(benchmark::State &state, const QString &folder, const QString &line, EntryType card)
{
    runLine(folder, line); // warm
    double stallMs = 0;
    for (auto _ : state) {
        const auto run = runLine(folder, line);
        if (run.type != card)
            state.SkipWithError("no card");
        state.SetIterationTime(double(run.nanoseconds) / 1e9);
        stallMs = std::max(stallMs, double(run.longestStall) / 1e6);
        state.counters["jsonMB"] = double(run.contentBytes()) / 1e6;
    }
    state.counters["longestStallMs"] = stallMs;
}

void gitStatusRoute(benchmark::State &state)
{
    routeBenchmark(state, statusRepo, u"git status"_qs, EntryType::gitStatusUI);
}

void gitDiffParse(benchmark::State &state)
{
    const QString text = runGit(diffRepo, {u"diff"_qs}).output;
    qsizetype json = 0;
    for (auto _ : state) {
        const auto encoded = encodeRecord(gitDiffViewer(parseUnifiedDiff(text), false));
        json = encoded ? encoded->toUtf8().size() : 0;
        benchmark::DoNotOptimize(json);
    }
    state.counters["diffLines"] = double(text.count(u'\n'));
    state.counters["jsonMB"] = double(json) / 1e6;
}

void gitDiffRoute(benchmark::State &state)
{
    routeBenchmark(state, diffRepo, u"git diff"_qs, EntryType::gitDiffViewerUI);
}

void gitLsFilesAlone(benchmark::State &state)
{
    const ProcessResult result = timedGit(state, statusRepo, {u"ls-files"_qs, u"-z"_qs});
    state.counters["outputMB"] = double(result.output.size()) / 1e6;
}

void gitBlameBrowserRoute(benchmark::State &state)
{
    routeBenchmark(state, statusRepo, u"git blame"_qs, EntryType::gitBlameBrowserUI);
}

void gitBlameAlone(benchmark::State &state)
{
    const ProcessResult result = timedGit(state, blameRepo, gitBlameArguments(u"big.txt"_qs));
    state.counters["lines"] = double(result.output.count(u'\n'));
}

// The browser's fetch until its record is back, with the longest gap between
// two 1 ms ticks of the main thread.
void gitBlameFetch(benchmark::State &state)
{
    double stallMs = 0;
    for (auto _ : state) {
        QObject context;
        QEventLoop loop;
        qsizetype lines = 0;
        StallMeter meter;
        fetchGitBlame(&context, blameRepo, u"big.txt"_qs, [&](std::optional<GitBlameData> blame) {
            lines = blame ? blame->lines.size() : 0;
            loop.quit();
        });
        loop.exec();
        state.SetIterationTime(double(meter.elapsedNs()) / 1e9);
        if (lines != 10000)
            state.SkipWithError("blame incomplete");
        stallMs = std::max(stallMs, meter.longestMs());
    }
    state.counters["longestStallMs"] = stallMs;
}

} // namespace

BENCHMARK(gitStatusAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(gitStatusRoute)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(gitDiffParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(gitDiffRoute)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(gitLsFilesAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(gitBlameBrowserRoute)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(gitBlameAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(gitBlameFetch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char **argv)
{
    std::unique_ptr<QTemporaryDir> scratch;
    return runBenchmarks<QCoreApplication>(argc, argv, Platform::asGiven, [&] {
        QString root = qEnvironmentVariable("PEMROX_GIT_BENCH_DIR");
        if (root.isEmpty()) {
            scratch = std::make_unique<QTemporaryDir>();
            root = scratch->path();
        }
        statusRepo = root + u"/status"_qs;
        diffRepo = root + u"/diff"_qs;
        blameRepo = root + u"/blame"_qs;
        buildStatusRepository(statusRepo);
        buildDiffRepository(diffRepo);
        buildBlameRepository(blameRepo);
        // Both sides run on the captured login-shell environment.
        waitForShellEnvironment(QDeadlineTimer(15000));
    });
}
