#pragma once

#include <QString>

namespace Pemrox {

// A new, empty file whose name was free: folder/<stem><suffix>, else
// <stem>-2<suffix>, <stem>-3<suffix>, ... Each name is taken with an exclusive
// create, so two writers never share a file and no existing file is touched.
struct ClaimedFile
{
    QString path;  // empty on failure
    QString error; // the file system's message on failure
};

ClaimedFile claimUniqueFile(const QString &folder, const QString &stem, const QString &suffix);

} // namespace Pemrox
