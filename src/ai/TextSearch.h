#pragma once

#include <QStringView>

namespace Pemrox {

// Where needle first occurs in text at or after from, or -1. Looks for the
// needle's character at `anchor` (a vectorised search in Qt; choose one that
// is rare in the text) and compares the rest there: on long output much
// quicker than a substring search. An empty needle is found at from.
qsizetype indexOfText(QStringView text, QStringView needle, qsizetype anchor = 0, qsizetype from = 0);

inline bool containsText(QStringView text, QStringView needle, qsizetype anchor = 0)
{
    return indexOfText(text, needle, anchor) >= 0;
}

} // namespace Pemrox
