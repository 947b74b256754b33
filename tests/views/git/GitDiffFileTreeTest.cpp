// The diff file tree's rows: what file and folder rows draw, selecting a
// file, and folders opening by path with their children one level deeper.
#include "GitCardsFixture.h"

#include "views/git/GitDiffFileTree.h"
#include "views/kit/LazyListView.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The node id and the file id get different prefixes, so a test that finds f-a.c as the selection
// knows that the file's id was stored and not the node's. The name serves as the path too.
GitFileTreeNode fileNode(const QString &name, std::optional<GitFileStatus> status = GitFileStatus::modified,
                         qint64 additions = 0, qint64 deletions = 0)
{
    return {u"n-"_qs + name, name, name, false, u"f-"_qs + name, status, additions, deletions, {}};
}

// The id follows from the path unless one is given. Giving it lets two folders with one path sit
// in the same tree under different ids.
GitFileTreeNode folderNode(const QString &path, std::vector<GitFileTreeNode> children, const QString &id = {})
{
    return {id.isEmpty() ? u"d-"_qs + path : id, path, path, true, std::nullopt, std::nullopt, 0, 0,
            std::move(children)};
}

} // namespace

TEST(GitDiffFileTree, FileRowLooks)
{
    const GitFileTreeState state;
    struct Case
    {
        GitFileTreeNode node;
        QString symbol;
        QString additions;
        QString deletions;
        ThemeColorRole dot;
    };
    // A count of zero leaves its text empty, unlike the commit card's statistics, which write +0
    // and -0. A file without a status gets the same muted dot as an untracked one.
    const Case cases[] = {
        {fileNode(u"a.c"_qs, GitFileStatus::added, 12, 0), u"doc"_qs, u"+12"_qs, {}, ThemeColorRole::success},
        {fileNode(u"b.js"_qs, GitFileStatus::deleted, 0, 3), u"curlybraces"_qs, {}, u"-3"_qs, ThemeColorRole::error},
        {fileNode(u"Makefile"_qs, GitFileStatus::copied), u"doc"_qs, {}, {}, ThemeColorRole::purple},
        {fileNode(u"README.MD"_qs, GitFileStatus::renamed, 1, 1), u"doc.text"_qs, u"+1"_qs, u"-1"_qs,
         ThemeColorRole::info},
        {fileNode(u"archive.tar.gz"_qs, GitFileStatus::untracked), u"doc"_qs, {}, {}, ThemeColorRole::muted},
        {fileNode(u"x.py"_qs, std::nullopt), u"chevron.left.forwardslash.chevron.right"_qs, {}, {},
         ThemeColorRole::muted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node.name.toStdString());
        const auto look = GitFileTreeRowLook::of(c.node, 0, state);
        EXPECT_FALSE(look.isFolder);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.additions, c.additions);
        EXPECT_EQ(look.deletions, c.deletions);
        EXPECT_EQ(look.dotColor.themeRole(), c.dot);
        // The indent is 8 at depth 0 and grows by 16 a level, as the folder test below shows with
        // 24 and 40.
        EXPECT_EQ(look.indent, 8);
        EXPECT_EQ(look.nameColor.themeRole(), ThemeColorRole::text);
        EXPECT_EQ(look.background, CardColor::clear());
    }
}

