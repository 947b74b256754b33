// Set-up the benchmark programs share: files and git repositories written
// for a run, a fake tool found on the login shell's PATH, the main-thread
// stall meter, the resident size and the program's main.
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
inline void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// git in the folder, its output dropped; a failure ends the run.
inline void git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(-1);
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
}

// A generated folder marks itself ready, so a kept one is reused by the next run.
inline bool isReady(const QString &folder)
{
    return QFile::exists(folder + QStringLiteral("/.bench-ready"));
}

inline void markReady(const QString &repository)
{
    writeFile(repository + QStringLiteral("/.bench-ready"), "");
    writeFile(repository + QStringLiteral("/.git/info/exclude"), ".bench-ready\n");
}

// The script as root/bin/name, found as a user's own tools are: through the
// profiles the login shell that captures the environment reads, in a private
// HOME (so the user's own files are never touched), and on this process's PATH.
inline void installFakeTool(const QString &root, const QString &name, const QByteArray &script)
{
    QDir().mkpath(root + QStringLiteral("/bin"));
    writeFile(root + QStringLiteral("/bin/") + name, script, true);
    QDir().mkpath(root + QStringLiteral("/home"));
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    const QByteArray exportPath = "export PATH=\"" + (root + QStringLiteral("/bin")).toUtf8() + ":$PATH\"\n";
    for (const char *profile : {"/.profile", "/.bash_profile", "/.zprofile"})
        writeFile(root + QStringLiteral("/home") + QLatin1String(profile), exportPath);
    qputenv("PATH", (root + QStringLiteral("/bin:")).toUtf8() + qgetenv("PATH"));
}

// A 1 ms ticker on the main thread from construction on: the longest gap
// between two ticks is the longest the thread was kept from its events.
class StallMeter
{
public:
    StallMeter()
    {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_ticker.start();
    }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestFrom = m_last;
        }
        m_last = now;
    }
    void stop() { m_ticker.stop(); }
    // Forgets what happened so far (after a set-up that is not measured).
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
        m_longestFrom = m_last;
    }
    qint64 elapsedNs() const { return m_clock.nsecsElapsed(); }
    double elapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    // The longest gap up to the last tick, and when it began.
    qint64 longestNs() const { return m_longest; }
    qint64 longestFromNs() const { return m_longestFrom; }
    // The longest gap, counting the one still open now.
    double longestMs()
    {
        tick();
        return double(m_longest) / 1e6;
    }

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestFrom = 0;
};

// A size field of /proc/self/status ("VmRSS:", "VmHWM:") in KB.
inline qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const qsizetype length = qsizetype(qstrlen(field));
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(length).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// This process's resident size in KB, and its peak.
inline qint64 residentKb()
{
    return statusKb("VmRSS:");
}

inline qint64 peakResidentKb()
{
    return statusKb("VmHWM:");
}

enum class Platform {
    asGiven,
    offscreenByDefault, // unless QT_QPA_PLATFORM names another
    offscreen,
};

// The program's main: the application object, then setUp (after the
// benchmark flags are read), then every benchmark.
template<class Application>
int runBenchmarks(int argc, char **argv, Platform platform = Platform::asGiven,
                  const std::function<void()> &setUp = {})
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
    return 0;
}

} // namespace Pemrox::Bench
