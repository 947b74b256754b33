#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace Pemrox {

// A path as git prints it in a C-style quoted word ("a b.txt", "q\"x",
// "\303\274"): the text up to the closing quote, escapes and octal bytes read
// back into UTF-8 text, and how many characters the word took. Nothing when
// text does not start with a complete quoted word.
struct QuotedPath
{
    QString path;
    qsizetype length = 0;
};
std::optional<QuotedPath> readQuotedPath(QStringView text);

// The whole text unquoted when it is exactly one quoted word; else unchanged.
QString unquotePath(QStringView text);

// A file name from a diff's "--- " or "+++ " line (the text after the
// marker): git's trailing tab (after names with blanks) dropped, unquoted,
// then a leading "a/" or "b/" removed. "/dev/null" stays as it is.
QString diffHeaderName(QStringView text);

} // namespace Pemrox
