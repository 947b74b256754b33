/*
 * Checks that splitting terminal text into chunks parsed side by side gives the same text and
 * style runs as one serial pass, and that the result cache never answers with the wrong text.
 * Seeded random streams and a few hand-made ones go through both parsers, with AnsiParser as the
 * reference. The cache tests watch the entry count, so the order of their parse calls matters.
 */
#include "shell/GPUAcceleratedAnsiParser.h"

#include <gtest/gtest.h>

#include <random>

using namespace Pemrox;

namespace {

const QString esc = QStringLiteral("\x1b");

// Coloured output with styles that run on across lines, resets, sequences
// that span line feeds and sequences the parser does not know.
QString colouredText(int lines, unsigned seed)
{
    std::mt19937 random(seed);
    // Unfinished pieces join whatever is drawn next: ESC[9 before "word " reads as ESC[9w, so the
    // draws also create sequences not listed here.
    const QStringList pieces = {
        esc + u"[31m"_qs, esc + u"[1;44m"_qs, esc + u"[0m"_qs,  esc + u"[m"_qs,       esc + u"[2;3;4m"_qs,
        esc + u"[22;39m"_qs, esc + u"[9"_qs,  esc + u"[3~"_qs, esc + u"]0;t\x07"_qs, esc,
        u"word "_qs,         u"12 34 "_qs,    u"日本 "_qs,     u"; "_qs,               u"\u00e9t\u00e9 "_qs,
    };
    QString text;
    for (int line = 0; line < lines; ++line) {
        // Zero to five pieces; zero gives an empty line.
        const int count = int(random() % 6);
        for (int i = 0; i < count; ++i)
            text += pieces[int(random() % pieces.size())];
        text += u'\n';
    }
    return text;
}

TEST(GPUAcceleratedAnsiParser, ParallelParseEqualsSerialParse)
{
    GPUAcceleratedAnsiParser parser;
    for (const int lines : {100, 101, 999, 20000}) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            const QString text = colouredText(lines, seed);
            // A fresh reference for each text, while the parallel parser is shared: a style left
            // over from the previous text would show up as a difference.
            AnsiParser serial;
            EXPECT_EQ(parser.parseInParallel(text), serial.parseAnsi(text)) << lines << " lines, seed " << seed;
        }
    }
}

TEST(GPUAcceleratedAnsiParser, StylesRunOnIntoLaterChunks)
{
    GPUAcceleratedAnsiParser parser;
    QString text = esc + u"[32mfirst\n"_qs;
    for (int i = 0; i < 400; ++i)
        text += u"line\n"_qs;
    const AttributedText parsed = parser.parse(text);
    // One run for all 401 lines: equal styles must not be split where chunks meet.
    ASSERT_EQ(parsed.runs.size(), 1u);
    EXPECT_EQ(parsed.runs[0].attributes.foregroundColor, AnsiColor::green);
    // Only the five characters of ESC[32m go; every line feed stays.
    EXPECT_EQ(parsed.text.size(), text.size() - 5);
}

TEST(GPUAcceleratedAnsiParser, SequenceSpanningLineFeedsIsKeptWhole)
{
    // "ESC[3~" runs to the next letter, across every line feed of the chunk.
    GPUAcceleratedAnsiParser parser;
    QString text = esc + u"[3~"_qs + QString(300, u'\n') + u"m after\n"_qs;
    text += QString(300, u'\n');
    AnsiParser serial;
    EXPECT_EQ(parser.parseInParallel(text), serial.parseAnsi(text));
    EXPECT_TRUE(parser.parseInParallel(text).text.startsWith(u" after"_qs));
}

TEST(GPUAcceleratedAnsiParser, CachesTextsUnderTheLimit)
{
    GPUAcceleratedAnsiParser parser;
    parser.parse(QString(9999, u'a'));
    EXPECT_EQ(parser.cachedEntryCount(), 1);
    // The limit is exclusive: 9999 characters are cached, 10000 are not.
    parser.parse(QString(10000, u'b'));
    EXPECT_EQ(parser.cachedEntryCount(), 1);

    // Same first 100 characters, different text: parsed anew, replaces the entry.
    const QString prefix(100, u'p');
    const QString red = prefix + esc + u"[31mred"_qs;
    const QString green = prefix + esc + u"[32mgreen"_qs;
    parser.parse(red);
    EXPECT_EQ(parser.parse(green).runs.back().attributes.foregroundColor, AnsiColor::green);
    // The 9999-character text and one entry shared by red and green.
    EXPECT_EQ(parser.cachedEntryCount(), 2);
    EXPECT_EQ(parser.parse(green), parser.parse(green));
    EXPECT_EQ(parser.parse(red).runs.back().attributes.foregroundColor, AnsiColor::red);
}

TEST(GPUAcceleratedAnsiParser, CacheIsThinnedAtItsLimit)
{
    GPUAcceleratedAnsiParser parser;
    for (int i = 0; i < GPUAcceleratedAnsiParser::cacheLimit; ++i)
        parser.parse(u"text %1"_qs.arg(i));
    EXPECT_EQ(parser.cachedEntryCount(), 50);
    parser.parse(u"one more"_qs);
    // One text more takes the count from 50 to 26, so old entries are dropped in bulk, not one per
    // insertion.
    EXPECT_EQ(parser.cachedEntryCount(), 26);
}

} // namespace
