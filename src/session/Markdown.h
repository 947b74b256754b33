#pragma once

// Markdown of AI replies: the block type, the line-based block parser and the
// record stored in `aiMarkdownUI` entries. The AI turn and the git code review
// build the record from reply text; the transcript row decodes it and draws its
// blocks. Blocks live in memory only: they are always parsed from the trimmed
// content and never written to JSON.

#include "session/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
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

// The content of an `aiMarkdownUI` entry. JSON holds "id" and "content" only;
// content is kept trimmed and blocks always match it.
struct AIMarkdownData
{
    QString id;
    QString content;
    QList<MarkdownBlock> blocks;

    // A record with a fresh UUID text, the trimmed text and its blocks.
    static AIMarkdownData fromText(const QString &markdown);

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIMarkdownData::id), field("content", &AIMarkdownData::content)};
    }
    bool operator==(const AIMarkdownData &) const = default;
};

// Writes the listed fields only; reading trims content and parses its blocks.
template<>
struct Codec<AIMarkdownData>
{
    static bool encode(const AIMarkdownData &record, Json &out);
    static bool decode(const Json &in, AIMarkdownData &out, Codecs::Error &error);
};

} // namespace Pemrox
