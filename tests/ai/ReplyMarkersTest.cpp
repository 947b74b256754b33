/*
 * Checks a parser that takes a reply in arbitrary pieces and turns marked blocks, hand-off lines
 * and the text around them into an ordered list of effects. append() returns the effects of the
 * parts that are now complete and keeps the rest in its buffer; finish() deals with that rest once
 * the reply has ended. The tests cover each stage alone and then both together, where the way a
 * reply is cut must not change its effects.
 */
#include "ai/ReplyMarkers.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Pemrox;
using K = ReplyEffect::Kind;

namespace Pemrox {
// Has to be in the namespace of ReplyEffect, because GoogleTest finds it by argument lookup.
void PrintTo(const ReplyEffect &effect, std::ostream *out)
{
    *out << int(effect.kind) << ":" << effect.text.toStdString();
}
} // namespace Pemrox

namespace {

struct Parsed
{
    QList<ReplyEffect> effects;
    // What the buffer held before finish() was called.
    QString left;
};

// Sizes count UTF-16 units, so a piece can end inside a surrogate pair; mid() shortens the last
// piece when less is left.
Parsed parseInPieces(const QString &reply, qsizetype size, bool finish = true)
{
    ReplyMarkerParser parser;
    Parsed parsed;
    for (qsizetype at = 0; at < reply.size(); at += size)
        parsed.effects += parser.append(QStringView(reply).mid(at, size));
    // Must be read before finish(), which empties the buffer.
    parsed.left = parser.buffer();
    if (finish)
        parsed.effects += parser.finish();
    return parsed;
}

// Never calls finish(), so the effects are those of complete parts alone and the waiting text can
// be checked through left.
QList<ReplyEffect> parseAll(const QStringList &pieces, QString *left = nullptr)
{
    ReplyMarkerParser parser;
    QList<ReplyEffect> effects;
    for (const QString &piece : pieces)
        effects += parser.append(piece);
    if (left)
        *left = parser.buffer();
    return effects;
}

} // namespace

