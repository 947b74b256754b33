/*
 * Checks how AnsiParser splits text with terminal escape sequences into plain text and runs of
 * attributes, and how those attributes become colours and fonts. A table of cases covers the
 * sequences, each comparing the whole text and the attributes of its last run. The tests after it
 * cover run boundaries, state between calls, and the styles that runStyle and the colour functions
 * derive from attributes.
 */
#include "shell/AnsiParser.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

QString e(const char *rest)
{
    return QStringLiteral("\x1b") + QString::fromUtf8(rest);
}

AnsiAttributes fg(AnsiColor color)
{
    AnsiAttributes a;
    a.foregroundColor = color;
    return a;
}

struct Run
{
    QString text;
    AnsiAttributes attributes;
};

// Copies each run's text, so the result may outlive the parsed text, which can be a temporary.
std::vector<Run> runsOf(const AttributedText &parsed)
{
    std::vector<Run> runs;
    for (std::size_t i = 0; i < parsed.runs.size(); ++i)
        runs.push_back({parsed.runText(i).toString(), parsed.runs[i].attributes});
    return runs;
}

struct SgrCase
{
    // Also serves as the test's name in GoogleTest, so it must be unique and free of blanks and
    // punctuation.
    const char *name;
    QString input;
    QString text;
    AnsiAttributes last; // attributes of the last run
};

// GoogleTest finds this by its name and uses it in messages, which then show the case's name and
// not a dump of its fields.
void PrintTo(const SgrCase &c, std::ostream *os)
{
    *os << c.name;
}

class SgrTable : public ::testing::TestWithParam<SgrCase>
{
};

TEST_P(SgrTable, TextAndAttributes)
{
    const SgrCase &c = GetParam();
    AnsiParser parser;
    const AttributedText parsed = parser.parseAnsi(c.input);
    EXPECT_EQ(parsed.text, c.text);
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(parsed.runs.empty());
    EXPECT_EQ(parsed.runs.back().attributes, c.last);
}

// For rgb the value is packed as 0xRRGGBB; for indexed it is the palette number.
AnsiAttributes extended(ExtendedColor::Kind kind, std::uint32_t value, bool background)
{
    AnsiAttributes a;
    (background ? a.backgroundExtended : a.foregroundExtended) = ExtendedColor{kind, value};
    return a;
}

// Takes pointers to bool members of AnsiAttributes and sets each of them to true; the other fields
// keep their defaults.
template<typename... Flags>
AnsiAttributes styled(Flags... flags)
{
    AnsiAttributes a;
    ((a.*flags = true), ...);
    return a;
}

// Fills the attributes by position, so the order here must match the order in which AnsiAttributes
// declares its first six members. Later members keep their defaults.
AnsiAttributes make(std::optional<AnsiColor> f, std::optional<AnsiColor> b, bool bold, bool dim, bool italic,
                    bool underline)
{
    return AnsiAttributes{f, b, bold, dim, italic, underline};
}

