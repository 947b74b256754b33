#include "shell/AnsiParser.h"
#include "shell/TerminalBuffer.h"
#include "shell/Utf8StreamDecoder.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <random>

using namespace Pemrox;

namespace {

// A full-screen program's output: positions, colours, erases, modes, OSC
// titles, character set choices, wide and combining characters, long runs.
QString mixedStream()
{
    std::mt19937 random(7);
    const QString esc = QStringLiteral("\x1b");
    const QString pieces[] = {
        esc + u"[12;40H"_qs, esc + u"[3;1f"_qs,     esc + u"[38;5;196;48;5;23m"_qs, esc + u"[0;1;4;93;41m"_qs,
        esc + u"[m"_qs,      esc + u"[2K"_qs,        esc + u"[1J"_qs,                esc + u"[K"_qs,
        esc + u"[?25l"_qs,   esc + u"]0;title\x07"_qs, esc + u"(B"_qs,               esc + u"M"_qs,
        esc + u"[5C"_qs,     esc + u"[2A"_qs,        u"日本語"_qs,                    u"e\u0301"_qs,
        u"👍🏽"_qs,          u"\r\n"_qs,             u"\b\t"_qs,                      QString(300, u'x'),
    };
    QString out;
    for (int i = 0; i < 4000; ++i)
        out += pieces[random() % std::size(pieces)];
    return out;
}

TEST(TerminalStream, BatchBoundariesDoNotChangeTheScreen)
{
    const QString stream = mixedStream();
    TerminalBuffer whole;
    whole.processOutput(stream);

    // Cut into small, mid-sized and large batches: sequences cut at a batch
    // end are finished from the next batch, whatever its length.
    for (const qsizetype maxBatch : {7, 300, 5000}) {
        std::mt19937 cuts{unsigned(maxBatch)};
        TerminalBuffer split;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype length = std::min<qsizetype>(1 + cuts() % maxBatch, stream.size() - at);
            split.processOutput(QStringView(stream).sliced(at, length));
            at += length;
        }
        EXPECT_EQ(split.bufferContent(), whole.bufferContent()) << maxBatch;
        EXPECT_EQ(split.cursorRow(), whole.cursorRow()) << maxBatch;
        EXPECT_EQ(split.cursorCol(), whole.cursorCol()) << maxBatch;
    }
}

// SGR sequences met again on other pens, whole in one batch, against the
// same stream fed a unit at a time (every sequence read by the state
// machine): the same cells and styles.
TEST(TerminalStream, RepeatedSgrSequencesMatchTheirFullReading)
{
    const char *const codes[] = {
        "",           "0",          "1",        "2",          "3",          "4",        "7",      "8",
        "9",          "21",         "22",       "23",         "24",         "27",       "28",     "29",
        "31",         "39",         "42",       "49",         "92",         "103",      "1;31",   "0;1;4;93;41",
        "38;5;196",   "38;5;3",     "48;5;17",  "48;2;1;2;3", "38;2;255;255;255",       "38:2::10:20:30",
        "38:5:200",   "4:3",        "4:0",      "38;5",       "38;2;1;2",   "58;5;3",   "5",      "99",
        "31;;42",     ";1",         "000001",   "65536;31",   "1:2;3",
    };
    std::mt19937 random(11);
    const QString esc = QStringLiteral("\x1b");
    QString stream;
    for (int i = 0; i < 3000; ++i) {
        stream += esc + u'[' + QString::fromLatin1(codes[random() % std::size(codes)]) + u'm';
        stream += QChar(char16_t(u'a' + random() % 26));
        if (random() % 30 == 0)
            stream += u"\r\n"_qs;
    }
    TerminalBuffer whole;
    whole.processOutput(stream);
    TerminalBuffer units;
    for (qsizetype at = 0; at < stream.size(); ++at)
        units.processOutput(QStringView(stream).sliced(at, 1));
    // And in batches of any length: sequences near a batch's end are read one unit at a time.
    TerminalBuffer batches;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype length = std::min<qsizetype>(1 + random() % 40, stream.size() - at);
        batches.processOutput(QStringView(stream).sliced(at, length));
        at += length;
    }
    EXPECT_EQ(whole.bufferContent(), units.bufferContent());
    EXPECT_EQ(batches.bufferContent(), units.bufferContent());
    for (int row = 0; row < TerminalBuffer::defaultRows; ++row)
        EXPECT_EQ(whole.screenRow(row), units.screenRow(row)) << row;
}

