/*
 * Builds the list of Node versions shown for this machine. showNodeVersions runs a chain in which
 * each step starts from the callback of the one before: release index, schedule, "node -v", then
 * decoding on the pool and one entry in the tab. makeNodeVersionData does the selection without
 * touching the tab, so it can run off the main thread. Failed downloads travel through the chain
 * as empty bytes and don't stop it.
 */
#include "packages/NodeVersions.h"

#include "packages/PackageRun.h"
#include "platform/CheckedDownload.h"
#include "platform/UserDefaults.h"
#include "tab/BuiltinOutcome.h"
#include "tab/TabContext.h"

#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>

namespace Pemrox {

namespace {

using Schedule = QMap<QString, NodeReleaseSchedule>;

// The release line name: the index's name, "LTS", else the schedule's codename.
std::optional<QString> ltsNameOf(const LTSValue &lts, const QString &version, const Schedule &schedule)
{
    // The order matters: a name from the index wins over the bare flag, and the schedule is asked
    // only when the index gives neither. Its key is the part before the first dot, so "v20.11.1"
    // looks up "v20".
    if (const auto name = lts.stringValue())
        return *name;
    if (lts.booleanValue().value_or(false))
        return u"LTS"_qs;
    const auto line = schedule.constFind(version.section(u'.', 0, 0));
    return line == schedule.cend() ? std::nullopt : line->codename;
}

bool isLongTermSupport(const LTSValue &lts)
{
    return lts.stringValue().has_value() || lts.booleanValue().value_or(false);
}

// Downloads url (empty bytes on any failure) and hands the bytes on.
void fetch(const QString &url, QObject *context, std::function<void(QByteArray)> done)
{
    DownloadRequest request;
    request.url = QUrl(url);
    request.timeoutMs = nodeDownloadTimeoutMs;
    // 16 << 20 is 16777216 bytes, or 16 MiB.
    request.maxBytes = qint64(16) << 20;
    request.fileName = u"node.json"_qs;
    auto *download = new CheckedDownload(request, context);
    // The stall timeout counts from the last byte; this bounds the whole transfer.
    QTimer::singleShot(nodeDownloadTimeoutMs, download, [download] { download->cancel(); });
    // Connected before start() so that an early finish is not missed. With context as the
    // receiver, done is not called once context is destroyed.
    QObject::connect(download, &Job::finished, context, [download, done](const JobResult &result) {
        QByteArray bytes;
        if (result.ok()) {
            QFile file(download->filePath());
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        }
        download->deleteLater();
        done(bytes);
    });
    download->start();
}

} // namespace

void showNodeVersions(TabContext &tab, const CommandRun &run, ShellEnvironmentCache *cache)
{
    PackageRun *packageRun = PackageRun::start(tab, run, cache);
    const QString indexURL = tab.settings().stringValue(nodeIndexURLKey, defaultNodeIndexURL);
    const QString scheduleURL = tab.settings().stringValue(nodeScheduleURLKey, defaultNodeScheduleURL);
    // Becomes null when the run is destroyed, which the later callbacks test before they write.
    QPointer<PackageRun> guard(packageRun);
    fetch(indexURL, packageRun, [guard, scheduleURL](QByteArray index) {
        fetch(scheduleURL, guard, [guard, index](QByteArray schedule) {
            guard->runLine(u"node -v"_qs, {}, [guard, index, schedule](const ProcessResult &result) {
                if (!guard || !guard->canWrite() || guard->isInterrupted())
                    return;
                // A full index is hundreds of releases: decoded and sorted on the pool.
                runInBackground<NodeVersionData>(
                    guard, [index, schedule, output = result.output] {
                        return makeNodeVersionData(index, schedule, output);
                    },
                    [guard](NodeVersionData data) {
                        // Tested again because the run can end or be interrupted while the pool is
                        // decoding.
                        if (!guard || !guard->canWrite() || guard->isInterrupted())
                            return;
                        guard->tab().appendRecord(EntryType::nodeVersionUI, data);
                        // The exit code is 0 whatever "node -v" returned; a missing Node just
                        // leaves no current version.
                        guard->complete(0);
                    });
            });
        });
    });
}

QString nodeBuildName()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == u"x86_64")
        return u"linux-x64"_qs;
    if (arch == u"arm64")
        return u"linux-arm64"_qs;
    // Other architectures keep Qt's name: "riscv64" gives "linux-riscv64".
    return u"linux-"_qs + arch;
}

