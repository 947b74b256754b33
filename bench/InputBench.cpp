// A tab's full content on screen (offscreen platform): the frame time of a
// scripted scroll through a 10,000-entry transcript, and how long a typed key
// takes to reach the input line while a command streams 100 chunks a second.
#include "appearance/ThemeManager.h"
#include "commands/CommandCompletionService.h"
#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"
#include "platform/UserDefaults.h"
#include "session/ShellSession.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/BottomInputView.h"
#include "views/input/TabContent.h"
#include "views/input/TerminalOutputView.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include "BenchInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

struct Tab : InputTab
{
    explicit Tab(int entries)
    {
        for (int i = 0; i < entries; ++i) {
            if (i % 20 == 0)
                vm.appendEntry(HistoryEntry::make(EntryType::command, QStringLiteral("make -j8")));
            else
                vm.appendOutputEntry(QStringLiteral("\x1b[32m[%1/9000]\x1b[0m Building CXX object src/file%1.cpp.o\n").arg(i));
        }
        showContent();
        transcript().layoutNow();
    }
    TranscriptView &transcript() { return *content->outputView()->transcript(); }
};

const QString chunk = QStringLiteral("\x1b[32m[ 42%]\x1b[0m Building CXX object src/views/input/BottomInputView.cpp.o\n");

// One frame of a scroll upwards: move by a wheel step, lay out and paint.
void scrollFrame(benchmark::State &state)
{
    Tab tab(int(state.range(0)));
    QScrollBar *bar = tab.transcript().verticalScrollBar();
    qint64 longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        int next = bar->value() - 60;
        if (next <= 0)
            next = bar->maximum();
        bar->setValue(next);
        QCoreApplication::processEvents();
        tab.content->repaint();
        longest = std::max(longest, clock.nsecsElapsed());
    }
    state.counters["longestFrameMs"] = double(longest) / 1e6;
    state.counters["rowWidgets"] = tab.transcript().rowWidgetCount();
}

// Keys typed every 30 ms while 100 chunks a second arrive: the time from a
// key entering the event queue to the line showing it.
void keyToEchoWhileStreaming(benchmark::State &state)
{
    for (auto _ : state) {
        Tab tab(int(state.range(0)));
        tab.vm.beginCommand(QStringLiteral("make"));
        // A tab's line is hidden while its command runs: time the line of a
        // second, idle tab in the same process, as a split pane shows it.
        Tab idle(0);
        InputField *line = idle.content->inputBar()->field();

        QElapsedTimer sinceKey;
        qint64 longest = 0;
        qint64 total = 0;
        int echoed = 0;
        QObject::connect(line, &QLineEdit::textChanged, [&] {
            const qint64 spent = sinceKey.nsecsElapsed();
            longest = std::max(longest, spent);
            total += spent;
            ++echoed;
        });
        QTimer stream;
        stream.setInterval(10);
        QObject::connect(&stream, &QTimer::timeout, [&] { tab.vm.appendOutputEntry(chunk); });
        QTimer keys;
        keys.setInterval(30);
        QEventLoop loop;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            if (echoed == 60) {
                loop.quit();
                return;
            }
            sinceKey.start();
            QCoreApplication::postEvent(line, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        });
        stream.start();
        keys.start();
        loop.exec();
        state.counters["meanKeyToEchoMs"] = double(total) / std::max(1, echoed) / 1e6;
        state.counters["longestKeyToEchoMs"] = double(longest) / 1e6;
        state.counters["entries"] = double(tab.vm.session().size());
    }
}

} // namespace

BENCHMARK(scrollFrame)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(keyToEchoWhileStreaming)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault);
}
