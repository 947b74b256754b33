#pragma once

// The lines of an AI backend reply: what text one line carries, the escapes
// of the "0:" form, the text of a reply read whole, and the Swift code of a
// finished reply. Pure functions; none fails.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace Pemrox {

// The reply text one line (without its line break) carries, or nothing:
// "data: " lines hold a JSON object ("text", or "choices"[0]."delta"."content"),
// "0:" lines a JSON string, event, comment and empty lines nothing, and any
// other line is text as it stands. An empty text differs from nothing.
std::optional<QString> parseStreamLine(QStringView line);

// \uXXXX escapes (surrogates kept as written), then \\, \n, \t, \r and \".
QString unescapeReplyText(const QString &text);

// The reply text of a body read whole: each line's text followed by a line
// feed (an empty line gives a line feed); the body itself when nothing came.
QString collectReplyText(const QString &body);

// The code between __SWIFT_CODE_START__ and __SWIFT_CODE_END__ markers, or
// failing that of ```swift fences, trimmed, joined by blank lines; nothing
// when there is none.
std::optional<QString> extractSwiftCode(const QString &text);

// Cuts a byte stream into lines at line feeds (a carriage return before the
// line feed goes too). A line is handed on only when it is complete, so its
// bytes are decoded whole; the unterminated rest comes at the end.
class ReplyLineSplitter final
{
public:
    // Hands each line completed by these bytes to onLine(QByteArrayView),
    // which returns false to stop. The view lasts only for the call; only a
    // line cut across feeds is copied.
    template<typename OnLine>
    void feed(QByteArrayView bytes, OnLine &&onLine);
    // The lines completed by these bytes.
    QList<QByteArray> feed(QByteArrayView bytes);
    // The rest after the last line feed, when there is any.
    std::optional<QByteArray> finish();

private:
    static QByteArrayView withoutReturn(QByteArrayView line)
    {
        return line.endsWith('\r') ? line.chopped(1) : line;
    }

    QByteArray m_buffer;
};

template<typename OnLine>
void ReplyLineSplitter::feed(QByteArrayView bytes, OnLine &&onLine)
{
    qsizetype start = 0;
    qsizetype end = bytes.indexOf('\n');
    if (end < 0) {
        m_buffer.append(bytes);
        return;
    }
    if (!m_buffer.isEmpty()) {
        m_buffer.append(bytes.first(end));
        const QByteArray joined = std::exchange(m_buffer, {});
        if (!onLine(withoutReturn(joined)))
            return;
        start = end + 1;
        end = bytes.indexOf('\n', start);
    }
    for (; end >= 0; end = bytes.indexOf('\n', start)) {
        if (!onLine(withoutReturn(bytes.sliced(start, end - start))))
            return;
        start = end + 1;
    }
    m_buffer.append(bytes.sliced(start));
}

// parseStreamLine of the line's UTF-8 bytes; the common {"text":"..."} line
// is read straight from the bytes.
std::optional<QString> parseStreamLine(QByteArrayView line);

} // namespace Pemrox