// Cursor positions read whole from a batch against the same ones read a
// unit at a time by the state machine, with and without origin mode, at
// the end of a batch and with more text after them.
TEST(TerminalStream, CursorPositionsMatchTheirFullReading)
{
    const char *const positions[] = {
        "", "5", ";7", "5;", ";", "0;0", "3;200", "99;99", "12;34", "0012;0034", "7;1000", "9;3",
        "65536;1", "1;65536", "000012;0003", "1;2;3", "2:3", ";;", "12345678901234;5", "1234567890123456", "4;5;",
    };
    const QString esc = QStringLiteral("\x1b");
    for (const QString &setup : {QString(), esc + u"[3;10r"_qs + esc + u"[?6h"_qs}) {
        for (const char *position : positions) {
            for (const QString &tail : {QString(), QString(20, u'y')}) {
                const QString stream = setup + u"ab"_qs + esc + u'[' + QString::fromLatin1(position) + u"Hx"_qs + tail;
                TerminalBuffer whole;
                whole.resize(20, 40);
                whole.processOutput(stream);
                TerminalBuffer units;
                units.resize(20, 40);
                for (qsizetype at = 0; at < stream.size(); ++at)
                    units.processOutput(QStringView(stream).sliced(at, 1));
                EXPECT_EQ(whole.cursorRow(), units.cursorRow()) << position;
                EXPECT_EQ(whole.cursorCol(), units.cursorCol()) << position;
                EXPECT_EQ(whole.bufferContent(), units.bufferContent()) << position;
            }
        }
    }
}

// A full-screen program's writes: runs of any length at random places, over
// earlier ones and wide characters, in random styles. Read whole, and a unit
// at a time (every character written alone).
TEST(TerminalStream, RunsWrittenWholeMatchCharactersWrittenAlone)
{
    const QString esc = QStringLiteral("\x1b");
    std::mt19937 random(9);
    QString stream;
    for (int i = 0; i < 3000; ++i) {
        stream += esc + u'[' + QString::number(1 + random() % 24) + u';' + QString::number(1 + random() % 80) + u'H';
        stream += esc + u"[3"_qs + QString::number(random() % 8) + u'm';
        if (random() % 10 == 0)
            stream += u"日本"_qs;
        const int length = 1 + int(random() % 40);
        for (int k = 0; k < length; ++k)
            stream += QChar(char16_t(u'!' + random() % 94));
    }
    TerminalBuffer whole;
    whole.processOutput(stream);
    TerminalBuffer units;
    for (qsizetype at = 0; at < stream.size(); ++at)
        units.processOutput(QStringView(stream).sliced(at, 1));
    EXPECT_EQ(whole.bufferContent(), units.bufferContent());
    for (int row = 0; row < TerminalBuffer::defaultRows; ++row)
        EXPECT_EQ(whole.screenRow(row), units.screenRow(row)) << row;
}

// Rows of one-unit characters are rendered by their own path: a wide
// character at the end sends the same row down the general one, and the text
// around it must not change. Runs of any length, across 64 cells and beyond
// 512 columns, default and styled ends.
TEST(TerminalStream, PlainRowsRenderAsRowsWithAWideCharacter)
{
    const char *const codes[] = {"0", "1", "31", "42", "1;31", "0;1;4;93;41", "38;5;196", "48;2;1;2;3", "39", "22;49"};
    const QString esc = QStringLiteral("\x1b");
    std::mt19937 random(5);
    for (const int columns : {200, 700}) {
        for (int trial = 0; trial < 60; ++trial) {
            QString row = esc + u"[0m"_qs; // each row from the default pen
            qsizetype cells = 0;
            const qsizetype target = random() % (columns - 50);
            while (cells < target) {
                row += esc + u'[' + QString::fromLatin1(codes[random() % std::size(codes)]) + u'm';
                const qsizetype run = std::min<qsizetype>(random() % (trial % 3 == 0 ? 80 : 12), target - cells);
                for (qsizetype k = 0; k < run; ++k)
                    row += QChar(char16_t(u' ' + random() % 95));
                cells += run;
            }
            row += u'x'; // not a blank: the row is not cut
            TerminalBuffer buffer;
            buffer.resize(4, columns);
            buffer.processOutput(row + u"\r\n"_qs + row + u"日"_qs);
            const QString plain = buffer.lineText(0);
            const QString reset = esc + u"[0m"_qs;
            const qsizetype at = plain.endsWith(reset) ? plain.size() - reset.size() : plain.size();
            ASSERT_EQ(buffer.lineText(1), QString(plain).insert(at, u"日"_qs)) << columns << ' ' << trial;
        }
    }
}

