#pragma once

// Markdown of AI replies: the block type, the line-based block parser, the
// parsed document and the record stored in `aiMarkdownUI` entries. The AI turn
// and the git code review build the record from reply text; the transcript row
// decodes it and draws its blocks. Blocks live in memory only: they are always
// parsed from the trimmed content and never written to JSON.

#include "session/EntryText.h"
#include "session/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <variant>

namespace Pemrox {

// One block of a markdown text: a heading, paragraph, bullet list, numbered
// list, fenced code block, quote or rule, with its payload.
struct MarkdownBlock
{
    enum class Kind { heading, paragraph, bulletList, numberedList, codeBlock, blockquote, horizontalRule };

    struct Heading
    {
        int level = 1; // 1 to 6
        QString text;
        bool operator==(const Heading &) const = default;
    };
    struct Paragraph
    {
        QString text; // its lines joined with single blanks
        bool operator==(const Paragraph &) const = default;
    };
    struct BulletList
    {
        QStringList items;
        bool operator==(const BulletList &) const = default;
    };
    struct NumberedList
    {
        QStringList items; // numbers dropped
        bool operator==(const NumberedList &) const = default;
    };
    struct CodeBlock
    {
        std::optional<QString> language;
        QString code; // lines as written, joined with line feeds
        bool operator==(const CodeBlock &) const = default;
    };
    struct Blockquote
    {
        QString text; // its lines joined with line feeds
        bool operator==(const Blockquote &) const = default;
    };
    struct HorizontalRule
    {
        bool operator==(const HorizontalRule &) const = default;
    };

    // Alternatives in the order of Kind.
    std::variant<Heading, Paragraph, BulletList, NumberedList, CodeBlock, Blockquote, HorizontalRule> value;

    static MarkdownBlock heading(int level, const QString &text) { return {Heading{level, text}}; }
    static MarkdownBlock paragraph(const QString &text) { return {Paragraph{text}}; }
    static MarkdownBlock bulletList(const QStringList &items) { return {BulletList{items}}; }
    static MarkdownBlock numberedList(const QStringList &items) { return {NumberedList{items}}; }
    static MarkdownBlock codeBlock(const std::optional<QString> &language, const QString &code)
    {
        return {CodeBlock{language, code}};
    }
    static MarkdownBlock blockquote(const QString &text) { return {Blockquote{text}}; }
    static MarkdownBlock horizontalRule() { return {HorizontalRule{}}; }

    Kind kind() const { return Kind(value.index()); }
    // The payload when the block is of case T, else null.
    template<class T>
    const T *as() const
    {
        return std::get_if<T>(&value);
    }

    bool operator==(const MarkdownBlock &) const = default;
};

// Splits text into blocks, in text order. Never fails; linear in the text's length.
QList<MarkdownBlock> parseMarkdownBlocks(const QString &text);

struct MarkdownParse;

// Where a text of a block lies in its document's text.
struct MarkdownRange
{
    quint32 start = 0;
    quint32 length = 0;
};

// A markdown text and its blocks. The text is kept once (one byte a character
// when all of it is Latin-1) and each block is a list of ranges into it; a
// block's own texts are made only when asked for. The blocks are parsed when
// first read (from any thread), in one pass; a text that begins as a recently
// parsed one did (a streamed reply, a little longer each time) keeps the
// blocks that the rest cannot change and parses only from there. Immutable;
// copies share. Texts beyond 4 Gi characters are parsed up to that length.
class MarkdownDocument final
{
public:
    MarkdownDocument();
    // The text as it is (not trimmed).
    explicit MarkdownDocument(EntryText text);

    const EntryText &text() const;
    bool isEmpty() const { return text().isEmpty(); }

    qsizetype blockCount() const;
    MarkdownBlock::Kind kind(qsizetype index) const;
    // A heading's level, else 0.
    int level(qsizetype index) const;
    // A block's texts: a heading's text; a paragraph's lines (joined with
    // blanks) or a quote's (joined with line feeds); a list's items; a code
    // block's language (empty: none), then its code. A rule has none.
    std::span<const MarkdownRange> ranges(qsizetype index) const;
    // A code block's lines.
    qsizetype codeLineCount(qsizetype index) const;
    // The block with its texts made.
    MarkdownBlock block(qsizetype index) const;
    QList<MarkdownBlock> blocks() const;

    // The same block here and in other (kind, level, texts).
    bool sameBlock(qsizetype index, const MarkdownDocument &other, qsizetype otherIndex) const;
    // How many blocks at the start are the same as older's, known without
    // reading their texts: all of them for the same document, else those both
    // took over from a recent parse (this one parsed on from older, or both
    // from a third), else none.
    qsizetype blocksKeptFrom(const MarkdownDocument &older) const;
    // Blocks taken over from an earlier document's parse.
    qsizetype reusedBlockCount() const;

    // Equal texts have equal blocks.
    bool operator==(const MarkdownDocument &other) const;

    // Refers to a document without keeping it.
    class Weak
    {
    public:
        std::optional<MarkdownDocument> lock() const;

    private:
        friend class MarkdownDocument;
        std::weak_ptr<MarkdownParse> m_data;
    };
    Weak weak() const;

private:
    explicit MarkdownDocument(std::shared_ptr<MarkdownParse> data);
    const MarkdownParse &parsed() const;

    std::shared_ptr<MarkdownParse> m_data;
};

// A markdown record's text: a JSON string, trimmed and parsed when read.
template<>
struct Codec<MarkdownDocument>
{
    static bool encode(const MarkdownDocument &document, Json &out);
    static bool decode(const Json &in, MarkdownDocument &out, Codecs::Error &error);
};

// The content of an `aiMarkdownUI` entry. JSON holds "id" and "content" only;
// content is kept trimmed.
struct AIMarkdownData
{
    QString id;
    MarkdownDocument content;

    // A record with a fresh UUID text and the trimmed text (parsed when first read).
    static AIMarkdownData fromText(const QString &markdown);

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIMarkdownData::id), field("content", &AIMarkdownData::content)};
    }
    bool operator==(const AIMarkdownData &) const = default;
};

// The record of an `aiMarkdownUI` entry's JSON, as decodeRecord reads it. A
// JSON that begins as one read lately did up to the end of its text (a
// streamed reply's entry, written longer each time) is checked against that
// record's text and only what follows is decoded. Any thread.
std::optional<AIMarkdownData> decodeMarkdownRecord(const QString &json);

} // namespace Pemrox
