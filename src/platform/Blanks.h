#pragma once

#include <QChar>
#include <QString>

namespace Pemrox {

// A blank: space, tab or another horizontal space character. Line breaks are not blanks.
inline bool isHorizontalBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space;
}

// The text without blanks at either end; line breaks at the ends stay.
QString trimBlanks(const QString &text);

} // namespace Pemrox
