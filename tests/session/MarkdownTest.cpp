/*
 * Tests how Markdown text becomes a list of blocks and how that result is reused and stored. A
 * table pins the blocks of short texts through parseMarkdownBlocks, which then serves as the
 * yardstick for MarkdownDocument: a text parsed prefix by prefix must give the same blocks while
 * taking over earlier ones. The last tests cover records of an id and trimmed Markdown content,
 * where decodeMarkdownRecord is held against the general decodeRecord. In the tests of growing
 * text the order of the calls matters, since a parse may build on the one before it.
 */
#include "session/Markdown.h"

#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ostream>

using namespace Pemrox;

namespace Pemrox {

// Readable blocks in failure messages.
void PrintTo(const MarkdownBlock &block, std::ostream *os)
{
    // The quotes make blanks at either end of a text visible, as in " spaced".
    const auto q = [](const QString &s) { return '"' + s.toStdString() + '"'; };
    // A separator goes in once out is longer than its opening bracket, so two items print as ["a",
    // "b"] and none as [].
    const auto list = [&](const QStringList &items) {
        std::string out = "[";
        for (const auto &item : items)
            out += (out.size() > 1 ? ", " : "") + q(item);
        return out + "]";
    };
    // The chain tries each kind that has a payload, which leaves the horizontal rule for the last
    // branch. A code block without a language prints none, while an empty language prints "", so
    // the two can be told apart in a message.
    if (const auto *b = block.as<MarkdownBlock::Heading>())
        *os << "heading(" << b->level << ", " << q(b->text) << ")";
    else if (const auto *b = block.as<MarkdownBlock::Paragraph>())
        *os << "paragraph(" << q(b->text) << ")";
    else if (const auto *b = block.as<MarkdownBlock::BulletList>())
        *os << "bulletList" << list(b->items);
    else if (const auto *b = block.as<MarkdownBlock::NumberedList>())
        *os << "numberedList" << list(b->items);
    else if (const auto *b = block.as<MarkdownBlock::CodeBlock>())
        *os << "codeBlock(" << (b->language ? q(*b->language) : "none") << ", " << q(b->code) << ")";
    else if (const auto *b = block.as<MarkdownBlock::Blockquote>())
        *os << "blockquote(" << q(b->text) << ")";
    else
        *os << "horizontalRule";
}

} // namespace Pemrox

namespace {

using B = MarkdownBlock;

// One row of the parse table. The name ends up in the test's name, so it has to be unique in the
// table and made of characters that GoogleTest allows there.
struct ParseCase
{
    const char *name;
    QString text;
    QList<MarkdownBlock> blocks;
    // GoogleTest finds this friend through the argument's type and prints the short name instead
    // of the whole row.
    friend void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }
};

class MarkdownParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(MarkdownParse, GivesTheBlocks)
{
    EXPECT_EQ(parseMarkdownBlocks(GetParam().text), GetParam().blocks);
}

const QString fence = u"```"_qs;

