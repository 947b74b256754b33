// Big outputs of generated scripts against the same output of a plain command
// in a tab: wall time to the last entry update, the longest main-thread stall
// and peak memory; and how long a cancel takes until a 200-process tree is
// gone from /proc. The interpreter is a stand-in (a shell script named swift)
// that prints what the case asks for, inside the real sandbox; a first script
// has checked the interpreter and the sandbox.
//
// Not a Google Benchmark program: each case runs in a process of its own so
// that its peak memory is its own; the driver prints one table.
#include "BenchSupport.h"

#include "ai/ExecutionQueue.h"
#include "ai/TabCodeExecution.h"
#include "platform/UserDefaults.h"
#include "session/ShellSession.h"
#include "shell/ProcessTree.h"
#include "shell/ShellEnvironmentCache.h"
#include "terminal/TerminalViewModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

const QString linesCommand = QStringLiteral("seq 1 100000");
// Each line is 99 letters and a line end, 100 bytes, so head cuts after exactly 200,000 whole
// lines.
const QString bytesCommand = QStringLiteral("yes %1 | head -c 20000000").arg(QString(99, u'a'));

// Answers the version question, then picks its case from the line let fake = "..." in the script
// file it is given. An unknown name such as warm prints nothing. The tree case starts 10 shells
// with 19 sleeps each, 10 + 190 = 200 processes, and each one's pid goes to the file in
// BENCH_PIDS. The raw string needs its sh delimiter because the sed pattern contains a bracket
// followed by a quote, which would end a plain one.
const char *fakeSwift = R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then echo "Swift version 5.10.1 (bench)"; exit 0; fi
case "$(sed -n 's/^let fake = "\([a-z]*\)"$/\1/p' "$1" | head -n 1)" in
  lines) eval "$BENCH_LINES" ;;
  bytes) eval "$BENCH_BYTES" ;;
  tree)
    i=0
    while [ $i -lt 10 ]; do
      sh -c 'j=0; while [ $j -lt 19 ]; do sleep 300 & echo $! >> "$BENCH_PIDS"; j=$((j+1)); done; wait' &
      echo $! >> "$BENCH_PIDS"
      i=$((i+1))
    done
    while [ "$(wc -l < "$BENCH_PIDS")" -lt 200 ]; do sleep 0.05; done
    echo ready
    wait ;;
esac
)sh";

// May be called while the script is still adding lines. A file that does not exist yet gives an
// empty list, so the caller can simply ask again.
QList<pid_t> readPids(const QString &path)
{
    QList<pid_t> pids;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                pids << pid_t(line.trimmed().toInt());
        }
    }
    return pids;
}

// A zombie counts as gone: it has ended and only waits for its parent to collect it. An empty list
// gives false.
bool anyAlive(const QList<pid_t> &pids)
{
    for (const auto &entry : ProcessTree::snapshot()) {
        if (entry.state != 'Z' && pids.contains(entry.pid))
            return true;
    }
    return false;
}

