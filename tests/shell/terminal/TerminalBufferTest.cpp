#include "shell/AnsiParser.h"
#include "shell/TerminalBuffer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Pemrox;

namespace {

const QString esc = QStringLiteral("\x1b");

QString e(const char *text)
{
    // "^" stands for ESC, so that cases read like the streams they are.
    return QString::fromUtf8(text).replace(u'^', esc);
}

// The screen rows without styles, trailing empty rows left out.
QString shownScreen(const TerminalBuffer &buffer)
{
    QString text = buffer.screenText();
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

struct ScreenCase
{
    const char *name;
    QString input;
    QString screen;
    qsizetype row;
    qsizetype col;
};

void PrintTo(const ScreenCase &c, std::ostream *os)
{
    *os << c.name;
}

class ControlFunctions : public ::testing::TestWithParam<ScreenCase>
{
};

// A 5 x 10 screen, so that edges and scrolling are a few characters away.
TEST_P(ControlFunctions, ScreenAndCursor)
{
    const ScreenCase &c = GetParam();
    TerminalBuffer buffer;
    buffer.resize(5, 10);
    buffer.processOutput(c.input);
    EXPECT_EQ(shownScreen(buffer), c.screen);
    EXPECT_EQ(buffer.cursorRow(), c.row);
    EXPECT_EQ(buffer.cursorCol(), c.col);
}

INSTANTIATE_TEST_SUITE_P(
    Screen, ControlFunctions,
    ::testing::Values(
        ScreenCase{"CarriageReturnAndBackspace", e("abc\rX\b\bY"), u"Ybc"_qs, 0, 1},
        ScreenCase{"LineFeedKeepsColumn", e("ab\ncd"), u"ab\n  cd"_qs, 1, 4},
        ScreenCase{"ControlsInsideSequenceRun", e("ab^[\r1Cx"), u"ax"_qs, 0, 2},
        ScreenCase{"BottomLineFeedScrolls", e("1\r\n2\r\n3\r\n4\r\n5\r\n6"), u"2\n3\n4\n5\n6"_qs, 4, 1},
        // Autowrap: the cursor waits on the last column until the next character.
        ScreenCase{"PendingWrap", e("0123456789"), u"0123456789"_qs, 0, 9},
        ScreenCase{"AutowrapAtLastColumn", e("0123456789AB"), u"0123456789\nAB"_qs, 1, 2},
        ScreenCase{"CarriageReturnCancelsWrap", e("0123456789\rX"), u"X123456789"_qs, 0, 1},
        // A backspace cancels the wrap and moves left from the last column (vttest's autowrap screen).
        ScreenCase{"BackspaceFromPendingWrap", e("0123456789\b X"), u"01234567 X"_qs, 0, 9},
        ScreenCase{"NoAutowrapOverwritesLastColumn", e("^[?7l0123456789AB"), u"012345678B"_qs, 0, 9},
        ScreenCase{"WideCharacterWrapsWhole", e("012345678日"), u"012345678\n日"_qs, 1, 2},
        ScreenCase{"WideHalfOverwritten", e("日本\r^[1Cx"), u" x本"_qs, 0, 2},
        // Tabs: every 8 columns, set and cleared, forward and back.
        ScreenCase{"TabToNextStop", e("a\tb"), u"a       b"_qs, 0, 9},
        ScreenCase{"TabKeepsText", e("abcdefgh\r\tX"), u"abcdefghX"_qs, 0, 9},
        ScreenCase{"TabStopsAtLastColumn", e("\t\t\tX"), u"         X"_qs, 0, 9},
        ScreenCase{"TabKeepsPendingWrap", e("0123456789\tX"), u"0123456789\nX"_qs, 1, 1},
        ScreenCase{"SetAndClearTabStops", e("^[3g^[3G^H^[6G^H\r\tx\ty^[6G^[0g\r\t\tZ"), u"  x  y   Z"_qs, 0, 9},
        ScreenCase{"TabForwardAndBack", e("^[2Ix^[2Zy"), u"y        x"_qs, 0, 1},
        // Cursor positioning, clamped to the screen.
        ScreenCase{"CupAndHvp", e("^[3;4Hx^[2;2fy"), u"\n y\n   x"_qs, 1, 2},
        ScreenCase{"VpaHpaCha", e("^[3dx^[6`y^[2Gz"), u"\n\nxz   y"_qs, 2, 2},
        ScreenCase{"NextAndPreviousLine", e("   ^[2Ex^[Fy"), u"\ny\nx"_qs, 1, 1},
        ScreenCase{"MovesClampToScreen", e("^[999;999Hx^[999A^[999Dy"), u"y\n\n\n\n         x"_qs, 0, 1},
        ScreenCase{"RepeatLastCharacter", e("ab^[3b"), u"abbbb"_qs, 0, 5},
        // Only the character right before REP: not after another REP or any other control.
        ScreenCase{"RepeatAfterRepeat", e("+^[0b^[10b"), u"++"_qs, 0, 2},
        ScreenCase{"RepeatAfterControls", e("a\r^[3bb^[1m^[2b^7^[b"), u"b"_qs, 0, 1},
        ScreenCase{"RepeatAfterAnSgrMetBefore", e("^[1mab^[1m^[2b"), u"ab"_qs, 0, 2},
        ScreenCase{"RepeatWrapsAtTheEdge", e("^[9Gx^[2b"), u"        xx\nx"_qs, 1, 1},
        // DECALN: E everywhere, margins reset (origin mode stays), cursor home.
        ScreenCase{"ScreenAlignment", e("ab^[2;3r^[?6h^#8^[5;1Hx"),
                   u"EEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\nxEEEEEEEEE"_qs, 4, 1},
        // 132/80 columns: only when ?40 allows it; the screen cleared, margins reset, cursor home.
        ScreenCase{"ColumnSwitchNotAllowed", e("ab^[?3hc^[?3ld"), u"abcd"_qs, 0, 4},
        ScreenCase{"ColumnSwitchClears", e("ab\r\ncd^[2;3r^[?6h^[?40h^[?3hx^[5Hy"), u"x\n\n\n\ny"_qs, 4, 1},
        ScreenCase{"ColumnSwitchBackClears", e("^[?40hab^[?3lc^[?40l^[?3hd"), u"cd"_qs, 0, 2},
        // Scrolling regions: line feeds and reverse index scroll inside them only.
        ScreenCase{"RegionLineFeed", e("1\r\n2\r\n3\r\n4\r\n5^[2;4r^[4;1HX\nY"), u"1\n3\nX\n Y\n5"_qs, 3, 2},
        ScreenCase{"ReverseIndexAtTopScrolls", e("a\r\nb^[H^Mx"), u"x\na\nb"_qs, 0, 1},
        ScreenCase{"ReverseIndexAtRegionTop", e("1\r\n2\r\n3^[2;3r^[2H^M"), u"1\n\n2"_qs, 1, 0},
        ScreenCase{"ScrollUpAndDown", e("1\r\n2\r\n3^[S^[2T"), u"\n\n2\n3"_qs, 2, 1},
        ScreenCase{"OriginModeCountsFromRegion", e("^[2;4r^[?6h^[1;1Hx^[9;1Hy"), u"\nx\n\ny"_qs, 3, 1},
        ScreenCase{"IndexAndNextLine", e("ab^Dc^Ed"), u"ab\n  c\nd"_qs, 2, 1},
        // Lines and characters inserted, deleted and erased.
        ScreenCase{"InsertLine", e("a\r\nb\r\nc^[2H^[L"), u"a\n\nb\nc"_qs, 1, 0},
        ScreenCase{"DeleteLine", e("a\r\nb\r\nc^[1H^[2M"), u"c"_qs, 0, 0},
        ScreenCase{"InsertLineInsideRegionOnly", e("1\r\n2\r\n3\r\n4^[1;3r^[2H^[L"), u"1\n\n2\n4"_qs, 1, 0},
        ScreenCase{"InsertLineOutsideRegionIgnored", e("1\r\n2\r\n3^[1;2r^[3H^[L"), u"1\n2\n3"_qs, 2, 0},
        ScreenCase{"InsertCharacters", e("abcdef^[1;2H^[2@"), u"a  bcdef"_qs, 0, 1},
        ScreenCase{"InsertPushesOffTheEdge", e("0123456789^[1;3H^[3@"), u"01   23456"_qs, 0, 2},
        ScreenCase{"DeleteCharacters", e("abcdef^[1;2H^[2P"), u"adef"_qs, 0, 1},
        ScreenCase{"EraseCharacters", e("abcdef^[1;2H^[2X"), u"a  def"_qs, 0, 1},
        ScreenCase{"InsertMode", e("abc\r^[4hXY^[4lZ"), u"XYZbc"_qs, 0, 3},
        ScreenCase{"EraseLineVariants", e("abcdef^[3G^[K\r\nabcdef^[3G^[1K\r\nabc^[2K"), u"ab\n   def"_qs, 2, 3},
        ScreenCase{"EraseBelow", e("aa\r\nbb\r\ncc^[2;2H^[J"), u"aa\nb"_qs, 1, 1},
        ScreenCase{"EraseAbove", e("aa\r\nbb\r\ncc^[2;1H^[1J"), u"\n b\ncc"_qs, 1, 0},
        ScreenCase{"EraseAll", e("aa\r\nbb^[2Jx"), u"\n  x"_qs, 1, 3},
        // Saved cursor: position and attributes, ESC 7/8 and CSI s/u.
        ScreenCase{"SaveRestoreCursor", e("ab^7^[4;4Hx^8c^[s^[2;2Hy^[uz"), u"abcz\n y\n\n   x"_qs, 0, 4},
        ScreenCase{"SoftAndFullReset", e("^[2;3r^[?6h^[!p^[5Hx^cy"), u"y"_qs, 0, 1},
        // Character sets: DEC line drawing in G0.
        ScreenCase{"LineDrawingCharset", e("^(0lqk^(Bq"), u"┌─┐q"_qs, 0, 4},
        ScreenCase{"CombiningMarkJoinsItsLetter", e("e\u0301x"), u"e\u0301x"_qs, 0, 2},
        // Not display: dropped without side effects.
        ScreenCase{"IgnoredSequences",
                   e("^[?1000h^[?1006h^[>4;2m^[8;50;100t^[c^[>c^[6n^[2 q^]0;title\x07^]8;;x^\\^P1$r^\\ok"), u"ok"_qs,
                   0, 2},
        ScreenCase{"CancelledSequence", e("^[12\x18x"), u"x"_qs, 0, 1},
        ScreenCase{"HugeCountsClamp", e("^[99999999999999999999B^[-5Cx"), u"\n\n\n\nx"_qs, 4, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TerminalBuffer, BatchCutsInsideSequencesAndCharacters)
{
    const QString stream = e("ab^[1;31mcd^]0;t\x07^[2;5Hx日本👍e\u0301^[?1049h^[?1049l");
    TerminalBuffer whole;
    whole.processOutput(stream);
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        TerminalBuffer split;
        split.processOutput(QStringView(stream).first(cut));
        split.processOutput(QStringView(stream).sliced(cut));
        ASSERT_EQ(split.bufferContent(), whole.bufferContent()) << cut;
        ASSERT_EQ(split.cursorCol(), whole.cursorCol()) << cut;
    }
    // Bytes cut inside a UTF-8 character.
    const QByteArray bytes = stream.toUtf8();
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        TerminalBuffer split;
        split.processBytes(QByteArrayView(bytes).first(cut));
        split.processBytes(QByteArrayView(bytes).sliced(cut));
        ASSERT_EQ(split.bufferContent(), whole.bufferContent()) << cut;
    }
}

TEST(TerminalBuffer, InvalidUtf8BecomesReplacementCharacters)
{
    // One replacement a byte that is not part of a valid character, at the
    // end of a batch and with more bytes after it.
    const struct
    {
        QByteArray bytes;
        QString row;
    } cases[] = {
        {"a\xff" "b\xc3" "\xa9\xe2\x82" "c", u"a\ufffdbé\ufffd\ufffdc"_qs},
        {"\xc0\x80 overlong", u"\ufffd\ufffd overlong"_qs},
        {"\xe0\x80\x80 overlong", u"\ufffd\ufffd\ufffd overlong"_qs},
        {"\xed\xa0\x80 surrogate", u"\ufffd\ufffd\ufffd surrogate"_qs},
        {"\xf4\x90\x80\x80 beyond", u"\ufffd\ufffd\ufffd\ufffd beyond"_qs},
        {"\x80\xbf lone", u"\ufffd\ufffd lone"_qs},
        {"\xe2\x82x\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf.", u"\ufffd\ufffdx😀 \U0010FFFF."_qs},
        {"x\xef\xbf\xbd", u"x\ufffd"_qs}, // a real U+FFFD near the end of the batch
    };
    for (const auto &c : cases) {
        TerminalBuffer buffer;
        buffer.processBytes(c.bytes);
        EXPECT_EQ(buffer.screenRowText(0), c.row) << c.bytes.toHex().constData();
    }
}

TEST(TerminalBuffer, EveryLeadAndSecondByteDecodesAsQtDoes)
{
    // Each lead byte with each second byte, then continuation bytes and
    // text: characters read straight from the bytes (overlong forms,
    // surrogates and code points beyond U+10FFFF refused) as from decoded text.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        QByteArray bytes;
        for (int second = 0; second <= 0xFF; second += second < 0x70 || second >= 0xC8 ? 0x1F : 1) {
            for (const char *tail : {"\x80\x80", "\xbf\xbf", "\x80z"})
                bytes += char(lead) + QByteArray(1, char(second)) + tail + "|";
        }
        TerminalBuffer fromBytes, text;
        fromBytes.processBytes(bytes);
        text.processOutput(QString::fromUtf8(bytes));
        ASSERT_EQ(fromBytes.bufferContent(), text.bufferContent()) << lead;
    }
}

TEST(TerminalBuffer, BytesAndDecodedTextGiveTheSameScreen)
{
    // UTF-8 goes into the cells straight from the bytes where it fits the
    // row: mixed widths, marks, C1 controls, wrapping, insert mode and
    // writes over wide characters must come out as from decoded text.
    const QString pieces[] = {
        u"ä"_qs, u"中"_qs, u"😀"_qs, u"e\u0301"_qs, u"\u0085"_qs, u"\u00ad"_qs, u"한"_qs, u"ab"_qs,
        u"\r\n"_qs, e("^[3D"), e("^[1;31m"), e("^[0m"), e("^[4h"), e("^[4l"), e("^[H"), e("^]0;tï\x07"),
        e("^[?7l"), e("^[?7h"), u"\ufffd"_qs, u"\U0001F3FB"_qs,
    };
    std::uint32_t seed = 7;
    const auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 40; ++round) {
        QString stream;
        for (int k = 0; k < 300; ++k)
            stream += pieces[next(std::size(pieces))];
        const QByteArray bytes = stream.toUtf8();
        TerminalBuffer text, fromBytes;
        text.resize(6, 9);
        fromBytes.resize(6, 9);
        text.processOutput(stream);
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype length = std::min<qsizetype>(1 + next(40), bytes.size() - at);
            fromBytes.processBytes(QByteArrayView(bytes).sliced(at, length));
            at += length;
        }
        ASSERT_EQ(fromBytes.bufferContent(), text.bufferContent()) << round;
        for (int row = 0; row < text.rows(); ++row)
            ASSERT_EQ(fromBytes.screenRow(row), text.screenRow(row)) << round << " " << row;
        ASSERT_EQ(fromBytes.cursorCol(), text.cursorCol()) << round;
    }
}

