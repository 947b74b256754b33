// The suggestion popup at scale (offscreen platform): the time to show a list
// of N rows (with a full paint of the tab) and to move the highlight one step
// (painting the two rows it changed), and one frame of the card's glow;
// and the longest stall of the main thread while "@fi" is typed in a folder
// of 100,000 files, cold and with the folder's listing cached.
#include "appearance/ThemeManager.h"
#include "commands/CommandCompletionService.h"
#include "commands/FocusManager.h"
#include "commands/FolderListing.h"
#include "commands/TabCompletion.h"
#include "platform/UserDefaults.h"
#include "session/ShellSession.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/SuggestionOverlayView.h"
#include "views/input/TabContent.h"
#include "views/transcript/CardRegistry.h"

#include "BenchInput.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/time.h>

#include <algorithm>
#include <memory>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

struct Tab : InputTab
{
    explicit Tab(const QString &folder = {})
        : InputTab(folder)
    {
        showContent();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        content->repaint();
    }
};

QList<Suggestion> rows(int count)
{
    QList<Suggestion> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("row-%1").arg(i), Suggestion::Type::file, QStringLiteral("file-%1.txt").arg(i),
                     i % 7 ? QStringLiteral("%1 KB").arg(i % 900)
                           : QStringLiteral("A longer description that takes the second line of its row in the popup"),
                     QStringLiteral("file-%1.txt").arg(i), QStringLiteral("doc.text")});
    return list;
}

void popupShow(benchmark::State &state)
{
    Tab tab;
    const QList<Suggestion> list = rows(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        tab.vm.closeSuggestions();
        tab.settle();
        state.ResumeTiming();
        tab.vm.setSuggestions(list);
        tab.vm.setShowSuggestions(true);
        tab.vm.setSelectedSuggestionIndex(0);
        tab.settle();
    }
    state.counters["rows"] = double(tab.content->suggestionPopup()->card()->listArea()->count());
}

void popupStep(benchmark::State &state)
{
    Tab tab;
    tab.vm.setSuggestions(rows(int(state.range(0))));
    tab.vm.setShowSuggestions(true);
    tab.settle();
    // In the middle of the list, once the scroll there has ended: the steps
    // go back and forth between two rows on screen.
    const int middle = int(state.range(0)) / 2;
    tab.vm.setSelectedSuggestionIndex(middle);
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < SuggestionOverlayView::selectionScrollMs + 100)
        QCoreApplication::processEvents();
    TabCompletion &completion = *TabCompletion::of(tab.vm);
    SuggestionListView &list = *tab.content->suggestionPopup()->card()->listArea();
    bool down = true;
    for (auto _ : state) {
        const int before = tab.vm.selectedSuggestionIndex();
        completion.moveSuggestionSelection(down);
        down = !down;
        // What a window paints for the step: the two rows whose highlight changed.
        QCoreApplication::processEvents();
        list.viewport()->repaint(QRegion(list.rowRect(before)) + list.rowRect(tab.vm.selectedSuggestionIndex()));
    }
    state.counters["rowOnScreen"] = list.viewport()->rect().intersects(list.rowRect(middle)) ? 1 : 0;
}

// The step without painting: the view model, the card and the list taking the new selection.
void popupStepWithoutPaint(benchmark::State &state)
{
    Tab tab;
    tab.vm.setSuggestions(rows(int(state.range(0))));
    tab.vm.setShowSuggestions(true);
    tab.settle();
    const int middle = int(state.range(0)) / 2;
    int index = middle;
    for (auto _ : state) {
        index = index == middle ? middle + 1 : middle;
        tab.vm.setSelectedSuggestionIndex(index);
    }
}

// One frame of the scroll that brings a far row to the middle: the list painted again.
void popupScrollFrame(benchmark::State &state)
{
    Tab tab;
    tab.vm.setSuggestions(rows(int(state.range(0))));
    tab.vm.setShowSuggestions(true);
    tab.settle();
    SuggestionListView &list = *tab.content->suggestionPopup()->card()->listArea();
    int value = 0;
    for (auto _ : state) {
        value = (value + 37) % std::max(1, list.verticalScrollBar()->maximum());
        list.verticalScrollBar()->setValue(value);
        list.viewport()->repaint();
    }
}

// One frame of the turning border and glow: the whole card painted again.
void popupGlowFrame(benchmark::State &state)
{
    Tab tab;
    tab.vm.setSuggestions(rows(int(state.range(0))));
    tab.vm.setShowSuggestions(true);
    tab.settle();
    for (auto _ : state)
        tab.content->suggestionPopup()->card()->repaint();
}

// Types "@", "@f", "@fi" one key every 30 ms with a 1 ms heartbeat running:
// the longest gap between beats is the longest stall of the main thread.
void mentionTypingStall(benchmark::State &state)
{
    QTemporaryDir folder;
    for (int i = 0; i < int(state.range(0)); ++i)
        QFile(folder.filePath(QStringLiteral("file-%1.txt").arg(i))).open(QIODevice::WriteOnly);
    // Old enough to be cached: a just-changed folder is read every time.
    const timeval hourAgo{QDateTime::currentSecsSinceEpoch() - 3600, 0};
    const timeval times[2] = {hourAgo, hourAgo};
    ::utimes(QFile::encodeName(folder.path()).constData(), times);
    for (auto _ : state) {
        state.PauseTiming();
        FolderListingCache::shared().clear();
        state.ResumeTiming();
        for (const bool cached : {false, true}) {
            Tab tab(folder.path());
            TabCompletion &completion = *TabCompletion::of(tab.vm);
            const QStringList typed{QStringLiteral("@"), QStringLiteral("@f"), QStringLiteral("@fi")};
            qsizetype next = 0;
            QElapsedTimer untilRows;
            QEventLoop loop;
            QTimer keys;
            keys.setInterval(30);
            QObject::connect(&keys, &QTimer::timeout, [&] {
                if (next < typed.size()) {
                    tab.vm.updateInput(typed[next++]);
                    if (next == typed.size())
                        untilRows.start();
                } else if (!completion.isListing() && tab.vm.showSuggestions()) {
                    loop.quit();
                }
            });
            StallMeter meter;
            keys.start();
            loop.exec();
            state.counters[cached ? "cachedLongestStallMs" : "coldLongestStallMs"] = double(meter.longestNs()) / 1e6;
            state.counters[cached ? "cachedRowsAfterMs" : "coldRowsAfterMs"] = double(untilRows.nsecsElapsed()) / 1e6;
            state.counters["rows"] = double(tab.vm.suggestions().size());
        }
    }
}

} // namespace

BENCHMARK(popupShow)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(popupStep)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(popupStepWithoutPaint)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(popupScrollFrame)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(popupGlowFrame)->Arg(1'000)->Unit(benchmark::kMillisecond);
BENCHMARK(mentionTypingStall)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault);
}
