// Every card kind from a record of 1,000 / 10,000 / 100,000 items (markdown:
// a reply of about 300 KB and 3 MB), appended to a tab whose transcript and
// input bar are on screen (1400 x 900), with every feature's cards:
// - firstPaintMs: from the append to the end of the first frame that painted
//   the card; wholeMs: to the card holding the whole record (a long record
//   is decoded on a worker and comes in slices);
// - stallMs: the longest the main thread was kept from its events from the
//   append on, while the card builds, settles for 300 ms and is scrolled
//   through (the transcript, then the card's own lists: each in jumps to its
//   start, then wheel steps); scrollMs: the longest while it is scrolled
//   (each step a turn of the event loop, as a wheel event is), and paint%: the biggest area one widget repainted in a wheel step, as a
//   share of the window's, on average over the steps;
// - MBperMB: resident memory added per MB of the record's JSON (the JSON
//   itself excluded), and keptMB: what stays after clear and a heap trim;
//   anon/file/shmem: the same split into anonymous pages (the heap), mapped
//   files and shared memory, and alloc: what the allocator handed out;
//   record: the record alone, decoded as the card's decoder does; card0:
//   the MB a small first card of the kind added (fonts, glyphs, symbols
//   drawn), shown and cleared before the baseline, so the figures per MB
//   are of the record and its card; keptAl: of keptMB, what the allocator
//   still has handed out after clear (the rest: pages it kept); cardKB:
//   what the card and its row cost besides the record (alloc less record,
//   in KB of the allocator's);
// - a record of 1,000 items is appended five times in a row (each cleared
//   before the next; CARD_SCALE_REPEATS=N sets how many for every size):
//   its memory figures are the medians, its times the longest of the runs;
// - at the end, a table of each kind with the 100k/10k ratio of each figure.
// - keyMs (real window only): the longest a key press sent through the X
//   server (XTest, a lone Shift every 30 ms, the next only once the last one
//   arrived) took to reach the window's event handling, from the append on.
// Offscreen by default; QT_QPA_PLATFORM=xcb under Xvfb for a real window
// (tests/support/with-xvfb.sh build/bin/bench_card_scale). CARD_SCALE_WIDTH
// sets the window's width (1400 by default); CARD_SCALE_SHOTS=DIR saves a
// picture of the window once the card has settled and once it was scrolled
// through, as DIR/<kind>-<items>-a.png and -b.png, to compare the looks of
// two builds.
// --benchmark_filter=<kind> picks kinds (the names below).
#include "BenchWidgets.h"

#include "commands/FocusManager.h"
#include "session/AIRecords.h"
#include "session/FileRecords.h"
#include "session/GitHistoryRecords.h"
#include "session/GitInteractiveRecords.h"
#include "session/GitRecords.h"
#include "session/Markdown.h"
#include "session/PackageRecords.h"
#include "session/PayloadRecords.h"
#include "session/ProcessRecords.h"
#include "terminal/TerminalViewModel.h"
#include "views/features/FeatureCards.h"
#include "views/input/TabContent.h"
#include "views/input/TerminalOutputView.h"
#include "views/kit/LazyListView.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

QString id(qsizetype i)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

QString hash(qsizetype i)
{
    return QStringLiteral("%1").arg(quint32(i) * 2654435761u, 40, 16, QLatin1Char('0'));
}

QString path(qsizetype i)
{
    return QStringLiteral("src/module_%1/part_%2/file_%3.cpp").arg(i % 97).arg(i % 13).arg(i);
}

template<class R>
QString json(const R &record)
{
    return encodeRecord(record).value();
}

QString gitGeneric(int n)
{
    GitGenericCommandData data;
    data.commandType = QStringLiteral("add");
    data.success = true;
    data.title = QStringLiteral("Staged Changes");
    data.files = QList<GitFileChange>();
    // Mostly added and modified files, every tenth a rename.
    for (int i = 0; i < n; ++i) {
        if (i % 10 == 9)
            data.files->append({id(i), path(i), GitFileStatus::renamed, path(i + n)});
        else
            data.files->append({id(i), path(i), i % 3 ? GitFileStatus::added : GitFileStatus::modified, std::nullopt});
    }
    return json(data);
}

