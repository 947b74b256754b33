// The built-ins on large folders: ls of a folder of 50,000 entries and find
// over 100,000 files. Time until the card is in the transcript, and the longest
// stall of the main thread meanwhile (a 1 ms timer measures the gaps).
#include "session/ShellSession.h"
#include "terminal/TerminalViewModel.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// flat/ holds 50,000 files; deep/ 50 folders of 1,000 files each.
const QTemporaryDir &largeTree()
{
    // Built on the first call and shared by both benchmarks after that. The callers ask for the
    // tree before their timed loop starts, so creating the files is not measured. The directory is
    // removed when the static is destroyed at exit.
    static const auto tree = [] {
        auto dir = std::make_unique<QTemporaryDir>();
        auto touch = [](const QString &path) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        };
        QDir root(dir->path());
        // Opening a QFile does not create folders, so each folder has to exist before its files
        // are touched.
        root.mkpath(u"flat"_qs);
        for (int i = 0; i < 50'000; ++i)
            touch(dir->filePath(u"flat/file-%1.txt"_qs.arg(i)));
        for (int d = 0; d < 50; ++d) {
            const QString folder = u"deep/d%1"_qs.arg(d);
            root.mkpath(folder);
            for (int i = 0; i < 1'000; ++i)
                touch(dir->filePath(folder + u"/f%1.txt"_qs.arg(i)));
        }
        return dir;
    }();
    return *tree;
}

// Each turn uses a new tab, types the line and runs the event loop until the tab reports that it
// is idle. The signals are connected before the command is started, so that none is missed.
void runBuiltin(benchmark::State &state, const QString &folder, const QString &line, EntryType card)
{
    for (auto _ : state) {
        TerminalViewModel tab{ShellSession(folder)};
        qint64 cardAt = -1;
        QEventLoop loop;
        QObject::connect(&tab, &TerminalViewModel::becameIdle, &loop, &QEventLoop::quit);
        StallMeter meter;
        // Takes the time only for an entry of the wanted type, as the command may append others.
        // cardAt stays at -1 if no such entry comes.
        QObject::connect(&tab, &TerminalViewModel::entryAppended, [&](qsizetype index) {
            if (tab.session().history().at(index).type == card)
                cardAt = meter.elapsedNs();
        });
        tab.updateInput(line);
        tab.executeCurrentInput();
        loop.exec();
        meter.stop();
        meter.tick();
        const qint64 longestStall = meter.longestNs();
        if (cardAt < 0)
            state.SkipWithError("no card");
        state.counters["timeToCardMs"] = double(cardAt) / 1e6;
        state.counters["longestStallMs"] = double(longestStall) / 1e6;
        // Counts two bytes for each UTF-16 unit of the last entry: 1,500,000 units show as 3.0.
        state.counters["cardMB"] = double(tab.session().history().back().content.size() * 2) / 1e6;
    }
}

void listFiftyThousand(benchmark::State &state)
{
    runBuiltin(state, largeTree().filePath(u"flat"_qs), u"ls"_qs, EntryType::fileListUI);
}

void findHundredThousand(benchmark::State &state)
{
    // Searches from the root, so it meets the 50,000 files of flat/ and the 50 × 1,000 of deep/.
    runBuiltin(state, largeTree().path(), u"find . -type f"_qs, EntryType::findResultsUI);
}

} // namespace

// Real time is used because the main thread spends much of a turn waiting in its event loop.
BENCHMARK(listFiftyThousand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(findHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
