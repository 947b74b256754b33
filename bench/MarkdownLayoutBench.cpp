// Big records in a tab on screen, run under an X server
// (`tests/support/with-xvfb.sh build/bin/bench_markdown_layout`), the window
// probed from a second X connection with _NET_WM_PING all along:
// - a markdown reply of N paragraphs (4,000 is about 300 KB, 40,000 about 3 MB)
//   appended to the transcript: time to its first paint, the longest
//   main-thread stall and the longest ping round trip until its height settles,
//   then while the view jumps through it from top to bottom;
// - resident memory before the record, with it shown, and after `clear`
//   (the grep case runs `grep -rn` with N matches through the tab's features);
// - a reply of N paragraphs streaming on: the cost of each update, and
//   (paragraphStreaming, at a window width given as its second argument)
//   the longest wait of letters typed into the input line all along, through
//   the X server (XTest), each sent once the last one reached the input, and
//   the longest stall over both streams metered.
// Run one case per process for clean memory figures, e.g.
// --benchmark_filter=markdownReply/40000.
#include "BenchSupport.h"
#include "BenchTab.h"
#include "WindowPing.h"

#include "ai/ReplyEntries.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "features/Features.h"
#include "platform/UserDefaults.h"
#include "session/Markdown.h"
#include "session/RecordCodec.h"
#include "terminal/TerminalViewModel.h"
#include "views/ai/AIMarkdownView.h"
#include "views/ai/MarkdownBlockViews.h"
#include "views/features/FeatureCards.h"
#include "views/input/TabContent.h"
#include "views/input/TerminalOutputView.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <thread>
#include <utility>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// The first paint of any widget of a class named so.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(const char *className)
        : m_className(className)
    {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_painted && event->type() == QEvent::Paint && watched->inherits(m_className))
            m_painted = true;
        return false;
    }

private:
    const char *m_className;
    bool m_painted = false;
};

