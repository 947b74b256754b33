// The git result cards under big inputs.
// - A 50,000-line blame: time to the first paint, the worst frame of a
//   scripted scroll, an author filter (a repaint) and the resident memory the
//   table adds.
// - A commit of 200 files and 20,000 lines: first paint with every file
//   closed, then opening the largest file.
#include "views/git/GitBlameTable.h"
#include "views/git/GitCommitCard.h"
#include "views/kit/LazyListView.h"

#include "BenchWidgets.h"

#include <QApplication>
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// Every field is computed from the line number, so each call with the same count builds the same
// data.
GitBlameData bigBlame(int lines)
{
    GitBlameData data;
    data.filePath = QStringLiteral("src/big.c");
    const QStringList authors{QStringLiteral("Ada Lovelace"), QStringLiteral("Bo"), QStringLiteral("Cy Young"),
                              QStringLiteral("Dee")};
    data.lines.reserve(lines);
    for (int i = 1; i <= lines; ++i)
        data.lines.append({i, QStringLiteral(" \tint value_%1 = compute(%1, \"text\"); // line %1").arg(i),
                           QStringLiteral("%1").arg(i * 2654435761u % 0xfffffff, 7, 16, QLatin1Char('0')),
                           authors[i % 7 % 4], QStringLiteral("2024-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))});
    return data;
}

// The benchmark's own time covers building and first painting the table. Scrolling and filtering
// run with that clock paused and report through counters, each the worst of all iterations.
void blameTable(benchmark::State &state)
{
    Themes t;
    const GitBlameData data = bigBlame(50'000);
    double worstFrame = 0;
    double filterMs = 0;
    double growthKb = 0;
    for (auto _ : state) {
        // Read after the data exists, so the growth leaves out the input's own memory.
        const qint64 before = residentKb();
        GitBlameTable table(data, t.theme);
        table.resize(900, 700);
        table.show();
        QCoreApplication::processEvents();
        // grab() renders straight into a pixmap, so the paint is finished before the clock pauses.
        benchmark::DoNotOptimize(table.grab());
        state.PauseTiming();
        growthKb = std::max(growthKb, double(residentKb() - before));
        QScrollBar *bar = table.list()->verticalScrollBar();
        // The step passed cycles through 37, 74 and 111.
        for (int i = 0; i < 120; ++i)
            worstFrame = std::max(worstFrame, frameMs(bar, table.list()->viewport(), 37 * (i % 3 + 1)));
        // Both ends are inclusive, hence the + 1 below. Read before the jump to the middle, so the
        // counters describe the scroll's last frame.
        const auto [first, last] = table.list()->lastPaintedRows();
        state.counters["lastFrameFirstRow"] = double(first);
        state.counters["rowsPerFrame"] = double(last - first + 1);
        bar->setValue(bar->maximum() / 2);
        QElapsedTimer timer;
        timer.start();
        table.toggleAuthor(QStringLiteral("Bo"));
        // repaint() paints before it returns, whereas update() would only queue the work and leave
        // it out of the timer.
        table.list()->viewport()->repaint();
        filterMs = std::max(filterMs, timer.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    state.counters["lines"] = 50'000;
    state.counters["worstScrollFrameMs"] = worstFrame;
    state.counters["filterRepaintMs"] = filterMs;
    state.counters["rssGrowthMB"] = growthKb / 1024.0;
}
BENCHMARK(blameTable)->Unit(benchmark::kMillisecond)->Iterations(3);

GitCommitData bigCommit()
{
    using LineType = AIDiffData::DiffLine::LineType;
    GitCommitData data;
    data.id = QStringLiteral("C");
    data.hash = QStringLiteral("9fceb02d0ae598e95dc970b74767f19372d61af8");
    data.shortHash = data.hash.left(7);
    data.author = QStringLiteral("Ada Lovelace");
    data.date = QStringLiteral("Fri Mar 1 10:00:00 2024 +0100");
    data.message = QStringLiteral("A big commit");
    // 200 files, 20,000 lines: the largest file holds 2,100 of them.
    for (int f = 0; f < 200; ++f) {
        // Index 7 must match the row that commitCard clicks. The sum is 199 × 95 + 2,100 = 21,005
        // lines.
        const int lines = f == 7 ? 2100 : 95;
        AIDiffData diff;
        diff.id = QStringLiteral("F%1").arg(f);
        diff.newFile = QStringLiteral("src/module_%1/file_%1.ts").arg(f);
        diff.title = diff.newFile;
        AIDiffData::DiffHunk hunk{diff.id + QStringLiteral("-h"), QStringLiteral("@@ -1,%1 +1,%1 @@").arg(lines), {}};
        for (int i = 0; i < lines; ++i)
            hunk.lines.append({QString(), QStringLiteral("const value%1 = %1;").arg(i),
                               i % 3 == 0 ? LineType::added : i % 3 == 1 ? LineType::removed : LineType::context,
                               i + 1, i + 1});
        diff.hunks = {hunk};
        data.diffs.append(diff);
    }
    // These totals are fixed figures, not summed from the hunks, so changing the file sizes above
    // leaves them as they are.
    data.stats = GitCommitData::GitStats{200, 6700, 6700};
    return data;
}

void commitCard(benchmark::State &state)
{
    Themes t;
    const GitCommitData data = bigCommit();
    double openMs = 0;
    for (auto _ : state) {
        GitCommitCard card(data, t.theme);
        card.resize(900, 800);
        card.show();
        QCoreApplication::processEvents();
        // The fixed rectangle limits painting to the visible 900 × 800 area, here and after
        // opening the file.
        benchmark::DoNotOptimize(card.grab(QRect(0, 0, 900, 800)));
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        card.fileRows()[7]->click();
        QCoreApplication::processEvents();
        // Opening a file changes the height the card asks for, so it is resized as part of the
        // measured step.
        card.resize(900, card.sizeHint().height());
        benchmark::DoNotOptimize(card.grab(QRect(0, 0, 900, 800)));
        openMs = std::max(openMs, timer.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    state.counters["files"] = 200;
    state.counters["openLargestFileMs"] = openMs;
}
BENCHMARK(commitCard)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreen);
}
