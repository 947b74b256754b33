// The diff viewer: the sidebar's order, filter and stable nodes, the first
// selection, the folder set, the pane's states and the sidebar toggle.
#include "GitCardsFixture.h"

#include "views/git/GitCardParts.h"
#include "views/git/GitDiffViewerCard.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardTables.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyListView.h"
#include "views/kit/SymbolView.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

using S = GitFileStatus;

// Reads nodes built by filteredNodes, so order and names can be checked without a card; shownNames
// reads the rows that a card's tree holds.
QStringList names(const std::vector<GitFileTreeNode> &nodes)
{
    QStringList out;
    for (const GitFileTreeNode &node : nodes)
        out << node.name;
    return out;
}

QStringList shownNames(const GitDiffViewerCard &card)
{
    QStringList out;
    for (const GitFileTreeList::Row &row : card.tree()->rows())
        out << row.node->name;
    return out;
}

} // namespace

TEST(GitDiffViewer, SidebarOrderAndNames)
{
    struct Case
    {
        QStringList paths;
        QStringList listed;
    };
    // The order ignores case: by character code Z would come before a, yet src/a.c is listed
    // first. Ties are given in both orders, so a sort that is not stable, or that settles ties by
    // a fixed rule, fails one of the two.
    const Case cases[] = {
        {{u"b.txt"_qs, u"src/Z.c"_qs, u"A.txt"_qs, u"src/a.c"_qs}, {u"A.txt"_qs, u"b.txt"_qs, u"src/a.c"_qs, u"src/Z.c"_qs}},
        // Equal when lower-cased: payload order.
        {{u"README"_qs, u"readme"_qs, u"ReadMe"_qs}, {u"README"_qs, u"readme"_qs, u"ReadMe"_qs}},
        {{u"ReadMe"_qs, u"README"_qs}, {u"ReadMe"_qs, u"README"_qs}},
        // Canonically equivalent names are equal too.
        {{u"caf\u00e9"_qs, u"cafe\u0301"_qs}, {u"caf\u00e9"_qs, u"cafe\u0301"_qs}},
        {{u"cafe\u0301"_qs, u"caf\u00e9"_qs}, {u"cafe\u0301"_qs, u"caf\u00e9"_qs}},
        // A top-level file by its name, a nested one by its whole path.
        {{u"deep/er/x.c"_qs, u"top.c"_qs}, {u"deep/er/x.c"_qs, u"top.c"_qs}},
    };
    // An empty filter lets every file through, so just order and names are under test. A nested
    // file is listed under its whole path: by its last part alone, x.c would come after top.c.
    for (const Case &c : cases)
        EXPECT_EQ(names(GitDiffViewerCard::filteredNodes(diffOf(c.paths), {})), c.listed) << c.paths.join(u' ').toStdString();
}

TEST(GitDiffViewer, FilterIsCaseInsensitiveOnThePathAndKeepsTheSelection)
{
    GitCardTab tab;
    auto data = diffOf({u"src/main.c"_qs, u"lib/Src.h"_qs, u"docs/guide.md"_qs});
    data.files[2].oldPath = u"src/old.md"_qs; // the old path is not searched
    auto *card = tab.card<GitDiffViewerCard>(EntryType::gitDiffViewerUI, data);
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->clearButton()->isVisible());

    // The file is selected before the filter is typed, so it is in the pane at the moment its row
    // goes away.
    card->selectFile(data.files[2].id);
    // src/main.c matches by its folder and lib/Src.h by its file name, both regardless of case.
    QTest::keyClicks(card->filterField(), u"SRC"_qs);
    EXPECT_EQ(shownNames(*card), (QStringList{u"lib/Src.h"_qs, u"src/main.c"_qs}));
    EXPECT_TRUE(card->clearButton()->isVisible());
    EXPECT_EQ(card->paneState(), GitDiffViewerCard::PaneState::hunks);
    EXPECT_EQ(card->pathLabel()->text(), u"docs/guide.md"_qs) << "a filtered-out selection stays in the pane";

    card->setSearchText(u"nothing matches"_qs);
    EXPECT_TRUE(card->tree()->rows().empty());
    // The selection is a file id and does not depend on the rows, so even an empty list leaves the
    // pane as it was.
    EXPECT_EQ(card->selectedFileId(), data.files[2].id);
    EXPECT_EQ(card->paneState(), GitDiffViewerCard::PaneState::hunks);

    // Typed text is used as it is: a blank is part of it.
    card->setSearchText(u" main"_qs);
    EXPECT_TRUE(card->tree()->rows().empty());

    QTest::mouseClick(card->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(card->searchText().isEmpty());
    EXPECT_FALSE(card->clearButton()->isVisible());
    EXPECT_EQ(card->tree()->rows().size(), 3u);
}

