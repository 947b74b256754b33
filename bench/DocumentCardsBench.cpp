// The grep, PDF and workspace cards and /workspace under big inputs.
// - 100,000 grep matches in 5,000 files: grouping once per record, the
//   first paint of the card and its worst scroll frame.
// - A 2,000-page PDF of about 100 MB: time until the document is ready and
//   until its first page is drawn, and the longest main-thread stall meanwhile.
// - /workspace on a 200,000-file tree with a symlink loop and a link to /:
//   the whole collection against du -sh . alone, and its longest stall.
#include "FileCardsBenchTab.h"

#include "packages/WorkspaceContext.h"
#include "shell/ShellEnvironmentCache.h"
#include "session/PayloadRecords.h"
#include "views/files/GrepResultsView.h"
#include "views/files/PDFViewerView.h"
#include "views/kit/LazyListView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfPageRenderer>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// The same measure over a second of doing nothing: what the machine's load
// alone adds to the stalls below.
void idleStallFloor(benchmark::State &state)
{
    double stall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        stall = std::max(stall, longestStallMs([&] { return clock.elapsed() >= 1000; }));
    }
    state.counters["longestStallMs"] = stall;
}
BENCHMARK(idleStallFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

GrepResultData bigGrep()
{
    GrepResultData data;
    data.pattern = QStringLiteral("needle");
    for (int i = 0; i < 100'000; ++i) {
        GrepMatch match;
        const int file = i % 5'000;
        match.id = QString::number(i);
        match.fileName = QStringLiteral("file%1.js").arg(file % 2'500);
        match.filePath = QStringLiteral("/src/%1/").arg(file / 2'500) + match.fileName;
        match.lineNumber = i / 5'000 + 1;
        match.lineContent = QStringLiteral("    const x = findNeedle(haystack, 'needle'); // line %1").arg(i);
        data.results << match;
    }
    data.totalMatches = data.results.size();
    data.searchedFiles = 5'000;
    return data;
}

void grepGrouping(benchmark::State &state)
{
    const GrepResultData data = bigGrep();
    for (auto _ : state)
        benchmark::DoNotOptimize(groupByFile(data.results));
    state.counters["matches"] = double(data.results.size());
}
BENCHMARK(grepGrouping)->Unit(benchmark::kMillisecond)->Iterations(5);

void grepFirstPaintAndScroll(benchmark::State &state)
{
    FileCardsTab tab;
    const QString content = *encodeRecord(bigGrep());
    const GrepResultData data = *decodeRecord<GrepResultData>(content);
    double worstFrame = 0;
    for (auto _ : state) {
        // The card from its record (decoding is the row's worker's) to its first picture.
        auto card = std::make_unique<GrepResultsView>(data, tab.model.actions());
        card->resize(720, 10);
        card->resize(720, card->sizeHint().height());
        card->show();
        benchmark::DoNotOptimize(card->grab());
        state.PauseTiming();
        QScrollBar *bar = card->list()->verticalScrollBar();
        for (int i = 0; i < 60; ++i) {
            bar->setValue(bar->value() + 400 >= bar->maximum() ? 0 : bar->value() + 400);
            QElapsedTimer timer;
            timer.start();
            card->list()->viewport()->repaint();
            worstFrame = std::max(worstFrame, timer.nsecsElapsed() / 1e6);
        }
        state.ResumeTiming();
    }
    state.counters["worstScrollFrameMs"] = worstFrame;
}
BENCHMARK(grepFirstPaintAndScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

void pdfFirstPage(benchmark::State &state)
{
    FileCardsTab tab;
    const int pages = int(state.range(0));
    const QString path = tab.dir.path() + QStringLiteral("/big.pdf");
    {
        QPdfWriter writer(path);
        writer.setResolution(72);
        QPainter painter(&writer);
        // About 50 KB of incompressible picture a page.
        QImage noise(210, 210, QImage::Format_RGB32);
        quint32 seed = 1;
        for (int page = 0; page < pages; ++page) {
            for (int y = 0; y < noise.height(); ++y) {
                auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
                for (int x = 0; x < noise.width(); ++x)
                    line[x] = (seed = seed * 1664525u + 1013904223u);
            }
            if (page > 0)
                writer.newPage();
            painter.drawImage(QRect(20, 20, 200, 200), noise);
            painter.drawText(40, 260, QStringLiteral("Page %1").arg(page + 1));
        }
    }
    PDFViewerData data;
    data.filePath = path;
    data.fileName = QStringLiteral("big.pdf");
    data.fileSize = QFileInfo(path).size();
    data.pageCount = pages;
    double stall = 0;
    double ready = 0;
    double firstPage = 0;
    // The card joins a window already on screen, as it joins the transcript.
    QWidget &window = tab.host();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto card = std::make_unique<PDFViewerView>(data, tab.model.actions(), &window);
        card->resize(720, 700);
        card->show();
        // Until the view's renderer hands over the first page picture, then a
        // little longer for the paint that shows it.
        double readyAt = -1;
        double pageAt = -1;
        QPdfPageRenderer *renderer = nullptr;
        const QDeadlineTimer deadline(60'000);
        stall = std::max(stall, longestStallMs([&] {
            if (readyAt < 0 && card->state() != PDFViewerView::State::loading)
                readyAt = clock.nsecsElapsed() / 1e6;
            if (card->state() == PDFViewerView::State::failed || deadline.hasExpired())
                return true;
            if (card->state() == PDFViewerView::State::ready && !renderer) {
                renderer = card->findChild<QPdfPageRenderer *>();
                if (renderer)
                    QObject::connect(renderer, &QPdfPageRenderer::pageRendered, card.get(), [&] {
                        if (pageAt < 0)
                            pageAt = clock.nsecsElapsed() / 1e6;
                    });
            }
            return pageAt >= 0 && clock.nsecsElapsed() / 1e6 > pageAt + 100;
        }));
        ready = std::max(ready, readyAt);
        firstPage = std::max(firstPage, pageAt);
    }
    state.counters["fileMB"] = data.fileSize / 1e6;
    state.counters["readyMs"] = ready;
    state.counters["firstPageMs"] = firstPage;
    state.counters["longestStallMs"] = stall;
}
// One page: what the card costs by itself.
BENCHMARK(pdfFirstPage)->Arg(2'000)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// 200,000 files in 400 folders, a loop and a link to /.
const QString &bigTree()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        for (int d = 0; d < 400; ++d) {
            const QString folder = dir.path() + QStringLiteral("/d%1").arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < 500; ++f) {
                QFile file(folder + QStringLiteral("/f%1.txt").arg(f));
                file.open(QIODevice::WriteOnly);
                if (f == 0 && d < 3)
                    file.write("// TODO here\n");
            }
        }
        QFile::link(QStringLiteral(".."), dir.path() + QStringLiteral("/d0/loop"));
        QFile::link(QStringLiteral("/"), dir.path() + QStringLiteral("/root"));
    }
    static const QString path = dir.path();
    return path;
}

void duAlone(benchmark::State &state)
{
    const QString &tree = bigTree();
    for (auto _ : state) {
        QProcess du;
        du.setWorkingDirectory(tree);
        du.start(QStringLiteral("du"), {QStringLiteral("-sh"), QStringLiteral(".")});
        du.waitForFinished(-1);
    }
}
BENCHMARK(duAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void workspaceCollection(benchmark::State &state)
{
    const QString &tree = bigTree();
    FileCardsTab tab;
    tab.vm.setCurrentPath(tree);
    // The login environment is captured once at start, as in the app.
    ShellEnvironmentCache &environment = ShellEnvironmentCache::shared();
    const QDeadlineTimer loaded(10'000);
    while (!environment.isLoaded() && !loaded.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    double stall = 0;
    for (auto _ : state) {
        const CommandRun run = tab.vm.beginCommand(QStringLiteral("/workspace"));
        bool done = false;
        tab.vm.waitForCompletion(run, [&](std::int32_t) { done = true; });
        showWorkspaceContext(tab.vm, run);
        stall = std::max(stall, longestStallMs([&] { return done; }));
    }
    state.counters["longestStallMs"] = stall;
}
BENCHMARK(workspaceCollection)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault);
}
