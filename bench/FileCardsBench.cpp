// The file cards under big records.
// - A 10,000-entry ls: from the entry to the first painted card, and one
//   scroll frame of the grid.
// - A real folder of 10,000 entries with the tab on screen: ls, ls -la, find,
//   grep over it and cat of its big file, each typed into the tab: the run
//   until its card's entry, from the entry to the card's first paint, the
//   longest main-thread stall of it all, scroll frames through the card and
//   the resident memory the card adds. QT_QPA_PLATFORM=xcb under Xvfb for a
//   real window.
// - 2,000 photos (JPEG 1600 × 1200): scroll frames while thumbnails load,
//   thumbnails per second and the resident memory the loading adds.
// - A 200,000-line file at the viewer's 10 MB cap: time to show, until all of
//   its lines are in, one scroll frame, entering the editor (its longest event-loop turn and the time until
//   the text is in), one keystroke, and the save.
// - 100,000 find results: grouping once per record and one scroll frame.
#include "FileCardsBenchTab.h"

#include "platform/Uuid.h"
#include "session/PayloadRecords.h"
#include "terminal/FolderCommands.h"
#include "views/files/FileListView.h"
#include "views/files/FileViewerView.h"
#include "views/files/FindResultsView.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyGrid.h"
#include "views/kit/LazyListView.h"

#include <QAbstractScrollArea>
#include <QDeadlineTimer>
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

#include <ctime>
#include <unistd.h>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// One repaint of widget after scrolling bar by step: its milliseconds, and the
// main thread's own share of them (what a loaded machine does not add).
struct FrameTimes
{
    double wallMs = 0;
    double cpuMs = 0;
};
FrameTimes scrollFrame(QScrollBar *bar, QWidget *painted, int step)
{
    const double cpu = threadCpuMs();
    QElapsedTimer timer;
    timer.start();
    bar->setValue(bar->value() + step >= bar->maximum() ? 0 : bar->value() + step);
    painted->repaint();
    QCoreApplication::processEvents();
    return {timer.nsecsElapsed() / 1e6, threadCpuMs() - cpu};
}

double scrollFrameMs(QScrollBar *bar, QWidget *painted, int step)
{
    return scrollFrame(bar, painted, step).wallMs;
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
    FileCardsTab tab;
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

// 10,000 entries: names in mixed case, with digits, blanks and non-Latin
// letters; sizes from empty to a sparse megabyte; 20 folders, 97 dotfiles,
// links to folders and files, a dangling link, a link to the folder itself;
// "needle" in 1,000 files and on every 100th line of a 200,000-line text.
const QString &bigFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        const QString root = dir.path();
        const QStringList stems{u"alpha"_qs, u"Beta"_qs, u"gamma"_qs, u"File"_qs, u"file"_qs, u"Report"_qs,
                                u"data set"_qs, u"ÄÖ_umlaut"_qs, u"日本"_qs, u"x"_qs};
        const QStringList extensions{u"txt"_qs, u"md"_qs, u"py"_qs, u"json"_qs, u"png"_qs, u"c"_qs,
                                     u"log"_qs, u"zip"_qs, {}, u"tar.gz"_qs};
        const qint64 sizes[] = {0, 10, 200, 4096, 70'000, 1 << 20};
        for (int d = 0; d < 20; ++d)
            QDir().mkpath(root + u"/dir%1"_qs.arg(d, 2, 10, QChar(u'0')));
        for (int i = 0; i < 9'959; ++i) {
            QString name = stems[i % stems.size()] + QString::number(i);
            if (const QString &e = extensions[(i / 7) % extensions.size()]; !e.isEmpty())
                name += u'.' + e;
            if (i % 103 == 0)
                name.prepend(u'.');
            QFile file(root + u'/' + name);
            file.open(QIODevice::WriteOnly);
            if (i % 10 == 0)
                file.write(QByteArray("a line\nthe needle is here\n").repeated(3));
            file.resize(std::max(file.size(), sizes[i % 6]));
        }
        for (int k = 0; k < 15; ++k)
            QFile::link(k % 2 ? u"dir%1"_qs.arg(k, 2, 10, QChar(u'0')) : u"alpha0.txt"_qs, root + u"/link%1"_qs.arg(k));
        QFile::link(u"missing"_qs, root + u"/dangling"_qs);
        QFile::link(u"."_qs, root + u"/self"_qs);
        QFile big(root + u"/zz-big.txt"_qs);
        big.open(QIODevice::WriteOnly);
        QByteArray text;
        for (int i = 0; i < 200'000; ++i)
            text += "line " + QByteArray::number(i) + (i % 100 == 0 ? ": a needle\n" : ": the quick brown fox\n");
        big.write(text);
    }
    static const QString path = dir.path();
    return path;
}

// When the tab's first card entry is appended, and when that card is first painted.
class FirstCardPaint final : public QObject
{
public:
    FirstCardPaint(FileCardsTab &tab, const StallMeter &clock)
        : m_clock(clock)
    {
        connect(&tab.vm, &TerminalViewModel::entryAppended, this, [this, &tab](qsizetype index) {
            const HistoryEntry &entry = tab.vm.session().history().at(index);
            if (m_id.isEmpty() && tab.registry.card(entry.type)) {
                m_id = entry.id;
                appendedAt = m_clock.elapsedMs();
            }
        });
        qApp->installEventFilter(this);
    }
    double appendedAt = -1;
    double paintedAt = -1;
    CardView *card = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || card || m_id.isEmpty())
            return false;
        for (QObject *o = watched; o; o = o->parent()) {
            auto *view = dynamic_cast<CardView *>(o);
            if (view && view->entryId() == m_id) {
                card = view;
                // The paint and its flush are done at the next turn of the loop.
                QTimer::singleShot(0, this, [this] { paintedAt = m_clock.elapsedMs(); });
                break;
            }
        }
        return false;
    }