TEST(GitDiffViewer, NodesKeepTheirIdsAndAreBuiltOnlyWhenRecordOrFilterChanges)
{
    GitCardTab tab;
    const auto data = diffOf({u"b.c"_qs, u"a.c"_qs});
    // Two separate builds have to agree on the ids, so an id must follow from the record and not
    // from a counter or a random value.
    const auto first = GitDiffViewerCard::filteredNodes(data, {});
    const auto again = GitDiffViewerCard::filteredNodes(data, {});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, again[0].id);
    EXPECT_NE(first[0].id, first[1].id);

    auto *card = tab.card<GitDiffViewerCard>(EntryType::gitDiffViewerUI, data);
    ASSERT_TRUE(card);
    // The address tells whether the nodes were built again, as an equal id would fit a rebuilt
    // node too. The id is copied for the last check, because the pointer may no longer be valid
    // once the filter has changed.
    const GitFileTreeNode *node = card->tree()->rows().at(0).node;
    const QString id = node->id;
    // Selecting, redrawing and switching the theme keep the very same nodes.
    card->selectFile(data.files[1].id);
    card->repaint();
    tab.switchTheme(TerminalTheme::vscode);
    QCoreApplication::processEvents();
    EXPECT_EQ(card->tree()->rows().at(0).node, node);
    card->setSearchText(u"b"_qs);
    card->setSearchText({});
    EXPECT_EQ(card->tree()->rows().at(0).node->id, id);
}

TEST(GitDiffViewer, FirstSelectionOnAppearAndTheFolderSet)
{
    GitCardTab tab;
    auto *card = tab.card<GitDiffViewerCard>(EntryType::gitDiffViewerUI,
                                             diffOf({u"z/last.c"_qs, u"a/b/c.txt"_qs, u"a/d.txt"_qs, u"e.txt"_qs}));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->selectedFileId(), u"file-z/last.c"_qs) << "the payload's first file, not the first row";
    EXPECT_EQ(card->expandedFolders(), (QSet<QString>{u"z"_qs, u"a"_qs, u"a/b"_qs}));
    // Sorted, the rows are a/b/c.txt, a/d.txt, e.txt and z/last.c, so the selected file sits in
    // the last of them.
    EXPECT_EQ(card->tree()->rowLook(3).selected, true);

    // Coming on screen again keeps the selection and rebuilds the folders.
    card->selectFile(u"file-e.txt"_qs);
    // A card that picked the first file each time it appears would jump back to z/last.c here.
    card->hide();
    card->show();
    EXPECT_EQ(card->selectedFileId(), u"file-e.txt"_qs);

    // Each folder above a file is in the set by its own path, so a/b/c.txt gives a and a/b. Empty
    // parts are dropped: /x//y.txt gives just x. A file at the top adds nothing.
    const std::pair<QStringList, QSet<QString>> cases[] = {
        {{u"a/b/c.txt"_qs, u"a/d.txt"_qs, u"e.txt"_qs}, {u"a"_qs, u"a/b"_qs}},
        {{u"/x//y.txt"_qs}, {u"x"_qs}},
        {{u"top.txt"_qs}, {}},
    };
    for (const auto &[paths, folders] : cases)
        EXPECT_EQ(GitDiffViewerCard::folderSet(diffOf(paths).files), folders) << paths.join(u' ').toStdString();

    // With no files there is nothing to pick, so the card stays in the state it also takes for an
    // unknown id: a placeholder and no file header.
    auto *empty = tab.card<GitDiffViewerCard>(EntryType::gitDiffViewerUI, GitDiffViewerData{});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->selectedFileId());
    EXPECT_EQ(empty->paneState(), GitDiffViewerCard::PaneState::placeholder);
    EXPECT_EQ(empty->messageTitle()->text(), u"Select a file to view diff"_qs);
    EXPECT_EQ(empty->messageSymbol()->symbol(), u"doc.text.magnifyingglass"_qs);
    EXPECT_FALSE(empty->fileHeader()->isVisible());
    EXPECT_EQ(empty->fileCountLabel()->text(), u"0"_qs);
}

