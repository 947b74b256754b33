// The interactive git cards under big inputs.
// - A blame browser over 100,000 tracked files: first paint, and one
//   keystroke of the search (filter + repaint), worst of a typed word.
// - A conflict file of 500 conflicts and a rebase plan of 1,000 commits:
//   build time to the first paint and the worst frame of a scripted scroll.
#include "appearance/ThemeManager.h"
#include "git/GitConflicts.h"
#include "platform/UserDefaults.h"
#include "views/git/GitBlameBrowserCard.h"
#include "views/git/GitConflictCard.h"
#include "views/git/GitRebaseEditorCard.h"
#include "views/kit/LazyListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Pemrox;

namespace {

struct Theme
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + QStringLiteral("/defaults.json")};
    ThemeManager theme{store};
};

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The worst frame of scrolling the area down in steps of 120 points.
double worstScrollFrameMs(QScrollBar *bar, QWidget *viewport, int frames)
{
    double worst = 0;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() + 120);
        viewport->repaint();
        worst = std::max(worst, elapsedMs(timer));
    }
    return worst;
}

void blameBrowser(benchmark::State &state)
{
    Theme t;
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
            keystrokeMs = std::max(keystrokeMs, elapsedMs(timer));
        }
        state.ResumeTiming();
    }
    state.counters["files"] = 100000;
    state.counters["worstKeystrokeMs"] = keystrokeMs;
}
BENCHMARK(blameBrowser)->Unit(benchmark::kMillisecond)->Iterations(5);

void conflictCard(benchmark::State &state)
{
    Theme t;
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("shared %1\n<<<<<<< HEAD\nours %1\nmore %1\n=======\ntheirs %1\n>>>>>>> topic\n").arg(i);
    const GitConflictData data{QStringLiteral("/tmp/f.txt"), parseConflictChunks(text)};
    double frameMs = 0;
    for (auto _ : state) {
        GitConflictCard card(data, t.theme, {});
        card.resize(900, 600);
        card.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(card.grab());
        state.PauseTiming();
        auto *area = static_cast<QScrollArea *>(card.listArea());
        frameMs = std::max(frameMs, worstScrollFrameMs(area->verticalScrollBar(), area->viewport(), 60));
        state.ResumeTiming();
    }
    state.counters["conflicts"] = 500;
    state.counters["worstScrollFrameMs"] = frameMs;
}
BENCHMARK(conflictCard)->Unit(benchmark::kMillisecond)->Iterations(3);

void rebaseEditor(benchmark::State &state)
{
    Theme t;
    GitRebaseEditorData data{QStringLiteral("HEAD~1000"), {}};
    for (int i = 0; i < 1000; ++i) {
        const QString hash = QStringLiteral("%1").arg(i * 2654435761u % 0xfffffff, 7, 16, QLatin1Char('0'));
        data.entries << RebaseEntry{hash + QStringLiteral("0000000000000000000000000000000000"), hash,
                                    QStringLiteral("Change number %1 of the long series").arg(i), QStringLiteral("Ada"),
                                    RebaseAction::pick};
    }
    double frameMs = 0;
    for (auto _ : state) {
        GitRebaseEditorCard card(data, t.theme, {});
        card.resize(900, 600);
        card.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(card.grab());
        state.PauseTiming();
        auto *area = static_cast<QScrollArea *>(card.listArea());
        frameMs = std::max(frameMs, worstScrollFrameMs(area->verticalScrollBar(), area->viewport(), 60));
        state.ResumeTiming();
    }
    state.counters["commits"] = 1000;
    state.counters["worstScrollFrameMs"] = frameMs;
}
BENCHMARK(rebaseEditor)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
