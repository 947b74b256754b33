// The highlighter's and the inline rules' patterns are written for ICU; the
// cards run them in Qt's engine. Every pattern is run in both on a table of
// inputs: both give the ranges the table expects, in UTF-16 units.

#include "ai/Regex.h"
#include "views/ai/InlineMarkdown.h"
#include "views/ai/SyntaxHighlighter.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

using Ranges = std::vector<std::pair<qsizetype, qsizetype>>; // start, end

Ranges qtRanges(const QRegularExpression &regex, const QString &text)
{
    Ranges ranges;
    auto it = regex.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        ranges.emplace_back(match.capturedStart(), match.capturedEnd());
    }
    return ranges;
}

Ranges icuRanges(const QString &pattern, const QString &text)
{
    const Regex regex(u"check"_qs, pattern);
    EXPECT_TRUE(regex.isValid()) << pattern.toStdString();
    Ranges ranges;
    for (const Regex::Match &match : regex.matchAll(text).value_or(QList<Regex::Match>{}))
        ranges.emplace_back(match.start(), match.end());
    return ranges;
}

struct Case
{
    QString input;
    Ranges expected;
};

void checkBothEngines(const QString &icuPattern, const QRegularExpression &regex, const std::vector<Case> &cases)
{
    ASSERT_TRUE(regex.isValid()) << regex.pattern().toStdString() << ": " << regex.errorString().toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(icuPattern.toStdString() + " on \"" + c.input.toStdString() + "\"");
        EXPECT_EQ(icuRanges(icuPattern, c.input), c.expected) << "ICU";
        EXPECT_EQ(qtRanges(regex, c.input), c.expected) << "Qt";
    }
}

const HighlightRule &ruleFor(CodeColor color)
{
    const auto &rules = highlightRules();
    return *std::find_if(rules.begin(), rules.end(), [color](const HighlightRule &r) { return r.color == color; });
}

} // namespace

TEST(PatternTest, EveryKeywordMatchesAsAWholeWordInBothEngines)
{
    ASSERT_EQ(highlightKeywords().size(), 38);
    int keywordRules = 0;
    for (const HighlightRule &rule : highlightRules()) {
        if (rule.color != CodeColor::keyword)
            continue;
        const QString k = highlightKeywords()[keywordRules++];
        const qsizetype n = k.size();
        // Inputs made around the keyword; the ranges follow from its length.
        checkBothEngines(rule.icuPattern, rule.regex,
                         {
                             {k, {{0, n}}},
                             {u" "_qs + k + u"("_qs, {{1, n + 1}}},
                             {k + u"."_qs + k, {{0, n}, {n + 1, 2 * n + 1}}},
                             {u"x"_qs + k, {}},
                             {k + u"1"_qs, {}},
                             {u"_"_qs + k, {}},
                             {k + u"_"_qs, {}},
                             {u"é"_qs + k, {}},        // a letter outside ASCII is a word character
                             {k + u"\u0301"_qs, {}},   // so is a combining mark after it
                             {u"٣"_qs + k, {}},        // and an Arabic-Indic digit
                             {u"\u00B2"_qs + k, {{1, n + 1}}}, // a superscript two is not
                             {u"é\u0301"_qs + k, {}},  // a mark after a letter is looked through
                             {u"-\u0301"_qs + k, {{2, n + 2}}},
                             {u"\""_qs + k + u"\""_qs, {{1, n + 1}}},
                             {u"\U0001F600"_qs + k, {{2, n + 2}}}, // an emoji is two units and no word character
                         });
    }
    EXPECT_EQ(keywordRules, 38);
}

