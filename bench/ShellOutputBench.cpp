// Big outputs of plain runs through a tab: wall time against the same command
// into /dev/null, peak memory, the longest main-thread stall and the frame
// interval while the output streams, how long keys wait, and how fast Ctrl+C
// takes effect on yes. Headless (the tab alone, and tabctl) and, with
// --window, in the tab's window content (run it on an X server, e.g.
// xvfb-run -a build/bin/bench_shell_output --window).
//
// Not a Google Benchmark program: each case runs in a process of its own so
// that its peak memory is its own; the driver prints one table.
#include "BenchSupport.h"

#include "platform/UserDefaults.h"
#include "session/ShellSession.h"
#include "shell/ProcessTree.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/TabContent.h"
#include "views/transcript/CardRegistry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

// Passed to posix_spawn in runTabctl, so tabctl inherits this process's environment, including the
// QT_QPA_PLATFORM value that main sets.
extern char **environ;

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// The doubled backslash leaves '\0' for tr, which turns each zero byte into a letter. The result
// is 200,000,000 bytes without a single newline, so code that works line by line meets one huge
// line.
const QString zeroCommand = QStringLiteral("head -c 200000000 /dev/zero | tr '\\0' a");
// The opposite shape to zeroCommand: 20 million lines of at most 8 digits, 168,888,897 bytes with
// their newlines.
const QString seqCommand = QStringLiteral("seq 1 20000000");
// How long a case may take in the window before it is interrupted.
constexpr int windowBudgetMs = 20000;

// Sleeps until something happens, as the application's own event loop does
// (processEvents without waiting would spin and count as main-thread work).
void waitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Watches the whole application through an event filter while its timer posts a key press every 50
// ms. Repaint requests give the frame intervals, and the time from posting a key to its delivery
// gives the key wait. It needs a running QApplication and does not own the widget, which has to
// outlive it.
struct WindowMeter final : QObject
{
    QWidget *widget;
    QElapsedTimer clock;
    QList<qint64> frames;
    qint64 lastFrame = -1;
    // Post times of keys not yet delivered, oldest first. Qt delivers posted events of equal
    // priority in order, so the front entry belongs to the next key to arrive.
    QList<qint64> keyPosted;
    qint64 longestKeyWait = 0;
    int keysSeen = 0;
    QTimer keys;

    explicit WindowMeter(QWidget *w)
        : widget(w)
    {
        clock.start();
        qApp->installEventFilter(this);
        keys.setInterval(50);
        connect(&keys, &QTimer::timeout, this, [this] {
            // Looked up on each tick because the focus can move during a run; with no focused
            // widget the key goes to the tab's content.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : widget;
            keyPosted << clock.nsecsElapsed();
            // Posted, not sent: the key has to queue behind whatever keeps the main thread busy,
            // and that delay is the figure wanted. The event queue takes ownership of the event.
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        });
        keys.start();
    }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && (object == widget || object == widget->windowHandle())) {
            const qint64 now = clock.nsecsElapsed();
            // The first request has no predecessor, which -1 marks, so N requests give N - 1
            // intervals.
            if (lastFrame >= 0)
                frames << now - lastFrame;
            lastFrame = now;
        } else if (event->type() == QEvent::KeyPress && !keyPosted.isEmpty() && object->isWidgetType()) {
            // The isEmpty check above keeps takeFirst off an empty list when a key press arrives
            // with no post time left.
            longestKeyWait = std::max(longestKeyWait, clock.nsecsElapsed() - keyPosted.takeFirst());
            ++keysSeen;
        }
        // Returning false lets the event go on to its receiver; true would swallow it and stop the
        // painting and typing being measured.
        return false;
    }
    // Takes a quantile from 0 to 1 and rounds the index down: with 10 intervals, 0.5 gives index 4
    // (the fifth shortest) and 1.0 gives index 9 (the longest). It sorts a copy, so the recorded
    // order stays intact.
    double frameMs(double quantile) const
    {
        if (frames.isEmpty())
            return 0;
        QList<qint64> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        return double(sorted.at(qsizetype(quantile * double(sorted.size() - 1)))) / 1e6;
    }
};

// Compares the whole of /proc/PID/cmdline, where each argument ends in a zero byte, so the caller
// has to include those bytes. A shell started as "sh -c yes" does not match "yes". Returns 0 when
// nothing matches.
pid_t findProcess(const QByteArray &cmdline)
{
    for (const auto &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/") + name + QStringLiteral("/cmdline"));
        if (file.open(QIODevice::ReadOnly) && file.readAll() == cmdline)
            return name.toInt();
    }
    return 0;
}

