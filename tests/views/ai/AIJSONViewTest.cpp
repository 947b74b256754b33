// The JSON tree card: what parses, member order, number texts, paths,
// expanding and collapsing, copy.

#include "views/ai/AIJSONView.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyListView.h"

#include "CardFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Feeds small JSON texts to AIJSONView and compares the lines it shows, read as plain strings,
// with the expected ones. A test builds a record with document(), shows the card, which opens the
// root, and reads the rows through shownLines(). Expansion is keyed by path strings such as "a.b"
// or "list[0]", with the empty string for the root, so toggleExpanded(), isExpanded() and pathOf()
// share one spelling. Toggling changes the number of rows, so the lines are read again afterwards.
AIJSONViewData document(const QString &json, std::optional<QString> title = std::nullopt)
{
    return {u"J"_qs, json, std::move(title)};
}

// One entry for each row of the tree, with "v " or "> " before an open or closed container. A
// string value with a line break takes two entries, so an index in this list is a row index that
// line() and pathOf() take.
QStringList shownLines(const AIJSONView &card)
{
    QStringList out;
    for (qsizetype i = 0; i < card.lineCount(); ++i)
        out.append(card.lineText(i));
    return out;
}

} // namespace

TEST(AIJSONViewTest, ScalarsAndBrokenDocumentsShowRawText)
{
    CardFixture f;
    // Only objects and arrays become a tree. The number, the string and null are complete values
    // without members; the other three are no single document: empty, cut off after the key, and a
    // second value after [1].
    for (const QString &json : {u"42"_qs, u"\"text\""_qs, u""_qs, u"{\"a\":"_qs, u"[1] 2"_qs, u"null"_qs}) {
        AIJSONView card(document(json), f.theme);
        card.show();
        EXPECT_FALSE(card.document().isTree()) << json.toStdString();
        EXPECT_TRUE(card.rawView()->isVisible());
        EXPECT_FALSE(card.treeView()->isVisible());
        // section() with 0, 0 gives the text before the first line break. For the empty text that
        // is empty too, so the raw view must still hold one line for front() to be valid.
        EXPECT_EQ(card.rawView()->lines().front().text, json.section(u'\n', 0, 0));
        EXPECT_EQ(card.expandButton()->text(), u"Collapse All"_qs);
        // The first call drops the expansion a shown card starts with. The second finds no
        // container to open, so the label stays at "Expand All", where a tree would go back to
        // "Collapse All".
        card.toggleExpandAll();
        card.toggleExpandAll();
        EXPECT_EQ(card.expandButton()->text(), u"Expand All"_qs) << "Expand All changes nothing";
    }
}