// Keeps the event loop turning until done() is true, which the tab and the queue need to make
// progress. done() is asked after each round of events, so it may run very often.
void waitFor(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs one line in a fresh tab. dir, settings and tab have to be declared in this order: the tab
// is given a pointer to settings, and locals are destroyed in reverse.
int runPlain(const QString &name, const QString &line)
{
    QTemporaryDir dir;
    UserDefaults settings(dir.filePath(QStringLiteral("settings.json")));
    TerminalViewModel tab(ShellSession(dir.path()), &settings);
    StallMeter stall(2);
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    tab.updateInput(line);
    tab.executeCurrentInput();
    waitFor([&] { return !tab.isBusy(); });
    // The driver process reads the numbers after "wall " and "cpu " out of this line, so those
    // labels must stay, here and in runScript(), and must not occur in a case name.
    std::printf("%-22s wall %8.0f ms  cpu %6.0f ms  stall %6.1f ms  peak %7.1f MiB  entries %lld\n", qPrintable(name),
                double(clock.nsecsElapsed()) / 1e6, threadCpuMs() - cpu, stall.longestBeyondIntervalMs(), double(peakResidentKb()) / 1024.0,
                qlonglong(tab.session().size()));
    return 0;
}

int runScript(const QString &name, const QString &fakeCase)
{
    QTemporaryDir dir;
    QTemporaryDir bin;
    QFile program(bin.filePath(QStringLiteral("swift")));
    program.open(QIODevice::WriteOnly);
    program.write(fakeSwift);
    // Closed before it is made executable and run: the content has to be written out, and Linux
    // refuses to execute a file that is still open for writing.
    program.close();
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString pids = dir.filePath(QStringLiteral("pids"));
    ShellEnvironmentCache environment(ShellEnvironmentCache::Start::Idle);
    environment.applyCapture({{QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin")},
                              {QStringLiteral("HOME"), QDir::homePath()},
                              {QStringLiteral("BENCH_LINES"), linesCommand},
                              {QStringLiteral("BENCH_BYTES"), bytesCommand},
                              {QStringLiteral("BENCH_PIDS"), pids}},
                             {}, {});

    UserDefaults settings(dir.filePath(QStringLiteral("settings.json")));
    TerminalViewModel tab(ShellSession(dir.path()), &settings);
    TabCodeExecution &execution = TabCodeExecution::of(tab);
    execution.setEnvironment(&environment);
    ExecutionQueue *queue = execution.newQueue();
    // The interpreter and the sandbox are checked by the first script only.
    execution.enqueueCode(queue, CodeJob::Kind::swift, QStringLiteral("let fake = \"warm\"\nprint(fake)\n"));
    // The clocks below start only once this first script has settled, which keeps the one-time
    // checks out of the figures.
    waitFor([&] { return queue->isSettled(); });
    StallMeter stall(2);
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    execution.enqueueCode(queue, CodeJob::Kind::swift,
                          QStringLiteral("let fake = \"%1\"\nprint(fake)\n").arg(fakeCase));
    if (fakeCase == u"tree") {
        // Waits for the whole tree of 200 pids. The second condition ends the wait if the script
        // stops before it has written them all.
        waitFor([&] { return readPids(pids).size() >= 200 || queue->isSettled(); });
        const QList<pid_t> tree = readPids(pids);
        QElapsedTimer cancel;
        cancel.start();
        execution.cancel();
        // Turns the event loop while it looks, as the cancel may need it to go on. The 1 ms limit
        // keeps the gap between two looks short, because that gap adds to the measured time.
        while (anyAlive(tree))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::printf("%-22s %lld processes gone from /proc %6.1f ms after the cancel\n", qPrintable(name),
                    qlonglong(tree.size()), double(cancel.nsecsElapsed()) / 1e6);
        waitFor([&] { return queue->isSettled(); });
        return 0;
    }
    waitFor([&] { return queue->isSettled(); });
    qint64 output = 0;
    // Adds up the content of all entries, which shows how much of the output the transcript kept.
    for (const auto &entry : tab.session().history())
        output += entry.content.size();
    const double cpuMs = threadCpuMs() - cpu;
    std::printf("%-22s wall %8.0f ms  cpu %6.0f ms  stall %6.1f ms  peak %7.1f MiB  entries %lld (%.1f MiB of JSON)\n",
                qPrintable(name), double(clock.nsecsElapsed()) / 1e6, cpuMs, stall.longestBeyondIntervalMs(), double(peakResidentKb()) / 1024.0,
                qlonglong(tab.session().size()), double(output) / (1024 * 1024));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication is constructed, because that is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto at = args.indexOf(QStringLiteral("--case"));
    if (at >= 0 && at + 1 < args.size()) {
        // Each script case has the number of its plain case plus one, which the driver relies on
        // when it runs pairs.
        switch (args.at(at + 1).toInt()) {
        case 0: return runPlain(QStringLiteral("100k lines, plain"), linesCommand);
        case 1: return runScript(QStringLiteral("100k lines, script"), QStringLiteral("lines"));
        case 2: return runPlain(QStringLiteral("20 MB, plain"), bytesCommand);
        case 3: return runScript(QStringLiteral("20 MB, script"), QStringLiteral("bytes"));
        case 4: return runScript(QStringLiteral("cancel 200 processes"), QStringLiteral("tree"));
        default: return 1;
        }
    }
    // Each case in a process of its own; a plain command and its script are
    // run in turns, so that a loaded machine slows both alike.
    const auto runCase = [](int which) {
        QProcess child;
        // Errors of the child go straight to the terminal, while its standard output is caught, so
        // that the line can be both printed and parsed.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), QString::number(which)});
        child.waitForFinished(-1);
        const QByteArray line = child.readAllStandardOutput();
        std::fputs(line.constData(), stdout);
        // Finds the label, skips the padding and takes the first word: "wall     1234 ms" gives
        // 1234. A missing label gives 0, as for a child that printed nothing.
        const auto figure = [&line](const char *name) {
            const qsizetype at = line.indexOf(name);
            return at < 0 ? 0.0 : line.mid(at + qsizetype(std::strlen(name))).trimmed().split(' ').first().toDouble();
        };
        return std::pair{figure("wall "), figure("cpu ")};
    };
    // Takes its list by value, so sorting leaves the caller's order alone. An even count gives the
    // mean of the middle two: 1, 2, 3, 4 gives 2.5. An empty list gives 0.
    const auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        const qsizetype middle = values.size() / 2;
        return values.isEmpty() ? 0.0 : values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    const int rounds = args.contains(QStringLiteral("--rounds")) ? args.at(args.indexOf(QStringLiteral("--rounds")) + 1).toInt() : 5;
    for (const int plain : {0, 2}) {
        QList<double> plainMs;
        QList<double> scriptMs;
        QList<double> ratios;
        QList<double> cpuRatios;
        for (int round = 0; round < rounds; ++round) {
            const auto [plainWall, plainCpu] = runCase(plain);
            const auto [scriptWall, scriptCpu] = runCase(plain + 1);
            plainMs << plainWall;
            scriptMs << scriptWall;
            // A plain run without a figure would be a division by zero, so its ratio is set to 0.
            ratios << (plainWall > 0 ? scriptWall / plainWall : 0);
            cpuRatios << (plainCpu > 0 ? scriptCpu / plainCpu : 0);
        }
        // The ratios are taken per pair and then their median, since the two runs of a pair met a
        // similar load. Plain times of 100, 200, 400 and script times of 150, 400, 440 give ratios
        // of 1.5, 2.0 and 1.1, so 1.50 is printed, where the two medians would suggest 2.0.
        std::printf("%-22s median plain %6.0f ms  script %6.0f ms  ratio of pairs %.2f, of main-thread cpu %.2f (%d rounds)\n",
                    plain == 0 ? "100k lines" : "20 MB", median(plainMs), median(scriptMs), median(ratios),
                    median(cpuRatios), rounds);
    }
    // Run once and outside the rounds: it has no plain counterpart and prints its own line.
    runCase(4);
    return 0;
}