// A zombie counts as gone: it has already ended and only waits to be reaped, which should not
// lengthen the interrupt time.
bool alive(pid_t pid)
{
    for (const auto &p : ProcessTree::snapshot()) {
        if (p.pid == pid)
            return p.state != 'Z';
    }
    return false;
}

// One case in this process: the line through a tab, with or without its window.
int runCase(const QString &name, const QString &line, bool window, double seconds)
{
    // Wakes the loops below that check a clock or a process.
    QTimer wake;
    // waitForEvents blocks while nothing happens, so without this tick a quiet tab could sleep
    // past a deadline. The 5 ms also limit how finely the end of a process can be timed.
    wake.start(5);
    QTemporaryDir dir;
    // Kept in the temporary folder so that the user's own settings neither influence the run nor
    // get changed.
    UserDefaults settings(dir.filePath(QStringLiteral("settings.json")));
    TerminalViewModel tab(ShellSession(dir.path()), &settings);
    // Declaration order matters: destruction runs backwards, so the meter goes before the widget
    // it watches, and the widget before the registry and tab it was built from.
    std::unique_ptr<CardRegistry> registry;
    std::unique_ptr<QWidget> content;
    std::unique_ptr<WindowMeter> windowMeter;
    if (window) {
        registry = std::make_unique<CardRegistry>();
        content.reset(makeTabContent(tab, *registry, nullptr));
        content->resize(1200, 800);
        content->show();
        QElapsedTimer settle;
        settle.start();
        // Lets the first layout and paint finish before the meters start, so that opening the
        // window does not count as part of the run.
        while (settle.elapsed() < 500)
            waitForEvents();
        windowMeter = std::make_unique<WindowMeter>(content.get());
    }
    StallMeter stall(2);
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuMs();
    tab.updateInput(line);
    tab.executeCurrentInput();
    double interruptMs = -1;
    if (seconds > 0) {
        while (clock.elapsed() < qint64(seconds * 1000))
            waitForEvents();
        // Looked up before the interrupt, while the process still exists. The length 4 takes in
        // the literal's closing zero byte, as cmdline has it. A result of 0 skips the wait below.
        const pid_t yes = findProcess(QByteArray("yes", 4));
        QElapsedTimer interrupt;
        interrupt.start();
        tab.interruptCurrentCommand();
        // Waits for the process itself to end, not for the tab to become idle, and gives up after
        // 5 s.
        while (yes > 0 && alive(yes) && interrupt.elapsed() < 5000)
            waitForEvents();
        interruptMs = double(interrupt.nsecsElapsed()) / 1e6;
    }
    // The window may not keep up: past the budget the run is interrupted and
    // what it took in so far is reported.
    bool stopped = false;
    while (tab.isBusy()) {
        waitForEvents();
        // Only window cases without a fixed duration have this budget; the stopped flag makes sure
        // the interrupt is sent once.
        if (window && seconds <= 0 && clock.elapsed() > windowBudgetMs && !stopped) {
            stopped = true;
            tab.interruptCurrentCommand();
        }
    }
    const double wallMs = double(clock.nsecsElapsed()) / 1e6;
    const double cpuMs = threadCpuMs() - cpuStart;
    // Let the last frames be painted.
    QElapsedTimer tail;
    tail.start();
    while (window && tail.elapsed() < 200)
        waitForEvents();
    qint64 kept = 0;
    int keptEntries = 0;
    double droppedMiB = 0;
    for (const auto &e : tab.session().history()) {
        if (e.type != EntryType::output)
            continue;
        // This entry is a note about dropped output, not output itself. For "⋯ 12.5 MiB of
        // earlier", mid(2) removes the sign and the space, and section cuts at the next space,
        // leaving 12.5.
        if (e.content.startsWith(QStringLiteral("⋯ ")) && e.content.contains(QStringLiteral(" MiB of earlier")))
            droppedMiB = e.content.mid(2).section(u' ', 0, 0).toDouble();
        else
            kept += e.content.size(), ++keptEntries;
    }
    std::printf("%-22s wall %9.0f ms  main cpu %6.0f ms  peak %7.1f MiB  stall %7.1f ms", qPrintable(name), wallMs,
                cpuMs, double(peakResidentKb()) / 1024.0, stall.longestBeyondIntervalMs());
    if (windowMeter) {
        std::printf("  frame p50 %5.1f max %6.1f ms  keys %d, longest wait %6.1f ms", windowMeter->frameMs(0.5),
                    windowMeter->frameMs(1.0), windowMeter->keysSeen, double(windowMeter->longestKeyWait) / 1e6);
    }
    if (interruptMs >= 0)
        std::printf("  interrupt %.1f ms", interruptMs);
    // The commands print plain ASCII, so one kept character stands for one byte, and the sum is
    // what the tab took in.
    const double takenMiB = droppedMiB + double(kept) / (1024 * 1024);
    if (stopped)
        std::printf("  STOPPED after %d s: took in %.1f MiB (%.2f MiB/s)", windowBudgetMs / 1000, takenMiB,
                    takenMiB / (wallMs / 1000));
    std::printf("  kept %.1f MiB in %d entries\n", double(kept) / (1024 * 1024), keptEntries);
    std::fflush(stdout);
    return 0;
}

