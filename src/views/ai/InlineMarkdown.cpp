#include "views/ai/InlineMarkdown.h"

#include "views/ai/RegexTerms.h"

#include <algorithm>
#include <limits>
#include <span>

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

namespace {

// The characters `.` stops at (see RegexTerms::icuLineEnds).
bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The first index from `from` on holding a character that pred accepts, or
// the text's size; kept from one call to the next, as `from` only grows.
class NextIndex
{
public:
    template<class Pred>
    qsizetype find(const QString &text, qsizetype from, Pred pred)
    {
        if (m_at < from) {
            m_at = from;
            while (m_at < text.size() && !pred(text[m_at]))
                ++m_at;
        }
        return m_at;
    }

private:
    qsizetype m_at = -1;
};

// Where, from `from` on, the matching of one rule could first depend on
// characters from the text's end on: the start of a match that reaches the
// end (what follows could still change it), or a place where a failed try
// ran into the end (an opening marker not yet closed). Matching there again
// on a longer text finds what matching the whole text would. spans are the
// rule's matches from `from` on. The tests follow the rules' patterns.
qsizetype firstOpenPlace(InlineStyle style, const QString &text, qsizetype from, std::span<const InlineSpan> spans)
{
    const qsizetype n = text.size();
    NextIndex lineEnd;
    NextIndex closingBracket;
    // A try at s that failed, told by characters before the end alone.
    const auto failedWithin = [&](qsizetype s) {
        const QChar c = text[s];
        switch (style) {
        case InlineStyle::bold:
            // "**" or "__", then anything but a line end up to the same pair.
            if (c != u'*' && c != u'_')
                return true;
            if (s + 1 >= n)
                return false;
            return text[s + 1] != c || lineEnd.find(text, s + 2, isLineEnd) < n;
        case InlineStyle::italic:
            // one "*" or "_" alone, then anything but a line end up to another alone.
            if (c != u'*' && c != u'_')
                return true;
            if (s > 0 && text[s - 1] == c)
                return true;
            if (s + 1 >= n)
                return false;
            return text[s + 1] == c || lineEnd.find(text, s + 1, isLineEnd) < n;
        case InlineStyle::code:
            // "`", at least one other character, "`": a failure saw no closing one.
            if (c != u'`')
                return true;
            return s + 1 < n && text[s + 1] == u'`';
        case InlineStyle::link: {
            // "[", no "]", "]", "(", no ")", ")".
            if (c != u'[')
                return true;
            const qsizetype close = closingBracket.find(text, s + 1, [](QChar ch) { return ch == u']'; });
            if (close >= n)
                return false;
            if (close == s + 1)
                return true;
            if (close + 1 >= n)
                return false;
            if (text[close + 1] != u'(')
                return true;
            return close + 2 < n && text[close + 2] == u')';
        }
        }
        return false;
    };
    qsizetype s = from;
    std::size_t k = 0;
    while (s < n) {
        if (k < spans.size() && spans[k].start == s) {
            const qsizetype end = s + spans[k].length;
            if (end >= n)
                return s;
            s = end;
            ++k;
            continue;
        }
        if (!failedWithin(s))
            return s;
        ++s;
    }
    return n;
}

void applySpan(std::vector<InlineLook> &looks, qsizetype base, const InlineSpan &span)
{
    const qsizetype from = std::max(span.start, base);
    const qsizetype to = span.start + span.length;
    for (qsizetype i = from; i < to; ++i) {
        InlineLook &look = looks[std::size_t(i - base)];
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

// The first place from `from` on, before `end`, where two lists of runs give
// a character other looks (places in no run are plain).
qsizetype firstLookDifference(std::span<const InlineRun> a, std::span<const InlineRun> b, qsizetype from, qsizetype end)
{
    constexpr qsizetype none = std::numeric_limits<qsizetype>::max();
    std::size_t ia = 0;
    std::size_t ib = 0;
    qsizetype at = from;
    while (at < end) {
        while (ia < a.size() && a[ia].start + a[ia].length <= at)
            ++ia;
        while (ib < b.size() && b[ib].start + b[ib].length <= at)
            ++ib;
        const bool inA = ia < a.size() && a[ia].start <= at;
        const bool inB = ib < b.size() && b[ib].start <= at;
        const InlineLook lookA = inA ? a[ia].look : InlineLook{};
        const InlineLook lookB = inB ? b[ib].look : InlineLook{};
        if (lookA != lookB)
            return at;
        const qsizetype nextA = inA ? a[ia].start + a[ia].length : ia < a.size() ? a[ia].start : none;
        const qsizetype nextB = inB ? b[ib].start + b[ib].length : ib < b.size() ? b[ib].start : none;
        at = std::min(nextA, nextB);
    }
    return none;
}

} // namespace

InlineMarkdownParse::InlineMarkdownParse(bool plainRuns)
    : m_plainRuns(plainRuns)
    , m_rules(inlineRules().size())
{
}

qsizetype InlineMarkdownParse::update(const QString &text, qsizetype same)
{
    const qsizetype n = text.size();
    if (same < m_length) {
        // Changed before the old end: every rule matches again from the start.
        for (RuleState &rule : m_rules)
            rule = {};
    }
    qsizetype from = n;
    for (const RuleState &rule : m_rules)
        from = std::min(from, rule.restart);
    m_matchedFrom = from;
    const auto &rules = inlineRules();
    for (std::size_t r = 0; r < rules.size(); ++r) {
        RuleState &state = m_rules[r];
        const qsizetype restart = state.restart;
        state.spans.erase(std::lower_bound(state.spans.begin(), state.spans.end(), restart,
                                           [](const InlineSpan &span, qsizetype at) { return span.start < at; }),
                          state.spans.end());
        const std::size_t kept = state.spans.size();
        if (rules[r].regex.isValid() && restart < n) {
            auto matches = rules[r].regex.globalMatch(text, restart);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                state.spans.push_back({match.capturedStart(), match.capturedLength(), rules[r].style});
            }
        }
        state.restart = firstOpenPlace(rules[r].style, text, restart, std::span(state.spans).subspan(kept));
    }

    // The looks from `from` on, from every span that reaches there, in rule order.
    std::vector<InlineLook> looks(std::size_t(n - from));
    for (const RuleState &state : m_rules) {
        auto span = std::lower_bound(state.spans.begin(), state.spans.end(), from,
                                     [](const InlineSpan &s, qsizetype at) { return s.start + s.length <= at; });
        for (; span != state.spans.end(); ++span)
            applySpan(looks, from, *span);
    }
    auto cut = std::lower_bound(m_runs.begin(), m_runs.end(), from,
                                [](const InlineRun &run, qsizetype at) { return run.start + run.length <= at; });
    std::vector<InlineRun> old(cut, m_runs.end());
    m_runs.erase(cut, m_runs.end());
    if (!old.empty() && old.front().start < from) {
        m_runs.push_back({old.front().start, from - old.front().start, old.front().look});
        old.front().length -= from - old.front().start;
        old.front().start = from;
    }
    std::size_t firstNew = m_runs.size();
    for (qsizetype i = from; i < n;) {
        const InlineLook &look = looks[std::size_t(i - from)];
        qsizetype j = i + 1;
        while (j < n && looks[std::size_t(j - from)] == look)
            ++j;
        if (m_plainRuns || look != InlineLook{}) {
            InlineRun *last = m_runs.empty() ? nullptr : &m_runs.back();
            if (last && last->start + last->length == i && last->look == look) {
                last->length += j - i;
                firstNew = std::min(firstNew, m_runs.size() - 1);
            } else {
                m_runs.push_back({i, j - i, look});
            }
        }
        i = j;
    }
    const qsizetype oldLength = m_length;
    m_length = n;
    const qsizetype changed = firstLookDifference(old, std::span(m_runs).subspan(std::min(firstNew, m_runs.size())),
                                                  from, std::min(oldLength, n));
    return std::min(changed, same);
}

std::vector<InlineRun> renderInlineMarkdown(const QString &text)
{
    InlineMarkdownParse parse;
    parse.update(text, 0);
    return parse.runs();
}

} // namespace Pemrox