TEST(AIJSONViewTest, MembersValuesAndCounts)
{
    CardFixture f;
    AIJSONView card(document(uR"({"b":1,"B":true,"a":"x\"y","10":null,"9":[7.0,-0.0,0.25,1e15,1e300,12345678901234567890],
                                 "s":"one\ntwo","e":[],"o":{"k":1,"l":2}})"_qs,
                             u"Reply"_qs),
                    f.theme);
    card.show();
    EXPECT_EQ(card.header()->title(), u"Reply"_qs);
    // Members come sorted by key, not in document order: digits, capitals, then lower case, and
    // "10" before "9" because keys compare as texts. Only the root is open, so inner containers
    // take one row with their count. The quote in "a" is shown without its backslash, and the line
    // break in "s" splits it over two rows.
    EXPECT_EQ(shownLines(card), (QStringList{
                                    u"v {"_qs,
                                    u"\"10\": null"_qs,
                                    u"> \"9\": [ 6 items ]"_qs,
                                    u"\"B\": true"_qs,
                                    u"\"a\": \"x\"y\""_qs,
                                    u"\"b\": 1"_qs,
                                    u"> \"e\": [ 0 items ]"_qs,
                                    u"> \"o\": { 2 items }"_qs,
                                    u"\"s\": \"one"_qs,
                                    u"two\""_qs,
                                    u"}"_qs,
                                }));
    card.toggleExpanded(u"9"_qs);
    const QStringList lines = shownLines(card);
    // Opening "9" pushes the later rows down, so its row is looked up by text and the items are
    // read relative to it.
    const qsizetype at = lines.indexOf(u"v \"9\": ["_qs);
    ASSERT_GE(at, 0);
    // 7.0 loses its fraction and -0.0 its sign; 1e15 is written out in digits while 1e300 keeps an
    // exponent.
    EXPECT_EQ(lines.mid(at + 1, 5), (QStringList{u"\"[0]\": 7"_qs, u"\"[1]\": 0"_qs, u"\"[2]\": 0.25"_qs,
                                                 u"\"[3]\": 1000000000000000"_qs, u"\"[4]\": 1e+300"_qs}));
    // The sixth item is not compared as text: what follows ": " is parsed back and must give the
    // same double.
    const QString beyond = lines.value(at + 6).section(u": "_qs, 1);
    EXPECT_EQ(beyond.toDouble(), 12345678901234567890.0) << "past 2^63 the shortest text that reads back";
    EXPECT_EQ(lines.value(at + 7), u"]"_qs);
    // Paths of lines in a run of siblings, after it and in a string's lines.
    EXPECT_EQ(card.pathOf(at + 3), u"9[2]"_qs);
    EXPECT_EQ(card.pathOf(lines.indexOf(u"\"B\": true"_qs)), u"B"_qs);
    EXPECT_EQ(card.pathOf(lines.indexOf(u"> \"o\": { 2 items }"_qs)), u"o"_qs);
    EXPECT_EQ(card.pathOf(lines.indexOf(u"two\""_qs)), u"s"_qs);
    // -2^63 is exact as a double and still fits a signed 64-bit integer, so it comes out in full
    // digits. The sum below needs 17 digits to read back as the same value.
    EXPECT_EQ(formatJSONNumber(-9223372036854775808.0), u"-9223372036854775808"_qs);
    EXPECT_EQ(formatJSONNumber(0.1 + 0.2), u"0.30000000000000004"_qs);
    EXPECT_EQ(formatJSONNumber(1.5), u"1.5"_qs);

    // Indent: depth 3 starts after 48 points, its closing bracket after 76.
    EXPECT_EQ(AIJSONView::indentOf({.depth = 3, .part = AIJSONView::Line::Part::open}), 48);
    EXPECT_EQ(AIJSONView::indentOf({.depth = 3, .part = AIJSONView::Line::Part::close}), 76);
}