TEST(TerminalBuffer, AlternateScreenKeepsTheMainScreenAndCursor)
{
    TerminalBuffer buffer;
    buffer.resize(5, 10);
    QList<bool> reported;
    buffer.onModeChange = [&](bool set) { reported.push_back(set); };
    buffer.processOutput(e("one\r\ntwo"));
    buffer.processOutput(e("^[?1049h^[Hfull^[3;3Hscreen"));
    EXPECT_TRUE(buffer.modes().alternateScreen);
    EXPECT_EQ(shownScreen(buffer), u"full\n\n  screen"_qs);
    // The alternate screen has no scrollback: what scrolls off is gone.
    buffer.processOutput(e("^[5H\n\n"));
    EXPECT_EQ(buffer.scrollbackCount(), 0);
    EXPECT_EQ(buffer.bufferContent(), u"  screen"_qs);

    buffer.processOutput(e("^[?1049l"));
    EXPECT_EQ(shownScreen(buffer), u"one\ntwo"_qs);
    EXPECT_EQ(buffer.cursorRow(), 1);
    EXPECT_EQ(buffer.cursorCol(), 3);
    // 47 and 1047 switch too; 1047 clears the alternate screen on leaving.
    buffer.processOutput(e("^[?47hX^[?47l^[?47h"));
    EXPECT_EQ(shownScreen(buffer), u"  screen\n   X"_qs);
    buffer.processOutput(e("^[?1047l^[?1047h"));
    EXPECT_EQ(shownScreen(buffer), QString());
    buffer.processOutput(e("^[?1047l"));
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return reported.size() == 8; }));
    EXPECT_EQ(reported, (QList<bool>{true, false, true, false, true, false, true, false}));
}

