// A tab's transcript on screen while output streams in: the main-thread cost
// of appending one output chunk (the model, the flags, the height index and
// the layout of the rows on screen) with 1,000 and with 10,000 entries
// already in the history. Both should cost the same.
#include "BenchSupport.h"

#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"
#include "session/ShellSession.h"
#include "terminal/TerminalViewModel.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

struct Transcript
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + QStringLiteral("/defaults.json")};
    ThemeManager theme{store};
    CardRegistry registry;
    TerminalViewModel tab{ShellSession(dir.path()), &store};
    TranscriptModel model{tab, theme, registry};
    TranscriptView view{model};

    explicit Transcript(int entries)
    {
        for (int i = 0; i < entries; ++i) {
            if (i % 20 == 0)
                tab.appendEntry(HistoryEntry::make(EntryType::command, QStringLiteral("make -j8")));
            else
                tab.appendOutputEntry(QStringLiteral("\x1b[32m[%1/9000]\x1b[0m Building CXX object src/file%1.cpp.o\n").arg(i));
        }
        view.resize(900, 700);
        view.show();
        view.layoutNow();
    }
};

const QString chunk = QStringLiteral("\x1b[32m[ 42%]\x1b[0m Building CXX object src/views/transcript/OutputRow.cpp.o\n");

// One chunk appended and everything the main thread does for it.
void appendOneChunk(benchmark::State &state)
{
    Transcript transcript(int(state.range(0)));
    transcript.tab.beginCommand(QStringLiteral("make"));
    for (auto _ : state) {
        transcript.tab.appendOutputEntry(chunk);
        QCoreApplication::processEvents();
    }
    state.counters["entries"] = double(transcript.tab.session().size());
    state.counters["rowWidgets"] = transcript.view.rowWidgetCount();
}

// 100 chunks a second for two seconds: the longest the main thread is busy
// with one of them.
void streamAtHundredPerSecond(benchmark::State &state)
{
    for (auto _ : state) {
        Transcript transcript(int(state.range(0)));
        transcript.tab.beginCommand(QStringLiteral("make"));
        qint64 longest = 0;
        qint64 total = 0;
        int sent = 0;
        QEventLoop loop;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QElapsedTimer clock;
            clock.start();
            transcript.tab.appendOutputEntry(chunk);
            QCoreApplication::processEvents();
            const qint64 spent = clock.nsecsElapsed();
            longest = std::max(longest, spent);
            total += spent;
            if (++sent == 200)
                loop.quit();
        });
        timer.start();
        loop.exec();
        state.counters["longestAppendMs"] = double(longest) / 1e6;
        state.counters["meanAppendMs"] = double(total) / sent / 1e6;
    }
}

} // namespace

BENCHMARK(appendOneChunk)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(streamAtHundredPerSecond)->Arg(1'000)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault);
}