// The rows pin rules that are easy to lose. A heading takes one to six hashes and a blank. A
// bullet loses just one blank after its marker, so "-  spaced" keeps the other. A rule needs at
// least three marks, which may be mixed as in -*_-, but "- - -" is a bullet holding "- -". A quote
// marker needs its blank, so ">c" is a paragraph. List numbers are dropped, and an unclosed fence
// runs to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownParse,
    ::testing::Values(
        ParseCase{"empty", u""_qs, {}},
        ParseCase{"blankLinesOnly", u"\n  \n\t\n\u00A0\n"_qs, {}},
        ParseCase{"headings",
                  u"# Title\n###### Six\n  ## Indented\n#\tTabbed\n##   Spaced out  "_qs,
                  {B::heading(1, u"Title"_qs), B::heading(6, u"Six"_qs), B::heading(2, u"Indented"_qs),
                   B::heading(1, u"Tabbed"_qs), B::heading(2, u"Spaced out"_qs)}},
        // each still consumes its line: as paragraph text, and the next '#' line starts another
        ParseCase{"hashesThatAreNotHeadings",
                  u"####### Seven\n#word\n#\nplain"_qs,
                  {B::paragraph(u"####### Seven"_qs), B::paragraph(u"#word"_qs), B::paragraph(u"# plain"_qs)}},
        ParseCase{"paragraphs",
                  u"first line\n   second line\t\n\nthird"_qs,
                  {B::paragraph(u"first line second line"_qs), B::paragraph(u"third"_qs)}},
        ParseCase{"textThenBullet", u"text\n- item"_qs, {B::paragraph(u"text"_qs), B::bulletList({u"item"_qs})}},
        ParseCase{"textThenNumbered", u"text\n1. one"_qs, {B::paragraph(u"text"_qs), B::numberedList({u"one"_qs})}},
        ParseCase{"paragraphStopsAtEveryOtherBlock",
                  u"a\n# h\nb\n> q\nc\n---\nd\n```\nx\n```\ne\n* f"_qs,
                  {B::paragraph(u"a"_qs), B::heading(1, u"h"_qs), B::paragraph(u"b"_qs), B::blockquote(u"q"_qs),
                   B::paragraph(u"c"_qs), B::horizontalRule(), B::paragraph(u"d"_qs), B::codeBlock({}, u"x"_qs),
                   B::paragraph(u"e"_qs), B::bulletList({u"f"_qs})}},
        ParseCase{"mixedAndIndentedBullets", u"- a\n* b\n  - c"_qs, {B::bulletList({u"a"_qs, u"b"_qs, u"c"_qs})}},
        ParseCase{"bulletItemKeepsItsOwnSpacing", u"-  spaced\n- x "_qs, {B::bulletList({u" spaced"_qs, u"x"_qs})}},
        ParseCase{"listsEndAtOtherLines",
                  u"- a\n\n- b\nafter\n1. x\n- y"_qs,
                  {B::bulletList({u"a"_qs}), B::bulletList({u"b"_qs}), B::paragraph(u"after"_qs),
                   B::numberedList({u"x"_qs}), B::bulletList({u"y"_qs})}},
        ParseCase{"numberingIsDropped", u"3. x\n10. y\n  2.\tz"_qs, {B::numberedList({u"x"_qs, u"y"_qs, u"z"_qs})}},
        ParseCase{"notNumbered", u"1.5 apples\n1.no space"_qs, {B::paragraph(u"1.5 apples 1.no space"_qs)}},
        ParseCase{"codeFenceKeepsIndentation",
                  fence + u"sh\n    echo one\n    echo two\n"_qs + fence,
                  {B::codeBlock(u"sh"_qs, u"    echo one\n    echo two"_qs)}},
        ParseCase{"unclosedFenceTakesTheRest",
                  u"intro\n"_qs + fence + u" py \nx = 1\n\n# not a heading\n- nor an item"_qs,
                  {B::paragraph(u"intro"_qs), B::codeBlock(u"py"_qs, u"x = 1\n\n# not a heading\n- nor an item"_qs)}},
        ParseCase{"fenceWithoutLanguage", fence + u"\n"_qs + fence + u"\n  "_qs + fence + u"\n\tcode\n  "_qs + fence + u"js"_qs,
                  {B::codeBlock({}, u""_qs), B::codeBlock({}, u"\tcode"_qs)}},
        ParseCase{"quote", u"> a\n> b\n\n>c"_qs, {B::blockquote(u"a\nb"_qs), B::paragraph(u">c"_qs)}},
        ParseCase{"rules",
                  u"___\n***\n-*_-\n--\n- - -"_qs,
                  {B::horizontalRule(), B::horizontalRule(), B::horizontalRule(), B::paragraph(u"--"_qs),
                   B::bulletList({u"- -"_qs})}},
        // a carriage return is no blank; "$" still matches before a final one
        ParseCase{"carriageReturns",
                  u"# Title\r\n1. a\r\n2. b\r\n---\r"_qs,
                  {B::heading(1, u"Title"_qs), B::numberedList({u"a"_qs, u"b"_qs}), B::horizontalRule()}},
        ParseCase{"numberWithNothingAfterTheDot",
                  u"1.\r\n1. \r\nnext"_qs,
                  {B::paragraph(u"1.\r"_qs), B::paragraph(u"1. \r next"_qs)}},
        ParseCase{"nonBreakingSpaceIsABlank", u"\u00A0## Wide\u3000"_qs, {B::heading(2, u"Wide"_qs)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Markdown, LongTextsParseInOnePass)
{
    // shapes that a careless parser rescans: one long paragraph, list and code block
    constexpr int lines = 50000;
    QString paragraph, list, code;
    for (int i = 0; i < lines; ++i) {
        paragraph += u"word\n"_qs;
        list += u"- item\n"_qs;
        code += u"  line\n"_qs;
    }
    // The extra line feeds leave an empty line after the paragraph and after the list. The fence
    // is not closed, so the code block takes all that follows.
    const auto blocks = parseMarkdownBlocks(paragraph + u"\n"_qs + list + u"\n```\n"_qs + code);
    ASSERT_EQ(blocks.size(), 3);
    // The lines are joined by single blanks: 50000 words of 4 characters and 49999 blanks make
    // 249999.
    EXPECT_EQ(blocks[0].as<B::Paragraph>()->text.size(), 5 * lines - 1);
    EXPECT_EQ(blocks[1].as<B::BulletList>()->items.size(), lines);
    // Each line has 6 characters and its line feed, 350000 in all. The last line feed counts too,
    // because the open block also holds the empty line after it.
    EXPECT_EQ(blocks[2].as<B::CodeBlock>()->code.size(), 7 * lines);
}

TEST(Markdown, BlocksCompareCaseAndPayload)
{
    EXPECT_EQ(B::heading(2, u"a"_qs), B::heading(2, u"a"_qs));
    EXPECT_NE(B::heading(2, u"a"_qs), B::heading(3, u"a"_qs));
    // Equal text is not enough: blocks of different kinds differ even when they hold the same
    // payload.
    EXPECT_NE(B::paragraph(u"a"_qs), B::blockquote(u"a"_qs));
    EXPECT_NE(B::bulletList({u"a"_qs}), B::numberedList({u"a"_qs}));
    // A missing language and an empty one are different values.
    EXPECT_NE(B::codeBlock({}, u"x"_qs), B::codeBlock(u""_qs, u"x"_qs));
    EXPECT_EQ(B::horizontalRule(), B::horizontalRule());
    EXPECT_EQ(B::codeBlock(u"sh"_qs, u""_qs).kind(), B::Kind::codeBlock);
    EXPECT_EQ(B::horizontalRule().kind(), B::Kind::horizontalRule);
}

// A reply as it streams: every prefix parsed as a document while the one
// before it lives (so it parses on from that one's stable blocks) gives the
// blocks of a parse of its own.
TEST(MarkdownDocument, ParsingOnFromAnEarlierPrefixGivesTheWholeParse)
{
    const QString sections = u"# Title\n\nA paragraph that\nruns on two lines.\n\n- one\n- two\n\n1. first\n2. second\n\n"
                             "> quoted\n> more\n\n---\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```sh\necho hi\n\nls\n```\n"
                             "after the fence\n"_qs;
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"everyKind", sections + sections},
        {"endsInsideAFence", sections + u"```py\nx = 1\n\n# not a heading\n- nor an item"_qs},
        {"endsInsideAList", sections + u"- a\n- b\n- c is long"_qs},
        {"endsInsideATable", sections + u"| h1 | h2 |\n|----|----|\n| x | y"_qs},
        // Latin-1 first, then text that is not: the two forms of a text compare
        {"turnsWide", sections + u"caf\u00E9 au lait\n\n\u2014 then a dash \U0001F600\n\n"_qs + sections},
        {"carriageReturnsAndBlanks", u"# T\r\n\r\n  para\u00A0\r\n\t- x\r\n\n1.\r\n1. y\r\n"_qs + sections},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownDocument previous;
        qsizetype reused = 0;
        // The cuts fall at each position from the empty text to the full one, so also between a
        // carriage return and its line feed, inside a fence marker and between the two halves of a
        // surrogate pair.
        for (qsizetype end = 0; end <= c.text.size(); ++end) {
            const QString prefix = c.text.left(end);
            const MarkdownDocument document(EntryText::compact(prefix));
            ASSERT_EQ(document.blocks(), parseMarkdownBlocks(prefix)) << "at " << end;
            reused = std::max(reused, document.reusedBlockCount());
            // Replaced after the comparison, so the document of the shorter prefix was still alive
            // while this one was parsed.
            previous = document;
        }
        // Equal blocks alone would also come from parsing each prefix afresh. This shows that at
        // some point more than five blocks were taken over.
        EXPECT_GT(reused, 5) << "blocks were taken over";
    }
}