TEST(TerminalBuffer, ModesForViewsAndKeys)
{
    TerminalBuffer buffer;
    buffer.processOutput(e("^[?25l^[?2004h^[?1h^="));
    TerminalModes expected;
    expected.cursorVisible = false;
    expected.bracketedPaste = true;
    expected.applicationCursorKeys = true;
    expected.applicationKeypad = true;
    EXPECT_EQ(buffer.modes(), expected);
    buffer.processOutput(e("^[?25h^[?2004l^[?1l^>"));
    EXPECT_EQ(buffer.modes(), TerminalModes{});
}

TEST(TerminalBuffer, ScrollbackHoldsMaxLines)
{
    TerminalBuffer buffer;
    buffer.resize(3, 10);
    QString text;
    for (int i = 0; i < 6000; ++i)
        text += QString::number(i) + u"\r\n"_qs;
    buffer.processOutput(text);
    EXPECT_EQ(buffer.scrollbackCount(), TerminalBuffer::maxLines);
    EXPECT_EQ(buffer.lineText(0), u"998"_qs);
    EXPECT_EQ(shownScreen(buffer), u"5998\n5999"_qs);
    // The published text is scrollback + screen; clearing the scrollback empties it.
    EXPECT_TRUE(buffer.bufferContent().startsWith(u"998\n999\n"_qs));
    EXPECT_TRUE(buffer.bufferContent().endsWith(u"5999"_qs));
    buffer.processOutput(e("^[H^[2J^[3J"));
    EXPECT_EQ(buffer.scrollbackCount(), 0);
    EXPECT_EQ(buffer.bufferContent(), QString());
}