private:
    const StallMeter &m_clock;
    QString m_id;
};

// A card's longest scrolling part.
struct ScrollingPart
{
    QScrollBar *bar = nullptr;
    QWidget *viewport = nullptr;
};

ScrollingPart cardScrollArea(QWidget *card)
{
    ScrollingPart best;
    const auto consider = [&](QScrollBar *bar, QWidget *viewport) {
        if (viewport->isVisible() && (!best.bar || bar->maximum() > best.bar->maximum()))
            best = {bar, viewport};
    };
    for (auto *area : card->findChildren<QAbstractScrollArea *>())
        consider(area->verticalScrollBar(), area->viewport());
    for (auto *lines : card->findChildren<StyledTextView *>())
        consider(lines->verticalScrollBar(), lines->viewport());
    return best.bar && best.bar->maximum() > 0 ? best : ScrollingPart{};
}

const QStringList folderLines{u"ls"_qs, u"ls -la"_qs, u"find ."_qs, u"grep -rn needle ."_qs, u"cat zz-big.txt"_qs};

void folderCommandInWindow(benchmark::State &state)
{
    const QString &folder = bigFolder();
    const QString line = folderLines.at(state.range(0));
    state.SetLabel(line.toStdString());
    double idleStall = 0, runMs = 0, paintMs = 0, stall = 0, scrollStall = 0, worstFrame = 0, worstFrameCpu = 0, growthMB = 0;
    for (auto _ : state) {
        FileCardsTab tab;
        tab.vm.setCurrentPath(folder);
        TabContentView &window = tab.window();
        // What the machine's load alone adds: the longest stall of half a second with nothing to do.
        {
            StallMeter meter;
            while (meter.elapsedMs() < 500)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            idleStall = std::max(idleStall, meter.longestMs());
        }
        const qint64 before = residentKb();
        StallMeter clock;
        FirstCardPaint watch(tab, clock);
        bool idle = false;
        QObject::connect(&tab.vm, &TerminalViewModel::becameIdle, [&] { idle = true; });
        tab.vm.updateInput(line);
        tab.vm.executeCurrentInput();
        const QDeadlineTimer deadline(60'000);
        while ((watch.paintedAt < 0 || !idle || clock.elapsedMs() < watch.paintedAt + 200) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (watch.paintedAt < 0) {
            state.SkipWithError("no card painted");
            return;
        }
        runMs = std::max(runMs, watch.appendedAt);
        paintMs = std::max(paintMs, watch.paintedAt - watch.appendedAt);
        stall = std::max(stall, clock.longestMs());
        growthMB = std::max(growthMB, (residentKb() - before) / 1024.0);
        // Through the card a wheel step at a time, each frame drawn in the window.
        if (const ScrollingPart part = cardScrollArea(watch.card); part.bar) {
            clock.reset();
            for (int i = 0; i < 60; ++i) {
                const FrameTimes frame = scrollFrame(part.bar, part.viewport, 120);
                worstFrame = std::max(worstFrame, frame.wallMs);
                worstFrameCpu = std::max(worstFrameCpu, frame.cpuMs);
            }
            scrollStall = std::max(scrollStall, clock.longestMs());
        }
        benchmark::DoNotOptimize(window.isVisible());
    }
    state.counters["runUntilEntryMs"] = runMs;
    state.counters["entryToFirstPaintMs"] = paintMs;
    state.counters["longestStallMs"] = stall;
    state.counters["idleLongestStallMs"] = idleStall;
    state.counters["worstScrollFrameMs"] = worstFrame;
    state.counters["worstScrollFrameCpuMs"] = worstFrameCpu;
    state.counters["scrollLongestStallMs"] = scrollStall;
    state.counters["rssGrowthMB"] = growthMB;
}
BENCHMARK(folderCommandInWindow)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading the 10,000-entry folder into its record, as the ls built-in does on
// its worker (before the entry is appended).
void listingRead(benchmark::State &state)
{
    const QString &folder = bigFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(listDirectoryOutcome(state.range(0) ? u"ls -la"_qs : u"ls"_qs, folder, QDir::homePath()));
}
BENCHMARK(listingRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The parts of the first paint: decoding the record (on a worker for a
// payload this size), the card's one sort, and the card from its record to
// its first picture.
void listingDecodeAndSort(benchmark::State &state)
{
    const FileListData data = bigListing(QStringLiteral("/tmp/x"), 10'000, QStringLiteral("txt"));
    const QString content = encodeRecord(data).value();
    FileCardsTab tab;
    double decodeMs = 0;
    double sortMs = 0;
    double cardMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(decodeRecord<FileListData>(content));
        decodeMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        benchmark::DoNotOptimize(sortFileList(data.files));
        sortMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        FileListView card(data, tab.model.actions(), tab.focus, tab.thumbnails, &tab.host());
        card.resize(720, card.heightForWidth(720) > 0 ? card.heightForWidth(720) : card.sizeHint().height());
        card.show();
        benchmark::DoNotOptimize(card.grab());
        cardMs = timer.nsecsElapsed() / 1e6;
    }
    state.counters["decodeMs"] = decodeMs;
    state.counters["sortMs"] = sortMs;
    state.counters["cardToFirstPictureMs"] = cardMs;
}
BENCHMARK(listingDecodeAndSort)->Unit(benchmark::kMillisecond)->Iterations(5);

void photoThumbnails(benchmark::State &state)
{
    FileCardsTab tab;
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
    FileCardsTab tab;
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
    double showMs = 0, linesMs = 0, scrollMs = 0, editMs = 0, editorLoadedMs = 0, keyMs = 0, saveMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto [row, card] = tab.show<FileViewerView>(EntryType::fileViewerUI, content);
        benchmark::DoNotOptimize(card->grab());
        showMs = timer.nsecsElapsed() / 1e6;
        // Every line in the view (split on the pool).
        while (card->isSplittingLines())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        linesMs = timer.nsecsElapsed() / 1e6;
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
    state.counters["allLinesMs"] = linesMs;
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
    FileCardsTab tab;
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
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault);
}
