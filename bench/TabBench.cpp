// A plain run that prints 2,000,000 lines: how long the main thread stalls at
// most while its output is appended, and what the transcript holds.
#include "session/ShellSession.h"
#include "terminal/TerminalViewModel.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// Runs one shell command in a fresh tab and directory, with a local event loop that turns until
// the tab reports it is idle. A meter watches for stalls from before the command starts until that
// loop ends, and the history is measured afterwards.
void plainRunOutput(benchmark::State &state)
{
    const QString line = u"seq 1 %1"_qs.arg(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        TerminalViewModel tab{ShellSession(dir.path())};
        QEventLoop loop;
        QObject::connect(&tab, &TerminalViewModel::becameIdle, &loop, &QEventLoop::quit);
        StallMeter meter;
        tab.updateInput(line);
        tab.executeCurrentInput();
        loop.exec();
        meter.stop();
        qsizetype bytes = 0;
        // QString holds UTF-16, so each code unit takes two bytes; 1,000 units count as 2,000
        // bytes.
        for (const auto &entry : tab.session().history())
            bytes += entry.content.size() * 2;
        state.counters["longestStallMs"] = double(meter.longestNs()) / 1e6;
        state.counters["entries"] = double(tab.session().size());
        state.counters["transcriptMB"] = double(bytes) / 1e6;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives this peak in KiB, and it covers the whole process, not just the transcript.
    state.counters["peakRssMB"] = double(usage.ru_maxrss) / 1024.0;
}

} // namespace

// Wall time is used because the main thread may sit idle while the shell's process works.
BENCHMARK(plainRunOutput)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
