// The interactive git cards under big inputs.
// - A blame browser over 100,000 tracked files: first paint, and one
//   keystroke of the search (filter + repaint), worst of a typed word.
// - A conflict file of 500 conflicts and a rebase plan of 1,000 commits:
//   build time to the first paint and the worst frame of a scripted scroll.
#include "git/GitConflicts.h"
#include "views/git/GitBlameBrowserCard.h"
#include "views/git/GitConflictCard.h"
#include "views/git/GitRebaseEditorCard.h"
#include "views/kit/LazyListView.h"
#include "views/kit/LazyWidgetList.h"

#include "BenchWidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

void blameBrowser(benchmark::State &state)
{
    Themes t;
    GitBlameBrowserData data;
    data.files.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        data.files << QStringLiteral("src/module%1/Part%2/file_%3.cpp").arg(i / 1000).arg(i / 50 % 20).arg(i);
    double keystrokeMs = 0;
    for (auto _ : state) {
        GitBlameBrowserCard card(data, t.theme, {});
        card.resize(900, 516);
        card.show();
        benchmark::DoNotOptimize(card.grab());
        state.PauseTiming();
        QCoreApplication::processEvents(); // the idle work after the first paint
        QString typed;
        for (const QChar c : QStringLiteral("MODULE42/part3")) {
            typed += c;
            QElapsedTimer timer;
            timer.start();
            card.searchField()->setText(typed);
            card.fileList()->viewport()->repaint();
            keystrokeMs = std::max(keystrokeMs, timer.nsecsElapsed() / 1e6);
        }
        state.ResumeTiming();
    }
    state.counters["files"] = 100000;
    state.counters["worstKeystrokeMs"] = keystrokeMs;
}
BENCHMARK(blameBrowser)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each iteration builds the card to its first paint; the worst frame of a
// scripted scroll through its list, from every iteration.
template<class Card, class Data>
double firstPaintAndScroll(benchmark::State &state, const Data &data)
{
    Themes t;
    double frameMs = 0;
    for (auto _ : state) {
        Card card(data, t.theme, {});
        card.resize(900, 600);
        card.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(card.grab());
        state.PauseTiming();
        QAbstractScrollArea *area = card.listArea();
        frameMs = std::max(frameMs, worstScrollFrameMs(area->verticalScrollBar(), area->viewport(), 60, 120));
        state.ResumeTiming();
    }
    return frameMs;
}

void conflictCard(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("shared %1\n<<<<<<< HEAD\nours %1\nmore %1\n=======\ntheirs %1\n>>>>>>> topic\n").arg(i);
    const GitConflictData data{QStringLiteral("/tmp/f.txt"), parseConflictChunks(text)};
    const double frameMs = firstPaintAndScroll<GitConflictCard>(state, data);
    state.counters["conflicts"] = 500;
    state.counters["worstScrollFrameMs"] = frameMs;
}
BENCHMARK(conflictCard)->Unit(benchmark::kMillisecond)->Iterations(3);

void rebaseEditor(benchmark::State &state)
{
    GitRebaseEditorData data{QStringLiteral("HEAD~1000"), {}};
    for (int i = 0; i < 1000; ++i) {
        const QString hash = QStringLiteral("%1").arg(i * 2654435761u % 0xfffffff, 7, 16, QLatin1Char('0'));
        data.entries << RebaseEntry{hash + QStringLiteral("0000000000000000000000000000000000"), hash,
                                    QStringLiteral("Change number %1 of the long series").arg(i), QStringLiteral("Ada"),
                                    RebaseAction::pick};
    }
    const double frameMs = firstPaintAndScroll<GitRebaseEditorCard>(state, data);
    state.counters["commits"] = 1000;
    state.counters["worstScrollFrameMs"] = frameMs;
}
BENCHMARK(rebaseEditor)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreen);
}