// Output lines keep the text they were written as and render as a copy of
// it. The same stream on a screen tall enough that nothing scrolls, its rows
// then rendered from their cells (a resize forgets that text), must give
// the same lines byte for byte: scrolled off, on screen, wrapped, with
// default blanks at the end, styles whose codes are long, wide characters
// and characters beyond the first plane written from the bytes, and rows
// that something other than text after their last cell changes.
TEST(TerminalStream, RowsWrittenAsRunsRenderAsTheirCells)
{
    const QString esc = QStringLiteral("\x1b");
    // No backgrounds: rows that scroll in take the pen's, rows of the tall screen do not.
    const QString pieces[] = {
        esc + u"[0m"_qs, esc + u"[31;4m"_qs, esc + u"[1m"_qs, esc + u"[22;39m"_qs, esc + u"[24m"_qs,
        esc + u"[4;36m"_qs, esc + u"[0;7m"_qs, esc + u"[m"_qs, esc + u"[1;2;3;4;7;9;38;2;255;255;255m"_qs,
        u"word"_qs, u"ab"_qs, u"x"_qs, u"  "_qs, u" "_qs, QString(23, u'q'), u"\r\n"_qs,
        u"é"_qs, u"日本"_qs, u"─┐"_qs, u"👍"_qs, u"\U0001D400"_qs,
    };
    // Rarer: what leaves the row's text behind.
    const QString others[] = {u"\t"_qs, esc + u"[3C"_qs, u"\b"_qs, u"\r"_qs, u"e\u0301"_qs, esc + u"[K"_qs};
    constexpr int columns = 30, rows = 6;
    std::mt19937 random(3);
    QString stream;
    for (int i = 0; i < 8000; ++i)
        stream += random() % 16 ? pieces[random() % std::size(pieces)] : others[random() % std::size(others)];

    TerminalBuffer scrolled;
    scrolled.resize(rows, columns);
    const QByteArray bytes = stream.toUtf8();
    for (qsizetype at = 0; at < bytes.size();) {
        // Runs cut by batches (and characters by them) join their row's text piece by piece.
        const qsizetype length = std::min<qsizetype>(1 + random() % 200, bytes.size() - at);
        scrolled.processBytes(QByteArrayView(bytes).sliced(at, length));
        at += length;
    }
    TerminalBuffer tall;
    tall.resize(int(scrolled.lineCount()), columns);
    tall.processOutput(stream);
    ASSERT_EQ(tall.scrollbackCount(), 0);
    ASSERT_GT(scrolled.scrollbackCount(), 500);
    tall.resize(int(scrolled.lineCount()), columns + 1);
    tall.resize(int(scrolled.lineCount()), columns);
    for (qsizetype line = 0; line < scrolled.lineCount(); ++line)
        ASSERT_EQ(scrolled.lineText(line), tall.lineText(line)) << line;
    EXPECT_EQ(scrolled.bufferContent(), tall.bufferContent());
}

