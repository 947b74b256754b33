// The status and diff cards under big records.
// - A diff entry whose selected file has 20,000 lines: from the entry to the
//   first painted card (the payload is decoded off the main thread), then
//   the frames of a scripted scroll through the pane.
// - A status card with 20,000 untracked paths, every section open: the build
//   (card, layout and first paint in a 400-point window) and the memory the
//   card adds.
#include "platform/Uuid.h"
#include "session/PayloadRecords.h"
#include "terminal/TerminalViewModel.h"
#include "views/git/GitCards.h"
#include "views/git/GitDiffViewerCard.h"
#include "views/git/GitStatusCard.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include "BenchWidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <malloc.h>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// Heap in use, in KB (finer than the resident size).
qint64 heapKb()
{
    return qint64(mallinfo2().uordblks) / 1024;
}

struct Tab : Themes
{
    CardRegistry registry;
    CardRegistrations cards = registerGitCards(registry);
    TerminalViewModel vm{ShellSession(dir.path()), &store};
    TranscriptModel model{vm, theme, registry};

    // The row of a new entry, once its card is built (large payloads decode on a worker).
    std::unique_ptr<HistoryEntryRow> row(EntryType type, const QString &content)
    {
        const qsizetype index = vm.appendTypedEntry(type, content);
        auto made = std::make_unique<HistoryEntryRow>(vm.session().history().at(index), model);
        while (!made->card())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return made;
    }
};

GitDiffViewerData bigDiff(int lines)
{
    GitDiffViewerData data;
    GitDiffFile file;
    file.id = newUuidText();
    file.path = QStringLiteral("src/generated/big_table.c");
    GitDiffHunk hunk{newUuidText(), QStringLiteral("@@ -1,%1 +1,%1 @@").arg(lines), 1, lines, 1, lines, {}};
    for (int i = 0; i < lines; ++i) {
        const DiffLineType type = i % 7 == 0 ? DiffLineType::deletion : i % 5 == 0 ? DiffLineType::addition
                                                                                   : DiffLineType::context;
        GitDiffLine line{newUuidText(), type,
                         QStringLiteral("    { %1, \"entry number %1\", 0x%2, compute_value(%1) },").arg(i).arg(i, 0, 16),
                         type == DiffLineType::addition ? std::nullopt : std::optional<qint64>(i + 1),
                         type == DiffLineType::deletion ? std::nullopt : std::optional<qint64>(i + 1)};
        hunk.lines << line;
        file.additions += type == DiffLineType::addition;
        file.deletions += type == DiffLineType::deletion;
    }
    file.hunks << hunk;
    data.files << file;
    for (int i = 0; i < 30; ++i) {
        GitDiffFile small = file;
        small.id = newUuidText();
        small.path = QStringLiteral("src/file_%1.c").arg(i);
        small.hunks = {GitDiffHunk{newUuidText(), QStringLiteral("@@ -1 +1 @@"), 1, 1, 1, 1,
                                   {GitDiffLine{newUuidText(), DiffLineType::addition, QStringLiteral("x"), {}, 1}}}};
        data.files << small;
    }
    data.totalAdditions = file.additions + 30;
    data.totalDeletions = file.deletions;
    return data;
}

void diffFirstPaintAndScroll(benchmark::State &state)
{
    Tab tab;
    const QString content = encodeRecord(bigDiff(20'000)).value();
    double worstFrame = 0;
    double frames = 0;
    double frameTotal = 0;
    for (auto _ : state) {
        auto row = tab.row(EntryType::gitDiffViewerUI, content);
        auto *card = dynamic_cast<GitDiffViewerCard *>(row->card());
        card->setParent(nullptr);
        card->resize(900, card->sizeHint().height());
        card->show();
        card->repaint();
        QCoreApplication::processEvents(); // the layout and paint the show posted
        state.PauseTiming();
        // A scripted scroll: 120 frames of 3 lines each, then a jump to the end and back.
        QScrollBar *bar = card->linesView()->verticalScrollBar();
        for (int frame = 0; frame < 122; ++frame) {
            const int value = frame == 120 ? bar->maximum() : frame == 121 ? 0 : bar->value() + 3;
            QElapsedTimer timer;
            timer.start();
            bar->setValue(value);
            card->linesView()->viewport()->repaint();
            QCoreApplication::processEvents();
            const double ms = timer.nsecsElapsed() / 1e6;
            worstFrame = std::max(worstFrame, ms);
            frameTotal += ms;
            ++frames;
        }
        delete card;
        state.ResumeTiming();
    }
    state.counters["lines"] = 20'000;
    state.counters["payloadMB"] = content.toUtf8().size() / 1e6;
    state.counters["worstScrollFrameMs"] = worstFrame;
    state.counters["meanScrollFrameMs"] = frames ? frameTotal / frames : 0;
}
BENCHMARK(diffFirstPaintAndScroll)->Unit(benchmark::kMillisecond)->Iterations(5);

// The parts of the first paint: the decode (on a worker for a payload this
// size) and the card on the main thread, from record to first paint.
void diffDecodeAndBuild(benchmark::State &state)
{
    Tab tab;
    const QString content = encodeRecord(bigDiff(20'000)).value();
    double decodeMs = 0;
    double buildMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto data = decodeRecord<GitDiffViewerData>(content);
        decodeMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        GitDiffViewerCard card(*data, tab.theme);
        card.resize(900, card.sizeHint().height());
        card.show();
        card.repaint();
        buildMs = timer.nsecsElapsed() / 1e6;
    }
    state.counters["decodeMsOffThread"] = decodeMs;
    state.counters["buildAndPaintMsMainThread"] = buildMs;
}
BENCHMARK(diffDecodeAndBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void statusManyUntracked(benchmark::State &state)
{
    Tab tab;
    GitStatusData data{QStringLiteral("main"), 0, 0, {}, {}, {}, false, {}};
    for (int i = 0; i < 20; ++i) {
        data.staged << GitFileChange{newUuidText(), QStringLiteral("src/staged_%1.c").arg(i), GitFileStatus::added, {}};
        data.unstaged << GitFileChange{newUuidText(), QStringLiteral("src/changed_%1.c").arg(i),
                                       GitFileStatus::modified, {}};
    }
    for (int i = 0; i < 20'000; ++i)
        data.untracked << QStringLiteral("build/output/objects/untracked-file-%1.o").arg(i);
    double buildMs = 0;
    double frameMs = 0;
    qint64 addedKb = 0;
    for (auto _ : state) {
        const qint64 before = heapKb();
        QElapsedTimer timer;
        timer.start();
        QScrollArea window; // the transcript's part of the card on screen
        auto *card = new GitStatusCard(data, tab.theme);
        window.setWidget(card);
        card->resize(880, card->sizeHint().height());
        window.resize(900, 400);
        window.show();
        window.viewport()->repaint();
        buildMs = timer.nsecsElapsed() / 1e6;
        addedKb = heapKb() - before;
        timer.restart();
        window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum() / 2);
        window.viewport()->repaint();
        frameMs = timer.nsecsElapsed() / 1e6;
    }
    state.counters["untracked"] = 20'000;
    state.counters["buildMs"] = buildMs;
    state.counters["jumpFrameMs"] = frameMs;
    state.counters["cardKb"] = double(addedKb);
}
BENCHMARK(statusManyUntracked)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreen);
}
