#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

namespace Pemrox {

// A blank: space, tab or another horizontal space character. Line breaks are not blanks.
inline bool isHorizontalBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space;
}

// The text without blanks at either end; line breaks at the ends stay.
QString trimBlanks(const QString &text);

// The first word at or after from: [start, end) between blanks; start equals
// the text's size when no word is left.
std::pair<qsizetype, qsizetype> nextBlankWord(QStringView text, qsizetype from);

// The words of a command line as commands with several arguments read them:
// split at every horizontal blank (isHorizontalBlank: space, tab, NBSP,
// U+3000, ...), a run of blanks counting as one.
QStringList splitAtBlanks(QStringView text);

} // namespace Pemrox