TEST(ReplyMarkersTest, ActsOnCompleteParts)
{
    // Plain text waits until a block after it is complete. A script block gives endMarkdown before
    // its code, and a blank Swift block still gives endMarkdown, while a blank markdown block
    // gives nothing. A line feed ends a hand-off name and stays in the buffer; a block start ends
    // it too, and an empty name then gives no effect.
    const struct
    {
        const char *name;
        QStringList pieces;
        QList<ReplyEffect> effects;
        QString left;
    } cases[] = {
        {"endMarkerSplitAcrossPieces",
         {u"__MARKDOWN_START__hi__MARKDOWN_"_qs, u"EN"_qs, u"D__"_qs},
         {{K::markdownBlock, u"hi"_qs}},
         {}},
        {"handoffLine",
         {u"AGENT_HANDOFF: CodeAgent\n"_qs},
         {{K::agentName, u"CodeAgent"_qs}},
         u"\n"_qs},
        {"handoffEndedByBlockStart",
         {u"AGENT_HANDOFF:__SWIFT_CODE_START__print(1)__SWIFT_CODE_END__"_qs},
         {{K::endMarkdown, {}}, {K::swiftCode, u"print(1)"_qs}},
         {}},
        {"unfinishedHandoffWaits", {u"AGENT_HANDOFF: Code"_qs}, {}, u"AGENT_HANDOFF: Code"_qs},
        {"textBeforeSwiftBlock",
         {u"Some text\n__SWIFT_CODE_START__ code __SWIFT_CODE_END__"_qs},
         {{K::text, u"Some text\n"_qs}, {K::endMarkdown, {}}, {K::swiftCode, u"code"_qs}},
         {}},
        {"twoSwiftBlocksInOnePiece",
         {u"__SWIFT_CODE_START__a__SWIFT_CODE_END____SWIFT_CODE_START__b__SWIFT_CODE_END__"_qs},
         {{K::endMarkdown, {}}, {K::swiftCode, u"a"_qs}, {K::endMarkdown, {}}, {K::swiftCode, u"b"_qs}},
         {}},
        {"blankSwiftBlockStillCloses", {u"__SWIFT_CODE_START__  \n __SWIFT_CODE_END__"_qs}, {{K::endMarkdown, {}}}, {}},
        {"blankMarkdownBlock", {u"__MARKDOWN_START__ \n__MARKDOWN_END__"_qs}, {}, {}},
        {"appleScriptBlock",
         {u"__APPLESCRIPT_START__\nsay \"\"\"hi\"\"\"\n__APPLESCRIPT_END__"_qs},
         {{K::endMarkdown, {}}, {K::appleScript, u"say \"\"\"hi\"\"\""_qs}},
         {}},
        {"textWithoutMarkersWaits", {u"plain "_qs, u"text"_qs}, {}, u"plain text"_qs},
        {"unfinishedSwiftWaits", {u"__SWIFT_CODE_START__let a = 1"_qs}, {}, u"__SWIFT_CODE_START__let a = 1"_qs},
        // The end marker is searched after the start marker, never inside it.
        {"endOverlappingStartIgnored",
         {u"__MARKDOWN_START__MARKDOWN_END__x__MARKDOWN_END__"_qs},
         {{K::markdownBlock, u"MARKDOWN_END__x"_qs}},
         {}},
        // A hand-off inside a waiting block is taken out of it.
        {"handoffInsideBlock",
         {u"__MARKDOWN_START__a AGENT_HANDOFF: FileAgent\nb"_qs, u"__MARKDOWN_END__"_qs},
         {{K::agentName, u"FileAgent"_qs}, {K::markdownBlock, u"a \nb"_qs}},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString left;
        EXPECT_EQ(parseAll(c.pieces, &left), c.effects);
        EXPECT_EQ(left, c.left);
    }
}

TEST(ReplyMarkersTest, FinishShowsTheRestOrRunsAnUnfinishedScript)
{
    // Text before an unfinished Swift block is dropped and only the code is run. In markersRemoved
    // both markers are cut out, which leaves " a  b", and trimming gives "a  b" with its two inner
    // spaces.
    const struct
    {
        const char *name;
        QString rest;
        QList<ReplyEffect> effects;
    } cases[] = {
        {"empty", {}, {}},
        {"blank", u" \n\t"_qs, {}},
        {"plainText", u"  Hello **there**\n"_qs, {{K::text, u"Hello **there**"_qs}}},
        {"unfinishedSwift", u"shown nowhere __SWIFT_CODE_START__\nprint(2)\n"_qs, {{K::swiftCode, u"print(2)"_qs}}},
        {"unfinishedEmptySwift", u"__SWIFT_CODE_START__  "_qs, {}},
        {"markersRemoved", u"__MARKDOWN_START__ a AGENT_HANDOFF: b"_qs, {{K::text, u"a  b"_qs}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReplyMarkerParser parser;
        // None of these inputs holds a complete part, so the effects of append() are not looked
        // at.
        parser.append(c.rest);
        EXPECT_EQ(parser.finish(), c.effects);
        EXPECT_TRUE(parser.buffer().isEmpty());
    }
}

TEST(ReplyMarkersTest, EveryChunkingGivesTheEffectsOfOnePiece)
{
    const QString reply = u"AGENT_HANDOFF: CodeAgent\n"
                          "Intro text\n"
                          "__MARKDOWN_START__\n## Title\n\n```swift\nlet x = 1\n```\nafter __MARKDOWN_END__\n"
                          "__SWIFT_CODE_START__\nprint(\"ü😀\")\n__SWIFT_CODE_END__\n"
                          "__APPLESCRIPT_START__ beep __APPLESCRIPT_END__"
                          "__SWIFT_CODE_START__ \n__SWIFT_CODE_END__"
                          "Trailing words."_qs;
    const Parsed whole = parseInPieces(reply, reply.size());
    // The nine are the agent name, the intro text, the markdown block, endMarkdown with the Swift
    // code, endMarkdown with the AppleScript, endMarkdown for the blank Swift block, and the
    // trailing words from finish(). The count guards against a comparison of two lists that are
    // both too short.
    ASSERT_EQ(whole.effects.size(), 9);
    // Size 1 cuts every marker at each of its characters and splits the emoji's surrogate pair;
    // the larger sizes let one piece hold a whole marker or the end of one part and the start of
    // the next.
    for (qsizetype size = 1; size <= 64; ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(parseInPieces(reply, size).effects, whole.effects);
    }
}