QString gitStatus(int n)
{
    GitStatusData data;
    data.branch = QStringLiteral("main");
    for (int i = 0; i < n; ++i)
        data.staged.append({id(i), path(i), GitFileStatus::added, std::nullopt});
    return json(data);
}

QString grep(int n)
{
    GrepResultData data;
    data.command = QStringLiteral("grep -rn value .");
    data.pattern = QStringLiteral("value");
    for (int i = 0; i < n; ++i) {
        const QString file = path(i / 50);
        data.results.append({id(i), file, file.section(u'/', -1), i % 50 + 1,
                             QStringLiteral("    int value_%1 = compute(value, %1); // a line of code").arg(i),
                             {{8, 5}}});
    }
    data.totalMatches = n;
    data.searchedFiles = n / 50;
    return json(data);
}

QString lsof(int n)
{
    QList<ProcessDisplayItem> items;
    for (int i = 0; i < n; ++i) {
        ProcessDisplayItem item;
        item.pid = QString::number(1000 + i % 5000);
        item.name = QStringLiteral("server%1").arg(i % 40);
        item.user = QStringLiteral("user");
        item.fd = QStringLiteral("%1u").arg(i % 90);
        item.type = i % 2 ? QStringLiteral("IPv4") : QStringLiteral("IPv6");
        item.node = QStringLiteral("TCP");
        item.connectionInfo = QStringLiteral("127.0.0.1:%1->127.0.0.1:%2 (ESTABLISHED)").arg(1024 + i % 60000).arg(i);
        item.id = item.pid + u'-' + *item.connectionInfo;
        items.append(item);
    }
    return json(items);
}

QString ls(int n)
{
    FileListData data;
    data.currentPath = QStringLiteral("/tmp/big");
    for (int i = 0; i < n; ++i) {
        FileDisplayItem item;
        item.id = id(i);
        item.name = QStringLiteral("File %1.txt").arg(i);
        item.path = data.currentPath + u'/' + item.name;
        item.isDirectory = i % 10 == 0;
        item.size = i * 37;
        item.icon = item.isDirectory ? QStringLiteral("folder.fill") : QStringLiteral("doc");
        data.files.append(item);
    }
    return json(data);
}

QString find(int n)
{
    FindResultData data;
    data.command = QStringLiteral("find . -name '*.cpp'");
    data.searchPath = QStringLiteral(".");
    for (int i = 0; i < n; ++i)
        data.results.append({id(i), path(i), path(i).section(u'/', -1), false, i * 11, Date()});
    data.totalCount = n;
    return json(data);
}

QString conflict(int n)
{
    // n chunks: text between conflicts of two sides each.
    GitConflictData data;
    data.filePath = QStringLiteral("src/big.cpp");
    for (int i = 0; i < n; ++i) {
        const auto type = i % 3 == 0 ? ConflictChunkType::normal
                                     : i % 3 == 1 ? ConflictChunkType::current : ConflictChunkType::incoming;
        data.chunks.append({id(i), type, QStringLiteral("int value_%1 = %1;\nint other_%1 = 2;").arg(i), false});
    }
    return json(data);
}

QString rebase(int n)
{
    GitRebaseEditorData data;
    data.baseBranch = QStringLiteral("main");
    for (int i = 0; i < n; ++i)
        data.entries.append({hash(i), hash(i).left(7), QStringLiteral("Change %1 of the module").arg(i),
                             QStringLiteral("Ada"), RebaseAction::pick});
    return json(data);
}

QString gitLog(int n)
{
    GitLogData data;
    data.branch = QStringLiteral("main");
    for (int i = 0; i < n; ++i)
        data.commits.append({hash(i), hash(i).left(7), QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
                             QStringLiteral("2024-03-01 10:00:00 +0100"), QStringLiteral("3 days ago"),
                             QStringLiteral("Change %1 of the module").arg(i), i == 0});
    return json(data);
}

QString gitBranch(int n)
{
    GitBranchData data;
    data.currentBranch = QStringLiteral("branch-0");
    for (int i = 0; i < n; ++i)
        data.branches.append({QStringLiteral("branch-%1").arg(i), i == 0, i % 2 == 1, QStringLiteral("abc1234"),
                              QStringLiteral("2 days ago")});
    return json(data);
}

