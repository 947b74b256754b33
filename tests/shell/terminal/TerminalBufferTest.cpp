#include "shell/TerminalBuffer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Pemrox;

namespace {

const QString esc = QStringLiteral("\x1b");

struct BufferCase
{
    const char *name;
    QStringList batches;
    QString content;
    qsizetype row;
    qsizetype col;
};

void PrintTo(const BufferCase &c, std::ostream *os)
{
    *os << c.name;
}

class TerminalBufferTable : public ::testing::TestWithParam<BufferCase>
{
};

TEST_P(TerminalBufferTable, ContentAndCursor)
{
    const BufferCase &c = GetParam();
    TerminalBuffer buffer;
    for (const QString &batch : c.batches)
        buffer.processOutput(batch);
    EXPECT_EQ(buffer.bufferContent(), c.content);
    EXPECT_EQ(buffer.cursorRow(), c.row);
    EXPECT_EQ(buffer.cursorCol(), c.col);
}

QString e(const char *rest)
{
    return esc + QString::fromUtf8(rest);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, TerminalBufferTable,
    ::testing::Values(
        BufferCase{"CarriageReturnOverwrites", {u"abc\rX"_qs}, u"Xbc"_qs, 0, 1},
        BufferCase{"BackspaceOverwrites", {u"abc\b\bX"_qs}, u"aXc"_qs, 0, 2},
        BufferCase{"DeleteMovesBack", {u"ab\x7f" "X"_qs}, u"aX"_qs, 0, 2},
        BufferCase{"CrLfStartsLine", {u"a\r\nb"_qs}, u"a\nb"_qs, 1, 1},
        BufferCase{"TabIsOneColumn", {u"a\tb"_qs}, u"a\tb"_qs, 0, 3},
        BufferCase{"BellAndControlsDropped", {u"a\x07\x01" "b"_qs}, u"ab"_qs, 0, 2},
        BufferCase{"EraseDisplayClearsHistory", {u"one\ntwo"_qs + e("[2J")}, u""_qs, 0, 0},
        BufferCase{"PositionCountsFromFirstLine", {e("[3;5H")}, u""_qs, 2, 4},
        BufferCase{"PositionHome", {u"ab\ncd"_qs + e("[H")}, u"ab\ncd"_qs, 0, 0},
        BufferCase{"PositionEmptyPiecesDropped", {e("[;5H")}, u""_qs, 4, 0},
        BufferCase{"PositionWritesPadWithSpaces", {u"ab"_qs + e("[1;5Hx")}, u"ab  x"_qs, 0, 5},
        BufferCase{"CursorUpDownForwardBack", {u"abcd\n\n"_qs + e("[2A") + e("[3C") + e("[2D") + u"X"_qs},
                   u"aXcd"_qs, 0, 2},
        BufferCase{"CursorZeroMovesNothing", {u"ab"_qs + e("[0D") + u"X"_qs}, u"abX"_qs, 0, 3},
        BufferCase{"CursorNegativeMovesOtherWay", {u"abc"_qs + e("[-1D") + u"X"_qs}, u"abc X"_qs, 0, 5},
        BufferCase{"ColumnAbsolute", {u"abcdef"_qs + e("[3GX") + e("[GY")}, u"YbXdef"_qs, 0, 1},
        BufferCase{"ReverseIndexMovesUp", {u"\n\n\n"_qs + e("M")}, u""_qs, 2, 0},
        BufferCase{"ReverseIndexStopsAtTop", {e("M") + u"x"_qs}, u"x"_qs, 0, 1},
        BufferCase{"EraseLineFromCursor", {u"abcdef\r"_qs + e("[3C") + e("[K")}, u"abc"_qs, 0, 3},
        BufferCase{"EraseLineToCursorKeepsCursorCell", {u"abcdef\r"_qs + e("[3C") + e("[1Kx")}, u"xef"_qs, 0, 4},
        BufferCase{"EraseWholeLine", {u"abc"_qs + e("[2K") + u"d"_qs}, u"d"_qs, 0, 4},
        BufferCase{"EraseDisplayBelow", {u"a\nbc\nd"_qs + e("[2;2H") + e("[J")}, u"a\nb"_qs, 1, 1},
        BufferCase{"EraseDisplayAbove", {u"ab\ncd\nef"_qs + e("[2;2H") + e("[1J")}, u"d\nef"_qs, 1, 1},
        BufferCase{"EraseDisplayBelowMissingRow", {u"a"_qs + e("[5;1H") + e("[J")}, u"a"_qs, 4, 0},
        BufferCase{"PrivateModesDropped", {e("[?25l") + e("[?2004h") + u"ok"_qs}, u"ok"_qs, 0, 2},
        BufferCase{"UnknownCsiDropped", {e("[6n") + e("[3~") + u"ok"_qs}, u"ok"_qs, 0, 2},
        BufferCase{"OscWithBelDropped", {e("]0;title\x07") + u"ok"_qs}, u"ok"_qs, 0, 2},
        BufferCase{"OscWithStringTerminatorDropped", {e("]2;t") + e("\\") + u"ok"_qs}, u"ok"_qs, 0, 2},
        BufferCase{"KeypadModesDropped", {e("=") + e(">") + u"ok"_qs}, u"ok"_qs, 0, 2},
        // Mended: the character set choice ESC ( B leaves no stray "B".
        BufferCase{"CharsetChoiceDropped", {e("(B") + e(")0") + u"X"_qs}, u"X"_qs, 0, 1},
        BufferCase{"CursorSaveRestoreDropped", {e("7") + u"a"_qs + e("8") + u"b"_qs}, u"ab"_qs, 0, 2},
        BufferCase{"TrailingBlankLinesNotPublished", {u"  x  \n\n   \n"_qs}, u"x"_qs, 3, 0},
        // Mended: non-ASCII text is kept; wide characters take two columns.
        BufferCase{"AccentedLettersKept", {u"héllo"_qs}, u"héllo"_qs, 0, 5},
        BufferCase{"CombiningMarkJoinsItsLetter", {u"e\u0301x"_qs}, u"e\u0301x"_qs, 0, 2},
        BufferCase{"WideCharactersTakeTwoColumns", {u"日本x"_qs}, u"日本x"_qs, 0, 5},
        BufferCase{"EmojiKept", {u"ok 👍🏽!"_qs}, u"ok 👍🏽!"_qs, 0, 6},
        BufferCase{"LineDrawingKept", {u"┌─┐"_qs}, u"┌─┐"_qs, 0, 3},
        BufferCase{"OverwritingHalfAWideCharacterBlanksIt", {u"日本\r"_qs + e("[1C") + u"x"_qs}, u"x本"_qs, 0, 2},
        // Mended: a sequence cut at the end of a batch waits for the next one.
        BufferCase{"CsiCutAtBatchEnd", {u"ab"_qs + e("[1"), u"Dx"_qs}, u"ax"_qs, 0, 2},
        BufferCase{"EscCutAtBatchEnd", {u"ab"_qs + esc, u"[1Dx"_qs}, u"ax"_qs, 0, 2},
        BufferCase{"OscCutAtBatchEnd", {e("]0;ti"), u"tle\x07ok"_qs}, u"ok"_qs, 0, 2},
        BufferCase{"CharsetChoiceCutAtBatchEnd", {e("("), u"Bok"_qs}, u"ok"_qs, 0, 2},
        BufferCase{"SurrogatePairCutAtBatchEnd", {u"a"_qs + QChar(0xD83D), QString(QChar(0xDC4D)) + u"b"_qs},
                   u"a👍b"_qs, 0, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TerminalBuffer, SgrSequencesStayInTheLineText)
{
    TerminalBuffer buffer;
    buffer.processOutput(e("[31mred"));
    EXPECT_EQ(buffer.lineText(0), e("[31mred"));
    EXPECT_EQ(buffer.cursorCol(), 3);
    buffer.processOutput(u"\rX"_qs);
    EXPECT_EQ(buffer.lineText(0), e("[31mXed"));

    // Later styles apply to later characters, across lines.
    buffer.processOutput(e("[0m\n") + e("[1;32mgo") + e("[0m!"));
    EXPECT_EQ(buffer.bufferContent(), e("[31mXed\n") + e("[1;32mgo") + e("[0m!"));
}

TEST(TerminalBuffer, ResetNextToColourKeepsItsOrder)
{
    // The sequences take effect in the order the program sent them.
    TerminalBuffer buffer;
    buffer.processOutput(e("[31m") + e("[0mplain ") + e("[0m") + e("[01;34mdir"));
    EXPECT_EQ(buffer.lineText(0), u"plain "_qs + e("[1;34mdir"));
}

TEST(TerminalBuffer, EraseCountsColumnsNotSequenceCharacters)
{
    TerminalBuffer buffer;
    buffer.processOutput(e("[31mred") + e("[0m tail\r") + e("[2C") + e("[K"));
    EXPECT_EQ(buffer.lineText(0), e("[31mre"));
}

TEST(TerminalBuffer, TrimsToMaxLinesAfterABatch)
{
    TerminalBuffer buffer;
    buffer.processOutput(QString(5000, u'\n'));
    EXPECT_EQ(buffer.lineCount(), 5000);
    EXPECT_EQ(buffer.cursorRow(), 4999);

    buffer.processOutput(u"last"_qs);
    buffer.processOutput(QString(10, u'\n'));
    EXPECT_EQ(buffer.lineCount(), 5000);
    EXPECT_EQ(buffer.lineText(4989), u"last"_qs);
}

TEST(TerminalBuffer, HugeCountsAreClamped)
{
    TerminalBuffer buffer;
    QString batch;
    for (int i = 0; i < 20000; ++i)
        batch += e("[999999999B") + e("[99999999999999999999999C") + u"x"_qs + e("[9999999;9999999Hy");
    buffer.processOutput(batch);
    EXPECT_LE(buffer.lineCount(), TerminalBuffer::maxLines);
    EXPECT_LE(buffer.lineText(buffer.cursorRow()).size(), 2048);

    buffer.processOutput(e("[-2147483648A") + e("[-9223372036854775808C") + e("[2J") + u"ok"_qs);
    EXPECT_EQ(buffer.bufferContent(), u"ok"_qs);
}

TEST(TerminalBuffer, OverlongUnfinishedSequenceFallsBackToText)
{
    TerminalBuffer buffer;
    buffer.processOutput(e("[") + QString(70000, u'1'));
    EXPECT_TRUE(buffer.bufferContent().startsWith(u"[111"_qs));
}

TEST(TerminalBuffer, LongLineWithoutNewline)
{
    TerminalBuffer buffer;
    const QString chunk = QString(65536, u'a');
    for (int i = 0; i < 16; ++i)
        buffer.processOutput(chunk);
    EXPECT_EQ(buffer.lineCount(), 1);
    EXPECT_EQ(buffer.cursorCol(), 16 * 65536);
    EXPECT_EQ(buffer.bufferContent().size(), 16 * 65536);
}

TEST(TerminalBuffer, AlternateScreenModesAreReportedAndLeaveLines)
{
    TerminalBuffer buffer;
    QList<bool> modes;
    buffer.onModeChange = [&](bool set) { modes.push_back(set); };
    buffer.processOutput(u"keep"_qs + e("[?1049h") + e("[?25l") + e("[?1047l") + e("[1049l"));
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return modes.size() == 3; }));
    EXPECT_EQ(modes, (QList<bool>{true, false, false}));
    EXPECT_EQ(buffer.bufferContent(), u"keep"_qs);
}

