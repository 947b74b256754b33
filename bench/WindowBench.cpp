// Output at terminal speed with a tab's widgets on screen (offscreen, or any
// platform through QT_QPA_PLATFORM, Xvfb included), each measured side by
// side with its reference in the same run:
// - a plain run of `seq 1 N` in a shown tab against the same run headless;
// - `cat` of a terminal stream file in an interactive run in a shown tab
//   against a bare pseudo-terminal reading the same file, and against the
//   same run headless (the files come from PEMROX_STREAMS, a folder of *.vte
//   streams);
// - the longest main-thread stall of the windowed runs, the resident memory
//   the retained output costs, and the frame time of scrolling back through
//   100,000 lines of output.
#include "BenchSupport.h"

#include "appearance/ThemeManager.h"
#include "commands/CommandCompletionService.h"
#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"
#include "platform/UserDefaults.h"
#include "session/ShellSession.h"
#include "shell/PTYProcess.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/TabContent.h"
#include "views/input/TerminalOutputView.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unistd.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

struct Tab
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + QStringLiteral("/defaults.json")};
    ThemeManager theme{store};
    FocusManager focus;
    CommandCompletionService names{QStringList{}};
    CardRegistry registry;
    TerminalViewModel vm{ShellSession(dir.path()), &store};
    std::unique_ptr<TabContentView> content;

    explicit Tab(bool shown)
    {
        if (!shown)
            return;
        installCompletion(vm, focus, names);
        content = std::make_unique<TabContentView>(vm, registry, theme, focus);
        content->resize(1000, 700);
        content->show();
        // The window is up and painted before the run, as it is when a user types.
        QElapsedTimer clock;
        clock.start();
        while ((!content->windowHandle() || !content->windowHandle()->isExposed()) && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        content->repaint();
        QCoreApplication::processEvents();
    }
    TranscriptView &transcript() { return *content->outputView()->transcript(); }

    // Runs a command line to its end; the seconds it took.
    double run(const QString &line)
    {
        QEventLoop loop;
        QObject::connect(&vm, &TerminalViewModel::becameIdle, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        vm.updateInput(line);
        vm.executeCurrentInput();
        loop.exec();
        // What the run left to draw is part of it.
        QCoreApplication::processEvents();
        if (content)
            content->repaint();
        return double(clock.nsecsElapsed()) / 1e9;
    }
};

qsizetype outputBytes(const TerminalViewModel &vm)
{
    qsizetype bytes = 0;
    for (const auto &entry : vm.session().history())
        bytes += entry.content.toUtf8().size();
    return bytes;
}

void plainRunInWindow(benchmark::State &state)
{
    const QString line = QStringLiteral("seq 1 %1").arg(state.range(0));
    for (auto _ : state) {
        double headless = 0;
        {
            Tab tab(false);
            headless = tab.run(line);
        }
        const double before = residentMB();
        Tab tab(true);
        StallMeter stalls;
        const double shown = tab.run(line);
        const double after = residentMB();
        const double megabytes = double(outputBytes(tab.vm)) / 1e6;
        state.counters["headlessS"] = headless;
        state.counters["windowS"] = shown;
        state.counters["ratio"] = shown / headless;
        state.counters["longestStallMs"] = stalls.longestMs();
        state.counters["outputMB"] = megabytes;
        state.counters["rssPerOutputMB"] = (after - before) / megabytes;
        state.counters["entries"] = double(tab.vm.session().size());
    }
}

QString streamFile(int index)
{
    const QDir folder(qEnvironmentVariable("PEMROX_STREAMS", QStringLiteral("/tmp/speed_streams")));
    const QStringList names = folder.entryList({QStringLiteral("*.vte")}, QDir::Files, QDir::Name);
    return index < names.size() ? folder.filePath(names.at(index)) : QString();
}

double barePTY(const QString &file)
{
    PTYProcess pty;
    QEventLoop loop;
    qsizetype received = 0;
    QElapsedTimer clock;
    clock.start();
    // Bytes as read, the way an interactive run takes them.
    pty.setByteOutputHandler([&](QByteArrayView bytes) { received += bytes.size(); });
    pty.startPTY(QStringLiteral("cat '%1'").arg(file), QDir::tempPath(), std::nullopt,
                 [&](const QString &text) { received += text.size(); }, [&](std::int32_t) { loop.quit(); });
    loop.exec();
    benchmark::DoNotOptimize(received);
    return double(clock.nsecsElapsed()) / 1e9;
}

void interactiveCat(benchmark::State &state)
{
    const QString file = streamFile(int(state.range(0)));
    if (file.isEmpty()) {
        state.SkipWithError("no stream files: set PEMROX_STREAMS");
        return;
    }
    state.SetLabel(QFileInfo(file).fileName().toStdString());
    const auto inPTY = [](TerminalViewModel &vm, const CommandRun &run, const QString &line) { vm.runInPTY(run, line); };
    for (auto _ : state) {
        const double bare = barePTY(file);
        double headless = 0;
        double headlessStall = 0;
        {
            // The terminal model alone, publishing to no view.
            Tab tab(false);
            tab.vm.shellCommandDispatcher = inPTY;
            StallMeter stalls;
            headless = tab.run(QStringLiteral("cat '%1'").arg(file));
            headlessStall = stalls.longestMs();
        }
        Tab tab(true);
        tab.vm.shellCommandDispatcher = inPTY;
        StallMeter stalls;
        const double shown = tab.run(QStringLiteral("cat '%1'").arg(file));
        state.counters["barePtyS"] = bare;
        state.counters["headlessS"] = headless;
        state.counters["headlessStallMs"] = headlessStall;
        state.counters["windowS"] = shown;
        state.counters["ratio"] = shown / bare;
        state.counters["longestStallMs"] = stalls.longestMs();
    }
}

// Scrolls from the end of 100,000 lines of output to their start, a wheel
// step (three lines) at a time every frame: the time to lay out and paint.
void scrollBack(benchmark::State &state)
{
    Tab tab(true);
    tab.run(QStringLiteral("seq 1 %1").arg(state.range(0)));
    TranscriptView &view = tab.transcript();
    QScrollBar *bar = view.verticalScrollBar();
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const int step = 3 * 23;
        while (bar->value() > 0) {
            QElapsedTimer clock;
            clock.start();
            bar->setValue(std::max(0, bar->value() - step));
            QCoreApplication::processEvents();
            tab.content->repaint();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (frames.size() > 200'000)
                break;
        }
    }
    std::sort(frames.begin(), frames.end());
    state.counters["frames"] = double(frames.size());
    state.counters["medianFrameMs"] = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["p99FrameMs"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
    state.counters["longestFrameMs"] = frames.empty() ? 0 : frames.back();
    state.counters["rowWidgets"] = view.rowWidgetCount();
}

} // namespace

BENCHMARK(plainRunInWindow)->Arg(2'000'000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(interactiveCat)->DenseRange(0, 3)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(scrollBack)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // A private home: the run writes settings and history.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault);
}