QString gitGraph(int n)
{
    // A straight line of commits with a side branch merged in every eighth
    // row: its fork and join are rows of graph alone; some rows have refs.
    GitGraphData data;
    static const QString shapes[] = {u"*   "_qs, u"|\\  "_qs, u"| * "_qs, u"| * "_qs,
                                     u"* | "_qs, u"|/  "_qs, u"* "_qs, u"* "_qs};
    for (int i = 0; i < n; ++i) {
        const QString &graph = shapes[i % 8];
        if (!graph.contains(u'*')) {
            data.commits.append({QString(), QString(), QString(), QString(), std::nullopt, graph});
            continue;
        }
        data.commits.append({QStringLiteral("%1").arg(i, 7, 16, QLatin1Char('0')),
                             QStringLiteral("Change %1 of the module").arg(i), QStringLiteral("Ada"),
                             QStringLiteral("3 days ago"), i % 50 == 0 ? QStringLiteral("tag: v%1").arg(i / 50) : QString(),
                             graph});
    }
    return json(data);
}

QString gitStash(int n)
{
    GitStashData data;
    for (int i = 0; i < n; ++i)
        data.stashes.append({QStringLiteral("stash@{%1}").arg(i), QStringLiteral("main"),
                             QStringLiteral("WIP on main: change %1").arg(i), QStringLiteral("3 days ago"),
                             std::nullopt});
    return json(data);
}

QString brewList(int n)
{
    BrewListData data;
    for (int i = 0; i < n; ++i)
        data.packages.append({QStringLiteral("package-%1").arg(i), QStringLiteral("1.%1.0").arg(i % 30),
                              QStringLiteral("A package that does thing %1").arg(i), std::nullopt, i % 7 == 0});
    data.totalCount = n;
    return json(data);
}

QString nodeVersions(int n)
{
    NodeVersionData data;
    data.managerName = QStringLiteral("nvm");
    for (int i = 0; i < n; ++i)
        data.versions.append({QStringLiteral("v%1.%2.0").arg(i / 100).arg(i % 100), i % 50 == 0, false, false,
                              std::nullopt});
    return json(data);
}

QString aiTable(int n)
{
    AITableData data;
    data.id = id(0);
    data.headers = {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Owner")};
    for (int i = 0; i < n; ++i)
        data.rows.append({QStringLiteral("item %1").arg(i), QString::number(i * 7), QStringLiteral("ada")});
    data.sortable = true;
    return json(data);
}

QString aiJSON(int n)
{
    QString text = QStringLiteral("[");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("%1{\"name\":\"item %2\",\"size\":%2}").arg(i ? QStringLiteral(",") : QString()).arg(i);
    text += u']';
    AIJSONViewData data;
    data.id = id(0);
    data.json = text;
    return json(data);
}

// Paragraphs of about 75 bytes: 4,000 make 300 KB, 40,000 make 3 MB.
QString markdown(int paragraphs)
{
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += QStringLiteral("Paragraph %1 with some **bold** words and `code` in a line of prose.\n\n").arg(i, 5);
    return json(AIMarkdownData::fromText(text));
}

struct Kind
{
    const char *name;
    EntryType type;
    QString (*content)(int items);
    std::vector<int> sizes{1'000, 10'000, 100'000};
};

const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> all{
        {"gitGeneric", EntryType::gitGenericUI, gitGeneric},
        {"gitStatus", EntryType::gitStatusUI, gitStatus},
        {"grep", EntryType::grepResultsUI, grep},
        {"lsof", EntryType::processListUI, lsof},
        {"ls", EntryType::fileListUI, ls},
        {"find", EntryType::findResultsUI, find},
        {"gitConflict", EntryType::gitConflictUI, conflict},
        {"gitRebase", EntryType::gitRebaseUI, rebase},
        {"gitLog", EntryType::gitLogUI, gitLog},
        {"gitBranch", EntryType::gitBranchUI, gitBranch},
        {"gitGraph", EntryType::gitGraphUI, gitGraph},
        {"gitStash", EntryType::gitStashUI, gitStash},
        {"brewList", EntryType::brewListUI, brewList},
        {"nodeVersions", EntryType::nodeVersionUI, nodeVersions},
        {"aiTable", EntryType::aiTableUI, aiTable},
        {"aiJSON", EntryType::aiJSONViewUI, aiJSON},
        {"markdown", EntryType::aiMarkdownUI, markdown, {4'000, 40'000}},
    };
    return all;
}

struct TabWindow
{
    Themes themes;
    FocusManager focus;
    CardRegistry registry;
    CardRegistrations cards = registerFeatureCards(registry);
    QTemporaryDir dir;
    TerminalViewModel vm{ShellSession(dir.path()), &themes.store};
    TabContentView view{vm, registry, themes.theme, focus};

    TabWindow()
    {
        const int width = qEnvironmentVariableIntValue("CARD_SCALE_WIDTH");
        view.resize(width > 0 ? width : 1400, 900);
        view.show();
        view.activateWindow();
        QElapsedTimer wait;
        wait.start();
        while (!QGuiApplication::focusWindow() && QGuiApplication::platformName() == u"xcb"_qs && wait.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        // What the start builds and lets go of in its first seconds (spare
        // views, font look-ups on workers) is done before the first reading.
        QElapsedTimer start;
        start.start();
        while (start.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    TranscriptView *transcript() const { return view.outputView()->transcript(); }
};

// Notes the first paint of a widget inside a card.
class PaintWatch final : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType()) {
            for (QObject *o = watched; o; o = o->parent()) {
                if (qobject_cast<QWidget *>(o) && dynamic_cast<CardView *>(o)) {
                    painted = true;
                    break;
                }
            }
        }
        return false;
    }
};

// The biggest region one widget repainted since the last take, in pixels.
class PaintArea final : public QObject
{
public:
    qint64 take() { return std::exchange(m_largest, 0); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            qint64 area = 0;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += qint64(rect.width()) * rect.height();
            m_largest = std::max(m_largest, area);
        }
        return false;
    }

private:
    qint64 m_largest = 0;
};

