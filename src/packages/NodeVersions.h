#pragma once

#include "session/PackageRecords.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Pemrox {

class ShellEnvironmentCache;
class TabContext;
struct CommandRun;

// "linux-x64" or "linux-arm64" by the machine this runs on ("linux-" + the
// architecture otherwise).
QString nodeBuildName();

// Newest first: digit runs compare by value ("v1.10.0" before "v1.9.0").
bool isNewerNodeVersion(const QString &a, const QString &b);

// The version list from the release index and schedule as downloaded (empty
// or undecodable: none) and the output of "node -v": the 10 newest releases
// with a build named build, the 15 newest long-term-support ones among them,
// each once, plus the current version when it is not there; newest first.
NodeVersionData makeNodeVersionData(const QByteArray &index, const QByteArray &schedule, const QString &nodeOutput,
                                    const QString &build = nodeBuildName());

// "node ls": the index and the schedule through the checked download (10 s
// each; addresses from the settings nodeIndexURLKey and nodeScheduleURLKey),
// then "node -v" in the tab's shell; one nodeVersionUI entry, exit 0. A
// failed download reads as empty.
void showNodeVersions(TabContext &tab, const CommandRun &run, ShellEnvironmentCache *cache = nullptr);

inline const QString nodeIndexURLKey = QStringLiteral("packages.nodeIndexURL");
inline const QString nodeScheduleURLKey = QStringLiteral("packages.nodeScheduleURL");
inline const QString defaultNodeIndexURL = QStringLiteral("https://nodejs.org/dist/index.json");
inline const QString defaultNodeScheduleURL =
    QStringLiteral("https://raw.githubusercontent.com/nodejs/Release/main/schedule.json");
constexpr int nodeDownloadTimeoutMs = 10000;

} // namespace Pemrox