TEST(GitDiffFileTree, ClickingAFileSelectsIt)
{
    CardFixture f;
    // The state lives outside the list, which works on it by reference: a click changes this
    // object and the checks read it directly. Declared first, it also outlives the list.
    GitFileTreeState state;
    GitFileTreeList list(f.theme, state);
    std::vector<GitFileTreeNode> nodes;
    nodes.push_back(fileNode(u"a.c"_qs));
    nodes.push_back(fileNode(u"b.c"_qs));
    list.setNodes(std::move(nodes));
    list.resize(280, 200);
    list.show();
    // The spy starts after setNodes, so it counts signals from the clicks alone.
    QSignalSpy changed(&list, &GitFileTreeList::stateChanged);

    const auto click = [&](int row) {
        // This aims at the middle of the row: with row height h, row 1 is hit at h + h / 2. The
        // click goes to the viewport because that is the widget which takes the mouse in a
        // scrolling view.
        QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {},
                          QPoint(60, row * GitFileTreeList::rowHeight() + GitFileTreeList::rowHeight() / 2));
    };
    click(0);
    EXPECT_EQ(state.selectedFileId, u"f-a.c"_qs);
    EXPECT_EQ(list.rowLook(0).nameColor.themeRole(), ThemeColorRole::accent);
    EXPECT_EQ(list.rowLook(0).background, CardColor::role(ThemeColorRole::accent, 0.15));
    click(1);
    EXPECT_EQ(state.selectedFileId, u"f-b.c"_qs);
    EXPECT_FALSE(list.rowLook(0).selected);
    EXPECT_EQ(list.rowLook(0).background, CardColor::clear());
    EXPECT_EQ(changed.count(), 2);
    click(1);
    EXPECT_EQ(changed.count(), 2) << "clicking the selected row changes nothing";
}

TEST(GitDiffFileTree, FoldersOpenByPathWithChildrenOneLevelDeeper)
{
    CardFixture f;
    GitFileTreeState state;
    GitFileTreeList list(f.theme, state);
    std::vector<GitFileTreeNode> sub{fileNode(u"x"_qs), fileNode(u"y"_qs), fileNode(u"z"_qs)};
    std::vector<GitFileTreeNode> children{fileNode(u"a"_qs), fileNode(u"b"_qs), folderNode(u"src/sub"_qs, sub)};
    std::vector<GitFileTreeNode> nodes;
    nodes.push_back(folderNode(u"src"_qs, children, u"first"_qs));
    nodes.push_back(folderNode(u"empty"_qs, {}));
    nodes.push_back(folderNode(u"src"_qs, {fileNode(u"c"_qs)}, u"second"_qs)); // another row of the same path
    list.setNodes(std::move(nodes));

    ASSERT_EQ(list.rows().size(), 3u);
    auto look = list.rowLook(0);
    EXPECT_TRUE(look.isFolder);
    EXPECT_EQ(look.chevron, u"chevron.right"_qs);
    EXPECT_EQ(look.symbol, u"folder"_qs);
    EXPECT_EQ(look.symbolColor, CardColor::role(ThemeColorRole::warning, 0.8));
    // The count takes in files at every depth but not the folders: a and b plus x, y and z below
    // src/sub make 5.
    EXPECT_EQ(look.count, u"(5)"_qs);
    EXPECT_EQ(list.rowLook(1).count, u"(0)"_qs);

    // Open folders are kept as a set of paths, not of node ids, so opening this row opens the
    // second src as well.
    list.activateRow(0);
    EXPECT_TRUE(state.expandedFolders.contains(u"src"_qs));
    // Both rows of "src" open: 1 + 3 children, "empty", 1 + 1 child.
    ASSERT_EQ(list.rows().size(), 7u);
    EXPECT_EQ(list.rowLook(0).chevron, u"chevron.down"_qs);
    EXPECT_EQ(list.rowLook(0).symbol, u"folder.fill"_qs);
    EXPECT_EQ(list.rowLook(5).chevron, u"chevron.down"_qs);
    EXPECT_EQ(list.rows()[1].depth, 1);
    EXPECT_EQ(list.rowLook(1).indent, 24);
    EXPECT_EQ(list.rows()[6].node->name, u"c"_qs);
    EXPECT_EQ(list.rowLook(3).chevron, u"chevron.right"_qs) << "a subfolder stays closed";

    // Row 3 is src/sub, after src, a and b. Opening it puts x, y and z at rows 4 to 6, two levels
    // deep, and moves the rows below down by three.
    list.activateRow(3);
    ASSERT_EQ(list.rows().size(), 10u);
    EXPECT_EQ(list.rowLook(4).indent, 40);

    // The second src stood at row 5 before the three files of src/sub came in above it.
    list.activateRow(5 + 3); // the second "src" closes the first as well
    EXPECT_FALSE(state.expandedFolders.contains(u"src"_qs));
    // Closing src takes the open src/sub and its files off the list too, which leaves the three
    // top rows.
    ASSERT_EQ(list.rows().size(), 3u);
}