TEST(MarkdownDocument, AreaOfTheTextAndSameBlocks)
{
    const MarkdownDocument first(EntryText(u"# Hi\n\ntext\n\n```\na\nb\n```\ntail"_qs));
    ASSERT_EQ(first.blockCount(), 4);
    // The code block has the lines a and b. The paragraph asked about next has no code lines and
    // gives 0.
    EXPECT_EQ(first.codeLineCount(2), 2);
    EXPECT_EQ(first.codeLineCount(1), 0);
    EXPECT_EQ(first.level(0), 1);
    const auto ranges = first.ranges(1);
    ASSERT_EQ(ranges.size(), 1u);
    // A range counts in the source text, not within the block: "text" begins at 6, after the four
    // characters of "# Hi" and two line feeds, and is 4 long.
    EXPECT_EQ(first.text().mid(ranges[0].start, ranges[0].length), u"text"_qs);
    EXPECT_EQ(first.blocksKeptFrom(first), 4);

    // Parsed on from first: the blocks before its last line are kept, the others compared.
    const MarkdownDocument longer(EntryText::compact(u"# Hi\n\ntext\n\n```\na\nb\n```\ntail grows"_qs));
    // The heading, the first paragraph and the code block carry over. The fourth block went from
    // "tail" to "tail grows", so it differs.
    EXPECT_EQ(longer.blocksKeptFrom(first), 3);
    EXPECT_FALSE(longer.sameBlock(3, first, 3));
    // Two parsed on from the same one share what both took over.
    const MarkdownDocument sibling(EntryText(u"# Hi\n\ntext\n\n```\na\nb\n```\ntail grows too"_qs));
    EXPECT_EQ(sibling.blocksKeptFrom(longer), 3);
    EXPECT_EQ(longer.blocksKeptFrom(sibling), 3);
    const MarkdownDocument unrelated(EntryText(u"# Hi\n\nother"_qs));
    // The count is 0 although both texts begin with an equal heading. Being equal is what
    // sameBlock tells, as the next line shows, and it does not make a block a kept one.
    EXPECT_EQ(unrelated.blocksKeptFrom(first), 0);
    EXPECT_TRUE(unrelated.sameBlock(0, first, 0));
    EXPECT_FALSE(unrelated.sameBlock(1, first, 1));
    EXPECT_FALSE(unrelated.sameBlock(0, first, 2));
}