bool isNewerNodeVersion(const QString &a, const QString &b)
{
    // Digit runs by value, everything else by code point.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            // Leading zeros are dropped so that length can stand for size, but one digit stays so
            // that "0" remains a number.
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare as text. No conversion to an integer takes place, so long runs can't
            // overflow. For "v1.10.0" and "v1.9.0", 2 digits against 1 decide.
            if (da.size() != db.size())
                return da.size() > db.size();
            if (const int c = da.compare(db); c != 0)
                return c > 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) > b.at(j);
        ++i;
        ++j;
    }
    // At least one side is used up here. What is left counts, not the full length, so "v01.2" and
    // "v1.2" (0 and 0 left) are equal, and equal versions give false, as sorting requires.
    return a.size() - i > b.size() - j;
}

NodeVersionData makeNodeVersionData(const QByteArray &indexBytes, const QByteArray &scheduleBytes,
                                    const QString &nodeOutput, const QString &build)
{
    const auto index = decodeRecord<QList<NodeDistVersion>>(std::string_view(indexBytes.constData(), size_t(indexBytes.size())))
                           .value_or(QList<NodeDistVersion>{});
    const auto schedule = decodeRecord<Schedule>(std::string_view(scheduleBytes.constData(), size_t(scheduleBytes.size())))
                              .value_or(Schedule{});
    NodeVersionData data;
    data.managerName = u"System"_qs;
    const QString trimmed = nodeOutput.trimmed();
    // Other output, such as an error message, leaves the current version unset, and then no row is
    // marked current.
    if (trimmed.startsWith(u'v'))
        data.currentVersion = trimmed;

    // These point into index, which must stay alive and unchanged until the rows are built.
    QList<const NodeDistVersion *> recent, lts;
    for (const NodeDistVersion &release : index) {
        if (!std::any_of(release.files.cbegin(), release.files.cend(),
                         [&](const QString &file) { return file.contains(build); }))
            continue;
        // Both limits take the first matches in the index's own order; sorting comes only
        // afterwards. An index that is not newest first would therefore give other releases.
        if (recent.size() < 10)
            recent << &release;
        if (lts.size() < 15 && isLongTermSupport(release.lts))
            lts << &release;
    }
    QList<const NodeDistVersion *> candidates = recent + lts;
    const auto newer = [](const NodeDistVersion *a, const NodeDistVersion *b) {
        return isNewerNodeVersion(a->version, b->version);
    };
    std::stable_sort(candidates.begin(), candidates.end(), newer);
    QSet<QString> taken;
    for (const NodeDistVersion *release : candidates) {
        // A release can be in both lists. With 10 recent and 15 long-term-support picks there are
        // at most 25 rows here, fewer for each overlap.
        if (taken.contains(release->version))
            continue;
        taken.insert(release->version);
        const bool current = data.currentVersion == release->version;
        data.versions.push_back({release->version, current, false, current,
                                 ltsNameOf(release->lts, release->version, schedule)});
    }
    // The current version can be missing because it is beyond the limits or has no matching build.
    // The lookup uses the whole index, so its release line name can still be found.
    if (data.currentVersion && !taken.contains(*data.currentVersion)) {
        const auto match = std::find_if(index.cbegin(), index.cend(),
                                        [&](const NodeDistVersion &r) { return r.version == *data.currentVersion; });
        data.versions.push_back({*data.currentVersion, true, false, true,
                                 ltsNameOf(match != index.cend() ? match->lts : LTSValue{}, *data.currentVersion,
                                           schedule)});
        // The extra row was appended at the end, so the order has to be restored.
        std::stable_sort(data.versions.begin(), data.versions.end(), [](const NodeVersion &a, const NodeVersion &b) {
            return isNewerNodeVersion(a.version, b.version);
        });
    }
    return data;
}

} // namespace Pemrox