TEST(GitDiffViewer, PaneStates)
{
    GitCardTab tab;
    GitDiffFile binary = diffFile(u"logo.png"_qs, S::modified);
    binary.isBinary = true; // with hunks all the same
    GitDiffFile renamed = diffFile(u"new.c"_qs, S::renamed, false);
    renamed.oldPath = u"old.c"_qs;
    GitDiffViewerData data;
    data.files = {binary, diffFile(u"added.c"_qs, S::added, false), diffFile(u"gone.c"_qs, S::deleted, false),
                  diffFile(u"same.c"_qs, S::modified, false), renamed};
    auto *card = tab.card<GitDiffViewerCard>(EntryType::gitDiffViewerUI, data);
    ASSERT_TRUE(card);

    struct Expected
    {
        GitDiffViewerCard::PaneState state;
        const char *symbol;
        const char *title;
        ThemeColorRole symbolRole;
    };
    using P = GitDiffViewerCard::PaneState;
    // The binary state wins over hunks, as logo.png has both. Without hunks the status decides:
    // added and deleted have a title and symbol of their own, while modified and renamed share
    // theirs and differ just in the colour.
    const Expected expected[] = {
        {P::binary, "doc.zipper", "Binary file - cannot display diff", ThemeColorRole::muted},
        {P::noHunks, "plus.circle", "New file", ThemeColorRole::success},
        {P::noHunks, "minus.circle", "Deleted file", ThemeColorRole::error},
        {P::noHunks, "doc", "No changes to display", ThemeColorRole::warning},
        {P::noHunks, "doc", "No changes to display", ThemeColorRole::info},
    };
    // The index runs over the files and the expectations alike, so both lists have to stay in the
    // same order.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        card->selectFile(data.files[i].id);
        EXPECT_EQ(card->paneState(), expected[i].state);
        EXPECT_EQ(card->messageSymbol()->symbol(), QString::fromUtf8(expected[i].symbol));
        EXPECT_EQ(card->messageTitle()->text(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(card->messageSymbol()->color(), tab.theme.color(expected[i].symbolRole));
        EXPECT_TRUE(card->fileHeader()->isVisible());
        EXPECT_EQ(card->statusBadgeLabel()->text(), gitStatusLetter(data.files[i].status));
        if (expected[i].state == P::noHunks) {
            EXPECT_EQ(card->messageDetail()->text(), data.files[i].path);
        }
    }
    // The loop ends with new.c selected, the one file here with an old path, so this has to come
    // before the next selection.
    EXPECT_TRUE(card->oldPathLabel()->isVisible());
    EXPECT_EQ(card->oldPathLabel()->text(), u"← old.c"_qs);
    EXPECT_TRUE(card->oldPathLabel()->font().strikeOut());

    // An id that the record does not have empties the pane rather than leaving the last file in
    // it.
    card->selectFile(u"no such file"_qs);
    EXPECT_EQ(card->paneState(), P::placeholder);
    EXPECT_FALSE(card->fileHeader()->isVisible());
}

TEST(GitDiffViewer, HunksArePaintedLinesOfTheKitLineView)
{
    GitCardTab tab;
    GitDiffFile file = diffFile(u"main.c"_qs);
    // The second hunk holds a header-type line without numbers, which has to show as a line of its
    // own below the hunk's heading.
    file.hunks.append({u"h2"_qs, u"@@ -10 +10 @@ int main()"_qs, 10, 1, 10, 1,
                       {diffLine(DiffLineType::header, u"\\ No newline at end of file"_qs, std::nullopt, std::nullopt)}});
    GitDiffViewerData data{{file}, 1, 1, true};
    auto *card = tab.card<GitDiffViewerCard>(EntryType::gitDiffViewerUI, data);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->stagedLabel()->isVisible());
    EXPECT_EQ(card->additionsLabel()->text(), u"+1"_qs);
    EXPECT_EQ(card->deletionsLabel()->text(), u"-1"_qs);
    EXPECT_EQ(card->paneState(), GitDiffViewerCard::PaneState::hunks);
    EXPECT_TRUE(card->linesView()->isVisible());

    const auto &lines = card->linesView()->lines();
    // Each hunk adds a row for its heading: 1 + 3 and 1 + 1 make 6. The assertion also keeps the
    // loop below within the expected entries.
    ASSERT_EQ(lines.size(), 6u);
    struct Expected
    {
        QString text;
        CardColor color;
        CardColor background;
        std::array<int, 2> numbers;
    };
    // Numbers are old, then new, and 0 stands for a side without one: the deletion has {2, 0}, the
    // addition {0, 2}, a heading neither. A header-type line uses the same colour role as a
    // heading, but with the text at full strength and the background at 0.05 instead of 0.1.
    const Expected expected[] = {
        {u"@@ -1,2 +1,2 @@"_qs, CardColor::role(ThemeColorRole::info, 0.8), CardColor::role(ThemeColorRole::info, 0.1), {0, 0}},
        {u"same"_qs, CardColor::role(ThemeColorRole::text, 0.8), CardColor::clear(), {1, 1}},
        {u"old"_qs, CardColor::role(ThemeColorRole::error), CardColor::role(ThemeColorRole::error, 0.1), {2, 0}},
        {u"new"_qs, CardColor::role(ThemeColorRole::success), CardColor::role(ThemeColorRole::success, 0.1), {0, 2}},
        {u"@@ -10 +10 @@ int main()"_qs, CardColor::role(ThemeColorRole::info, 0.8),
         CardColor::role(ThemeColorRole::info, 0.1), {0, 0}},
        {u"\\ No newline at end of file"_qs, CardColor::role(ThemeColorRole::info),
         CardColor::role(ThemeColorRole::info, 0.05), {0, 0}},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].text, expected[i].text);
        EXPECT_EQ(lines[i].color, expected[i].color);
        EXPECT_EQ(lines[i].background, expected[i].background);
        EXPECT_EQ(lines[i].numbers, expected[i].numbers);
    }
    EXPECT_EQ(card->linesView()->gutterCount(), 2);

    data.isStaged = false;
    // The same card takes the changed record, so the label has to follow setRecord and not just
    // the first build.
    card->setRecord(data);
    EXPECT_FALSE(card->stagedLabel()->isVisible());
}

