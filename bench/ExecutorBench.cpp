// Throughput of CommandExecutor on large outputs, against the same command
// with its output thrown away, and the peak memory of the process.
#include "platform/UserDefaults.h"
#include "shell/CommandExecutor.h"
#include "shell/InteractiveCommandsManager.h"
#include "shell/ShellEnvironmentCache.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// Printed one number a line, this comes to 14,888,896 bytes: 6,888,888 for 1 to 999,999 and
// 8,000,008 for the rest.
const QString seqCommand = QStringLiteral("seq 1 2000000");
// 37.5 MB in, 50 MB of base64 text out (plus line feeds).
const QString base64Command = QStringLiteral("head -c 37500000 /dev/zero | base64");

// Members are built in declaration order, and the later ones take references to the earlier ones,
// so the executor must stay last.
struct Fixture
{
    QTemporaryDir dir;
    UserDefaults store{dir.filePath(QStringLiteral("settings.json"))};
    InteractiveCommandsManager interactive{store};
    ShellEnvironmentCache cache{ShellEnvironmentCache::Start::Idle};
    CommandExecutor executor{cache, interactive};
};

// Built on the first call and shared by later runs; as it is never deleted, no destructor runs
// during static teardown, after main's application object is gone.
Fixture &fixture()
{
    static Fixture *f = new Fixture;
    return *f;
}

void throughExecutor(benchmark::State &state, const QString &command)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        QEventLoop loop;
        // Counts UTF-16 units, which equal bytes here because both commands print plain ASCII.
        qint64 streamed = 0;
        fixture().executor.execute(
            command, std::nullopt, [&](const QString &chunk) { streamed += chunk.size(); },
            [&](const CommandResult &result) {
                benchmark::DoNotOptimize(result.output.size());
                loop.quit();
            });
        // Keeps this frame, and the locals the callbacks capture by reference, alive until the
        // result arrives.
        loop.exec();
        bytes += streamed;
    }
    state.SetBytesProcessed(bytes);
    state.counters["peak_rss_MB"] = double(peakResidentKb()) / 1024.0;
}

void intoDevNull(benchmark::State &state, const QString &command)
{
    for (auto _ : state) {
        QProcess process;
        // The redirect binds to the last command of a pipeline, so base64 still receives all its
        // input.
        process.start(QStringLiteral("/bin/zsh"), {QStringLiteral("-c"), command + QStringLiteral(" > /dev/null")});
        process.waitForFinished(-1);
    }
    state.counters["peak_rss_MB"] = double(peakResidentKb()) / 1024.0;
}

} // namespace

// Wall time, because the work happens largely in child processes that this thread's CPU time
// leaves out.
BENCHMARK_CAPTURE(intoDevNull, seq, seqCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(throughExecutor, seq, seqCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(intoDevNull, base64_50MB, base64Command)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(throughExecutor, base64_50MB, base64Command)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
