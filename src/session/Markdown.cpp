#include "session/Markdown.h"

#include "platform/Uuid.h"

#include <algorithm>
#include <vector>

namespace Pemrox {

namespace {

// Matching is hand-written so that every test is one pass over its line.
// Patterns follow the usual regex meaning: "\s" any white space, "\d" any
// decimal digit, "." any character but a line break, "$" the end of the line or
// the place before a final line break.

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringView trimBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Where "$" may match last: before a final line break, else at the end.
qsizetype dollarEnd(QStringView s)
{
    return !s.isEmpty() && isLineBreak(s.back()) ? s.size() - 1 : s.size();
}

// "\s+(.+)$" at position p: the text of the group, or nothing.
std::optional<QStringView> spacesThenRest(QStringView s, qsizetype p)
{
    qsizetype spaces = 0;
    while (p + spaces < s.size() && s[p + spaces].isSpace())
        ++spaces;
    if (spaces == 0)
        return std::nullopt;
    const qsizetype end = dollarEnd(s);
    qsizetype lastBreak = -1;
    for (qsizetype i = end - 1; i > p; --i) {
        if (isLineBreak(s[i])) {
            lastBreak = i;
            break;
        }
    }
    // the greedy "\s+" gives back only what "(.+)" needs to be non-empty
    const qsizetype start = std::min(p + spaces, end - 1);
    if (start < p + 1 || start <= lastBreak)
        return std::nullopt;
    return s.sliced(start, end - start);
}

std::optional<MarkdownBlock> heading(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6)
        return std::nullopt;
    const auto text = spacesThenRest(line, hashes);
    if (!text)
        return std::nullopt;
    return MarkdownBlock::heading(int(hashes), text->toString());
}

// "^[-*_]{3,}$"
bool isRule(QStringView line)
{
    const qsizetype end = dollarEnd(line);
    if (end < 3)
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = line[i];
        if (c != u'-' && c != u'*' && c != u'_')
            return false;
    }
    return true;
}

// Length of "\d+\." at the start, or 0.
qsizetype numberPrefix(QStringView line)
{
    qsizetype digits = 0;
    while (digits < line.size() && line[digits].isDigit())
        ++digits;
    if (digits == 0 || digits >= line.size() || line[digits] != u'.')
        return 0;
    return digits + 1;
}

// A match of "^\d+\.\s+".
bool startsNumbered(QStringView line)
{
    const qsizetype prefix = numberPrefix(line);
    return prefix > 0 && prefix < line.size() && line[prefix].isSpace();
}

// The group of "^\d+\.\s+(.+)$".
std::optional<QStringView> numberedItem(QStringView line)
{
    const qsizetype prefix = numberPrefix(line);
    if (prefix == 0)
        return std::nullopt;
    return spacesThenRest(line, prefix);
}

bool startsBullet(QStringView line)
{
    return line.startsWith(u"- ") || line.startsWith(u"* ");
}

bool startsFence(QStringView line)
{
    return line.startsWith(u"```");
}

bool endsParagraph(QStringView line)
{
    return line.isEmpty() || line.startsWith(u'#') || startsFence(line) || startsBullet(line)
        || line.startsWith(u"> ") || startsNumbered(line) || isRule(line);
}