TEST(TerminalBuffer, LongScrollbackLinesStayInOrder)
{
    // Enough text that the dropped lines' text is given back several times.
    TerminalBuffer buffer;
    buffer.resize(2, 120);
    const auto line = [](int i) { return QString::number(i).leftJustified(100, u'.') + e("^[31mred^[0m"); };
    for (int batch = 0; batch < 4; ++batch) {
        QString text;
        for (int i = batch * 5000; i < (batch + 1) * 5000; ++i)
            text += line(i) + u"\r\n"_qs;
        buffer.processOutput(text);
    }
    ASSERT_EQ(buffer.scrollbackCount(), TerminalBuffer::maxLines);
    // The screen holds the last line and the empty one after it.
    const QString published = line(14999);
    EXPECT_EQ(buffer.lineText(0), published);
    EXPECT_EQ(buffer.lineText(TerminalBuffer::maxLines - 1), line(19998));
    EXPECT_EQ(buffer.lineText(TerminalBuffer::maxLines), line(19999));
    EXPECT_EQ(buffer.scrollbackLine(1).text, QString::number(15000).leftJustified(100, u'.') + u"red"_qs);
    EXPECT_EQ(buffer.scrollbackLine(1).runs.back().attributes.foregroundColor, AnsiColor::red);
    const QString content = buffer.bufferContent();
    EXPECT_TRUE(content.startsWith(published + u"\n"_qs));
    EXPECT_TRUE(content.endsWith(line(19999)));
    EXPECT_EQ(content.count(u'\n'), TerminalBuffer::maxLines);
    QStringList expected;
    for (int i = 14999; i < 20000; ++i)
        expected << line(i);
    EXPECT_EQ(content, expected.join(u'\n'));
}

