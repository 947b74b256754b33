// The code highlighter and the inline markdown rules on the cases their
// cards must get right.

#include "views/ai/InlineMarkdown.h"
#include "views/ai/SyntaxHighlighter.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// The colours of code as one letter per unit: . text, k keyword, s string,
// c comment, n number.
QString colourString(const QString &code)
{
    QString result;
    for (const CodeColor color : highlightCodeSyntax(code))
        result += QChar(u".kscn"[int(color)]);
    return result;
}

} // namespace

TEST(HighlighterTest, RulesAndTheirOrder)
{
    const struct
    {
        QString code;
        QString colours;
    } cases[] = {
        {u"for format"_qs, u"kkk......."_qs},                    // whole words only
        {u"init initialize"_qs, u"kkkk..........."_qs},
        {u"If if"_qs, u"...kk"_qs},                               // case-sensitive
        {u"\"if\" // let"_qs, u"ssss.cccccc"_qs},                 // strings and comments over keywords
        {u"\"a 12\" // 3"_qs, u"sssnns.cccn"_qs},                 // numbers last, inside both
        {u"x1 0x1F 2.5"_qs, u"........nnn"_qs},                   // identifier and hex digits untouched
        {u"s = \"a // b\""_qs, u"....sssccccc"_qs},               // slashes in a string: muted to the line end
        {u"let a = \"x\nb\" y"_qs, u"kkk.....sssss.."_qs},        // unmatched quote pairs on the next line
        {u"Self.self nil"_qs, u"kkkk.kkkk.kkk"_qs},
        {u"throws throw"_qs, u"kkkkkk.kkkkk"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(colourString(c.code), c.colours) << c.code.toStdString();
}

TEST(HighlighterTest, LinesNumbersAndRuns)
{
    EXPECT_EQ(codeLineCount(u"a\nb\n"_qs), 3);
    EXPECT_EQ(codeLineCount(QString()), 1);
    const auto empty = highlightedCodeLines(QString(), true);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].numbers[0], 1);

    const auto lines = highlightedCodeLines(u"let x = 1\n// done\n"_qs, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, QString());
    EXPECT_EQ(lines[2].numbers[0], 3);
    ASSERT_EQ(lines[0].runs.size(), 2u);
    EXPECT_EQ(lines[0].runs[0], (CodeRun{0, 3, CardColor::role(ThemeColorRole::purple)}));
    EXPECT_EQ(lines[0].runs[1], (CodeRun{8, 1, CardColor::role(ThemeColorRole::orange)}));
    EXPECT_EQ(lines[1].runs[0], (CodeRun{0, 7, CardColor::role(ThemeColorRole::muted)}));
    EXPECT_EQ(highlightedCodeLines(u"a"_qs, false)[0].numbers[0], 0);
}

TEST(InlineMarkdownTest, StylesKeepTheirMarkersAndLaterRulesWin)
{
    using F = InlineLook::Font;
    const auto lookAt = [](const QString &text, qsizetype at) {
        for (const InlineRun &run : renderInlineMarkdown(text))
            if (at >= run.start && at < run.start + run.length)
                return run.look;
        return InlineLook{};
    };
    const QString bold = u"a **b** c"_qs;
    EXPECT_EQ(inlineMarkdownSpans(bold), (std::vector<InlineSpan>{{2, 5, InlineStyle::bold}}));
    EXPECT_EQ(lookAt(bold, 2).font, F::bold) << "the markers are bold too";
    EXPECT_EQ(lookAt(bold, 1).font, F::base);

    EXPECT_EQ(inlineMarkdownSpans(u"file_name_here"_qs), (std::vector<InlineSpan>{{4, 6, InlineStyle::italic}}));

    const QString code = u"`x`"_qs;
    EXPECT_EQ(lookAt(code, 0), (InlineLook{F::code, true, true, false}));
    EXPECT_EQ(lookAt(code, 2), (InlineLook{F::code, true, true, false}));

    const QString link = u"[docs](https://x.org)"_qs;
    ASSERT_EQ(renderInlineMarkdown(link).size(), 1u) << "drawn whole";
    EXPECT_EQ(lookAt(link, 0), (InlineLook{F::base, true, false, true}));

    // Inline code inside bold text takes the code font.
    const QString mixed = u"**a `b` c**"_qs;
    EXPECT_EQ(lookAt(mixed, 0).font, F::bold);
    EXPECT_EQ(lookAt(mixed, 4).font, F::code);
    EXPECT_TRUE(renderInlineMarkdown(QString()).empty());
}

