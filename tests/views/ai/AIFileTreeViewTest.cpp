// The file tree card: counts, the extension tables, expansion by id and the
// lines as painted.

#include "views/ai/AIFileTreeView.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"

#include "CardFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

using Node = AIFileTreeData::TreeNode;

// A leaf node. Leaving out the size gives a node without one, which is different from a size of 0.
Node file(const QString &id, const QString &name, std::optional<qint64> size = std::nullopt)
{
    return {id, name, false, {}, size};
}

// The children are taken by value and moved into the node. A caller with a named vector should
// std::move it in, or the whole subtree is copied.
Node folder(const QString &id, const QString &name, std::vector<Node> children)
{
    return {id, name, true, std::move(children), std::nullopt};
}

AIFileTreeData tree(Node root)
{
    return {u"F"_qs, std::move(root), std::nullopt};
}

// Puts two spaces per depth level before the name, so one list checks both order and nesting: the
// root has none, its children have two, "main.c" inside "src" has four.
QStringList names(const AIFileTreeView &card)
{
    QStringList out;
    for (const auto &line : card.lines())
        out.append(QString(line.depth * 2, u' ') + line.node->name);
    return out;
}

} // namespace

TEST(AIFileTreeViewTest, SymbolsAndColoursByExtension)
{
    const CardColor muted = CardColor::role(ThemeColorRole::muted);
    struct Case
    {
        const char *name;
        const char *symbol;
        CardColor color;
    };
    // Symbol and colour are looked up separately: "a.JSX" and "a.tsx" share a symbol but not a
    // colour. Case does not matter, and "Archive.TAR.GZ" is matched although it has two dots. The
    // last three rows have no extension to match: no dot, just a leading dot, and a dot that
    // belongs to the folder part of the path.
    const Case cases[] = {
        {"App.swift", "swift", CardColor::fixed(SystemColor::orange)},
        {"a.JSX", "doc.text", CardColor::fixed(SystemColor::yellow)},
        {"a.tsx", "doc.text", CardColor::fixed(SystemColor::blue)},
        {"data.json", "curlybraces", CardColor::fixed(SystemColor::green)},
        {"README.MD", "doc.plaintext", CardColor::fixed(QColor(50, 173, 230))},
        {"notes.txt", "doc.plaintext", muted},
        {"logo.Svg", "photo", CardColor::fixed(SystemColor::pink)},
        {"paper.pdf", "doc.richtext", muted},
        {"Archive.TAR.GZ", "doc.zipper", muted},
        {"Makefile", "doc", muted},
        {".gitignore", "doc", muted},
        {"dir.swift/x", "doc", muted},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AIFileTreeView::symbolForFile(QString::fromUtf8(c.name)), QString::fromUtf8(c.symbol)) << c.name;
        EXPECT_EQ(AIFileTreeView::colorForFile(QString::fromUtf8(c.name)), c.color) << c.name;
    }
}