TEST(TerminalBuffer, PublishedTextJoinsWrappedRows)
{
    TerminalBuffer buffer;
    buffer.resize(5, 5);
    buffer.processOutput(e("abcdefgh\r\nx  \r\n\r\n"));
    EXPECT_EQ(shownScreen(buffer), u"abcde\nfgh\nx"_qs);
    EXPECT_EQ(buffer.bufferContent(), u"abcdefgh\nx"_qs);
}

TEST(TerminalBuffer, ResizeKeepsTheCursorRowOnScreen)
{
    TerminalBuffer buffer;
    buffer.resize(5, 10);
    buffer.processOutput(e("1\r\n2\r\n3\r\n4abcdefghi"));
    buffer.resize(2, 4);
    EXPECT_EQ(shownScreen(buffer), u"3\n4abc"_qs);
    EXPECT_EQ(buffer.scrollbackCount(), 2);
    EXPECT_EQ(buffer.cursorRow(), 1);
    EXPECT_EQ(buffer.cursorCol(), 3);
    buffer.resize(0, 0); // at least 1 x 1
    EXPECT_EQ(buffer.rows(), 1);
    EXPECT_EQ(buffer.columns(), 1);
}

struct CellStyleCase
{
    const char *name;
    QString input;
    QString published; // the line as published
};

