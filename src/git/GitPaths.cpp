/*
 * Reads file names back from the forms git prints them in. readQuotedPath decodes one quoted word
 * at the start of a text, unquotePath accepts it when nothing follows, and diffHeaderName builds
 * on that for diff headers.
 */
#include "git/GitPaths.h"

#include <QByteArray>

namespace Pemrox {

std::optional<QuotedPath> readQuotedPath(QStringView text)
{
    if (text.isEmpty() || text.front() != u'"')
        return std::nullopt;
    // Collected as bytes and decoded at the end, since one character may be spread over several
    // octal escapes.
    QByteArray bytes;
    qsizetype i = 1;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'"')
            return QuotedPath{QString::fromUtf8(bytes), i + 1};
        if (c != u'\\') {
            // Up to the next quote or escape as one piece of text.
            qsizetype end = i;
            while (end < text.size() && text.at(end) != u'"' && text.at(end) != u'\\')
                ++end;
            bytes += text.mid(i, end - i).toUtf8();
            i = end;
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        const QChar e = text.at(i);
        // A first digit up to 3 keeps the value within a byte (\377 is 255). "\303\274" gives 195
        // and 188, the two UTF-8 bytes of "ü".
        if (e >= u'0' && e <= u'3') {
            int value = 0;
            for (int digits = 0; digits < 3; ++digits, ++i) {
                if (i >= text.size() || text.at(i) < u'0' || text.at(i) > u'7')
                    return std::nullopt;
                value = value * 8 + (text.at(i).unicode() - u'0');
            }
            bytes += char(value);
            continue;
        }
        char plain = 0;
        switch (e.unicode()) {
        case u'a': plain = '\a'; break;
        case u'b': plain = '\b'; break;
        case u't': plain = '\t'; break;
        case u'n': plain = '\n'; break;
        case u'v': plain = '\v'; break;
        case u'f': plain = '\f'; break;
        case u'r': plain = '\r'; break;
        case u'"': plain = '"'; break;
        case u'\\': plain = '\\'; break;
        default: return std::nullopt;
        }
        bytes += plain;
        ++i;
    }
    // The text ended without a closing quote.
    return std::nullopt;
}

QString unquotePath(QStringView text)
{
    // For "a" followed by more text the word is shorter than the whole, so the text is returned
    // with its quotes.
    if (const auto quoted = readQuotedPath(text); quoted && quoted->length == text.size())
        return quoted->path;
    return text.toString();
}

QString diffHeaderName(QStringView text)
{
    if (text.endsWith(u'\t'))
        text.chop(1);
    // Unquoting comes before the prefix test because git puts the "a/" inside the quotes.
    QString name = unquotePath(text);
    if (name.startsWith(u"a/") || name.startsWith(u"b/"))
        name.remove(0, 2);
    return name;
}

} // namespace Pemrox
