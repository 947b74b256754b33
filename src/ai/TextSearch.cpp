/*
 * Searches by jumping between occurrences of one chosen needle character and comparing the whole
 * needle around each.
 */
#include "ai/TextSearch.h"

namespace Pemrox {

qsizetype indexOfText(QStringView text, QStringView needle, qsizetype anchor, qsizetype from)
{
    if (needle.isEmpty())
        return from <= text.size() ? from : -1;
    const QChar mark = needle.at(anchor);
    // With needle "abc", anchor 1 and from 5, the scan starts at 6, so a match cannot begin before
    // 5.
    for (qsizetype at = text.indexOf(mark, from + anchor); at >= 0; at = text.indexOf(mark, at + 1)) {
        const qsizetype start = at - anchor;
        if (start + needle.size() > text.size())
            return -1;
        if (text.sliced(start, needle.size()) == needle)
            return start;
    }
    return -1;
}

} // namespace Pemrox