void PrintTo(const CellStyleCase &c, std::ostream *os)
{
    *os << c.name;
}

class CellStyles : public ::testing::TestWithParam<CellStyleCase>
{
};

// The published line carries the styles, and AnsiParser reads them back as
// the cells hold them.
TEST_P(CellStyles, PublishedAndRoundTrip)
{
    const CellStyleCase &c = GetParam();
    TerminalBuffer buffer;
    buffer.processOutput(c.input);
    EXPECT_EQ(buffer.lineText(buffer.scrollbackCount()), c.published);
    AnsiParser parser;
    const AttributedText parsed = parser.parseAnsi(buffer.lineText(buffer.scrollbackCount()));
    const AttributedText cells = buffer.screenRow(0);
    EXPECT_EQ(parsed, cells);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, CellStyles,
    ::testing::Values(
        CellStyleCase{"Basic", e("^[31mred^[0m ^[1;4;32mgo"), e("^[31mred^[0m ^[1;4;32mgo^[0m")},
        CellStyleCase{"ResetNextToColourKeepsOrder", e("^[31m^[0mplain ^[0m^[01;34mdir"), e("plain ^[1;34mdir^[0m")},
        CellStyleCase{"BrightFore", e("^[91;102mx"), e("^[91;102mx^[0m")},
        CellStyleCase{"Palette16ViaIndex", e("^[38;5;1;48;5;12mx"), e("^[31;104mx^[0m")},
        CellStyleCase{"Palette256", e("^[38;5;200;48;5;17mx"), e("^[38;5;200;48;5;17mx^[0m")},
        CellStyleCase{"TrueColourTrailingZero", e("^[1;38;2;10;20;0mx"), e("^[1;38;2;10;20;0mx^[0m")},
        CellStyleCase{"TrueColourBackground", e("^[48;2;255;128;1mx"), e("^[48;2;255;128;1mx^[0m")},
        CellStyleCase{"ColonForms", e("^[38:2::1:2:3;48:5:100mx"), e("^[38;2;1;2;3;48;5;100mx^[0m")},
        CellStyleCase{"ReverseStrikeInvisible", e("^[7;9;8mx^[27my^[28;29mz"), e("^[7;9;8mx^[0;9;8my^[0mz")},
        CellStyleCase{"UnderlineStyleKeepsOthers", e("^[1;4:3;31mx^[4:0my"), e("^[1;4;31mx^[0;1;31my^[0m")},
        CellStyleCase{"DefaultColourResets", e("^[31;41mx^[39my^[49mz^[22m"), e("^[31;41mx^[0;41my^[0mz")},
        CellStyleCase{"KeyModifierRequestIsNotDim", e("^[>4;2mx"), e("x")},
        CellStyleCase{"PlainCodesThenExtendedColour", e("^[1;31;38;5;200mx"), e("^[1;38;5;200mx^[0m")},
        CellStyleCase{"EmptyCodeResets", e("^[1;31m^[;4mx"), e("^[4mx^[0m")},
        CellStyleCase{"NormalIntensityAndUnknownCodes", e("^[1;2;3;21;5mx^[22;23;24my"), e("^[1;2;3;4mx^[0my")},
        CellStyleCase{"ColourWithoutKindEndsTheSequence", e("^[31;38;1mx"), e("^[31mx^[0m")},
        CellStyleCase{"LongRunsOfNarrowCharactersAboveU8000", e("ｱｲｳｴｵｶｷｸｹｺ^[31mｱｲｳｴｵｶｷｸｹｺ�abcdefgh"),
                      e("ｱｲｳｴｵｶｷｸｹｺ^[31mｱｲｳｴｵｶｷｸｹｺ�abcdefgh^[0m")},
        CellStyleCase{"EraseUsesBackground", e("ab^[44m^[K^[0m"), e("ab^[44m        ") + QString(110, u' ') + e("^[0m")}),
    [](const auto &info) { return std::string(info.param.name); });