// The rows handed to a view as they scroll off are read back from the
// scrollback's text: each must equal the row as its cells gave it on the
// screen just before, in every style (basic, bright, 256 and true colours,
// all flags, codes too long to keep), with wide characters, marks and
// characters beyond the first plane.
TEST(TerminalStream, ScrolledRowsEqualTheRowsTheyWere)
{
    const char *const codes[] = {"0", "1", "2;3", "4;7", "8", "9", "31", "97", "42", "107", "1;31;44",
                                 "38;5;3", "38;5;200", "48;5;17", "38;2;1;2;3", "48;2;255;0;128", "22;39;49",
                                 "1;2;3;4;7;8;9;38;2;255;255;255;48;2;128;128;128",
                                 // The same length, first and last units: told apart by the rest.
                                 "38;5;196;48;5;17", "38;5;100;48;5;17"};
    const QString pieces[] = {u"ab"_qs, u"日本"_qs, u"é"_qs, u"👍"_qs, u"  "_qs, u"x"_qs, QString(7, u'q')};
    const QString esc = QStringLiteral("");
    std::mt19937 random(13);
    constexpr int rows = 4, columns = 48; // no line wraps
    TerminalBuffer buffer;
    buffer.resize(rows, columns);
    buffer.setPublishesScrolledRows(true);
    std::vector<AttributedText> handed;
    std::vector<bool> handedWrapped;
    buffer.onScreenUpdate = [&](const TerminalScreenUpdate &update) {
        if (!update.scrolledRows)
            return;
        const TerminalScrolledRows &scrolled = *update.scrolledRows;
        for (std::size_t k = 0; k < scrolled.size(); ++k) {
            handed.push_back(scrolled.rowText(k));
            handedWrapped.push_back(scrolled.wrapped(k));
        }
    };
    buffer.processOutput(QString(rows - 1, u'\n'));
    buffer.publishNow();
    std::vector<AttributedText> expected;
    for (int line = 0; line < 400; ++line) {
        QString text = esc + u"[0m"_qs;
        const int count = int(random() % 6);
        for (int k = 0; k < count; ++k)
            text += esc + u'[' + QString::fromLatin1(codes[random() % std::size(codes)]) + u'm'
                    + pieces[random() % std::size(pieces)];
        buffer.processOutput(text);
        // What scrolls next: the top row.
        expected.push_back(buffer.screenRow(0));
        buffer.processOutput(u"\r\n"_qs);
        if (random() % 3 == 0) {
            buffer.publishNow();
            ASSERT_EQ(handed.size(), expected.size()) << line;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                ASSERT_EQ(handed[k].text, expected[k].text) << line;
                ASSERT_EQ(handed[k].runs, expected[k].runs) << line << ' ' << expected[k].text.toStdString();
                ASSERT_FALSE(handedWrapped[k]);
            }
            expected.clear();
            handed.clear();
            handedWrapped.clear();
        }
    }
}

// Handed rows are read into characters and runs when first asked for:
// the blocks of two buffers with styles of their own, read in turn and each
// from its last row back, and the block of currentScreen, give the lines of
// the scrollback, styles and all; the text of a row read first stays where
// it was while the others are read.
TEST(TerminalStream, HandedRowsReadInAnyOrderGiveTheScrollback)
{
    const QString esc = QStringLiteral("\x1b");
    TerminalBuffer buffers[2];
    std::vector<std::shared_ptr<const TerminalScrolledRows>> blocks[2];
    for (int b = 0; b < 2; ++b) {
        buffers[b].resize(3, 40);
        buffers[b].setPublishesScrolledRows(true);
        buffers[b].onScreenUpdate = [&blocks, b](const TerminalScreenUpdate &update) {
            if (update.scrolledRows)
                blocks[b].push_back(update.scrolledRows);
        };
        for (int line = 0; line < 40; ++line) {
            const int colour = b == 0 ? 31 + line % 7 : 97 - line % 5;
            buffers[b].processOutput(esc + u'[' + QString::number(colour) + u";1mrow "_qs + QString::number(line)
                                     + esc + u"[4;4"_qs + QString::number(b) + u"m 日本 "_qs + esc + u"[0m\r\n"_qs);
            if (line % 10 == 9)
                buffers[b].publishNow();
        }
        blocks[b].push_back(buffers[b].currentScreen().scrolledRows);
    }
    for (int b = 0; b < 2; ++b)
        ASSERT_EQ(blocks[b].size(), 5u) << b;
    for (std::size_t block = 0; block < 5; ++block) {
        for (int b = 0; b < 2; ++b) {
            const TerminalScrolledRows &rows = *blocks[b][block];
            ASSERT_GT(rows.size(), 0u);
            // The first handed row of a block is line number first of the scrollback.
            const qsizetype first = block == 4 ? 0 : qsizetype(block) * 10 - (block == 0 ? 0 : 2);
            const TerminalScrolledRows::Row &last = rows.row(rows.size() - 1);
            const QStringView lastText = QStringView(rows.text()).sliced(last.start, last.length);
            const QString lastCopy = lastText.toString();
            for (std::size_t k = rows.size(); k-- > 0;) {
                const qsizetype line = first + qsizetype(k);
                ASSERT_EQ(rows.rowText(k), buffers[b].scrollbackLine(line)) << b << ' ' << block << ' ' << k;
                ASSERT_EQ(rows.columns(k), 10 + int(QString::number(line).size())) << line;
            }
            EXPECT_EQ(lastText, lastCopy) << b << ' ' << block;
        }
    }
}

