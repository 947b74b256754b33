#pragma once

#include "session/ProcessRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Pemrox {

// One snapshot of the machine, taken anew for every request. The texts are
// what a reader sees; the byte counts are the figures behind them.
struct SystemInformation
{
    QString cpuModel;
    qint64 cpuCores = 0;
    double cpuUsage = 0; // percent of all cores, user + system, over the sample
    QString gpuModel;
    qint64 gpuCores = 0;
    QString memoryTotal;
    QString memoryUsed;
    QString memoryFree;
    QString diskTotal;
    QString diskUsed;
    QString diskFree;
    QString osVersion;
    QString uptime;
    QString temperature;
    quint64 memoryTotalBytes = 0;
    quint64 memoryUsedBytes = 0; // MemTotal - MemAvailable
    quint64 memoryFreeBytes = 0; // MemAvailable
    quint64 diskTotalBytes = 0;
    quint64 diskUsedBytes = 0; // total - available to users
    quint64 diskFreeBytes = 0; // available to users
    QString hostname;
};

// The payload of the snapshot's card.
SystemDisplayInfo systemDisplayInfo(const SystemInformation &info);

// Where a snapshot reads the machine; system() is the real one, tests point
// the parts they cannot make real at files of their own.
struct SystemSources
{
    QString procRoot = u"/proc"_qs;
    QStringList osReleaseFiles{u"/etc/os-release"_qs, u"/usr/lib/os-release"_qs};
    QString diskPath = u"/"_qs;
    QString lspci = u"lspci"_qs; // a program name is looked up on PATH
    int cpuSampleMs = 250;

    static SystemSources system() { return {}; }
};

// The jiffies of the first "cpu" line of /proc/stat: busy (user, nice,
// system, irq, softirq, steal) and all of them (idle and iowait as well).
struct CpuTimes
{
    quint64 busy = 0;
    quint64 total = 0;
};
std::optional<CpuTimes> parseProcStat(const QString &text);
// The busy share between two samples in percent; 0 when no time passed.
double cpuUsageBetween(const CpuTimes &first, const CpuTimes &second);

// The first "model name" of /proc/cpuinfo (else "Hardware" or "Processor",
// which some ARM kernels print instead); empty when there is none.
QString parseCpuModel(const QString &cpuinfo);

// MemTotal, MemAvailable and MemFree of /proc/meminfo, in bytes. Without
// MemAvailable (very old kernels) the free figure stands in.
struct MemoryFigures
{
    quint64 total = 0;
    quint64 available = 0;
    quint64 free = 0;
};
MemoryFigures parseMemInfo(const QString &meminfo);

// The first display controller of `lspci -mm` (VGA, 3D or display class) as
// vendor and device name; "Unknown GPU" when there is none.
QString parseLspciGpu(const QString &output);
// The GPU cores of the chips the CPU brand names (M1, M2, M3 and their Pro
// and Max forms); 0 for every other brand string.
qint64 gpuCoreCount(const QString &cpuBrand);
// PRETTY_NAME of an os-release file (quotes and escapes removed); else NAME
// and VERSION; empty when neither is there.
QString osPrettyName(const QString &osRelease);
// "49h 5m": whole hours (not limited to a day) and the minutes left.
QString uptimeString(double seconds);
// A byte count in megabytes or gigabytes, 1024 to the step ("16 GB").
QString memoryByteText(quint64 bytes);

// Takes the snapshot on the calling thread (it waits for the CPU sample and
// lspci): for a worker, never the main thread. Never fails: a part that
// cannot be read takes its fallback (0, "Unknown GPU", "Linux").
SystemInformation takeSystemSnapshot(const SystemSources &sources = SystemSources::system());

// Takes it on a worker thread and hands it to done on the main thread;
// dropped when receiver is gone by then.
void requestSystemInformation(const SystemSources &sources, QObject *receiver,
                              std::function<void(const SystemInformation &info)> done);

} // namespace Pemrox