TEST(AIJSONViewTest, PathsExpandAllAndCollisions)
{
    CardFixture f;
    // The member b inside "a" and the key "a.b" both spell the path "a.b", so they share one
    // expansion state.
    AIJSONView card(document(uR"({"a":{"b":{"c":[{"d":1}]}},"a.b":{"x":1},"list":[[1],[2]]})"_qs), f.theme);
    EXPECT_TRUE(card.noneExpanded()) << "nothing expanded before it is on screen";
    card.show();
    EXPECT_TRUE(card.isExpanded(QString()));
    EXPECT_FALSE(card.isExpanded(u"a"_qs));

    card.toggleExpanded(u"a"_qs);
    card.toggleExpanded(u"a.b"_qs);
    QStringList lines = shownLines(card);
    EXPECT_TRUE(lines.contains(u"v \"b\": {"_qs));
    EXPECT_TRUE(lines.contains(u"v \"a.b\": {"_qs)) << "the same spelled path opens both";

    // While anything is open a press closes everything, the root included, which leaves a single
    // row. The next press opens every container.
    QTest::mouseClick(card.expandButton(), Qt::LeftButton);
    EXPECT_EQ(shownLines(card), QStringList{u"> { 3 items }"_qs});
    EXPECT_EQ(card.expandButton()->text(), u"Expand All"_qs);
    QTest::mouseClick(card.expandButton(), Qt::LeftButton);
    lines = shownLines(card);
    EXPECT_TRUE(lines.contains(u"\"d\": 1"_qs)) << "every level opens";
    EXPECT_TRUE(lines.contains(u"\"[0]\": 2"_qs));
    // Only closed containers show a count, and no key or value here holds the word, so an empty
    // result means nothing is left closed.
    EXPECT_EQ(lines.filter(u"items"_qs), QStringList{});
    EXPECT_EQ(card.expandButton()->text(), u"Collapse All"_qs);
    QStringList paths;
    for (qsizetype i = 0; i < card.lineCount(); ++i) {
        // Closing brackets are left out so that each value gives one entry. "a.b" is still listed
        // twice, once for the nested member and once for the key with the dot.
        if (card.line(i).part != AIJSONView::Line::Part::close)
            paths.append(card.pathOf(i));
    }
    EXPECT_EQ(paths, (QStringList{u""_qs, u"a"_qs, u"a.b"_qs, u"a.b.c"_qs, u"a.b.c[0]"_qs, u"a.b.c[0].d"_qs, u"a.b"_qs,
                                  u"a.b.x"_qs, u"list"_qs, u"list[0]"_qs, u"list[0][0]"_qs, u"list[1]"_qs,
                                  u"list[1][0]"_qs}));

    // After "Expand All" a path closes and opens again by itself.
    card.toggleExpanded(u"list"_qs);
    EXPECT_TRUE(shownLines(card).contains(u"> \"list\": [ 2 items ]"_qs));
    EXPECT_TRUE(shownLines(card).contains(u"\"d\": 1"_qs));
    card.toggleExpanded(u"list"_qs);
    // This row lies in list[1], which was not toggled: closing "list" does not forget what is open
    // below it.
    EXPECT_TRUE(shownLines(card).contains(u"\"[0]\": 2"_qs));

    // A newer record keeps the expanded paths.
    card.setRecord(document(card.data().json.toString(), u"T"_qs));
    EXPECT_EQ(card.header()->title(), u"T"_qs);
    EXPECT_TRUE(shownLines(card).contains(u"\"d\": 1"_qs));

    // Every path closed one by one is none open: "Expand All" again.
    AIJSONView small(document(u"[[]]"_qs), f.theme);
    small.show();
    // The first call closes the root, the second opens the root and "[0]", the empty inner array.
    // That leaves exactly two paths to close by hand.
    small.toggleExpandAll();
    small.toggleExpandAll();
    EXPECT_EQ(small.expandButton()->text(), u"Collapse All"_qs);
    small.toggleExpanded(u"[0]"_qs);
    small.toggleExpanded(QString());
    EXPECT_EQ(small.expandButton()->text(), u"Expand All"_qs);
    EXPECT_EQ(shownLines(small), QStringList{u"> [ 1 items ]"_qs});
}

TEST(AIJSONViewTest, DisclosureClickAndCopyAsIs)
{
    CardFixture f;
    const QString json = u"{ \"o\" : {\"k\" : 1} }"_qs;
    AIJSONView card(document(json), f.theme);
    card.show();
    // The clicks below aim at points in the viewport, so the card needs its size and a finished
    // layout first.
    card.resize(400, card.sizeHint().height());
    QCoreApplication::processEvents();
    ASSERT_EQ(card.lineText(1), u"> \"o\": { 1 items }"_qs);
    // The middle of the second row: one full row for the root line, then half of the next.
    const int rowY = card.treeView()->rowHeight() + card.treeView()->rowHeight() / 2;
    QTest::mouseClick(card.treeView()->viewport(), Qt::LeftButton, {}, QPoint(200, rowY));
    EXPECT_EQ(card.lineText(1), u"> \"o\": { 1 items }"_qs) << "only the chevron toggles";
    // x is 35, on the chevron of a row one level deep; the click at 200 hit the same row beside
    // it.
    QTest::mouseClick(card.treeView()->viewport(), Qt::LeftButton, {}, QPoint(12 + 16 + 7, rowY));
    EXPECT_EQ(card.lineText(1), u"v \"o\": {"_qs);

    QTest::mouseClick(card.copyButton(), Qt::LeftButton);
    // The copy is the record's own text with its odd spaces, not the tree's spelling of it.
    EXPECT_EQ(CardFixture::clipboardText(), json);
    EXPECT_TRUE(card.copyButton()->isConfirming());
    // The second press comes at 1500 on the manual timer and the check at 2000, only 500 later.
    // The confirmation is over by then, so a new press neither cancels nor postpones the reset
    // already running.
    f.timer.advance(1500);
    QTest::mouseClick(card.copyButton(), Qt::LeftButton);
    f.timer.advance(500);
    EXPECT_FALSE(card.copyButton()->isConfirming()) << "the first press's reset still runs";
}
