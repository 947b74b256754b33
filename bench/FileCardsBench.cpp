// The file cards under big records.
// - A 10,000-entry ls: from the entry to the first painted card, and one
//   scroll frame of the grid.
// - 2,000 photos (JPEG 1600 × 1200): scroll frames while thumbnails load,
//   thumbnails per second and the resident memory the loading adds.
// - A 200,000-line file at the viewer's 10 MB cap: time to show, one scroll
//   frame, entering the editor (its longest event-loop turn and the time until
//   the text is in), one keystroke, and the save.
// - 100,000 find results: grouping once per record and one scroll frame.
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "session/PayloadRecords.h"
#include "terminal/TerminalViewModel.h"
#include "views/files/FileCards.h"
#include "views/files/FileListView.h"
#include "views/files/FileThumbnails.h"
#include "views/files/FileViewerView.h"
#include "views/files/FindResultsView.h"
#include "views/kit/CodeLinesView.h"
#include "views/kit/LazyGrid.h"
#include "views/kit/LazyListView.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <unistd.h>

#include <benchmark/benchmark.h>

using namespace Pemrox;

namespace {

qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Tab
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + QStringLiteral("/defaults.json")};
    ThemeManager theme{store};
    FocusManager focus;
    ThumbnailLoader thumbnails;
    CardRegistry registry;
    CardRegistrations cards = registerFileCards(registry, focus, thumbnails);
    TerminalViewModel vm{ShellSession(dir.path()), &store};
    TranscriptModel model{vm, theme, registry};

    // The card the row builds for an appended entry, laid out and shown.
    template<class Card>
    std::pair<std::unique_ptr<HistoryEntryRow>, std::unique_ptr<Card>> show(EntryType type, const QString &content)
    {
        const qsizetype index = vm.appendTypedEntry(type, content);
        auto row = std::make_unique<HistoryEntryRow>(vm.session().history().at(index), model);
        // A large record is decoded off the main thread first.
        while (!row->card())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        std::unique_ptr<Card> card(dynamic_cast<Card *>(row->card()));
        card->setParent(nullptr);
        card->resize(720, 10);
        card->resize(720, card->sizeHint().height());
        card->show();
        return {std::move(row), std::move(card)};
    }
};