// A full scrollback drops its oldest lines as new ones come: the blocks
// handed over then hold lines on both sides of where its storage turns
// over, and the block of currentScreen all of them. Each row is the
// scrollback's line, styles, width and wrap.
TEST(TerminalStream, HandedRowsAcrossAFullScrollbackAreItsLines)
{
    const QString esc = QStringLiteral("\x1b");
    TerminalBuffer buffer;
    buffer.resize(3, 20);
    buffer.setPublishesScrolledRows(true);
    qsizetype checked = 0;
    const auto check = [&](const TerminalScrolledRows &rows) {
        const qsizetype first = buffer.scrollbackCount() - qsizetype(rows.size());
        ASSERT_GE(first, 0);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const qsizetype line = first + qsizetype(k);
            const AttributedText text = rows.rowText(k);
            ASSERT_EQ(text, buffer.scrollbackLine(line)) << line;
            // Only the first rows of the long lines are full: they wrapped.
            ASSERT_EQ(rows.wrapped(k), text.text.size() == 20) << line;
            ASSERT_EQ(rows.columns(k), text.text.size()) << line;
        }
        checked += qsizetype(rows.size());
    };
    buffer.onScreenUpdate = [&](const TerminalScreenUpdate &update) {
        if (update.scrolledRows)
            check(*update.scrolledRows);
    };
    const qsizetype total = 3 * TerminalBuffer::maxLines;
    for (qsizetype line = 0; line < total; ++line) {
        // Some lines fill the row and wrap into the next.
        const QString text = line % 7 == 0 ? QString(25, QChar(char16_t(u'a' + line % 26))) : u"row "_qs + QString::number(line);
        buffer.processOutput(esc + u'[' + QString::number(31 + line % 7) + u'm' + text + esc + u"[0m\r\n"_qs);
        if (line % 1237 == 0)
            buffer.publishNow();
    }
    buffer.publishNow();
    ASSERT_EQ(buffer.scrollbackCount(), TerminalBuffer::maxLines);
    EXPECT_GT(checked, total);
    check(*buffer.currentScreen().scrolledRows);
}

TEST(TerminalStream, SequenceCutBeforeALongBatch)
{
    const QString esc = QStringLiteral("\x1b");
    const QString tail = QString(1000, u'y');
    const struct
    {
        QString first;
        QString second;
        QString content;
    } cases[] = {
        {u"ab"_qs + esc + u"[1"_qs, u"Dx"_qs + tail, u"ax"_qs + tail},
        {u"ab"_qs + esc, u"[31mc"_qs + tail, u"ab"_qs + esc + u"[31mc"_qs + tail + esc + u"[0m"_qs},
        // The terminator lies beyond the first few hundred characters.
        {esc + u"]0;"_qs, QString(600, u't') + u"\x07"_qs + tail, tail},
        // A number too long is clamped: the cursor stops at the last column.
        {u"a"_qs + esc + u"["_qs, QString(600, u'1') + u"C"_qs + tail, u"a"_qs + QString(118, u' ') + tail},
    };
    for (const auto &c : cases) {
        TerminalBuffer buffer;
        buffer.processOutput(c.first);
        buffer.processOutput(c.second);
        // Compared as styled text: wrapped rows carry their own SGR sequences.
        AnsiParser parser;
        EXPECT_EQ(parser.parseAnsi(buffer.bufferContent()), parser.parseAnsi(c.content)) << c.first.size();
    }
}

TEST(TerminalStream, DecoderMatchesQtOnValidAndInvalidBytes)
{
    const QByteArray ascii(40, 'a');
    const QByteArray cases[] = {
        ascii,
        ascii + "\xc3\xa9" + ascii + "\xe2\x82\xac\xf0\x9f\x98\x80" + ascii,
        "\xef\xbb\xbf" "bom",
        "\xc0\x80 overlong two",
        "\xe0\x80\x80 overlong three",
        "\xed\xa0\x80 surrogate",
        "\xf4\x8f\xbf\xbf max",
        "\xf4\x90\x80\x80 beyond",
        "\xf5\x80\x80\x80 bad lead",
        "\x80 lone continuation",
        ascii + "\xff" + ascii,
        "\xe2\x82x cut then text",
    };
    for (const QByteArray &bytes : cases) {
        Utf8StreamDecoder decoder;
        EXPECT_EQ(decoder.decode(bytes), QString::fromUtf8(bytes)) << bytes.toHex().constData();
        EXPECT_FALSE(decoder.hasPendingBytes());
    }
}

} // namespace

