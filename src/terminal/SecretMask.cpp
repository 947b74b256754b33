#include "terminal/SecretMask.h"

#include <QStringView>

namespace Pemrox {

QString maskSecrets(const QString &line)
{
    // The words as the /crypto command reads them: split at blanks, runs of
    // blanks count as one; word 2 is the password.
    qsizetype wordIndex = 0;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line.at(i) == u' ')
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && line.at(i) != u' ')
            ++i;
        if (wordIndex == 0 && QStringView(line).mid(start, i - start) != u"/crypto")
            return line;
        if (wordIndex == 2)
            return line.left(start) + secretMask + line.mid(i);
        ++wordIndex;
    }
    return line;
}

} // namespace Pemrox