// Milliseconds of one repaint of widget after scrolling bar by step.
double scrollFrameMs(QScrollBar *bar, QWidget *painted, int step)
{
    bar->setValue(bar->value() + step >= bar->maximum() ? 0 : bar->value() + step);
    QElapsedTimer timer;
    timer.start();
    painted->repaint();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

FileListData bigListing(const QString &folder, int count, const QString &extension)
{
    FileListData data;
    data.currentPath = folder;
    for (int i = 0; i < count; ++i) {
        FileDisplayItem item;
        item.id = newUuidText();
        item.name = QStringLiteral("File %1.%2").arg(count - i).arg(extension);
        item.path = folder + u'/' + item.name;
        item.isDirectory = i % 10 == 0;
        item.size = i * 37;
        item.icon = item.isDirectory ? QStringLiteral("folder.fill") : QStringLiteral("doc");
        data.files << item;
    }
    return data;
}

void listingFirstPaint(benchmark::State &state)
{
    Tab tab;
    const QString content = encodeRecord(bigListing(tab.dir.path(), 10'000, QStringLiteral("txt"))).value();
    double worstFrame = 0;
    for (auto _ : state) {
        auto [row, card] = tab.show<FileListView>(EntryType::fileListUI, content);
        benchmark::DoNotOptimize(card->grab());
        state.PauseTiming();
        QScrollBar *bar = card->scrollArea()->verticalScrollBar();
        for (int i = 0; i < 30; ++i)
            worstFrame = std::max(worstFrame, scrollFrameMs(bar, card->scrollArea()->viewport(), 40));
        state.ResumeTiming();
    }
    state.counters["entries"] = 10'000;
    state.counters["worstScrollFrameMs"] = worstFrame;
}
BENCHMARK(listingFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The parts of the first paint that are not the card's: decoding the record
// (on a worker for a payload this size), and the card's one sort.
void listingDecodeAndSort(benchmark::State &state)
{
    const FileListData data = bigListing(QStringLiteral("/tmp/x"), 10'000, QStringLiteral("txt"));
    const QString content = encodeRecord(data).value();
    double decodeMs = 0;
    double sortMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(decodeRecord<FileListData>(content));
        decodeMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        benchmark::DoNotOptimize(sortFileList(data.files));
        sortMs = timer.nsecsElapsed() / 1e6;
    }
    state.counters["decodeMs"] = decodeMs;
    state.counters["sortMs"] = sortMs;
}
BENCHMARK(listingDecodeAndSort)->Unit(benchmark::kMillisecond)->Iterations(5);

void photoThumbnails(benchmark::State &state)
{
    Tab tab;
    QImage photo(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(photo.rect(), gradient);
    for (int i = 0; i < 200; ++i)
        painter.fillRect((i * 97) % 1500, (i * 61) % 1100, 100, 100, QColor::fromHsv(i % 360, 200, 200));
    painter.end();
    const QString first = tab.dir.filePath(QStringLiteral("photo-0000.jpg"));
    photo.save(first, "JPEG", 85);
    FileListData data;
    data.currentPath = tab.dir.path();
    for (int i = 0; i < 2000; ++i) {
        const QString name = QStringLiteral("photo-%1.jpg").arg(i, 4, 10, QChar(u'0'));
        if (i > 0)
            ::link(QFile::encodeName(first).constData(), QFile::encodeName(tab.dir.filePath(name)).constData());
        FileDisplayItem item;
        item.id = newUuidText();
        item.name = name;
        item.path = tab.dir.filePath(name);
        item.icon = QStringLiteral("photo");
        data.files << item;
    }
    const QString content = encodeRecord(data).value();
    double worstFrame = 0;
    double perSecond = 0;
    qint64 growthKb = 0;
    for (auto _ : state) {
        tab.thumbnails.clear();
        const qint64 before = peakResidentKb();
        auto [row, card] = tab.show<FileListView>(EntryType::fileListUI, content);
        QScrollBar *bar = card->scrollArea()->verticalScrollBar();
        QElapsedTimer timer;
        timer.start();
        const qint64 decodedBefore = tab.thumbnails.decodedCount();
        // Scroll steadily through the first 200 rows of tiles while they load.
        for (int frame = 0; frame < 600; ++frame) {
            worstFrame = std::max(worstFrame, scrollFrameMs(bar, card->scrollArea()->viewport(), 30));
            QCoreApplication::processEvents();
        }
        while (tab.thumbnails.queuedCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        perSecond = (tab.thumbnails.decodedCount() - decodedBefore) / (timer.nsecsElapsed() / 1e9);
        growthKb = peakResidentKb() - before;
    }
    state.counters["worstScrollFrameMs"] = worstFrame;
    state.counters["thumbnailsPerSecond"] = perSecond;
    state.counters["peakRssGrowthMB"] = growthKb / 1024.0;
}
BENCHMARK(photoThumbnails)->Unit(benchmark::kMillisecond)->Iterations(1);

void bigFileViewer(benchmark::State &state)
{
    Tab tab;
    QString text;
    text.reserve(10'000'000);
    for (int i = 0; i < 200'000; ++i)
        text += QStringLiteral("line %1: the quick brown fox jumps over the lazy dog\n").arg(i, 6, 10, QChar(u'0'));
    text.truncate(std::min<qsizetype>(text.size(), 10 * 1024 * 1024 - 1));
    const QString path = tab.dir.filePath(QStringLiteral("big.txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    file.close();
    FileViewerData data;
    data.id = newUuidText();
    data.filePath = path;
    data.fileName = QStringLiteral("big.txt");
    data.content = text;
    data.fileSize = text.size();
    data.lineCount = text.count(u'\n') + 1;
    data.fileExtension = QStringLiteral("txt");
    const QString content = encodeRecord(data).value();
    double showMs = 0, scrollMs = 0, editMs = 0, editorLoadedMs = 0, keyMs = 0, saveMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto [row, card] = tab.show<FileViewerView>(EntryType::fileViewerUI, content);
        benchmark::DoNotOptimize(card->grab());
        showMs = timer.nsecsElapsed() / 1e6;
        state.PauseTiming();
        for (int i = 0; i < 20; ++i)
            scrollMs = std::max(scrollMs, scrollFrameMs(card->lines()->verticalScrollBar(), card->lines()->viewport(), 2000));
        // Into the editor: the longest turn of the event loop until the text is in.
        timer.restart();
        card->enterEditing();
        editMs = timer.nsecsElapsed() / 1e6;
        QElapsedTimer total;
        total.start();
        while (card->isLoadingEditor()) {
            timer.restart();
            QCoreApplication::processEvents();
            editMs = std::max(editMs, timer.nsecsElapsed() / 1e6);
        }
        editorLoadedMs = total.nsecsElapsed() / 1e6;
        for (int i = 0; i < 10; ++i) {
            timer.restart();
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, {}, QStringLiteral("a"));
            QCoreApplication::sendEvent(card->editor(), &key);
            card->editor()->viewport()->repaint();
            keyMs = std::max(keyMs, timer.nsecsElapsed() / 1e6);
        }
        timer.restart();
        card->saveFile();
        saveMs = timer.nsecsElapsed() / 1e6;
        state.ResumeTiming();
    }
    state.counters["showMs"] = showMs;
    state.counters["worstScrollFrameMs"] = scrollMs;
    state.counters["editorLongestTurnMs"] = editMs;
    state.counters["editorLoadedMs"] = editorLoadedMs;
    state.counters["worstKeystrokeMs"] = keyMs;
    state.counters["saveMs"] = saveMs;
}
BENCHMARK(bigFileViewer)->Unit(benchmark::kMillisecond)->Iterations(3);

FindResultData manyResults()
{
    FindResultData data;
    data.command = QStringLiteral("find . -name '*.ts'");
    for (int i = 0; i < 100'000; ++i) {
        FindResultItem item;
        item.id = newUuidText();
        item.name = QStringLiteral("file%1.ts").arg(i);
        item.path = QStringLiteral("/home/user/project/src/module%1/%2").arg(i % 500).arg(item.name);
        item.size = i;
        data.results << item;
    }
    data.totalCount = data.results.size();
    return data;
}

void findGrouping(benchmark::State &state)
{
    const FindResultData data = manyResults();
    for (auto _ : state)
        benchmark::DoNotOptimize(groupByFolder(data.results));
    state.counters["results"] = double(data.results.size());
}
BENCHMARK(findGrouping)->Unit(benchmark::kMillisecond);

void findScrollFrame(benchmark::State &state)
{
    Tab tab;
    const QString content = encodeRecord(manyResults()).value();
    auto [row, card] = tab.show<FindResultsView>(EntryType::findResultsUI, content);
    benchmark::DoNotOptimize(card->grab());
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, scrollFrameMs(card->list()->verticalScrollBar(), card->list()->viewport(), 5000));
    state.counters["worstScrollFrameMs"] = worst;
}
BENCHMARK(findScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(50);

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
