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

// The runs of a text that grows at its end (a streamed reply). A longer text
// that begins with the last one is matched again by each rule only from the
// first place where what the rule finds could depend on what follows the old
// end (an emphasis, code span or link still open), so an update costs about
// what was added.
class InlineMarkdownParse final
{
public:
    // Plain runs are left out of runs() unless asked for.
    explicit InlineMarkdownParse(bool plainRuns = true);

    // Takes text whose first `same` characters are those of the last one.
    // Returns the first character whose look differs from the last runs'
    // (text.size() or more: none of the old characters changed).
    qsizetype update(const QString &text, qsizetype same);
    const std::vector<InlineRun> &runs() const { return m_runs; }
    // Where the last update began matching again.
    qsizetype lastMatchedFrom() const { return m_matchedFrom; }

private:
    struct RuleState
    {
        std::vector<InlineSpan> spans; // in text order, never overlapping
        qsizetype restart = 0;         // matching goes on here; spans before it stay
    };

    bool m_plainRuns;
    std::vector<RuleState> m_rules;
    std::vector<InlineRun> m_runs;
    qsizetype m_length = 0;
    qsizetype m_matchedFrom = 0;
};

} // namespace Pemrox
