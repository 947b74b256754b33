#pragma once

// Pieces for writing, in Qt's engine (PCRE2), patterns that keep the meaning
// they have in ICU's: `.` stops at every ICU line terminator, and word
// boundaries use ICU's word characters and skip combining marks and format
// characters the way ICU does. The highlighter and the inline markdown rules
// are written with them.

#include <QRegularExpression>
#include <QString>

namespace Pemrox::RegexTerms {

// ICU's \w: alphabetic, marks, decimal digits, connector punctuation, ZWNJ, ZWJ.
inline const QString word = QStringLiteral("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}]");
// What ICU's \b looks through: grapheme extenders and format characters.
inline const QString skipped = QStringLiteral("[\\p{Grapheme_Extend}\\p{Cf}]");
// ICU's \d.
inline const QString digit = QStringLiteral("\\p{Nd}");
// Makes `.` and `$` stop at CR, LF, VT, FF, NEL, LS and PS, as in ICU.
inline const QString icuLineEnds = QStringLiteral("(*ANY)");

// ICU's \b before a word character: the nearest character before that is not
// skipped is no word character (up to three skipped characters are looked through).
inline QString wordStart()
{
    const QString base = QStringLiteral("(?!%1)%2").arg(skipped, word);
    QString result;
    for (int skips = 0; skips <= 3; ++skips)
        result += QStringLiteral("(?<!%1%2)").arg(base, skips ? QStringLiteral("%1{%2}").arg(skipped).arg(skips) : QString());
    return result;
}
// ICU's \b after a word character: the next character is neither a word character nor skipped.
inline QString wordEnd()
{
    return QStringLiteral("(?!%1|%2)").arg(skipped, word);
}

// Compiled with the options every pattern here uses.
inline QRegularExpression compile(const QString &pattern,
                                  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    return QRegularExpression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace Pemrox::RegexTerms
