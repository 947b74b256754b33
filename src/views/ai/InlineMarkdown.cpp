#include "views/ai/InlineMarkdown.h"

#include "views/ai/RegexTerms.h"

namespace Pemrox {

const std::vector<InlineRule> &inlineRules()
{
    static const std::vector<InlineRule> rules = [] {
        using RegexTerms::compile;
        using RegexTerms::icuLineEnds;
        const auto rule = [](const QString &pattern, InlineStyle style) {
            // Only `.` differs between the engines here; (*ANY) makes it stop where ICU's does.
            return InlineRule{pattern, compile(icuLineEnds + pattern), style};
        };
        return std::vector<InlineRule>{
            rule(u"\\*\\*(.+?)\\*\\*|__(.+?)__"_qs, InlineStyle::bold),
            rule(u"(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)|(?<!_)_(?!_)(.+?)(?<!_)_(?!_)"_qs, InlineStyle::italic),
            rule(u"`([^`]+)`"_qs, InlineStyle::code),
            rule(u"\\[([^\\]]+)\\]\\([^)]+\\)"_qs, InlineStyle::link),
        };
    }();
    return rules;
}

std::vector<InlineSpan> inlineMarkdownSpans(const QString &text)
{
    std::vector<InlineSpan> spans;
    for (const InlineRule &rule : inlineRules()) {
        if (!rule.regex.isValid())
            continue;
        auto matches = rule.regex.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            spans.push_back({match.capturedStart(), match.capturedLength(), rule.style});
        }
    }
    return spans;
}

std::vector<InlineRun> renderInlineMarkdown(const QString &text)
{
    std::vector<InlineRun> runs;
    if (text.isEmpty())
        return runs;
    const std::vector<InlineSpan> spans = inlineMarkdownSpans(text);
    std::vector<InlineLook> looks(std::size_t(text.size()));
    for (const InlineSpan &span : spans) {
        for (qsizetype i = span.start; i < span.start + span.length; ++i) {
            InlineLook &look = looks[std::size_t(i)];
            switch (span.style) {
            case InlineStyle::bold:
                look.font = InlineLook::Font::bold;
                break;
            case InlineStyle::italic:
                look.font = InlineLook::Font::italic;
                break;
            case InlineStyle::code:
                look.font = InlineLook::Font::code;
                look.accent = true;
                look.codeBackground = true;
                break;
            case InlineStyle::link:
                look.accent = true;
                look.underline = true;
                break;
            }
        }
    }
    for (qsizetype i = 0; i < text.size();) {
        qsizetype j = i + 1;
        while (j < text.size() && looks[std::size_t(j)] == looks[std::size_t(i)])
            ++j;
        runs.push_back({i, j - i, looks[std::size_t(i)]});
        i = j;
    }
    return runs;
}

} // namespace Pemrox
