/*
 * Reads the text out of reply lines in several forms, and Swift code out of whole replies.
 * parseStreamLine picks the form by prefix, trying a cheap scan for the common payload before a
 * JSON parse. collectReplyText applies it to each line of a body, while ReplyLineSplitter cuts raw
 * bytes into lines and keeps an unfinished one in its buffer between feeds. Apart from that buffer
 * and the compiled patterns, nothing is kept between calls.
 */
#include "ai/ReplyLines.h"

#include "ai/Regex.h"
#include "ai/TextSearch.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Pemrox {

namespace {

std::optional<QJsonObject> jsonObject(QStringView text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A bare JSON string at the top level (QJsonDocument takes only containers).
std::optional<QString> jsonString(QStringView text)
{
    QJsonParseError error;
    // The brackets make the string the one element of an array, a form the parser takes.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    // The size test turns away text such as `"a","b"`, which becomes valid JSON only through the
    // added brackets.
    if (array.size() != 1 || !array.first().isString())
        return std::nullopt;
    return array.first().toString();
}

// The common payload {"text":"..."} with nothing to unescape, read without a
// JSON parse; what a parse would give for it. Anything else: nothing.
std::optional<QString> plainTextPayload(QStringView rest)
{
    constexpr QStringView head = u"{\"text\":\"";
    constexpr QStringView tail = u"\"}";
    // The length test keeps head and tail from sharing a quote: `{"text":"}` has 10 characters and
    // passes both other tests, but 9 + 2 are needed.
    if (rest.size() < head.size() + tail.size() || !rest.startsWith(head) || !rest.endsWith(tail))
        return std::nullopt;
    const QStringView middle = rest.sliced(head.size(), rest.size() - head.size() - tail.size());
    for (const QChar c : middle) {
        // A quote in the middle means more than one value, as in `{"text":"a","x":"b"}`, and a
        // backslash means an escape; both need the real parser.
        if (c == u'"' || c == u'\\' || c.unicode() < 0x20 || c.isSurrogate())
            return std::nullopt;
    }
    return middle.toString();
}

std::optional<QString> dataLineText(QStringView rest)
{
    if (rest == u"[DONE]")
        return std::nullopt;
    if (auto text = plainTextPayload(rest))
        return text;
    const auto object = jsonObject(rest);
    if (!object)
        return std::nullopt;
    const QJsonValue text = object->value(u"text");
    // A string in "text" wins even when "choices" is there too.
    if (text.isString())
        return text.toString();
    const QJsonValue choices = object->value(u"choices");
    if (!choices.isArray() || choices.toArray().isEmpty())
        return std::nullopt;
    // A first element that is not an object converts to an empty one, so delta is then undefined
    // and the line carries nothing.
    const QJsonValue delta = choices.toArray().first().toObject().value(u"delta");
    if (!delta.isObject())
        return std::nullopt;
    const QJsonValue content = delta.toObject().value(u"content");
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}

QList<QString> collectGroups(const Regex &regex, const QString &text)
{
    QList<QString> pieces;
    const auto matches = regex.matchAll(text);
    // A failed match search gives an empty list, which callers can't tell from no match.
    if (!matches)
        return pieces;
    for (const auto &match : *matches)
        pieces.append(match.captured(text, 1).toString().trimmed());
    return pieces;
}

} // namespace

std::optional<QString> parseStreamLine(QStringView line)
{
    if (line.startsWith(u"data: "))
        return dataLineText(line.sliced(6));
    if (line.startsWith(u"0:")) {
        const QStringView rest = line.sliced(2);
        if (auto text = jsonString(rest))
            return text;
        QStringView inner = rest;
        // Reached when the rest is not valid JSON. A lone quote passes both tests, so sizes up to
        // 2 give an empty text; sliced would otherwise get a negative length.
        if (rest.startsWith(u'"') && rest.endsWith(u'"'))
            inner = rest.size() <= 2 ? QStringView() : rest.sliced(1, rest.size() - 2);
        return unescapeReplyText(inner.toString());
    }
    if (line.isEmpty() || line.startsWith(u':') || line.startsWith(u"event:"))
        return std::nullopt;
    return line.toString();
}

std::optional<QString> parseStreamLine(QByteArrayView line)
{
    // What the QString path gives for this line: decoding the middle alone
    // gives the same characters, since no quote, backslash or control byte
    // lies in it.
    constexpr QByteArrayView head = "data: {\"text\":\"";
    constexpr QByteArrayView tail = "\"}";
    if (line.size() >= head.size() + tail.size() && line.startsWith(head) && line.endsWith(tail)) {
        const QByteArrayView middle = line.sliced(head.size(), line.size() - head.size() - tail.size());
        const bool plain = std::none_of(middle.begin(), middle.end(), [](char c) {
            // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
            // negative and count as control characters.
            return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
        });
        if (plain)
            return QString::fromUtf8(middle);
    }
    // The explicit QStringView selects the other overload. The decoded string lives until the call
    // returns, and the result owns its own characters.
    return parseStreamLine(QStringView(QString::fromUtf8(line)));
}

QString unescapeReplyText(const QString &text)
{
    static const Regex unicodeEscape(u"reply \\u escape"_qs, uR"(\\u([0-9a-fA-F]{4}))");
    // Replacing every match in one pass is the same as replacing them last to first.
    QString result = unicodeEscape.replaceEach(text, [&text](const Regex::Match &match) {
        const QStringView digits = match.captured(text, 1);
        const ushort code = digits.toUShort(nullptr, 16);
        // One escape holds a single UTF-16 unit, so a surrogate escape is put back exactly as
        // written.
        if (code >= 0xD800 && code <= 0xDFFF)
            return match.captured(text).toString();
        return QString(QChar(code));
    });
    // Double backslashes are hidden first so that their second half can't start another escape:
    // two backslashes and an n end as one backslash and an n, not as a backslash and a line break.
    // The placeholder must therefore be turned back last.
    const QString placeholder = QChar(0xFFFF) + u"BACKSLASH"_qs + QChar(0xFFFF);
    result.replace(u"\\\\"_qs, placeholder);
    result.replace(u"\\n"_qs, u"\n"_qs);
    result.replace(u"\\t"_qs, u"\t"_qs);
    result.replace(u"\\r"_qs, u"\r"_qs);
    result.replace(u"\\\""_qs, u"\""_qs);
    result.replace(placeholder, u"\\"_qs);
    return result;
}

QString collectReplyText(const QString &body)
{
    QString result;
    for (const QStringView piece : QStringView(body).split(u'\n')) {
        // An empty text still adds its line feed, while event and comment lines add nothing. A
        // body of one data line carrying "a" plus a line feed gives "a" and two line feeds, the
        // second from the empty last piece.
        if (const auto text = parseStreamLine(piece)) {
            result += *text;
            result += u'\n';
        } else if (piece.isEmpty()) {
            result += u'\n';
        }
    }
    return result.isEmpty() ? body : result;
}

std::optional<QString> extractSwiftCode(const QString &text)
{
    static const Regex markers(u"swift code markers"_qs,
                               uR"(__SWIFT_CODE_START__\s*\n?([\s\S]*?)__SWIFT_CODE_END__)");
    static const Regex fences(u"swift code fences"_qs, u"```\\s*swift\\s*\\n([\\s\\S]*?)```",
                              Regex::Option::caseInsensitive);
    // The plain searches spare a long reply without code the regular expressions.
    QList<QString> pieces;
    if (containsText(text, u"__SWIFT_CODE_START__"))
        pieces = collectGroups(markers, text);
    // Fences are tried only when the markers gave no piece.
    if (pieces.isEmpty() && containsText(text, u"```"))
        pieces = collectGroups(fences, text);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(u"\n\n"_qs);
}

QList<QByteArray> ReplyLineSplitter::feed(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    feed(bytes, [&lines](QByteArrayView line) {
        // The view ends with the callback, so the line is copied. Returning true takes in all the
        // lines of this feed.
        lines.append(line.toByteArray());
        return true;
    });
    return lines;
}

std::optional<QByteArray> ReplyLineSplitter::finish()
{
    if (m_buffer.isEmpty())
        return std::nullopt;
    // The exchange empties the buffer, so the splitter can start on another stream.
    return std::exchange(m_buffer, {});
}

} // namespace Pemrox