TEST(AIMarkdownData, BuiltFromTextIsTrimmedAndEncodesTwoKeys)
{
    const auto record = AIMarkdownData::fromText(u"\n\n  # Hi\n\nSome *text*\n\u2028\n"_qs);
    EXPECT_TRUE(isUuidText(record.id));
    EXPECT_EQ(record.id, record.id.toUpper());
    EXPECT_EQ(record.content.text(), u"# Hi\n\nSome *text*"_qs);
    EXPECT_EQ(record.content.blocks(), (QList{B::heading(1, u"Hi"_qs), B::paragraph(u"Some *text*"_qs)}));

    const auto text = encodeRecord(record);
    ASSERT_TRUE(text);
    // The text has just these two keys, in this order. The blocks are not written, as decoding
    // parses them from the content again.
    EXPECT_EQ(*text, u"{\"id\":\""_qs + record.id + u"\",\"content\":\"# Hi\\n\\nSome *text*\"}"_qs);

    const auto back = decodeRecord<AIMarkdownData>(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    // Each call makes a new id, even for the same text.
    EXPECT_NE(AIMarkdownData::fromText(u"x"_qs).id, AIMarkdownData::fromText(u"x"_qs).id);
}

TEST(AIMarkdownData, DecodingTrimsAndParsesWhateverElseTheObjectHolds)
{
    // a stored "blocks" key is ignored: blocks always come from the content
    const auto record = decodeRecord<AIMarkdownData>(std::string_view(
        R"({"blocks":[{"heading":{}}],"content":" \n> quoted\n\t","id":"7A0C5E2B-3D4F-4A6B-8C9D-0E1F2A3B4C5D","x":1})"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, u"7A0C5E2B-3D4F-4A6B-8C9D-0E1F2A3B4C5D"_qs);
    EXPECT_EQ(record->content.text(), u"> quoted"_qs);
    EXPECT_EQ(record->content.blocks(), QList{B::blockquote(u"quoted"_qs)});

    const auto empty = decodeRecord<AIMarkdownData>(std::string_view(R"({"id":"","content":"  \n "})"));
    // Both keys have to be there, but they may be empty: a content of blanks alone is trimmed to
    // nothing and gives a record without blocks.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->content.isEmpty());
    EXPECT_EQ(empty->content.blockCount(), 0);
}

TEST(AIMarkdownData, DecodingFailsWithoutBothStrings)
{
    // The texts cover a missing key, a null, values of the wrong type, a top level that is no
    // object, and last an object without its closing brace.
    for (const char *json : {R"({"id":"A"})", R"({"content":"x"})", R"({"id":"A","content":null})",
                             R"({"id":"A","content":3})", R"({"id":7,"content":"x"})", R"({"id":"A","content":["x"]})",
                             R"(["A","x"])", R"("x")", R"({"id":"A","content":"x")"}) {
        // Declared inside the loop, so a message left by one text cannot stand in for a missing
        // one at the next.
        std::string why;
        EXPECT_FALSE(decodeRecord<AIMarkdownData>(std::string_view(json), &why)) << json;
        EXPECT_FALSE(why.empty()) << json;
    }
}

// An entry's JSON written longer each time, as a streamed reply's is, reads
// as the full decoder reads it, also where the text before the new part is
// not what the last record held (changed, escaped otherwise, another id).
TEST(AIMarkdownData, GrowingEntryReadsAsTheWholeDecode)
{
    // The id is fixed, because fromText would make a new one for each text and the growing texts
    // would then look like different entries.
    const QString id = u"5D1C0E2B-3D4F-4A6B-8C9D-0E1F2A3B4C5D"_qs;
    const auto json = [&](const QString &text) { return *encodeRecord(AIMarkdownData{id, MarkdownDocument(EntryText(text))}); };
    const auto expectSame = [](const QString &content, const char *what) {
        // This decoder may read on from what it was given before, so the order of the calls to
        // expectSame is part of the test. The general decoder beside it reads each text in full.
        const auto mine = decodeMarkdownRecord(content);
        const auto whole = decodeRecord<AIMarkdownData>(content);
        ASSERT_EQ(mine.has_value(), whole.has_value()) << what << ": " << content.toStdString();
        if (whole) {
            EXPECT_EQ(mine->id, whole->id) << what;
            ASSERT_EQ(mine->content.text().toString(), whole->content.text().toString()) << what;
            EXPECT_EQ(mine->content.blocks(), whole->content.blocks()) << what;
        }
    };
    const QString texts[] = {
        u"# Title\n\nA paragraph with **bold** and `code`.\n\n- one\n- two\n\n> quoted \"text\" \\ slash\ttab\u0001"_qs,
        u"caf\u00e9 and \u4e2d\u6587 and \U0001F600 smile  \n\n  trailing  then more"_qs,
    };
    for (const QString &text : texts) {
        for (qsizetype end = 1; end <= text.size(); ++end)
            expectSame(json(text.left(end)), "grown");
    }
    const QString base = json(u"Some text"_qs);
    expectSame(base, "first");
    QString changed = json(u"Some text more"_qs);
    // One letter changes and the length stays, so the text is longer than the last one as a grown
    // text would be, but its beginning no longer matches.
    changed.replace(u"Some"_qs, u"Same"_qs);
    expectSame(changed, "changed before the end");
    // The record ends with the content's closing quote and a brace, so two characters before the
    // end is still inside the string. The inserted text decodes to " / é", in escapes that JSON
    // allows but does not require.
    expectSame(QString(base).insert(base.size() - 2, u" \\/ \\u00E9"_qs), "read on through other escapes");
    QString other = json(u"Some text and more"_qs);
    // The content reads like a continuation of the earlier one, so the id alone shows that this is
    // another entry.
    other.replace(id, u"OTHER"_qs);
    expectSame(other, "another id");
    // For this and the next three texts the test does not fix whether they are refused or read. It
    // demands that both decoders agree.
    expectSame(json(u"Some text"_qs).replace(u"text"_qs, u"text\\ud83d"_qs), "a lone escaped surrogate");
    // Put in after encoding, so the control character stands in the JSON as it is and not as an
    // escape.
    expectSame(json(u"Some text"_qs).replace(u"text"_qs, u"text\u0001"_qs), "a raw control character");
    expectSame(json(u"Some text"_qs).replace(u"text"_qs, u"text\\q"_qs), "an unknown escape");
    expectSame(json(u"Some text"_qs).replace(u"text"_qs, u"text\\u12"_qs), "a short escape");
    // The record read on shares nothing with a record of another entry.
    const auto grown = decodeMarkdownRecord(json(u"Some text, and then some"_qs));
    ASSERT_TRUE(grown);
    // Held against the literal text and not the other decoder: after the damaged texts above, a
    // good one still has to read in full.
    EXPECT_EQ(grown->content.text(), u"Some text, and then some"_qs);
}

} // namespace
