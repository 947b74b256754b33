// The package lines against a fake brew on PATH (a bash script in a
// private folder), with every feature of the app in one tab:
//   brewRunAlone / brewRunRoute: a "brew install" that prints 10,000 lines
//     (a "==>" phase line every 100) as separate writes: the script alone
//     through zsh, and the typed line until its result card, with the number
//     of progress rewrites per second and the longest main-thread stall.
//   brewListRoute: "brew list" of 1,000 formulae whose "brew info --json=v2"
//     answers hold 5 MB of JSON in 20 batches, until the brewListUI card,
//     with the JSON throughput and the longest stall.
#include "packages/BrewParsers.h"
#include "packages/PackageRun.h"

#include "BenchTab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

QString benchRoot;

// The fake brew and its answers: install prints 10,000 lines, list 1,000
// names, info about 250 KB of JSON per batch of 50.
void buildFakeBrew(const QString &root)
{
    installFakeTool(root, u"brew"_qs, R"(#!/bin/bash
case "$1" in
install)
  for ((i = 1; i <= 10000; i++)); do
    if (( i % 100 == 0 )); then echo "==> Phase $i"; else echo "line $i of the build output"; fi
  done
  echo "🍺  /home/linuxbrew/.linuxbrew/Cellar/bench/1.0: 1 file";;
list)
  [ "$2" = --formula ] && for ((i = 1; i <= 1000; i++)); do printf 'formula%04d\n' $i; done;;
info)
  shift 2
  printf '{"formulae":['; sep=
  pad=$(printf 'x%.0s' {1..4700})
  for n in "$@"; do
    printf '%s{"name":"%s","desc":"%s","homepage":"https://example.com/%s","versions":{"stable":"1.0"},"installed":[{"version":"1.0"}],"outdated":false}' "$sep" "$n" "$pad" "$n"
    sep=,
  done
  printf '],"casks":[]}\n';;
esac
)");
}

// A line typed in a tab with every feature, with the brew progress entry's
// rewrites and the shortest gap between two of them.
struct RouteRun : LineRun
{
    int rewrites = 0;
    qint64 shortestRewriteGap = -1;
};

RouteRun runRoute(const QString &line)
{
    int rewrites = 0;
    qint64 shortestGap = -1;
    qint64 lastRewrite = -1;
    LineRun run = runLine(benchRoot, line, [&](AppTab &tab, StallMeter &meter) {
        QObject::connect(&tab.vm, &TerminalViewModel::entryChanged, [&](qsizetype index) {
            if (index != 1 || tab.vm.session().history().at(1).type != EntryType::brewProgressUI)
                return;
            const qint64 now = meter.elapsedNs();
            if (lastRewrite >= 0 && (shortestGap < 0 || now - lastRewrite < shortestGap))
                shortestGap = now - lastRewrite;
            lastRewrite = now;
            ++rewrites;
        });
    });
    return {std::move(run), rewrites, shortestGap};
}

void brewRunAlone(benchmark::State &state)
{
    runRoute(u"brew install bench"_qs); // the same login-shell environment as the route
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        startShellLine(ShellEnvironmentCache::shared(), u"brew install bench"_qs, benchRoot, nullptr,
                       [](ProcessStream, const QString &) {}, [&](const ProcessResult &) { loop.quit(); });
        loop.exec();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

void brewRunRoute(benchmark::State &state)
{
    double stallMs = 0;
    double gapMs = 1e9;
    int rewrites = 0;
    runRoute(u"brew install bench"_qs); // the login-shell environment loads meanwhile
    for (auto _ : state) {
        const auto run = runRoute(u"brew install bench"_qs);
        if (run.type != EntryType::brewResultUI || run.contentBytes() < 100)
            state.SkipWithError("no result card");
        state.SetIterationTime(double(run.nanoseconds) / 1e9);
        stallMs = std::max(stallMs, double(run.longestStall) / 1e6);
        if (run.shortestRewriteGap >= 0)
            gapMs = std::min(gapMs, double(run.shortestRewriteGap) / 1e6);
        rewrites = std::max(rewrites, run.rewrites);
    }
    state.counters["longestStallMs"] = stallMs;
    state.counters["shortestRewriteGapMs"] = gapMs;
    state.counters["progressRewrites"] = rewrites;
}

void brewListRoute(benchmark::State &state)
{
    double stallMs = 0;
    for (auto _ : state) {
        const auto run = runRoute(u"brew list"_qs);
        if (run.type != EntryType::brewListUI || run.contentBytes() < 4000000)
            state.SkipWithError("no list card");
        state.SetIterationTime(double(run.nanoseconds) / 1e9);
        stallMs = std::max(stallMs, double(run.longestStall) / 1e6);
        state.counters["cardMB"] = double(run.contentBytes()) / 1e6;
        state.counters["infoMBps"] = 5.0 / (double(run.nanoseconds) / 1e9);
    }
    state.counters["longestStallMs"] = stallMs;
}

// parseBrewInfoJSON alone on one batch's answer, for its MB/s.
void brewInfoParse(benchmark::State &state)
{
    QString json = u"{\"formulae\":["_qs;
    const QString pad(4700, u'x');
    for (int i = 0; i < 50; ++i)
        json += (i ? u","_qs : QString()) + u"{\"name\":\"f%1\",\"desc\":\"%2\",\"versions\":{\"stable\":\"1.0\"}}"_qs.arg(i).arg(pad);
    json += u"],\"casks\":[]}"_qs;
    for (auto _ : state)
        benchmark::DoNotOptimize(parseBrewInfoJSON(json));
    state.SetBytesProcessed(state.iterations() * json.toUtf8().size());
}

} // namespace

BENCHMARK(brewRunAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(brewRunRoute)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(brewListRoute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(brewInfoParse)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    benchRoot = scratch.path();
    return runBenchmarks<QCoreApplication>(argc, argv, Platform::asGiven, [] { buildFakeBrew(benchRoot); });
}