TEST(GitDiffViewer, SidebarToggleAndStateAcrossRecords)
{
    GitCardTab tab;
    auto data = diffOf({u"a.c"_qs, u"b.c"_qs});
    auto *card = tab.card<GitDiffViewerCard>(EntryType::gitDiffViewerUI, data);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->sidebarButton()->symbol(), u"sidebar.leading"_qs);
    EXPECT_EQ(card->sidebar()->width(), 280);
    // The width is measured with the sidebar open and serves twice: the pane must be wider than
    // this when collapsed and exactly this again at the end.
    const int paneWidth = card->pane()->width();
    card->setSearchText(u"b"_qs);
    card->selectFile(data.files[1].id);

    QTest::mouseClick(card->sidebarButton(), Qt::LeftButton);
    // The toggle is animated, so the end state is forced and pending layout events are run before
    // widths and visibility are read; otherwise the checks could see a state halfway.
    card->finishAnimations();
    QCoreApplication::processEvents();
    EXPECT_TRUE(card->isTreeCollapsed());
    EXPECT_FALSE(card->sidebar()->isVisible());
    EXPECT_FALSE(card->rule()->isVisible());
    EXPECT_EQ(card->sidebarButton()->symbol(), u"sidebar.left"_qs);
    EXPECT_GT(card->pane()->width(), paneWidth);

    // A newer record of the entry keeps the filter, the selection and the collapsed sidebar.
    data.files << diffFile(u"bb.c"_qs);
    // bb.c matches the kept filter and so turns up beside b.c, while a.c stays out: the filter is
    // applied to the new record and not merely left in the field.
    card->setRecord(data);
    EXPECT_TRUE(card->isTreeCollapsed());
    EXPECT_EQ(card->searchText(), u"b"_qs);
    EXPECT_EQ(card->selectedFileId(), data.files[1].id);
    EXPECT_EQ(shownNames(*card), (QStringList{u"b.c"_qs, u"bb.c"_qs}));

    QTest::mouseClick(card->sidebarButton(), Qt::LeftButton);
    card->finishAnimations();
    QCoreApplication::processEvents();
    EXPECT_TRUE(card->sidebar()->isVisible());
    EXPECT_TRUE(card->rule()->isVisible());
    EXPECT_EQ(card->sidebarButton()->symbol(), u"sidebar.leading"_qs);
    EXPECT_EQ(card->pane()->width(), paneWidth);
    EXPECT_LE(card->height(), GitDiffViewerCard::maximumHeight + 8);
}

TEST(GitDiffViewer, PickingARowShowsItsFile)
{
    GitCardTab tab;
    auto *card = tab.card<GitDiffViewerCard>(EntryType::gitDiffViewerUI, diffOf({u"b.c"_qs, u"a.c"_qs}));
    ASSERT_TRUE(card);
    LazyListView *view = card->tree()->view();
    // This is the middle of the first row. Sorting puts a.c there, while b.c was selected on
    // appearing as the payload's first file, so the click really has to change the selection.
    const QPoint rowA(40, view->rowHeight() / 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowA);
    EXPECT_EQ(card->selectedFileId(), u"file-a.c"_qs);
    EXPECT_EQ(card->pathLabel()->text(), u"a.c"_qs);
}