TEST(TerminalBuffer, PublishesOnceAfterABurst)
{
    TerminalBuffer buffer;
    QStringList published;
    buffer.onContentChange = [&](const QString &text) { published.push_back(text); };
    buffer.processOutput(u"one "_qs);
    buffer.processOutput(u"two"_qs);
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return !published.isEmpty(); }));
    buffer.processOutput(QString());
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return published.size() == 2; }));
    EXPECT_EQ(published, (QStringList{u"one two"_qs, u"one two"_qs}));
}

TEST(TerminalBuffer, FlushPublishesNowAndCancelsTheScheduledOne)
{
    TerminalBuffer buffer;
    QStringList published;
    buffer.onContentChange = [&](const QString &text) { published.push_back(text); };
    buffer.processOutput(u"done"_qs);
    buffer.flushContent();
    buffer.processOutput(QString()); // would publish again later: flush first
    buffer.flushContent();
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return published.size() == 2; }));
    bool settled = false;
    QTimer::singleShot(50, [&] { settled = true; });
    Pemrox::Test::waitUntil([&] { return settled; });
    EXPECT_EQ(published, (QStringList{u"done"_qs, u"done"_qs}));
}

TEST(TerminalBuffer, DroppedBufferPublishesNothing)
{
    int calls = 0;
    {
        auto buffer = std::make_unique<TerminalBuffer>();
        buffer->onContentChange = [&](const QString &) { ++calls; };
        buffer->onModeChange = [&](bool) { ++calls; };
        buffer->processOutput(e("[?1049h") + u"x"_qs);
        buffer->flushContent();
    }
    bool settled = false;
    QTimer::singleShot(50, [&] { settled = true; });
    Pemrox::Test::waitUntil([&] { return settled; });
    EXPECT_EQ(calls, 0);
}

