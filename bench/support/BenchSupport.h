// Set-up the benchmark programs share (the library pemrox_bench_support):
// files and git repositories written for a run, a fake tool found on the
// login shell's PATH, the main-thread stall meter, CPU times, the resident
// size and the program's main.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace Pemrox::Bench {

// Writes the file or ends the run: a benchmark cannot go on without it.
void writeFile(const QString &path, const QByteArray &content, bool executable = false);

// git in the folder, its output dropped; a failure ends the run.
void git(const QString &folder, const QStringList &arguments);

// A generated folder marks itself ready, so a kept one is reused by the next run.
bool isReady(const QString &folder);
void markReady(const QString &repository);

// The script as root/bin/name, found as a user's own tools are: through the
// profiles the login shell that captures the environment reads, in a private
// HOME (so the user's own files are never touched), and on this process's PATH.
void installFakeTool(const QString &root, const QString &name, const QByteArray &script);

// A ticker of intervalMs (1 unless told) on the main thread from construction
// on: the longest gap between two ticks is the longest the thread was kept
// from its events.
class StallMeter
{
public:
    explicit StallMeter(int intervalMs = 1);
    void tick();
    void stop() { m_ticker.stop(); }
    // Forgets what happened so far (after a set-up that is not measured).
    void reset();
    qint64 elapsedNs() const { return m_clock.nsecsElapsed(); }
    double elapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    // The longest gap up to the last tick, and when it began.
    qint64 longestNs() const { return m_longest; }
    qint64 longestFromNs() const { return m_longestFrom; }
    // The longest gap, counting the one still open now.
    double longestMs();
    // The longest gap up to the last tick beyond the interval: how long the
    // thread was busy without returning to its event loop.
    double longestBeyondIntervalMs() const;

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    int m_intervalMs;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestFrom = 0;
};

// A size field of /proc/self/status ("VmRSS:", "VmHWM:") in KB.
qint64 statusKb(const char *field);
// This process's resident size in KB, and its peak (since the last reset).
qint64 residentKb();
qint64 peakResidentKb();
void resetPeakResident();

// CPU time of the calling thread (its own work, which a loaded machine
// stretches less than the wall time), and of the whole process (user and
// system), in ms.
double threadCpuMs();
double processCpuMs();

enum class Platform {
    asGiven,
    offscreenByDefault, // unless QT_QPA_PLATFORM names another
    offscreen,
};

// The program's main: the application object, then setUp (after the
// benchmark flags are read), then every benchmark, then finish.
template<class Application>
int runBenchmarks(int argc, char **argv, Platform platform = Platform::asGiven,
                  const std::function<void()> &setUp = {}, const std::function<void()> &finish = {})
{
    if (platform == Platform::offscreen
        || (platform == Platform::offscreenByDefault && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (setUp)
        setUp();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (finish)
        finish();
    return 0;
}

} // namespace Pemrox::Bench
