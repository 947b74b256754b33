#pragma once

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <vector>

namespace Pemrox {

// The inline styles of markdown text, in the order they are applied.
enum class InlineStyle : std::uint8_t { bold, italic, code, link };

struct InlineRule
{
    QString icuPattern;
    QRegularExpression regex;
    InlineStyle style;
};

// Bold, italic, inline code, link: a later rule's attributes go over an
// earlier one's where ranges overlap.
const std::vector<InlineRule> &inlineRules();

// One match of an inline rule: its whole range, markers included.
struct InlineSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    InlineStyle style = InlineStyle::bold;
    bool operator==(const InlineSpan &) const = default;
};

// The spans of every rule, in rule order and, within a rule, in text order.
// The characters are left as they are: the markers stay in the text.
std::vector<InlineSpan> inlineMarkdownSpans(const QString &text);

// What one character is drawn as, once every span is applied.
struct InlineLook
{
    enum class Font : std::uint8_t { base, bold, italic, code };
    Font font = Font::base;
    bool accent = false;     // accent foreground (code and links)
    bool codeBackground = false;
    bool underline = false;
    bool operator==(const InlineLook &) const = default;
};

// Runs of equal look covering the text, in order.
struct InlineRun
{
    qsizetype start = 0;
    qsizetype length = 0;
    InlineLook look;
};
std::vector<InlineRun> renderInlineMarkdown(const QString &text);

} // namespace Pemrox