namespace {

// The throughput streams of bench/vtstreams.py, smaller: scrolling text,
// coloured words, random writes on the alternate screen, random Unicode.
std::vector<QByteArray> throughputStreams()
{
    std::mt19937 random(42);
    const auto pick = [&](int from, int to) { return from + int(random() % unsigned(to - from + 1)); };
    std::vector<QByteArray> streams(4);
    const QByteArray line = QByteArray("The quick brown fox jumps over the lazy dog 0123456789 ").repeated(3).left(118) + "\r\n";
    const int colours[] = {31, 32, 33, 34, 35, 36, 1, 4, 0};
    const QString pool = u"äöüßéèñçåøæœ€¥£αβγδλπΩж中文字漢字かなカナ한국어😀🚀✓✗→←│─┌┐└┘"_qs;
    const QList<uint> characters = pool.toUcs4();
    streams[2] = "\x1b[?1049h";
    while (streams[3].size() < 150000) {
        streams[0] += line;
        for (int k = 0; k < 10; ++k)
            streams[1] += "\x1b[" + QByteArray::number(colours[random() % 9]) + ';' + QByteArray::number(pick(40, 47))
                          + "mword" + QByteArray::number(pick(0, 999)) + ' ';
        streams[1] += "\x1b[0m\r\n";
        for (int k = 0; k < 8; ++k) {
            streams[2] += "\x1b[" + QByteArray::number(pick(1, 40)) + ';' + QByteArray::number(pick(1, 120)) + "H\x1b[3"
                          + QByteArray::number(pick(0, 7)) + 'm';
            for (int n = pick(1, 20); n > 0; --n)
                streams[2] += char(pick(33, 126));
        }
        QList<uint> row;
        for (int k = 0; k < 60; ++k)
            row.push_back(characters[random() % characters.size()]);
        streams[3] += QString::fromUcs4(reinterpret_cast<const char32_t *>(row.constData()), row.size()).toUtf8() + "\r\n";
    }
    return streams;
}

// Each stream as the window gets it (bytes in reads of 64 KiB, a publish
// each MiB... here each 16 KiB, the scrolled rows handed over) and through
// the general path (its decoded text a unit at a time, each sequence and
// character by the state machine): the same screens, text and rows.
TEST(TerminalStream, ThroughputStreamsGiveTheSameScreensOnTheFastAndTheGeneralPath)
{
    for (const QByteArray &stream : throughputStreams()) {
        TerminalBuffer fast;
        fast.setPublishesScrolledRows(true);
        std::vector<AttributedText> handed;
        fast.onScreenUpdate = [&](const TerminalScreenUpdate &update) {
            if (!update.scrolledRows)
                return;
            const TerminalScrolledRows &scrolled = *update.scrolledRows;
            for (std::size_t k = 0; k < scrolled.size(); ++k)
                handed.push_back(scrolled.rowText(k));
        };
        for (qsizetype at = 0; at < stream.size(); at += 16384) {
            fast.processBytes(QByteArrayView(stream).sliced(at, std::min<qsizetype>(16384, stream.size() - at)));
            fast.publishNow();
        }
        TerminalBuffer general;
        const QString text = QString::fromUtf8(stream);
        for (qsizetype at = 0; at < text.size(); ++at)
            general.processOutput(QStringView(text).sliced(at, 1));
        ASSERT_EQ(fast.bufferContent(), general.bufferContent()) << stream.left(20).toHex().constData();
        for (int row = 0; row < general.rows(); ++row)
            ASSERT_EQ(fast.screenRow(row), general.screenRow(row)) << row;
        // The last rows handed over are the general path's scrollback, styles and all.
        const qsizetype count = std::min<qsizetype>(qsizetype(handed.size()), general.scrollbackCount());
        for (qsizetype k = 1; k <= count; ++k)
            ASSERT_EQ(handed[handed.size() - k], general.scrollbackLine(general.scrollbackCount() - k)) << k;
    }
}

} // namespace