TEST(AIFileTreeViewTest, ExpandsByIdAndCountsEveryNode)
{
    CardFixture f;
    // Seven nodes but six ids, because "src" and "twin" both use "s". The count goes by node,
    // while expansion goes by id, so the two numbers differ on purpose.
    AIFileTreeView card(tree(folder(u"r"_qs, u"proj"_qs,
                                    {folder(u"s"_qs, u"src"_qs, {file(u"m"_qs, u"main.c"_qs, 1500)}),
                                     folder(u"e"_qs, u"empty"_qs, {}),
                                     file(u"x"_qs, u"odd.txt"_qs), // a file whose record carries children
                                     folder(u"s"_qs, u"twin"_qs, {file(u"t"_qs, u"t.md"_qs)})})),
                        f.theme);
    EXPECT_EQ(card.countLabel()->text(), u"7 items"_qs);
    EXPECT_EQ(names(card), QStringList{u"proj"_qs}) << "nothing open before it appears";
    card.resize(400, card.sizeHint().height());
    card.show();
    // Showing the card opens the root, and with something open the button offers to collapse.
    EXPECT_EQ(card.expandButton()->text(), u"Collapse All"_qs);
    EXPECT_EQ(names(card), (QStringList{u"proj"_qs, u"  src"_qs, u"  empty"_qs, u"  odd.txt"_qs, u"  twin"_qs}));

    // Row 1 is "src". Its id is what gets toggled, so "twin" opens with it and the rows grow from
    // five to seven.
    card.toggleExpanded(*card.lines()[1].node);
    EXPECT_EQ(names(card), (QStringList{u"proj"_qs, u"  src"_qs, u"    main.c"_qs, u"  empty"_qs, u"  odd.txt"_qs,
                                        u"  twin"_qs, u"    t.md"_qs}))
        << "nodes sharing an id open together";

    // A childless folder has no chevron but toggles its symbol on a tap.
    const Node &empty = *card.lines()[3].node;
    EXPECT_FALSE(card.hasDisclosure(empty));
    EXPECT_EQ(card.symbolOf(empty), u"folder"_qs);
    // Lets pending layout work finish before the row height is read and click positions are worked
    // out from it.
    QCoreApplication::processEvents();
    const int rowHeight = card.treeView()->rowHeight();
    // Aims at the middle of row 3, "empty": three full rows plus half a row down. This holds while
    // the list is scrolled to the top, and the row numbers must match the order checked above.
    QTest::mouseClick(card.treeView()->viewport(), Qt::LeftButton, {}, QPoint(200, 3 * rowHeight + rowHeight / 2));
    EXPECT_EQ(card.symbolOf(empty), u"folder.fill"_qs);
    // Row 4 is "odd.txt". The row count still reads 7 afterwards, since opening "empty" also
    // brought in no rows.
    QTest::mouseClick(card.treeView()->viewport(), Qt::LeftButton, {}, QPoint(200, 4 * rowHeight + rowHeight / 2));
    EXPECT_EQ(names(card).size(), 7) << "a tap on a file does nothing";

    // Collapsing closes the root as well, which leaves its single row.
    QTest::mouseClick(card.expandButton(), Qt::LeftButton);
    EXPECT_EQ(names(card), QStringList{u"proj"_qs});
    EXPECT_EQ(card.expandButton()->text(), u"Expand All"_qs);
    QTest::mouseClick(card.expandButton(), Qt::LeftButton);
    // The set holds ids, so the seven nodes give six entries, with "s" standing for both "src" and
    // "twin".
    EXPECT_EQ(card.expandedNodes(), (QSet<QString>{u"r"_qs, u"s"_qs, u"m"_qs, u"e"_qs, u"x"_qs, u"t"_qs}))
        << "files too";
    EXPECT_EQ(AIFileTreeView::indentOf(3), 51);
}

TEST(AIFileTreeViewTest, SingleFileRootAndTallTree)
{
    CardFixture f;
    // The root may be a plain file. The card then still has a count, a title and the button, but
    // no chevron on the row.
    AIFileTreeView single(tree(file(u"a"_qs, u"a.swift"_qs, 42)), f.theme);
    single.show();
    EXPECT_EQ(single.countLabel()->text(), u"1 items"_qs);
    EXPECT_EQ(single.expandButton()->text(), u"Collapse All"_qs);
    EXPECT_EQ(single.header()->title(), u"File Tree"_qs);
    EXPECT_FALSE(single.hasDisclosure(single.data().root));

    std::vector<Node> files;
    for (int i = 0; i < 200; ++i)
        files.push_back(file(u"f%1"_qs.arg(i), u"file%1.json"_qs.arg(i), i * 1000));
    AIFileTreeView tall(tree(folder(u"r"_qs, u"big"_qs, std::move(files))), f.theme);
    tall.resize(400, tall.sizeHint().height());
    tall.show();
    QCoreApplication::processEvents();
    EXPECT_LE(tall.treeView()->height(), AIFileTreeView::maximumTreeHeight);
    // The root and its 200 files make 201 rows, yet the painted range must end below 30, so rows
    // outside the visible part are not painted.
    EXPECT_LT(tall.treeView()->lastPaintedRows().second, 30);
}
