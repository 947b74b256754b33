/*
 * Takes a snapshot of a Linux machine from /proc, statvfs, lspci and the os-release files. The
 * parsers work on plain text and touch no files, while takeSystemSnapshot does the reading and
 * fills one SystemInformation from their results. A source that cannot be read becomes empty text,
 * which the parsers turn into their fallback values. Since the snapshot sleeps and waits for a
 * child process, requestSystemInformation runs it on a pool thread and delivers the result through
 * the application's event loop.
 */
#include "system/SystemMonitor.h"

#include "platform/Formatters.h"
#include "shell/ChildProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>

#include <sys/statvfs.h>
#include <unistd.h>

namespace Pemrox {

namespace {

// An unreadable file and an empty one look the same to the caller: both give an empty string.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::optional<CpuTimes> sampleCpu(const QString &procRoot)
{
    return parseProcStat(readText(procRoot + u"/stat"_qs));
}

QString runLspci(const QString &program)
{
    // A name with a slash is used as a path as it stands; a bare name is searched on PATH, and no
    // match means no output.
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {};
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // The modifier runs in the child between fork and exec, so whatever it calls must be
    // async-signal-safe.
    process.setChildProcessModifier(&ChildProcess::resetSignals);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(path, {u"-mm"_qs});
    // Bounds the wait for a hanging lspci to ten seconds after it has started. The second wait,
    // after kill, collects the child before the QProcess is destroyed.
    if (!process.waitForStarted() || !process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The quoted fields of one lspci -mm line; unquoted words (the slot, -r07) as they are.
QStringList lspciFields(const QString &line)
{
    QStringList fields;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line.at(i) == u' ') {
            ++i;
        } else if (line.at(i) == u'"') {
            const auto end = line.indexOf(u'"', i + 1);
            // Without a closing quote the field runs to the end of the line, and the loop then
            // ends.
            const auto stop = end < 0 ? line.size() : end;
            fields << line.mid(i + 1, stop - i - 1);
            i = stop + 1;
        } else {
            auto end = line.indexOf(u' ', i);
            if (end < 0)
                end = line.size();
            fields << line.mid(i, end - i);
            i = end;
        }
    }
    return fields;
}

quint64 meminfoBytes(const QString &meminfo, QStringView key)
{
    for (const QStringView line : QStringView(meminfo).split(u'\n')) {
        // The colon must follow the key directly, so a longer name that merely begins with the key
        // does not match. The size test comes first because at() needs a valid index.
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != u':')
            continue;
        const auto words = line.mid(key.size() + 1).trimmed().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            return 0;
        bool ok = false;
        const quint64 value = words.at(0).toULongLong(&ok);
        if (!ok)
            return 0;
        // For "MemTotal: 16384 kB" the words are 16384 and kB, which gives 16384 * 1024 = 16777216
        // bytes. A figure without the unit is taken as bytes.
        const bool kib = words.size() > 1 && words.at(1) == u"kB";
        return kib ? value * 1024 : value;
    }
    return 0;
}

} // namespace