// More distinct styles than a buffer keeps at once: the cells still on the
// screen, an erase with a background and the pen keep theirs.
TEST(TerminalBuffer, StylesBeyondTheTableKeepTheirColours)
{
    TerminalBuffer buffer;
    buffer.processOutput(e("^[38;2;1;2;3mkept^[44m^[K^[0m\r\n"));
    const AttributedText kept = buffer.screenRow(0);
    ASSERT_EQ(kept.runs.size(), 2u);
    QString text;
    for (int k = 0; k < 70000; ++k) {
        if (k % 100 == 0)
            text += u'\r';
        text += e("^[38;2;%1;%2;%3mx").arg(k >> 16).arg((k >> 8) & 0xFF).arg(k & 0xFF);
    }
    buffer.processOutput(text + e("^[1my"));
    EXPECT_EQ(buffer.screenRow(0), kept);
    EXPECT_TRUE(buffer.lineText(1).startsWith(e("^[38;2;1;17;12mx^[38;2;1;17;13mx")));
    EXPECT_TRUE(buffer.lineText(1).endsWith(e("^[38;2;1;17;111mx^[1;38;2;1;17;111my^[0m")))
        << buffer.lineText(1).toStdString();
}

// Styles met before the style table starts again (a full reset, a rebuild
// of a full table), met again after it: each gets its own colours, as in a
// buffer that saw only what came after.
TEST(TerminalBuffer, StylesMetAgainAfterTheTableStartsAgainKeepTheirColours)
{
    const auto colour = [](int k) { return e("^[38;2;%1;%2;%3m").arg(k >> 16).arg((k >> 8) & 0xFF).arg(k & 0xFF); };
    QString flood;
    for (int k = 0; k < 65600; ++k)
        flood += (k % 100 == 0 ? u"\r"_qs : QString()) + colour(k) + u'x';
    QString again = u"\r\n"_qs;
    for (int k = 65300; k < 65340; ++k) // not on the screen when the full table is rebuilt
        again += colour(k) + u'z';
    const struct
    {
        QString before;
        QString after;
        int row; // where after is written
    } cases[] = {
        {e("^[31ma^[1;32mb^[44mc^[0m^c"), e("^[33mC^[31mD^[1;32mE^[44mF^[0mG"), 0},
        {flood, again, 1},
    };
    for (const auto &c : cases) {
        TerminalBuffer buffer;
        buffer.processOutput(c.before + c.after);
        TerminalBuffer fresh;
        fresh.processOutput(c.after);
        EXPECT_EQ(buffer.screenRow(c.row), fresh.screenRow(c.row)) << c.row;
        EXPECT_EQ(buffer.lineText(c.row), fresh.lineText(c.row)) << c.row;
    }
}