// X calls, defined at the end (X11's macros clash with Qt's names).
void *openKeyDisplay();
void closeKeyDisplay(void *display);
void typeLetter(void *display, char letter);

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Letters typed into the input line from a thread of its own, a letter
// every 30 ms at most and the next only once the last one is in the input's
// text: the longest wait from a key sent to the text holding it, and whether
// the text holds every letter in order.
class LetterProbe final : public QObject
{
public:
    explicit LetterProbe(TerminalViewModel &vm)
        : m_start(vm.currentInput())
    {
        m_display = openKeyDisplay();
        if (!m_display)
            return;
        connect(&vm, &TerminalViewModel::currentInputChanged, this, [this](const QString &text) {
            const int sent = m_sent.load();
            if (m_answered.load() || text != m_start + letters(sent))
                return;
            m_longest = std::max(m_longest, nowNs() - m_sentAt.load());
            m_answered = true;
        });
        m_thread = std::thread([this] { run(); });
    }
    ~LetterProbe() override { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            closeKeyDisplay(std::exchange(m_display, nullptr));
    }
    bool isActive() const { return m_thread.joinable(); }
    // The longest wait so far, a letter still on its way included.
    double longestMs() const
    {
        const qint64 open = m_sent.load() && !m_answered.load() ? nowNs() - m_sentAt.load() : 0;
        return double(std::max(m_longest, open)) / 1e6;
    }
    int sent() const { return m_sent.load(); }
    static QString letters(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar(u'a' + i % 26);
        return text;
    }

private:
    void run()
    {
        while (!m_stop) {
            if (m_answered.load() || !m_sent.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                if (m_stop)
                    break;
                const int next = m_sent.load();
                m_answered = false;
                m_sentAt = nowNs();
                m_sent = next + 1;
                typeLetter(m_display, char('a' + next % 26));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    QString m_start;
    void *m_display = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::atomic<qint64> m_sentAt{0};
    std::atomic<bool> m_answered{false};
    qint64 m_longest = 0; // main thread only
};

struct WindowTab
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + QStringLiteral("/defaults.json")};
    ThemeManager theme{store};
    FocusManager focus;
    CardRegistry registry;
    CardRegistrations cards = registerFeatureCards(registry);
    TerminalViewModel vm{ShellSession(dir.path()), &store};
    std::unique_ptr<TabContentView> content;

    explicit WindowTab(int width = 1400)
    {
        static const auto features = installFeatures();
        features->installTab(vm);
        content = std::make_unique<TabContentView>(vm, registry, theme, focus);
        content->resize(width, 900);
        content->show();
        content->activateWindow();
        QElapsedTimer clock;
        clock.start();
        while ((!content->windowHandle() || !content->windowHandle()->isExposed() || !QGuiApplication::focusWindow())
               && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        settle(300);
    }
    TranscriptView &transcript() { return *content->outputView()->transcript(); }

    static void settle(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    // Until the transcript's height has not changed for quietMs.
    void settleHeight(int quietMs, int limitMs = 600'000)
    {
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer quiet;
        quiet.start();
        qint64 height = transcript().contentHeight();
        while (quiet.elapsed() < quietMs && clock.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (transcript().contentHeight() != height) {
                height = transcript().contentHeight();
                quiet.restart();
            }
        }
    }

    // The view jumps through the whole transcript, top to bottom, a stop a
    // frame, each painted by the event loop as a scroll is.
    void jumpThrough(int stops)
    {
        QScrollBar *bar = transcript().verticalScrollBar();
        for (int i = 0; i <= stops; ++i) {
            bar->setValue(int(qint64(bar->maximum()) * i / stops));
            settle(20);
        }
    }

    void clear()
    {
        vm.updateInput(QStringLiteral("clear"));
        vm.executeCurrentInput();
        settle(1500);
    }
};

QString reply(int paragraphs)
{
    QString text;
    text.reserve(qsizetype(paragraphs) * 80);
    text += u"# A long answer\n\n"_qs;
    for (int i = 0; i < paragraphs; ++i)
        text += u"Paragraph %1 has **bold** words, `code` and plain text to wrap.\n\n"_qs.arg(i);
    return text;
}

void markdownReply(benchmark::State &state)
{
    const int paragraphs = int(state.range(0));
    const QString json = *encodeRecord(AIMarkdownData{u"R"_qs, MarkdownDocument(reply(paragraphs))});
    for (auto _ : state) {
        WindowTab tab;
        PingProbe probe(xcb_window_t(tab.content->winId()));
        tab.settle(200);
        probe.take();
        const qint64 before = residentKb();
        const qint64 anonBefore = statusKb("RssAnon:");
        const qint64 fileBefore = statusKb("RssFile:");
        const qint64 sharedBefore = statusKb("RssShmem:");
        PaintWatch painted("Pemrox::AIMarkdownView");
        StallMeter meter;
        tab.vm.appendTypedEntry(EntryType::aiMarkdownUI, json);
        while (!painted.painted() && meter.elapsedMs() < 600'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        state.counters["firstPaintMs"] = meter.elapsedMs();
        // Every block measured, and the row at its height.
        const auto *row = tab.transcript().rowWidget(int(tab.vm.session().size()) - 1);
        const auto *card = row ? dynamic_cast<const AIMarkdownView *>(row->card()) : nullptr;
        while (card && !card->blocks()->isMeasured() && meter.elapsedMs() < 600'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        tab.transcript().layoutNow();
        state.counters["buildMs"] = meter.elapsedMs();
        tab.settleHeight(300);
        state.counters["buildStallMs"] = meter.longestMs();
        state.counters["buildPingMs"] = probe.take();
        const qint64 shown = residentKb();
        // What the card added: the heap, pages of mapped files (fonts) and of
        // shared memory (the window's image the X server shows).
        state.counters["addedAnonMB"] = double(statusKb("RssAnon:") - anonBefore) / 1024;
        state.counters["addedFileMB"] = double(statusKb("RssFile:") - fileBefore) / 1024;
        state.counters["addedSharedMB"] = double(statusKb("RssShmem:") - sharedBefore) / 1024;
        meter.reset();
        tab.jumpThrough(200);
        state.counters["scrollStallMs"] = meter.longestMs();
        state.counters["scrollPingMs"] = probe.take();
        const qint64 scrolled = residentKb();
        tab.clear();
        const qint64 cleared = residentKb();
        const double mb = double(json.toUtf8().size()) / 1e6;
        state.counters["recordMB"] = mb;
        state.counters["addedMBperMB"] = double(std::max(shown, scrolled) - before) / 1024 / mb;
        state.counters["leftAfterClearMB"] = double(cleared - before) / 1024;
    }
}
BENCHMARK(markdownReply)->Arg(10)->Arg(4000)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The event loop for ms, sleeping while it has nothing to do (the settle
// loops above spin).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double threadCpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A reply streaming into the tab as an AI turn writes it (the open entry
// written at most once a frame): the reply stands at its start, shown and
// measured, then 100 more pieces arrive, one a frame. Per update, the main
// thread's CPU time and the whole process's (the decode of a big entry runs
// on a worker), and the longest main-thread stall; the cost of an update
// should follow what it adds, not the reply's length.
void streamReply(benchmark::State &state, const QString &start, const std::function<QString(int)> &piece,
                 int width = 1400, bool typing = false)
{
    constexpr int updates = 100;
    for (auto _ : state) {
        WindowTab tab(width);
        PingProbe probe(xcb_window_t(tab.content->winId()));
        ReplyEntries entries(tab.vm);
        entries.appendMarkdownEntry(start);
        entries.flush();
        const auto card = [&]() -> const AIMarkdownView * {
            const auto *row = tab.transcript().rowWidget(int(tab.vm.session().size()) - 1);
            return row ? dynamic_cast<const AIMarkdownView *>(row->card()) : nullptr;
        };
        const auto shows = [&](qsizetype length) {
            QElapsedTimer clock;
            clock.start();
            while ((!card() || card()->data().content.text().size() < length) && clock.elapsed() < 600'000)
                runFor(5);
        };
        shows(entries.streamingMarkdownContent().trimmed().size());
        tab.settleHeight(300);
        int added = 0;
        const auto stream = [&] {
            for (int i = 0; i < updates; ++i, ++added) {
                entries.appendMarkdownEntry(piece(added));
                runFor(ReplyEntries::frameMs);
            }
            entries.flush();
            shows(entries.streamingMarkdownContent().trimmed().size());
        };
        // CPU time without the stall meter's ticks, then the stalls.
        const double mainBefore = threadCpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double processBefore = threadCpuMs(CLOCK_PROCESS_CPUTIME_ID);
        stream();
        state.counters["mainMsPerUpdate"] = (threadCpuMs(CLOCK_THREAD_CPUTIME_ID) - mainBefore) / updates;
        state.counters["processMsPerUpdate"] = (threadCpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBefore) / updates;
        probe.take();
        StallMeter meter;
        stream();
        state.counters["stallMs"] = meter.longestMs();
        state.counters["pingMs"] = probe.take();
        if (typing) {
            // Once more with letters typed all along.
            LetterProbe letters(tab.vm);
            if (letters.isActive()) {
                stream();
                state.counters["keyMs"] = letters.longestMs();
                // The longest over both metered streams: a piece of a long
                // text is closed about once every hundred sentences.
                state.counters["stallBothMs"] = meter.longestMs();
                letters.stop();
                runFor(200);
                state.counters["lettersTyped"] = letters.sent();
                state.counters["lettersInOrder"] = tab.vm.currentInput().endsWith(LetterProbe::letters(letters.sent()));
            }
        }
        state.counters["recordMB"] = double(entries.streamingMarkdownContent().size()) / 1e6;
    }
}

// N paragraphs, then a paragraph a frame.
void markdownStreaming(benchmark::State &state)
{
    streamReply(state, reply(int(state.range(0))), [](int i) {
        return u"Paragraph %1 has **bold** words, `code` and plain text to wrap.\n\n"_qs.arg(i);
    });
}
BENCHMARK(markdownStreaming)->Arg(4000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One paragraph of N bytes, then a sentence a frame, in a window of the given width.
void paragraphStreaming(benchmark::State &state)
{
    QString text = u"# One long paragraph\n\n"_qs;
    for (int i = 0; text.size() < state.range(0); ++i)
        text += u"Sentence %1 has **bold** words, `code` and plain text. "_qs.arg(i);
    streamReply(
        state, text, [](int i) { return u"More %1 has *some* words and plain text. "_qs.arg(i); }, int(state.range(1)),
        true);
}
BENCHMARK(paragraphStreaming)
    ->Args({300'000, 800})
    ->Args({300'000, 1100})
    ->Args({300'000, 1600})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One open code block of N bytes, then a line a frame.
void codeBlockStreaming(benchmark::State &state)
{
    QString text = u"# One long code block\n\n```sh\n"_qs;
    for (int i = 0; text.size() < state.range(0); ++i)
        text += u"echo \"line %1 of the script\" | tr a-z A-Z\n"_qs.arg(i);
    streamReply(state, text, [](int i) { return u"printf '%s\\n' \"added %1\"\n"_qs.arg(i); });
}
BENCHMARK(codeBlockStreaming)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// grep -rn over files holding the matches: the record's memory, shown and after `clear`.
void grepRecord(benchmark::State &state)
{
    const int matches = int(state.range(0));
    QTemporaryDir files;
    for (int f = 0; f < 100; ++f) {
        QByteArray text;
        for (int i = 0; i < matches / 100; ++i)
            text += "line " + QByteArray::number(i) + " holds the needle and some more words around it\n";
        writeFile(files.filePath(QStringLiteral("file%1.txt").arg(f)), text);
    }
    for (auto _ : state) {
        WindowTab tab;
        PingProbe probe(xcb_window_t(tab.content->winId()));
        tab.vm.updateInput(u"cd "_qs + files.path());
        tab.vm.executeCurrentInput();
        tab.settle(1000);
        probe.take();
        const qint64 before = residentKb();
        StallMeter meter;
        tab.vm.updateInput(QStringLiteral("grep -rn needle ."));
        tab.vm.executeCurrentInput();
        while (tab.vm.isBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        tab.settleHeight(500);
        state.counters["stallMs"] = meter.longestMs();
        state.counters["pingMs"] = probe.take();
        const qint64 shown = residentKb();
        qsizetype bytes = 0;
        for (const auto &entry : tab.vm.session().history())
            bytes += entry.content.size();
        tab.clear();
        const qint64 cleared = residentKb();
        const double mb = double(bytes) / 1e6;
        state.counters["recordMB"] = mb;
        state.counters["addedMBperMB"] = double(shown - before) / 1024 / mb;
        state.counters["leftAfterClearMB"] = double(cleared - before) / 1024;
    }
}
BENCHMARK(grepRecord)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::asGiven, [] { waitForShellEnvironment(); });
}

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

void *openKeyDisplay()
{
    return XOpenDisplay(nullptr);
}

void closeKeyDisplay(void *display)
{
    XCloseDisplay(static_cast<Display *>(display));
}

void typeLetter(void *opened, char letter)
{
    auto *display = static_cast<Display *>(opened);
    const char name[2] = {letter, 0};
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(name));
    XTestFakeKeyEvent(display, key, True, 0);
    XTestFakeKeyEvent(display, key, False, 0);
    XFlush(display);
}

} // namespace