TEST(PatternTest, StringsCommentsAndNumbersGiveTheSameRanges)
{
    checkBothEngines(ruleFor(CodeColor::string).icuPattern, ruleFor(CodeColor::string).regex,
                     {
                         {u"let a = \"x\" + \"y\""_qs, {{8, 11}, {14, 17}}},
                         {u"\"open\nnext\" line"_qs, {{0, 11}}}, // runs on to the next line
                         {u"\"\""_qs, {{0, 2}}},
                         {u"\"one"_qs, {}},
                         {u"\"é\U0001F600\""_qs, {{0, 5}}},
                     });
    // Comments: "(?m)" is ICU's spelling of the anchors-match-lines option.
    const HighlightRule &comment = ruleFor(CodeColor::comment);
    checkBothEngines(u"(?m)"_qs + comment.icuPattern, comment.regex,
                     {
                         {u"a // b\nc // d"_qs, {{2, 6}, {9, 13}}},
                         {u"x // cr\r\ny"_qs, {{2, 7}}},
                         {u"x // ls\u2028y"_qs, {{2, 7}}}, // ICU stops at U+2028
                         {u"x // nel\u0085y"_qs, {{2, 8}}},
                         {u"x // ff\fy"_qs, {{2, 7}}},
                         {u"s = \"a // b\" // c"_qs, {{7, 17}}},
                         {u"//"_qs, {{0, 2}}},
                         {u"/ /"_qs, {}},
                     });
    const HighlightRule &number = ruleFor(CodeColor::number);
    checkBothEngines(number.icuPattern, number.regex,
                     {
                         {u"x = 42"_qs, {{4, 6}}},
                         {u"3.14 + 2."_qs, {{0, 4}, {7, 8}}}, // "2." ends without a boundary; "2" has one
                         {u"2.x"_qs, {{0, 2}}},       // here it has one, before the letter
                         {u"x1 0x1F 7"_qs, {{8, 9}}},
                         {u"1_000"_qs, {}},
                         {u"(12)"_qs, {{1, 3}}},
                         {u"١٢٣ 4"_qs, {{0, 3}, {4, 5}}}, // ICU's \d is every decimal digit
                         {u"5\u0301"_qs, {}},
                         {u"é5"_qs, {}},
                         {u"\u00B2 5"_qs, {{2, 3}}},
                     });
}

TEST(PatternTest, InlineRulesGiveTheSameRanges)
{
    const auto &rules = inlineRules();
    ASSERT_EQ(rules.size(), 4u);
    checkBothEngines(rules[0].icuPattern, rules[0].regex,
                     {
                         {u"a **b** c"_qs, {{2, 7}}},
                         {u"__x__ and **y**"_qs, {{0, 5}, {10, 15}}},
                         {u"**a\nb**"_qs, {}},
                         {u"**a\u2028b**"_qs, {}}, // ICU's dot stops at U+2028
                         {u"**a\rb**"_qs, {}},
                         {u"****"_qs, {}},
                         {u"***a***"_qs, {{0, 6}}},
                     });
    checkBothEngines(rules[1].icuPattern, rules[1].regex,
                     {
                         {u"an *em* word"_qs, {{3, 7}}},
                         {u"file_name_here"_qs, {{4, 10}}},
                         {u"**bold**"_qs, {}},
                         {u"*a\u0085b*"_qs, {}},
                         {u"_a_ *b*"_qs, {{0, 3}, {4, 7}}},
                         {u"*é\U0001F600*"_qs, {{0, 5}}},
                     });
    checkBothEngines(rules[2].icuPattern, rules[2].regex,
                     {
                         {u"run `x` now"_qs, {{4, 7}}},
                         {u"``"_qs, {}},
                         {u"`a\nb`"_qs, {{0, 5}}}, // a class takes line ends
                     });
    checkBothEngines(rules[3].icuPattern, rules[3].regex,
                     {
                         {u"see [docs](https://example.com) here"_qs, {{4, 31}}},
                         {u"[a](b) [c](d)"_qs, {{0, 6}, {7, 13}}},
                         {u"[a] (b)"_qs, {}},
                         {u"[](x)"_qs, {}},
                     });
}
