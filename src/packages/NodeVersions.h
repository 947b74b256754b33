#pragma once

#include "session/PackageRecords.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Pemrox {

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

} // namespace Pemrox