// A sequence runs up to its first letter. In [3~abc the tilde does not end it, so a is swallowed
// and bc remains, while é counts as a letter and leaves 31mx as text. If no letter follows, only
// the escape character goes. Pieces that are no valid number, or too large for one, are skipped
// and the rest still applies. A 38 with no colour after it keeps what came before, here bold. The
// colon form may leave a slot empty before the three values: 10, 20 and 30 give 0x0A141E.
INSTANTIATE_TEST_SUITE_P(
    Codes, SgrTable,
    ::testing::Values(
        SgrCase{"BoldUnderline", e("[1;4mX"), u"X"_qs, make({}, {}, true, false, false, true)},
        SgrCase{"Dim", e("[2mY"), u"Y"_qs, make({}, {}, false, true, false, false)},
        SgrCase{"NormalIntensityClearsBoldAndDim", e("[1;2mA ") + e("[22mB"), u"A B"_qs, {}},
        SgrCase{"ItalicOffUnderlineOff", e("[3;4m") + e("[23;24mx"), u"x"_qs, {}},
        SgrCase{"EmptyResets", e("[1;31m") + e("[mZ"), u"Z"_qs, {}},
        SgrCase{"ForegroundDefault", e("[31;44m") + e("[39mx"), u"x"_qs, make({}, AnsiColor::blue, 0, 0, 0, 0)},
        SgrCase{"BackgroundDefault", e("[31;44m") + e("[49mx"), u"x"_qs, fg(AnsiColor::red)},
        SgrCase{"Bright", e("[97mx"), u"x"_qs, fg(AnsiColor::brightWhite)},
        SgrCase{"BrightBackground", e("[104mx"), u"x"_qs, make({}, AnsiColor::brightBlue, 0, 0, 0, 0)},
        SgrCase{"InverseStrikeInvisibleBlinkIgnored", e("[5;7;8;9mx"), u"x"_qs, styled(&AnsiAttributes::isInverse, &AnsiAttributes::isInvisible, &AnsiAttributes::isStrikethrough)},
        SgrCase{"InverseOff", e("[7;9m") + e("[27;29mx"), u"x"_qs, {}},
        // Mended: 38 and 48 take their colour numbers with them.
        SgrCase{"Palette256", e("[38;5;196mX"), u"X"_qs, extended(ExtendedColor::Kind::indexed, 196, false)},
        SgrCase{"PaletteLowIndexIsAnsi", e("[38;5;1mX"), u"X"_qs, fg(AnsiColor::red)},
        SgrCase{"TrueColourBlack", e("[38;2;0;0;0mX"), u"X"_qs, extended(ExtendedColor::Kind::rgb, 0, false)},
        SgrCase{"TrueColourBackgroundThenBold", e("[48;2;1;2;3;1mX"), u"X"_qs, [] {
                    // 48;2 takes the next three numbers, 1, 2 and 3, as one colour, 0x010203. Only
                    // the 1 after them means bold.
                    AnsiAttributes a = extended(ExtendedColor::Kind::rgb, 0x010203, true);
                    a.isBold = true;
                    return a;
                }()},
        SgrCase{"ColonTrueColour", e("[38:2::10:20:30mX"), u"X"_qs, extended(ExtendedColor::Kind::rgb, 0x0A141E, false)},
        SgrCase{"BasicReplacesExtended", e("[38;5;99m") + e("[32mX"), u"X"_qs, fg(AnsiColor::green)},
        SgrCase{"UnderlineStyleOnlyUnderlines", e("[1;4:3mX"), u"X"_qs, make({}, {}, true, 0, 0, true)},
        SgrCase{"UnderlineStyleNone", e("[4m") + e("[4:0mX"), u"X"_qs, {}},
        SgrCase{"PrivateSequenceIsNotSgr", e("[31m") + e("[>4;2mX"), u"X"_qs, fg(AnsiColor::red)},
        SgrCase{"ColourWithoutNumbersStops", e("[1;38mX"), u"X"_qs, make({}, {}, true, 0, 0, 0)},
        SgrCase{"UnreadablePiecesSkipped", e("[1;?;+31mX"), u"X"_qs, make(AnsiColor::red, {}, true, 0, 0, 0)},
        SgrCase{"OverflowingPieceSkipped", e("[99999999999999999999;32mX"), u"X"_qs, fg(AnsiColor::green)},
        SgrCase{"OtherCsiVanishes", e("[2J") + e("[?25l") + u"ok"_qs, u"ok"_qs, {}},
        SgrCase{"OscShowsAsText", e("]0;title\x07"), u"]0;title\x07"_qs, {}},
        SgrCase{"CharsetShowsAsText", e("(Bx"), u"(Bx"_qs, {}},
        SgrCase{"NonLetterFinalTakesInText", e("[3~abc"), u"bc"_qs, {}},
        SgrCase{"UnfinishedDropsOnlyEsc", u"a"_qs + e("[12"), u"a[12"_qs, {}},
        SgrCase{"NonAsciiLetterEndsSequence", e("[1é31mx"), u"31mx"_qs, {}},
        SgrCase{"NonAsciiKept", e("[32m日本 👍🏽"), u"日本 👍🏽"_qs, fg(AnsiColor::green)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AnsiParser, RunsSplitWhereAttributesChange)
{
    AnsiParser parser;
    // The second reset changes nothing, so the text around it stays one run and there are two in
    // all, not three.
    const auto runs = runsOf(parser.parseAnsi(e("[31mred ") + e("[0mplain") + e("[0m more")));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, u"red "_qs);
    EXPECT_EQ(runs[0].attributes, fg(AnsiColor::red));
    EXPECT_EQ(runs[1].text, u"plain more"_qs);
    EXPECT_EQ(runs[1].attributes, AnsiAttributes{});
}

TEST(AnsiParser, StylesDoNotLeakIntoTheNextText)
{
    AnsiParser parser;
    parser.parseAnsi(e("[32mgo"));
    EXPECT_EQ(parser.currentAttributes(), fg(AnsiColor::green));
    // currentAttributes still shows green after the first call, but each parseAnsi starts again
    // from the defaults.
    const AttributedText next = parser.parseAnsi(u"next"_qs);
    ASSERT_EQ(next.runs.size(), 1u);
    EXPECT_EQ(next.runs[0].attributes, AnsiAttributes{});
}

TEST(AnsiParser, EmptyAndEscapeOnlyTextsHaveNoRuns)
{
    AnsiParser parser;
    EXPECT_TRUE(parser.parseAnsi(QString()).runs.empty());
    EXPECT_TRUE(parser.parseAnsi(e("[31m") + e("[0m")).runs.empty());
}

TEST(AnsiParser, RunStyles)
{
    // An arbitrary colour for the view's normal text, so a style that falls back to it can be told
    // from one that uses the table.
    const QColor primary = QColor::fromRgb(0x12, 0x34, 0x56);

    RunStyle red = runStyle(fg(AnsiColor::red), primary);
    EXPECT_EQ(red.foreground, QColor::fromRgb(0xF8, 0x71, 0x71));
    EXPECT_EQ(red.font, RunStyle::Font::viewFont);

    AnsiAttributes dim;
    dim.isDim = true;
    const RunStyle faded = runStyle(dim, primary);
    // Dim text without a colour of its own gets the primary colour at 60 percent opacity. The
    // assertion guards the optional that is read next.
    ASSERT_TRUE(faded.foreground);
    EXPECT_EQ(faded.foreground->rgb(), primary.rgb());
    EXPECT_NEAR(faded.foreground->alphaF(), 0.6, 0.01);

    AnsiAttributes boldDim = dim;
    boldDim.isBold = true;
    boldDim.backgroundColor = AnsiColor::black;
    const RunStyle bold = runStyle(boldDim, primary);
    EXPECT_FALSE(bold.foreground); // dim has no effect on bold text
    EXPECT_EQ(bold.background, QColor::fromRgb(0x10, 0x16, 0x22));
    EXPECT_EQ(bold.font, RunStyle::Font::boldMonospaced);

    AnsiAttributes boldItalic;
    boldItalic.isBold = true;
    boldItalic.isItalic = true;
    boldItalic.isUnderline = true;
    const RunStyle italic = runStyle(boldItalic, primary);
    // With both bold and italic set, italic decides the font; the underline is kept beside it.
    EXPECT_EQ(italic.font, RunStyle::Font::italicMonospaced);
    EXPECT_TRUE(italic.underline);
}

TEST(AnsiParser, ExtendedAndInverseRunStyles)
{
    const QColor primary = QColor::fromRgb(0x12, 0x34, 0x56);
    const QColor background = QColor::fromRgb(1, 2, 3);
    const auto colour = [](ExtendedColor::Kind kind, std::uint32_t value) {
        return extendedColorValue(ExtendedColor{kind, value});
    };
    using Kind = ExtendedColor::Kind;
    // The first 16 palette numbers are the basic colours, so they must follow the same table.
    EXPECT_EQ(colour(Kind::indexed, 9), ansiColorValue(AnsiColor::brightRed));
    EXPECT_EQ(colour(Kind::indexed, 16), QColor::fromRgb(0, 0, 0));
    EXPECT_EQ(colour(Kind::indexed, 196), QColor::fromRgb(255, 0, 0));
    // From 16 on comes a cube with six levels per channel: 110 - 16 = 94 = 2*36 + 3*6 + 4. Level n
    // above zero is 55 + 40n, so levels 2, 3 and 4 give 135, 175 and 215.
    EXPECT_EQ(colour(Kind::indexed, 110), QColor::fromRgb(135, 175, 215));
    // The greys start at 232 with 8 and rise by 10, so 255 gives 8 + 23*10 = 238.
    EXPECT_EQ(colour(Kind::indexed, 232), QColor::fromRgb(8, 8, 8));
    EXPECT_EQ(colour(Kind::indexed, 255), QColor::fromRgb(238, 238, 238));
    EXPECT_EQ(colour(Kind::rgb, 0x102030), QColor::fromRgb(0x10, 0x20, 0x30));

    AnsiAttributes inverse = extended(Kind::rgb, 0x102030, false);
    inverse.isInverse = true;
    inverse.isStrikethrough = true;
    // Inverse swaps the two: the text takes the view's background, and its own colour fills the
    // area behind it.
    const RunStyle swapped = runStyle(inverse, primary, background);
    EXPECT_EQ(swapped.foreground, background);
    EXPECT_EQ(swapped.background, QColor::fromRgb(0x10, 0x20, 0x30));
    EXPECT_TRUE(swapped.strikethrough);

    AnsiAttributes hidden;
    hidden.isInvisible = true;
    hidden.backgroundColor = AnsiColor::blue;
    // Invisible text is painted in the background behind it. That is the run's own blue here, not
    // the view's background, against which it would show.
    EXPECT_EQ(runStyle(hidden, primary, background).foreground, ansiColorValue(AnsiColor::blue));
}

TEST(AnsiParser, ColourTable)
{
    EXPECT_EQ(ansiColorValue(AnsiColor::brightRed), QColor::fromRgb(0xEF, 0x44, 0x44));
    EXPECT_EQ(ansiColorValue(AnsiColor::brightCyan), QColor::fromRgb(0x06, 0xB6, 0xD4));
    // White and bright black are partly transparent. The tolerance allows for the rounding of the
    // stored alpha.
    EXPECT_NEAR(ansiColorValue(AnsiColor::white).alphaF(), 0.9, 0.01);
    EXPECT_NEAR(ansiColorValue(AnsiColor::brightBlack).alphaF(), 0.6, 0.01);
    EXPECT_EQ(ansiColorValue(AnsiColor::brightWhite), QColor(Qt::white));
}

} // namespace
