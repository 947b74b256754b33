#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Pemrox {

// What /hidden tells and the exit code it completes with.
struct HiddenListResult
{
    QStringList lines;
    std::int32_t exitCode = 0;
};

// Hides or shows one item for the file managers: its name goes into (or out
// of) the ".hidden" list of its folder, one name a line, written atomically,
// other lines kept. Linux has no hidden flag; names starting with a dot are
// hidden anyway, and ls ignores the list.
HiddenListResult setPathHidden(const QString &path, bool hidden);

} // namespace Pemrox