struct SequenceCase
{
    const char *name;
    QString sequence;
    std::optional<CursorMovement> cursor;
    std::optional<EraseRequest> erase;
    std::optional<PrivateModeRequest> mode;
};

void PrintTo(const SequenceCase &c, std::ostream *os)
{
    *os << c.name;
}

class SequenceReaders : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(SequenceReaders, Parse)
{
    const SequenceCase &c = GetParam();
    EXPECT_EQ(parseCursorSequence(c.sequence), c.cursor);
    EXPECT_EQ(parseEraseSequence(c.sequence), c.erase);
    EXPECT_EQ(parsePrivateModeSequence(c.sequence), c.mode);
}

using K = CursorMovement::Kind;

INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceReaders,
    ::testing::Values(
        SequenceCase{"UpDefault", u"[A"_qs, CursorMovement{K::up, 1}, {}, {}},
        SequenceCase{"DownUnreadable", u"[xB"_qs, CursorMovement{K::down, 1}, {}, {}},
        SequenceCase{"ForwardZero", u"[0C"_qs, CursorMovement{K::forward, 0}, {}, {}},
        SequenceCase{"BackNegative", u"[-3D"_qs, CursorMovement{K::back, -3}, {}, {}},
        SequenceCase{"ColumnEmpty", u"[G"_qs, CursorMovement{K::column, 0}, {}, {}},
        SequenceCase{"Column", u"[7G"_qs, CursorMovement{K::column, 6}, {}, {}},
        SequenceCase{"PositionF", u"[3;5f"_qs, CursorMovement{K::position, 2, 4}, {}, {}},
        SequenceCase{"PositionRowOnly", u"[3H"_qs, CursorMovement{K::position, 2, 0}, {}, {}},
        SequenceCase{"PositionClamped", u"[99999999999999999999999;2H"_qs, CursorMovement{K::position, 0, 1}, {}, {}},
        SequenceCase{"CountClamped", u"[5000000000B"_qs, CursorMovement{K::down, 1'000'000'000}, {}, {}},
        SequenceCase{"ReverseIndex", u"M"_qs, CursorMovement{K::reverseIndex}, {}, {}},
        SequenceCase{"EraseLine", u"[K"_qs, {}, EraseRequest{0, false}, {}},
        SequenceCase{"EraseDisplay", u"[2J"_qs, {}, EraseRequest{2, true}, {}},
        SequenceCase{"EraseUnreadable", u"[?1J"_qs, {}, EraseRequest{0, true}, {}},
        SequenceCase{"ModeSet", u"[?1049h"_qs, {}, {}, PrivateModeRequest{1049, true}},
        SequenceCase{"ModeWithoutQuestionMark", u"[1047l"_qs, {}, {}, PrivateModeRequest{1047, false}},
        SequenceCase{"ModeList", u"[?1;2h"_qs, {}, {}, PrivateModeRequest{0, true}},
        SequenceCase{"Unknown", u"[5n"_qs, {}, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TerminalBufferReaders, EscapeSequenceEndsAtAsciiFinal)
{
    const QString text = e("[12;\u00e9\r\n3H") + u"rest"_qs;
    const auto sequence = readEscapeSequence(text, 0);
    ASSERT_TRUE(sequence);
    EXPECT_EQ(sequence->sequence, u"[12;\u00e9\r\n3H"_qs);
    EXPECT_EQ(sequence->next, text.indexOf(u"rest"_qs));
    EXPECT_FALSE(readEscapeSequence(e("[12;"), 0));
    EXPECT_FALSE(readEscapeSequence(e("x"), 0));
    EXPECT_FALSE(readEscapeSequence(esc, 0));
    EXPECT_EQ(skipOSCSequence(e("]0;t") + e("x\x07z"), 1), 8);
    EXPECT_FALSE(skipOSCSequence(e("]0;t") + esc, 1));
}

} // namespace
