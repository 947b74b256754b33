// The process card and /system.
// - A `lsof -n` listing of 100,000 rows (the captured lines of
//   data/lsof-n-sample.txt repeated with other pids): parsing, encoding,
//   decoding, the first paint of the card, and its scrolling frames.
// - /system: wall time from the command to its card, and the longest turn of
//   the main thread's event loop meanwhile (the snapshot runs on a worker).
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "session/PayloadRecords.h"
#include "recording/PermissionManager.h"
#include "system/ProcessMonitor.h"
#include "system/SystemFeature.h"
#include "terminal/TerminalViewModel.h"
#include "views/kit/LazyListView.h"
#include "views/system/ProcessListView.h"
#include "views/system/SystemCards.h"
#include "views/system/SystemInfoView.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include "BenchWidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// Two benchmarks share this tab fixture, which turns a history entry into a visible card. The
// first passes a listing through parser, display items and encoded record, appends that record as
// an entry and then shows and scrolls its card. The second starts a command, turns the event loop
// until the run is no longer active and shows the last entry of the history. Each benchmark keeps
// one tab for all its iterations, so the history grows from one to the next.
struct Tab : Themes
{
    FocusManager focus;
    PermissionManager permissions{{[] { return DisplaySession::offscreen; },
                                    [] { return QList<std::pair<QString, bool>>(); }, [] { return false; },
                                    [] { return false; }},
                                   {}};
    CardRegistry registry;
    // The registration takes the registry, the focus manager and the permissions, so those members
    // must stay declared above it; members are built in declaration order.
    CardRegistrations cards = registerSystemCards(registry, focus, permissions);
    TerminalViewModel vm{ShellSession(dir.path()), &store};
    TranscriptModel model{vm, theme, registry};

    // Card must be the type the entry's card really has, since the cast result is used at once.
    // The caller gets both objects and has to keep the row as long as it uses the card; the pair
    // destroys the card first.
    template<class Card>
    std::pair<std::unique_ptr<HistoryEntryRow>, std::unique_ptr<Card>> show(qsizetype index)
    {
        auto row = std::make_unique<HistoryEntryRow>(vm.session().history().at(index), model);
        // The card does not exist as soon as the row does, so the event loop has to turn until the
        // row has one.
        while (!row->card())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        std::unique_ptr<Card> card(dynamic_cast<Card *>(row->card()));
        // Detaching the card from its parent leaves the unique_ptr as sole owner; otherwise the
        // parent widget would delete it too.
        card->setParent(nullptr);
        card->resize(900, 10);
        // The width is set first so that a height hint that depends on it is asked for at 900
        // pixels.
        card->resize(900, card->sizeHint().height());
        card->show();
        return {std::move(row), std::move(card)};
    }
};

QString bigLsofListing(int rows)
{
    QFile file(QStringLiteral(PEMROX_BENCH_DIR "/data/lsof-n-sample.txt"));
    file.open(QIODevice::ReadOnly);
    const QStringList sample = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QString text = sample.first() + u'\n';
    for (int i = 0; i < rows; ++i) {
        QString line = sample.at(1 + i % (sample.size() - 1));
        // another pid every sample's worth of lines, the columns kept
        line.replace(u" 11792 "_qs, u" %1 "_qs.arg(10000 + i / (sample.size() - 1), 5));
        text += line + u'\n';
    }
    return text;
}

void processCard100k(benchmark::State &state)
{
    Tab tab;
    const QString listing = bigLsofListing(100'000);
    double parseMs = 0, encodeMs = 0, decodeMs = 0, firstPaintMs = 0, worstFrame = 0, meanFrame = 0;
    qsizetype paintedRows = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QList<ProcessInformation> rows = parseLsofOutput(listing);
        parseMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        QList<ProcessDisplayItem> items;
        items.reserve(rows.size());
        // Turning the processes into display items counts towards the encoding time.
        for (const auto &row : rows)
            items.push_back(ProcessDisplayItem::fromProcess(row));
        const QString content = encodeRecord(items).value();
        encodeMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        benchmark::DoNotOptimize(decodeRecord<QList<ProcessDisplayItem>>(content));
        decodeMs = timer.nsecsElapsed() / 1e6;

        const qsizetype index = tab.vm.appendTypedEntry(EntryType::processListUI, content);
        // The clock restarts after the append, so the time to first paint leaves out adding the
        // entry to the history.
        timer.restart();
        auto [row, card] = tab.show<ProcessListView>(index);
        benchmark::DoNotOptimize(card->grab());
        firstPaintMs = timer.nsecsElapsed() / 1e6;

        QScrollBar *bar = card->list()->verticalScrollBar();
        double total = 0;
        constexpr int frames = 120;
        for (int i = 0; i < frames; ++i) {
            // Steps down 900 pixels and returns to the top once the next step would reach the end:
            // with a maximum of 2000 the values run 900, 1800, 0. The move comes before the frame
            // clock starts, so only the grab is timed.
            bar->setValue(bar->value() + 900 >= bar->maximum() ? 0 : bar->value() + 900);
            QElapsedTimer frame;
            frame.start();
            benchmark::DoNotOptimize(card->list()->viewport()->grab()); // paints the rows now on screen
            const double ms = frame.nsecsElapsed() / 1e6;
            // Both ends of the range are inclusive, hence the one added: rows 10 to 39 are 30
            // rows.
            paintedRows = card->list()->lastPaintedRows().second - card->list()->lastPaintedRows().first + 1;
            total += ms;
            worstFrame = std::max(worstFrame, ms);
        }
        meanFrame = total / frames;
    }
    state.counters["rows"] = 100'000;
    state.counters["parseMs"] = parseMs;
    state.counters["encodeMs"] = encodeMs;
    state.counters["decodeMs"] = decodeMs;
    state.counters["toFirstPaintMs"] = firstPaintMs; // decode on the row's worker + build + paint
    // The mean covers the 120 frames of the last iteration, while the worst frame is the maximum
    // over all iterations.
    state.counters["meanScrollFrameMs"] = meanFrame;
    state.counters["worstScrollFrameMs"] = worstFrame;
    state.counters["rowsPaintedPerFrame"] = double(paintedRows);
}
BENCHMARK(processCard100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void systemToCard(benchmark::State &state)
{
    Tab tab;
    SystemSlashEntryPoints entryPoints(nullptr, SystemFeatureServices::standard());
    double wallMs = 0, stallMs = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const CommandRun run = tab.vm.beginCommand(QStringLiteral("/system"));
        // The longest gap between two turns of the event loop.
        QElapsedTimer turn;
        // Started before the command is shown, so work done directly inside that call counts
        // towards the first gap.
        turn.start();
        double longest = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            turn.restart();
        });
        // A zero interval fires whenever the event loop comes round, so the time between two
        // timeouts is the length of one turn.
        ticker.start(0);
        entryPoints.showSystemInfo(tab.vm, run);
        while (tab.vm.isRunActive(run))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The run has ended here, and its card is taken to be the newest entry.
        const qsizetype index = tab.vm.session().history().size() - 1;
        auto [row, card] = tab.show<SystemInfoView>(index);
        benchmark::DoNotOptimize(card->grab());
        wallMs = wall.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents(); // the card's build and paint count as a turn too
        ticker.stop();
        stallMs = longest;
    }
    // Both values are overwritten in each iteration, so the last one is reported.
    state.counters["wallToCardMs"] = wallMs;
    state.counters["longestMainThreadTurnMs"] = stallMs;
}
BENCHMARK(systemToCard)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The cards are widgets, which need a QApplication rather than a QCoreApplication.
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault);
}