std::optional<CpuTimes> parseProcStat(const QString &text)
{
    for (const QStringView line : QStringView(text).split(u'\n')) {
        // The blank after cpu matters: it skips the per-core lines cpu0, cpu1 and so on, leaving
        // the line that sums them.
        if (!line.startsWith(u"cpu "))
            continue;
        const auto words = line.split(u' ', Qt::SkipEmptyParts);
        // cpu user nice system idle iowait irq softirq steal [guest guest_nice]
        if (words.size() < 5)
            return std::nullopt;
        // The fields after idle may be missing and then count as 0. The loop stops at eight
        // because the kernel already includes guest time in user and nice; adding it would count
        // it twice.
        quint64 values[8] = {};
        for (qsizetype i = 1; i < words.size() && i <= 8; ++i) {
            bool ok = false;
            values[i - 1] = words.at(i).toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
        // With "cpu 100 0 50 800 50 0 0 0", idle is 800 + 50 = 850 and busy is 100 + 50 = 150, so
        // the total is 1000.
        const quint64 idle = values[3] + values[4];
        const quint64 busy = values[0] + values[1] + values[2] + values[5] + values[6] + values[7];
        return CpuTimes{busy, busy + idle};
    }
    return std::nullopt;
}

double cpuUsageBetween(const CpuTimes &first, const CpuTimes &second)
{
    // The counters are unsigned, so a difference below zero would wrap to a huge number. Equal
    // totals would divide by zero.
    if (second.total <= first.total || second.busy < first.busy)
        return 0;
    // From busy 150 of 1000 to busy 200 of 1200 the share is 100 * 50 / 200 = 25 percent.
    return 100.0 * double(second.busy - first.busy) / double(second.total - first.total);
}

QString parseCpuModel(const QString &cpuinfo)
{
    // The keys form the outer loop, so a "model name" anywhere in the text wins over a "Hardware"
    // line above it. A key with an empty value does not end the search.
    for (const QString &key : {u"model name"_qs, u"Hardware"_qs, u"Processor"_qs}) {
        for (const QStringView line : QStringView(cpuinfo).split(u'\n')) {
            const auto colon = line.indexOf(u':');
            if (colon < 0 || line.left(colon).trimmed() != key)
                continue;
            const QString value = line.mid(colon + 1).trimmed().toString();
            if (!value.isEmpty())
                return value;
        }
    }
    return {};
}

MemoryFigures parseMemInfo(const QString &meminfo)
{
    MemoryFigures figures;
    figures.total = meminfoBytes(meminfo, u"MemTotal");
    figures.free = meminfoBytes(meminfo, u"MemFree");
    // Tests for the line itself rather than for a value of 0, so a reported 0 is kept and not
    // replaced by the free figure.
    figures.available = meminfo.contains(u"\nMemAvailable:") || meminfo.startsWith(u"MemAvailable:")
                            ? meminfoBytes(meminfo, u"MemAvailable")
                            : figures.free;
    return figures;
}

QString parseLspciGpu(const QString &output)
{
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = lspciFields(line);
        // The fields used are 1 for the class, 2 for the vendor and 3 for the device; 0 is the
        // slot. Shorter lines are skipped so these indexes stay valid.
        if (fields.size() < 4)
            continue;
        const QString &deviceClass = fields.at(1);
        if (!deviceClass.startsWith(u"VGA compatible controller") && !deviceClass.startsWith(u"3D controller")
            && !deviceClass.startsWith(u"Display controller"))
            continue;
        const QString name = (fields.at(2) + u' ' + fields.at(3)).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return u"Unknown GPU"_qs;
}

qint64 gpuCoreCount(const QString &cpuBrand)
{
    struct Chip
    {
        const char16_t *name;
        qint64 max, pro, plain;
    };
    static constexpr Chip chips[] = {{u"M1", 32, 16, 8}, {u"M2", 38, 19, 10}, {u"M3", 40, 18, 10}};
    for (const Chip &chip : chips) {
        if (!cpuBrand.contains(QStringView(chip.name)))
            continue;
        // The suffixes are tested before the plain figure is returned, because the chip name
        // matches its larger forms too: "M2 Pro" gives 19, "M2" alone 10.
        if (cpuBrand.contains(u"Max"))
            return chip.max;
        if (cpuBrand.contains(u"Pro"))
            return chip.pro;
        return chip.plain;
    }
    return 0;
}

QString osPrettyName(const QString &osRelease)
{
    QHash<QString, QString> values;
    for (const QString &line : osRelease.split(u'\n', Qt::SkipEmptyParts)) {
        const auto equals = line.indexOf(u'=');
        // Skips comments, lines without an equals sign and lines with nothing before it.
        if (equals <= 0 || line.startsWith(u'#'))
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // Strips one pair of matching quotes. The size test keeps a lone quote from counting as
        // both ends.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.replace(u"\\\""_qs, u"\""_qs).replace(u"\\\\"_qs, u"\\"_qs);
        values.insert(line.left(equals).trimmed(), value);
    }
    if (!values.value(u"PRETTY_NAME"_qs).isEmpty())
        return values.value(u"PRETTY_NAME"_qs);
    // Trimming removes the joining blank when either part is missing. With both missing the result
    // is empty, which makes the snapshot try its next file.
    return (values.value(u"NAME"_qs) + u' ' + values.value(u"VERSION"_qs)).trimmed();
}

QString uptimeString(double seconds)
{
    // Zero, negative and NaN input all become 0. For example, 176700 seconds is 49 full hours
    // (176400) and 300 seconds left, so "49h 5m".
    const qint64 t = seconds > 0 ? qint64(seconds) : 0;
    return u"%1h %2m"_qs.arg(t / 3600).arg((t % 3600) / 60);
}

QString memoryByteText(quint64 bytes)
{
    // Clamped before the cast, as a count above the signed maximum would otherwise turn negative.
    return formatByteCount(qint64(std::min<quint64>(bytes, quint64(std::numeric_limits<qint64>::max()))),
                           ByteUnit::megabytes | ByteUnit::gigabytes, ByteCountStyle::memory);
}

SystemDisplayInfo systemDisplayInfo(const SystemInformation &info)
{
    // Filled by position, so the order must follow the fields of SystemDisplayInfo. The card gets
    // byte counts, not the formatted texts.
    return SystemDisplayInfo{info.hostname,        info.osVersion,       info.cpuModel,       info.cpuCores,
                             info.cpuUsage,        info.memoryTotalBytes, info.memoryUsedBytes,
                             info.memoryFreeBytes, info.diskTotalBytes,   info.diskUsedBytes, info.diskFreeBytes};
}

SystemInformation takeSystemSnapshot(const SystemSources &sources)
{
    SystemInformation info;

    const MemoryFigures memory = parseMemInfo(readText(sources.procRoot + u"/meminfo"_qs));
    info.memoryTotalBytes = memory.total;
    // Guards the unsigned subtraction: if available exceeds the total, used is 0 instead of a
    // wrapped value.
    info.memoryUsedBytes = memory.total > memory.available ? memory.total - memory.available : 0;
    info.memoryFreeBytes = memory.available;

    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(sources.diskPath).constData(), &volume) == 0) {
        // f_blocks counts in units of f_frsize, not f_bsize. The cast widens it before the
        // multiplication, so the product is computed in 64 bits. If statvfs fails, all three disk
        // figures stay 0.
        info.diskTotalBytes = quint64(volume.f_blocks) * volume.f_frsize;
        info.diskFreeBytes = quint64(volume.f_bavail) * volume.f_frsize;
        // Space kept for root is neither free for users nor used.
        info.diskUsedBytes = info.diskTotalBytes > info.diskFreeBytes ? info.diskTotalBytes - info.diskFreeBytes : 0;
    }

    info.cpuModel = parseCpuModel(readText(sources.procRoot + u"/cpuinfo"_qs));
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    info.cpuCores = cores > 0 ? cores : 1;

    // The kernel's counters run from boot, so one reading says nothing about current load; usage
    // comes from the difference of two. If either sample fails, usage stays 0, and a failed first
    // one also skips the sleep.
    if (const auto first = sampleCpu(sources.procRoot)) {
        // msleep takes an unsigned count, so a negative setting has to be raised to 0 first.
        QThread::msleep(qMax(0, sources.cpuSampleMs));
        if (const auto second = sampleCpu(sources.procRoot))
            info.cpuUsage = cpuUsageBetween(*first, *second);
    }

    info.gpuModel = parseLspciGpu(runLspci(sources.lspci));
    // Reads cpuModel, so it has to come after the cpuinfo step above.
    info.gpuCores = gpuCoreCount(info.cpuModel);

    // The texts are made from the byte counts, so this block must follow both the memory and the
    // disk steps.
    info.memoryTotal = memoryByteText(info.memoryTotalBytes);
    info.memoryUsed = memoryByteText(info.memoryUsedBytes);
    info.memoryFree = memoryByteText(info.memoryFreeBytes);
    info.diskTotal = memoryByteText(info.diskTotalBytes);
    info.diskUsed = memoryByteText(info.diskUsedBytes);
    info.diskFree = memoryByteText(info.diskFreeBytes);

    // The files are tried in order, and the first that yields a name ends the search.
    for (const QString &file : sources.osReleaseFiles) {
        info.osVersion = osPrettyName(readText(file));
        if (!info.osVersion.isEmpty())
            break;
    }
    if (info.osVersion.isEmpty())
        info.osVersion = u"Linux"_qs;
    // The first of the two numbers in the file is the uptime in seconds. Unreadable text converts
    // to 0 and shows as "0h 0m".
    const QString uptime = readText(sources.procRoot + u"/uptime"_qs).section(u' ', 0, 0);
    info.uptime = uptimeString(uptime.toDouble());
    info.hostname = QSysInfo::machineHostName();
    info.temperature = u"N/A"_qs;
    return info;
}

void requestSystemInformation(const SystemSources &sources, QObject *receiver,
                              std::function<void(const SystemInformation &info)> done)
{
    QPointer<QObject> target(receiver);
    // Everything the worker needs is captured by value, since the caller's references may be gone
    // before the task starts.
    QThreadPool::globalInstance()->start([sources, target, done = std::move(done)] {
        SystemInformation info = takeSystemSnapshot(sources);
        // The application object is the context, so the inner function is queued to its thread.
        // The receiver is tested only there, just before done is called, not on the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done, info = std::move(info)] {
                if (target && done)
                    done(info);
            },
            Qt::QueuedConnection);
    });
}

} // namespace Pemrox