// The line through tabctl: wall time and the child's peak memory.
void runTabctl(const QString &name, const QString &line)
{
    const QString tabctl = QCoreApplication::applicationDirPath() + QStringLiteral("/tabctl");
    QTemporaryDir dir;
    QFile input(dir.filePath(QStringLiteral("lines")));
    input.open(QIODevice::WriteOnly);
    input.write(line.toUtf8() + "\n");
    // Closing flushes the line to disk before the child opens the file. After that one line tabctl
    // reads end of input.
    input.close();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray in = QFile::encodeName(input.fileName());
    posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray program = QFile::encodeName(tabctl);
    const QByteArray folder = QFile::encodeName(dir.path());
    // The array points into program and folder, so both must live until posix_spawn has returned.
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>("--cwd"),
                    const_cast<char *>(folder.constData()), nullptr};
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ) != 0) {
        std::printf("%-22s cannot start tabctl\n", qPrintable(name));
        return;
    }
    int status = 0;
    // wait4 reports the usage of this one child, so an earlier, bigger run cannot hide its peak.
    // Linux gives ru_maxrss in KiB, hence the division by 1024.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    std::printf("%-22s wall %9.0f ms  peak %7.1f MiB (tabctl, JSON to /dev/null)\n", qPrintable(name),
                double(clock.nsecsElapsed()) / 1e6, double(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
    posix_spawn_file_actions_destroy(&actions);
}

struct Case
{
    const char *name;
    QString line;
    // 0 lets the line run to its end; a positive value is the time before Ctrl+C, needed for a
    // command that never ends.
    double seconds;
};

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    const bool window = args.contains(QStringLiteral("--window"));
    // Has to be set before QApplication is constructed, because the constructor loads the platform
    // plugin.
    if (!window)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The position in this list is what the driver passes to its child: "--case 3" runs "seq". An
    // appended redirection applies to tr, the last command of the pipeline.
    const QList<Case> cases = {
        {"zero > /dev/null", zeroCommand + QStringLiteral(" > /dev/null"), 0},
        {"zero", zeroCommand, 0},
        {"seq > /dev/null", seqCommand + QStringLiteral(" > /dev/null"), 0},
        {"seq", seqCommand, 0},
        {"yes 10 s, Ctrl+C", QStringLiteral("yes"), 10},
    };
    const auto at = args.indexOf(QStringLiteral("--case"));
    if (at >= 0 && at + 1 < args.size()) {
        const Case &c = cases.at(args.at(at + 1).toInt());
        return runCase(QString::fromLatin1(c.name), c.line, window, c.seconds);
    }

    std::printf("%s\n", window ? "In the tab's window:" : "Headless tab (no window):");
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QProcess child;
        // Forwards the child's standard output, so its row lands in the driver's table.
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QStringList childArgs{QStringLiteral("--case"), QString::number(i)};
        if (window)
            childArgs << QStringLiteral("--window");
        child.start(QCoreApplication::applicationFilePath(), childArgs);
        // -1 switches off the default 30 s limit. Waiting here also runs the cases one after
        // another, so they do not compete for the processor.
        child.waitForFinished(-1);
    }
    // yes has no row here, since runTabctl waits for the child to end and has no way to interrupt
    // it.
    if (!window) {
        std::printf("Through tabctl:\n");
        runTabctl(QStringLiteral("zero > /dev/null"), zeroCommand + QStringLiteral(" > /dev/null"));
        runTabctl(QStringLiteral("zero"), zeroCommand);
        runTabctl(QStringLiteral("seq > /dev/null"), seqCommand + QStringLiteral(" > /dev/null"));
        runTabctl(QStringLiteral("seq"), seqCommand);
    }
    return 0;
}
