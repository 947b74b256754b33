/*
 * Trims and splits text by scanning inward or forward with one shared test for blanks. The
 * splitter repeats the word search, each time from the end of the last word.
 */
#include "platform/Blanks.h"

#include <algorithm>
#include <tuple>

namespace Pemrox {

QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Text of blanks alone brings start up to end, so the second loop does nothing and the result
    // is empty.
    while (start < end && isHorizontalBlank(text.at(start)))
        ++start;
    while (end > start && isHorizontalBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::pair<qsizetype, qsizetype> nextBlankWord(QStringView text, qsizetype from)
{
    const qsizetype n = text.size();
    qsizetype start = std::max<qsizetype>(from, 0);
    while (start < n && isHorizontalBlank(text.at(start)))
        ++start;
    qsizetype end = start;
    while (end < n && !isHorizontalBlank(text.at(end)))
        ++end;
    return {start, end};
}

QStringList splitAtBlanks(QStringView text)
{
    QStringList words;
    // For "a  b" the ranges are [0,1) and [3,4); the next search gives start 4, the size, and ends
    // the loop.
    for (auto [start, end] = nextBlankWord(text, 0); start < text.size(); std::tie(start, end) = nextBlankWord(text, end))
        words.append(text.mid(start, end - start).toString());
    return words;
}

} // namespace Pemrox