QString joined(const std::vector<QStringView> &parts, QChar separator)
{
    qsizetype size = parts.empty() ? 0 : qsizetype(parts.size()) - 1;
    for (const auto &part : parts)
        size += part.size();
    QString out;
    out.reserve(size);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

class BlockParser
{
public:
    explicit BlockParser(const QString &text)
    {
        const QStringView all(text);
        qsizetype start = 0;
        while (true) {
            const qsizetype feed = all.indexOf(u'\n', start);
            const auto line = all.sliced(start, (feed < 0 ? all.size() : feed) - start);
            raw.push_back(line);
            trimmed.push_back(trimBlanks(line));
            if (feed < 0)
                break;
            start = feed + 1;
        }
    }

    QList<MarkdownBlock> parse()
    {
        while (at < count()) {
            const QStringView line = trimmed[at];
            if (line.isEmpty()) {
                ++at;
            } else if (startsFence(line)) {
                codeBlock();
            } else if (auto block = heading(line)) {
                blocks.append(std::move(*block));
                ++at;
            } else if (isRule(line)) {
                blocks.append(MarkdownBlock::horizontalRule());
                ++at;
            } else if (startsBullet(line)) {
                bulletList();
            } else if (startsNumbered(line) && numberedItem(line)) {
                numberedList();
            } else if (line.startsWith(u"> ")) {
                blockquote();
            } else {
                // also takes a first line that stops paragraphs ("#word", "1.\r"):
                // every step consumes at least one line and no text is lost
                paragraph();
            }
        }
        return blocks;
    }

private:
    qsizetype count() const { return qsizetype(trimmed.size()); }

    void consumeEmptyLine()
    {
        if (at < count() && trimmed[at].isEmpty())
            ++at;
    }

    void codeBlock()
    {
        const auto rest = trimBlanks(trimmed[at].sliced(3));
        const auto language = rest.isEmpty() ? std::nullopt : std::optional(rest.toString());
        ++at;
        std::vector<QStringView> code;
        while (at < count() && !startsFence(trimmed[at]))
            code.push_back(raw[at++]);
        if (at < count())
            ++at; // the closing fence
        blocks.append(MarkdownBlock::codeBlock(language, joined(code, u'\n')));
    }

    void bulletList()
    {
        QStringList items;
        while (at < count() && startsBullet(trimmed[at]))
            items.append(trimmed[at++].sliced(2).toString());
        consumeEmptyLine();
        blocks.append(MarkdownBlock::bulletList(items));
    }

    void numberedList()
    {
        QStringList items;
        while (at < count()) {
            const auto item = numberedItem(trimmed[at]);
            if (!item)
                break;
            items.append(item->toString());
            ++at;
        }
        consumeEmptyLine();
        blocks.append(MarkdownBlock::numberedList(items));
    }

    void blockquote()
    {
        std::vector<QStringView> lines;
        while (at < count() && trimmed[at].startsWith(u"> "))
            lines.push_back(trimmed[at++].sliced(2));
        consumeEmptyLine();
        blocks.append(MarkdownBlock::blockquote(joined(lines, u'\n')));
    }

    void paragraph()
    {
        std::vector<QStringView> lines{trimmed[at++]};
        while (at < count() && !endsParagraph(trimmed[at]))
            lines.push_back(trimmed[at++]);
        blocks.append(MarkdownBlock::paragraph(joined(lines, u' ')));
    }

    std::vector<QStringView> raw;
    std::vector<QStringView> trimmed;
    qsizetype at = 0;
    QList<MarkdownBlock> blocks;
};

} // namespace

QList<MarkdownBlock> parseMarkdownBlocks(const QString &text)
{
    return BlockParser(text).parse();
}

AIMarkdownData AIMarkdownData::fromText(const QString &markdown)
{
    AIMarkdownData record{newUuidText(), markdown.trimmed(), {}};
    record.blocks = parseMarkdownBlocks(record.content);
    return record;
}

bool Codec<AIMarkdownData>::encode(const AIMarkdownData &record, Json &out)
{
    out = Json::object();
    return std::apply([&](const auto &...f) { return (Codecs::encodeField(record, f, out) && ...); },
                      AIMarkdownData::fields());
}

bool Codec<AIMarkdownData>::decode(const Json &in, AIMarkdownData &out, Codecs::Error &error)
{
    if (!in.is_object())
        return Codecs::wrongType(in, "an object", error);
    AIMarkdownData record;
    if (!std::apply([&](const auto &...f) { return (Codecs::decodeField(in, record, f, error) && ...); },
                    AIMarkdownData::fields()))
        return false;
    record.content = record.content.trimmed();
    record.blocks = parseMarkdownBlocks(record.content);
    out = std::move(record);
    return true;
}

} // namespace Pemrox
