/*
 * Claims the first free file name in a folder by creating the file, so that check and claim are
 * one step.
 */
#include "recording/UniqueFile.h"

#include <QFile>

namespace Pemrox {

ClaimedFile claimUniqueFile(const QString &folder, const QString &stem, const QString &suffix)
{
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stem + suffix : QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        QFile claim(folder + u'/' + name);
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return {claim.fileName(), {}};
        // Nothing has that name, so the open failed for another reason and further numbers are not
        // tried.
        if (!claim.exists())
            return {{}, claim.errorString()};
    }
    return {{}, QStringLiteral("No free file name.")};
}

} // namespace Pemrox