// Events for ms, and what was deleted later (the main's processEvents is
// outside any event loop, where deferred deletes would wait for good).
// Xlib, kept at the file's end: its macros clash with Qt's names.
void *openDisplay();
void closeDisplay(void *display);
void pressShift(void *display);

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Real key presses into the focused window from a thread of its own with
// its own X connection; the main thread notes when each one arrives.
class KeyProbe final : public QObject
{
public:
    KeyProbe()
    {
        m_display = openDisplay();
        if (!m_display)
            return;
        qApp->installEventFilter(this);
        m_thread = std::thread([this] { run(); });
    }
    ~KeyProbe() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            closeDisplay(m_display);
    }
    bool isActive() const { return m_display != nullptr; }
    void reset() { m_longest = 0; }
    double longestMs() const
    {
        const qint64 sent = m_sent.load();
        const qint64 open = sent && !m_answered.load() ? nowNs() - sent : 0; // one still on its way
        return double(std::max(m_longest, open)) / 1e6;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Shift
            && !m_answered.load()) {
            m_longest = std::max(m_longest, nowNs() - m_sent.load());
            m_answered = true;
        }
        return false;
    }

private:
    void run()
    {
        while (!m_stop) {
            if (m_answered.load() || !m_sent.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                m_answered = false;
                m_sent = nowNs();
                pressShift(m_display);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    void *m_display = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_answered{false};
    qint64 m_longest = 0; // main thread only
};

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The shared pool's workers end (their stacks, a few MB, go with them), so
// that one that ends on its own later does not show as memory given back.
void endIdleWorkers()
{
    QThreadPool::globalInstance()->waitForDone(2000);
}

double residentMB()
{
    endIdleWorkers();
    malloc_trim(0);
    return residentKb() / 1024.0;
}

// What the resident size is made of, after a trim: the heap and other
// anonymous pages, mapped files (fonts, libraries), shared memory (window
// buffers), and of the heap what the allocator has handed out.
struct MemorySplit
{
    double anonMB = 0;
    double fileMB = 0;
    double shmemMB = 0;
    double allocatedMB = 0;
    static MemorySplit now()
    {
        endIdleWorkers();
        malloc_trim(0);
        const struct mallinfo2 info = mallinfo2();
        return {statusKb("RssAnon:") / 1024.0, statusKb("RssFile:") / 1024.0, statusKb("RssShmem:") / 1024.0,
                double(info.uordblks + info.hblkhd) / 1048576.0};
    }
};

struct Figures
{
    double firstPaintMs = 0;
    double wholeMs = 0;
    double stallMs = 0;
    double perMB = 0;
    double keptMB = 0;
    double recordMB = 0;
    double keyMs = -1; // no real window
    double scrollMs = 0;
    double paintShare = 0;
    MemorySplit added;  // per MB of record
    double decodedPerMB = 0; // the decoded record alone
    double firstCardMB = 0;  // a small first card of the kind, before the baseline
    double keptAllocatedMB = 0; // of keptMB, what the allocator still has handed out
    // What the card and its row took besides the record, in KB.
    double cardKB() const { return (added.allocatedMB - decodedPerMB) * recordMB * 1024; }
};
std::map<std::pair<std::string, int>, Figures> results;

CardView *shownCard(TranscriptView *transcript)
{
    for (int i = 0; i < transcript->rowWidgetCount(); ++i) {
        if (HistoryEntryRow *row = transcript->rowWidget(i); row && row->card())
            return row->card();
    }
    return nullptr;
}

// The share of the window each wheel step repainted, summed with the steps;
// the stall meter notes each step as it would between two wheel events.
struct PaintShares
{
    StallMeter *meter = nullptr;
    PaintArea area;
    qint64 windowArea = 1;
    double sum = 0;
    int steps = 0;

    void step(bool wheel)
    {
        QCoreApplication::processEvents();
        meter->tick();
        const qint64 painted = area.take();
        if (!wheel)
            return;
        sum += double(painted) / double(windowArea);
        ++steps;
    }
    double average() const { return steps ? 100 * sum / steps : 0; }
};

// Through a scroll bar: from its end to its start in 60 jumps, then wheel
// steps (three lines each) up and down from its middle, a step a frame.
void scrollThrough(QScrollBar *bar, PaintShares &shares)
{
    const auto to = [&](int value, bool wheel) {
        bar->setValue(value);
        shares.step(wheel);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const int jump = std::max(bar->pageStep(), (bar->maximum() + 59) / 60);
    for (int value = bar->maximum(); value >= 0; value -= jump)
        to(value, false);
    to(bar->maximum() / 2, false);
    const int wheel = 3 * bar->singleStep();
    for (int i = 0; i < 40; ++i)
        to(bar->value() - wheel, true);
    for (int i = 0; i < 80; ++i)
        to(bar->value() + wheel, true);
}

// The card's own scrolling lists.
void scrollInside(CardView *card, PaintShares &shares)
{
    for (QScrollBar *bar : card->findChildren<QScrollBar *>()) {
        if (bar->orientation() == Qt::Vertical && bar->maximum() > 0)
            scrollThrough(bar, shares);
    }
}

// One append of the record, its card built, settled and scrolled through,
// then cleared.
Figures measureOnce(benchmark::State &state, TabWindow &window, KeyProbe *keys, const Kind &kind, int items, bool timed)
{
    // What the first card of a kind pays once whatever its size (fonts,
    // glyphs, symbols drawn): a small one is shown and cleared first.
    settle(50);
    const double cold = residentMB();
    window.vm.appendTypedEntry(kind.type, kind.content(20));
    settle(300);
    const double firstCardMB = residentMB() - cold;
    window.vm.clearHistory();
    settle(1200); // what the transcript let go of is trimmed after a second
    const double baseline = residentMB();
    const double baselineAllocated = MemorySplit::now().allocatedMB;
    QString content = kind.content(items);
    const double recordMB = content.toUtf8().size() / 1048576.0;
    // The record alone, decoded as the card's decoder does.
    double decodedPerMB = 0;
    {
        const MemorySplit empty = MemorySplit::now();
        std::optional<CardRecord> record;
        const auto card = window.registry.card(kind.type);
        if (card->decodeSlices)
            card->decodeSlices(EntryText(content), [&](std::optional<CardRecord> step, bool) {
                record = std::move(step);
                return true;
            });
        else
            record = card->decode(content);
        decodedPerMB = (MemorySplit::now().allocatedMB - empty.allocatedMB) / recordMB;
    }
    settle(50);
    const double before = residentMB();
    const MemorySplit splitBefore = MemorySplit::now();
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    StallMeter meter;
    if (keys)
        keys->reset();
    if (timed)
        state.ResumeTiming();
    window.vm.appendTypedEntry(kind.type, content);
    while (!watch.painted && meter.elapsedMs() < 120'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double firstPaint = meter.elapsedMs();
    while (window.transcript()->model()->pendingDecodeCount() > 0 && meter.elapsedMs() < 120'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double whole = meter.elapsedMs();
    if (timed)
        state.PauseTiming();
    qApp->removeEventFilter(&watch);
    settle(300);
    const double buildStall = meter.longestMs();
    const QString shots = qEnvironmentVariable("CARD_SCALE_SHOTS");
    if (!shots.isEmpty())
        window.view.grab().save(u"%1/%2-%3-a.png"_qs.arg(shots, kind.name).arg(items));
    meter.reset();
    PaintShares shares;
    shares.meter = &meter;
    shares.windowArea = qint64(window.view.width()) * window.view.height();
    qApp->installEventFilter(&shares.area);
    QScrollBar *bar = window.transcript()->verticalScrollBar();
    scrollThrough(bar, shares);
    bar->setValue(bar->maximum());
    shares.step(false);
    if (CardView *card = shownCard(window.transcript()))
        scrollInside(card, shares);
    qApp->removeEventFilter(&shares.area);
    settle(50);
    if (!shots.isEmpty())
        window.view.grab().save(u"%1/%2-%3-b.png"_qs.arg(shots, kind.name).arg(items));
    const double scrollStall = meter.longestMs();
    const double stall = std::max(buildStall, scrollStall);
    const double keyMs = keys && keys->isActive() ? keys->longestMs() : -1;
    const double after = residentMB();
    const MemorySplit splitAfter = MemorySplit::now();
    window.vm.clearHistory();
    content.clear();
    settle(1200);
    const double cleared = residentMB();
    const double keptAllocated = MemorySplit::now().allocatedMB - baselineAllocated;
    const MemorySplit added{(splitAfter.anonMB - splitBefore.anonMB) / recordMB,
                            (splitAfter.fileMB - splitBefore.fileMB) / recordMB,
                            (splitAfter.shmemMB - splitBefore.shmemMB) / recordMB,
                            (splitAfter.allocatedMB - splitBefore.allocatedMB) / recordMB};
    return Figures{firstPaint, whole, stall, (after - before) / recordMB,
                    cleared - baseline, recordMB, keyMs, scrollStall, shares.average(),
                    added, decodedPerMB, firstCardMB, keptAllocated};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A small record's memory per MB moves by a few pages from run to run: its
// figures are the median of several appends, its times the longest.
Figures combined(const std::vector<Figures> &runs)
{
    Figures out = runs.front();
    const auto longest = [&](double Figures::*field) {
        double value = 0;
        for (const Figures &f : runs)
            value = std::max(value, f.*field);
        return value;
    };
    const auto middle = [&](auto get) {
        std::vector<double> values;
        for (const Figures &f : runs)
            values.push_back(get(f));
        return median(std::move(values));
    };
    out.firstPaintMs = longest(&Figures::firstPaintMs);
    out.wholeMs = longest(&Figures::wholeMs);
    out.stallMs = longest(&Figures::stallMs);
    out.scrollMs = longest(&Figures::scrollMs);
    out.keyMs = longest(&Figures::keyMs);
    out.paintShare = middle([](const Figures &f) { return f.paintShare; });
    out.perMB = middle([](const Figures &f) { return f.perMB; });
    out.keptMB = middle([](const Figures &f) { return f.keptMB; });
    out.added.anonMB = middle([](const Figures &f) { return f.added.anonMB; });
    out.added.fileMB = middle([](const Figures &f) { return f.added.fileMB; });
    out.added.shmemMB = middle([](const Figures &f) { return f.added.shmemMB; });
    out.added.allocatedMB = middle([](const Figures &f) { return f.added.allocatedMB; });
    out.decodedPerMB = middle([](const Figures &f) { return f.decodedPerMB; });
    out.keptAllocatedMB = middle([](const Figures &f) { return f.keptAllocatedMB; });
    return out;
}

int repeats(int items)
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("CARD_SCALE_REPEATS", &ok);
    if (ok && asked > 0)
        return asked;
    return items <= 1'000 ? 5 : 1;
}

void cardScale(benchmark::State &state, const Kind &kind, int items)
{
    TabWindow window;
    std::unique_ptr<KeyProbe> keys;
    if (QGuiApplication::platformName() == u"xcb"_qs)
        keys = std::make_unique<KeyProbe>();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Figures> runs;
        for (int run = 0; run < repeats(items); ++run)
            runs.push_back(measureOnce(state, window, keys.get(), kind, items, run == 0));
        const Figures figures = combined(runs);
        const MemorySplit &added = figures.added;
        results[{kind.name, items}] = figures;
        state.counters["recordMB"] = figures.recordMB;
        state.counters["firstPaintMs"] = figures.firstPaintMs;
        state.counters["wholeMs"] = figures.wholeMs;
        state.counters["stallMs"] = figures.stallMs;
        state.counters["scrollMs"] = figures.scrollMs;
        state.counters["paintPct"] = figures.paintShare;
        state.counters["MBperMB"] = figures.perMB;
        state.counters["keptMB"] = figures.keptMB;
        state.counters["anonPerMB"] = added.anonMB;
        state.counters["filePerMB"] = added.fileMB;
        state.counters["shmemPerMB"] = added.shmemMB;
        state.counters["allocPerMB"] = added.allocatedMB;
        state.counters["decodedPerMB"] = figures.decodedPerMB;
        state.counters["firstCardMB"] = figures.firstCardMB;
        state.counters["keptAllocMB"] = figures.keptAllocatedMB;
        state.counters["cardKB"] = figures.cardKB();
        if (figures.keyMs >= 0)
            state.counters["keyMs"] = figures.keyMs;
        state.ResumeTiming();
    }
}

void printTable()
{
    std::printf("\n%-13s %7s %8s %12s %9s %9s %9s %7s %8s %8s %8s %s | %s\n", "kind", "items", "recMB", "firstPaint",
                "whole", "stall", "scroll", "paint%", "MB/MB", "keptMB", "keyMs",
                "  anon  file shmem alloc record card0 keptAl cardKB", "100k/10k: paint stall MB/MB");
    for (const Kind &kind : kinds()) {
        for (int size : kind.sizes) {
            const auto it = results.find({kind.name, size});
            if (it == results.end())
                continue;
            const Figures &f = it->second;
            std::printf("%-13s %7d %8.2f %10.1fms %7.1fms %7.1fms %7.1fms %7.1f %8.2f %8.1f %8.1f", kind.name, size,
                        f.recordMB, f.firstPaintMs, f.wholeMs, f.stallMs, f.scrollMs, f.paintShare, f.perMB, f.keptMB,
                        f.keyMs);
            std::printf(" %6.2f %5.2f %5.2f %5.2f %6.2f %5.1f", f.added.anonMB, f.added.fileMB, f.added.shmemMB,
                        f.added.allocatedMB, f.decodedPerMB, f.firstCardMB);
            std::printf(" %6.1f %6.0f", f.keptAllocatedMB, f.cardKB());
            const int smaller = size / 10;
            const auto base = results.find({kind.name, smaller});
            if (size == kind.sizes.back() && base != results.end())
                std::printf(" | %5.1f %5.1f %5.1f", f.firstPaintMs / std::max(0.01, base->second.firstPaintMs),
                            f.stallMs / std::max(0.01, base->second.stallMs),
                            f.perMB / std::max(0.01, base->second.perMB));
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault, [] {
        for (const Kind &kind : kinds()) {
            for (int size : kind.sizes) {
                benchmark::RegisterBenchmark((std::string(kind.name) + "/" + std::to_string(size)).c_str(),
                                             [&kind, size](benchmark::State &state) { cardScale(state, kind, size); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }, printTable);
}

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

void *openDisplay()
{
    return XOpenDisplay(nullptr);
}

void closeDisplay(void *display)
{
    XCloseDisplay(static_cast<Display *>(display));
}

void pressShift(void *opened)
{
    auto *display = static_cast<Display *>(opened);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    XTestFakeKeyEvent(display, shift, True, 0);
    XTestFakeKeyEvent(display, shift, False, 0);
    XFlush(display);
}

} // namespace
