/*
 * Prepares a benchmark run and takes its measurements. A file that cannot be opened or a git
 * command with a non-zero exit code ends the program with code 1, so callers check nothing.
 * StallMeter keeps its times in nanoseconds on one running clock, and its results turn them into
 * milliseconds. Memory sizes come from the process's own /proc entries and CPU times from the
 * system's counters.
 */
#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>

namespace Pemrox::Bench {

void writeFile(const QString &path, const QByteArray &content, bool executable)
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

void git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Only stdout is dropped; stderr stays readable for the failure message below.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(-1);
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
}

bool isReady(const QString &folder)
{
    return QFile::exists(folder + QStringLiteral("/.bench-ready"));
}

void markReady(const QString &repository)
{
    writeFile(repository + QStringLiteral("/.bench-ready"), "");
    // Git's private exclude file keeps the marker out of the untracked files. The folder must
    // already be a repository, as writeFile creates no directories.
    writeFile(repository + QStringLiteral("/.git/info/exclude"), ".bench-ready\n");
}

void installFakeTool(const QString &root, const QString &name, const QByteArray &script)
{
    QDir().mkpath(root + QStringLiteral("/bin"));
    writeFile(root + QStringLiteral("/bin/") + name, script, true);
    QDir().mkpath(root + QStringLiteral("/home"));
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    // $PATH stays literal here and is expanded by the shell that reads the profile, so root/bin
    // comes before whatever that shell has by then.
    const QByteArray exportPath = "export PATH=\"" + (root + QStringLiteral("/bin")).toUtf8() + ":$PATH\"\n";
    for (const char *profile : {"/.profile", "/.bash_profile", "/.zprofile"})
        writeFile(root + QStringLiteral("/home") + QLatin1String(profile), exportPath);
    qputenv("PATH", (root + QStringLiteral("/bin:")).toUtf8() + qgetenv("PATH"));
}

StallMeter::StallMeter(int intervalMs)
    : m_intervalMs(intervalMs)
{
    m_ticker.setTimerType(Qt::PreciseTimer);
    m_ticker.setInterval(intervalMs);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    m_clock.start();
    m_ticker.start();
}

// Ticks at 1, 2 and 9 ms give a longest gap of 7 ms that began at 2 ms. An equal gap later on does
// not replace the first.
void StallMeter::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    if (now - m_last > m_longest) {
        m_longest = now - m_last;
        m_longestFrom = m_last;
    }
    m_last = now;
}

void StallMeter::reset()
{
    // The clock keeps running, so elapsedNs() still counts from construction.
    m_last = m_clock.nsecsElapsed();
    m_longest = 0;
    m_longestFrom = m_last;
}

double StallMeter::longestMs()
{
    // Ends the open gap here, so the next one is measured from this call.
    tick();
    return double(m_longest) / 1e6;
}

double StallMeter::longestBeyondIntervalMs() const
{
    // With a 1 ms interval a 7 ms gap gives 6. The multiplication is done in qint64 because an
    // interval above 2147 ms in nanoseconds overflows an int.
    return double(std::max<qint64>(0, m_longest - qint64(m_intervalMs) * 1000000)) / 1e6;
}

qint64 statusKb(const char *field)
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

qint64 residentKb()
{
    return statusKb("VmRSS:");
}

qint64 peakResidentKb()
{
    return statusKb("VmHWM:");
}

void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

} // namespace Pemrox::Bench