TEST(TerminalBuffer, ScreenUpdateCarriesChangedRowsOnly)
{
    TerminalBuffer buffer;
    buffer.resize(4, 10);
    std::vector<TerminalScreenUpdate> updates;
    QStringList texts;
    buffer.onScreenUpdate = [&](const TerminalScreenUpdate &update) { updates.push_back(update); };
    buffer.onContentChange = [&](const QString &text) { texts.push_back(text); };
    buffer.processOutput(e("top\r\n^[31mred"));
    buffer.publishNow();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].fullRefresh); // the first publish paints everything
    EXPECT_EQ(updates[0].changedRows.size(), 4u);

    buffer.processOutput(e("^[3;1Hthird^[?25l"));
    buffer.publishNow();
    ASSERT_EQ(updates.size(), 2u);
    const TerminalScreenUpdate &partial = updates[1];
    EXPECT_FALSE(partial.fullRefresh);
    ASSERT_EQ(partial.changedRows.size(), 1u);
    EXPECT_EQ(partial.changedRows[0].row, 2);
    EXPECT_EQ(partial.changedRows[0].text.text, u"third"_qs);
    EXPECT_EQ(partial.changedRows[0].text.runs[0].attributes.foregroundColor, AnsiColor::red);
    EXPECT_EQ(partial.cursorRow, 2);
    EXPECT_EQ(partial.cursorColumn, 5);
    EXPECT_FALSE(partial.modes.cursorVisible);
    EXPECT_EQ(texts.back(), e("top\n^[31mred^[0m\n^[31mthird^[0m"));

    // Styled text after the row's last cell, as output lines are written (an SGR met before).
    buffer.processOutput(e("^[31m!^[31m?"));
    buffer.publishNow();
    ASSERT_EQ(updates.size(), 3u);
    ASSERT_EQ(updates[2].changedRows.size(), 1u);
    EXPECT_EQ(updates[2].changedRows[0].text.text, u"third!?"_qs);
    EXPECT_EQ(texts.back(), e("top\n^[31mred^[0m\n^[31mthird!?^[0m"));

    // Scrolling: the update counts the lines that left the screen.
    buffer.processOutput(e("\r\n\r\nx"));
    buffer.publishNow();
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_TRUE(updates[3].fullRefresh);
    EXPECT_EQ(updates[3].newScrollbackLines, 1);
    EXPECT_EQ(updates[3].scrollbackLines, 1);
    EXPECT_EQ(buffer.scrollbackLine(0).text, u"top"_qs);

    buffer.publishNow();
    EXPECT_TRUE(updates[4].changedRows.empty());
    EXPECT_EQ(updates[4].newScrollbackLines, 0);
}

TEST(TerminalBuffer, PublishesAtMostOncePerInterval)
{
    TerminalBuffer buffer;
    QStringList published;
    buffer.onContentChange = [&](const QString &text) { published.push_back(text); };
    buffer.processOutput(u"one "_qs);
    buffer.processOutput(u"two"_qs);
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return !published.isEmpty(); }));
    EXPECT_EQ(published, QStringList{u"one two"_qs});
    // An empty batch changes nothing and publishes nothing.
    buffer.processOutput(QString());
    bool settled = false;
    QTimer::singleShot(50, [&] { settled = true; });
    Pemrox::Test::waitUntil([&] { return settled; });
    EXPECT_EQ(published.size(), 1);
}

TEST(TerminalBuffer, FlushPublishesSoonAndCancelsTheScheduledOne)
{
    TerminalBuffer buffer;
    QStringList published;
    buffer.onContentChange = [&](const QString &text) { published.push_back(text); };
    buffer.processOutput(u"done"_qs);
    buffer.flushContent();
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return published.size() == 1; }));
    bool settled = false;
    QTimer::singleShot(50, [&] { settled = true; });
    Pemrox::Test::waitUntil([&] { return settled; });
    EXPECT_EQ(published, QStringList{u"done"_qs});
}

TEST(TerminalBuffer, DroppedBufferPublishesNothing)
{
    int calls = 0;
    {
        auto buffer = std::make_unique<TerminalBuffer>();
        buffer->onContentChange = [&](const QString &) { ++calls; };
        buffer->onModeChange = [&](bool) { ++calls; };
        buffer->processOutput(e("^[?1049hx"));
        buffer->flushContent();
    }
    bool settled = false;
    QTimer::singleShot(50, [&] { settled = true; });
    Pemrox::Test::waitUntil([&] { return settled; });
    EXPECT_EQ(calls, 0);
}

TEST(TerminalBuffer, LongLineWrapsIntoScrollback)
{
    TerminalBuffer buffer;
    const QString chunk = QString(65536, u'a');
    for (int i = 0; i < 16; ++i)
        buffer.processOutput(chunk);
    EXPECT_EQ(buffer.scrollbackCount(), TerminalBuffer::maxLines);
    EXPECT_EQ(buffer.cursorRow(), TerminalBuffer::defaultRows - 1);
    // Wrapped rows publish as one line.
    EXPECT_FALSE(buffer.bufferContent().contains(u'\n'));
}

} // namespace