namespace {

// Runs as text, one per line, for readable differences.
std::string runString(const std::vector<InlineRun> &runs)
{
    std::string out;
    for (const InlineRun &run : runs) {
        out += std::to_string(run.start) + "+" + std::to_string(run.length) + " f" + std::to_string(int(run.look.font))
               + (run.look.accent ? "a" : "") + (run.look.codeBackground ? "c" : "") + (run.look.underline ? "u" : "")
               + "\n";
    }
    return out;
}

} // namespace

// A text growing at its end, and changed in the middle now and then, gets the
// runs one parse of the whole text gives, with constructs opened before a
// restart point and closed after it, and tells where the looks first changed.
TEST(InlineMarkdownTest, GrowingTextGetsTheRunsOfAWholeParse)
{
    const QString samples[] = {
        u"a **b c** d **e f\u2028g** h **i j k** l"_qs,
        u"x *y* z *open and *closed* later* *a **b** c* _u_ snake_case_name_ end_"_qs,
        u"`code` and `open ... ` closed` then `` and `last`"_qs,
        u"[docs](https://x.org) [open ] no [a](b [c](d) [e]f [g](h)"_qs,
        u"**bold `code **` in** *it [l](u)* done__ __x__"_qs,
    };
    // Texts of the characters the rules react to, from a fixed seed.
    std::vector<QString> texts(std::begin(samples), std::end(samples));
    const QString alphabet = u"**__``[]()a \r"_qs;
    quint32 seed = 7;
    for (int t = 0; t < 40; ++t) {
        QString text;
        for (int i = 0; i < 60; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += alphabet[qsizetype((seed >> 16) % quint32(alphabet.size()))];
        }
        texts.push_back(text);
    }
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        for (const bool plain : {true, false}) {
            InlineMarkdownParse parse(plain);
            QString last;
            for (qsizetype end = 0; end <= text.size(); ++end) {
                QString now = text.left(end);
                if (end % 17 == 16)
                    now[end / 2] = u'*'; // a change before the end: parsed again whole
                qsizetype same = 0;
                while (same < std::min(last.size(), now.size()) && last[same] == now[same])
                    ++same;
                const std::vector<InlineRun> before = parse.runs();
                const qsizetype changed = parse.update(now, same);
                std::vector<InlineRun> whole = renderInlineMarkdown(now);
                if (!plain)
                    std::erase_if(whole, [](const InlineRun &run) { return run.look == InlineLook{}; });
                ASSERT_EQ(runString(parse.runs()), runString(whole)) << "at " << end;
                // No look of an old character differs before the place told.
                const auto lookAt = [](const std::vector<InlineRun> &runs, qsizetype at) {
                    for (const InlineRun &run : runs) {
                        if (at >= run.start && at < run.start + run.length)
                            return run.look;
                    }
                    return InlineLook{};
                };
                for (qsizetype i = 0; i < std::min({changed, same, now.size()}); ++i) {
                    ASSERT_EQ(lookAt(before, i), lookAt(whole, i)) << "at " << end << " char " << i;
                }
                if (changed < same) {
                    EXPECT_NE(lookAt(before, changed), lookAt(whole, changed)) << "at " << end;
                }
                last = now;
            }
        }
    }
    // A closed text takes up matching again only near its end.
    QString text;
    InlineMarkdownParse parse;
    for (int i = 0; i < 200; ++i) {
        const qsizetype same = text.size();
        text += u"Sentence %1 has **bold** words, `code` and [a link](u). "_qs.arg(i);
        parse.update(text, same);
        ASSERT_GE(parse.lastMatchedFrom(), same - 2) << i;
    }
}
