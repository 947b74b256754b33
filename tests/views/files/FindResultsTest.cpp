/*
 * Checks how find results are grouped, shown and opened: first the helpers that turn paths into
 * folder keys, short folder names and groups, then cards made by running find in a tab. In a
 * card's rows a group header has a negative result, and any other row holds an index into
 * data().results. The tests go through rowAt() to get from what is on screen to the record. The
 * files lie under the home folder, so folder names appear with ~, and double clicks are judged by
 * the tab's new entries and the URLs collected in opened.
 */
#include "FileCardsFixture.h"

#include "views/files/FindResultsView.h"
#include "views/kit/LazyListView.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

FindResultItem result(const QString &path, bool folder = false)
{
    FindResultItem item;
    item.id = path + u"#"_qs;
    item.path = path;
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole path: loose is its own
    // name.
    item.name = path.mid(path.lastIndexOf(u'/') + 1);
    item.isDirectory = folder;
    return item;
}

} // namespace

TEST(FindGrouping, FolderKeysOrderAndHomePaths)
{
    const struct
    {
        const char16_t *path;
        const char16_t *key;
    } keys[] = {{u"/a/b/c.txt", u"/a/b"}, {u"/x", u"/"}, {u"plain", u""}, {u"/a/b/", u"/a"}, {u"rel/x", u"rel"}};
    // A trailing slash adds no level: /a/b/ is the entry b in /a. A file at the root has the key /
    // and a bare name the empty key.
    for (const auto &k : keys)
        EXPECT_EQ(folderKey(QString::fromUtf16(k.path)), QString::fromUtf16(k.key)) << QString::fromUtf16(k.path).toStdString();

    const QString home = u"/home/ann"_qs;
    EXPECT_EQ(displayFolder(u"/home/ann"_qs, home), u"~"_qs);
    EXPECT_EQ(displayFolder(u"/home/ann/src"_qs, home), u"~/src"_qs);
    // /home/ann2 merely begins with the same letters as the home folder; home has to match as a
    // whole path component.
    EXPECT_EQ(displayFolder(u"/home/ann2/src"_qs, home), u"/home/ann2/src"_qs);
    EXPECT_EQ(displayFolder(u""_qs, home), u""_qs);

    const QList<FindResultItem> results{result(u"/b/2"_qs), result(u"/a/1"_qs), result(u"/B/3"_qs),
                                        result(u"/b/0"_qs), result(u"loose"_qs)};
    const FindResultGroups groups = groupByFolder(results);
    QStringList order;
    for (qsizetype g = 0; g < groups.size(); ++g)
        order << groups.folder(results, g);
    // Keys sort by character code, so upper-case /B comes before /a, and the empty key comes
    // first.
    EXPECT_EQ(order, (QStringList{u""_qs, u"/B"_qs, u"/a"_qs, u"/b"_qs}));
    // The last group is /b. Its members are indexes into results, 0 for /b/2 and 3 for /b/0, so
    // they are not sorted by name.
    const std::span<const quint32> last = groups.results(groups.size() - 1);
    EXPECT_EQ(std::vector<quint32>(last.begin(), last.end()), (std::vector<quint32>{0, 3}))
        << "payload order inside a group";

    EXPECT_EQ(findResultIcon(result(u"/r/README.MD"_qs)).first, u"doc.richtext"_qs);
    EXPECT_EQ(findResultIcon(result(u"/r/d"_qs, true)).first, u"folder.fill"_qs);
}

TEST(FindResultsCard, RealFindUnderHomeGroupsByFolder)
{
    const QString home = QDir::homePath();
    const QString project = home + u"/project"_qs;
    ASSERT_TRUE(writeFile(project + u"/a.txt"_qs, "a"));
    ASSERT_TRUE(writeFile(project + u"/docs/b.txt"_qs, "bb"));
    ASSERT_TRUE(writeFile(project + u"/docs/c.md"_qs, "c"));
    FileTab tab(project);
    ASSERT_TRUE(tab.run(u"find . -name '*.txt'"_qs));
    auto *card = tab.cardOf<FindResultsView>(EntryType::findResultsUI);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->headerTexts(), (QStringList{u"Find Results"_qs, u"2 items"_qs, u"2 dirs"_qs}));
    EXPECT_EQ(card->groupHeaderTexts(), (QStringList{u"~/project (1)"_qs, u"~/project/docs (1)"_qs}));
    EXPECT_EQ(card->footerCommand(), u"find . -name '*.txt'"_qs);
    // Two folders with one match each: two headers and two results, since c.md does not match the
    // pattern.
    ASSERT_EQ(card->rowCount(), 4);
    // A header before each folder's results.
    QStringList rows;
    for (qsizetype r = 0; r < card->rowCount(); ++r)
        rows << (card->rowAt(r).result < 0 ? u"header %1"_qs.arg(card->rowAt(r).group)
                                            : card->data().results[card->rowAt(r).result].name);
    EXPECT_EQ(rows, (QStringList{u"header 0"_qs, u"a.txt"_qs, u"header 1"_qs, u"b.txt"_qs}));
    // The selection counts results, not rows: row 0 is a header, and result 0 is in row 1.
    EXPECT_EQ(card->selectedIndex(), 0);

    // One folder: no group headers and no folder count.
    ASSERT_TRUE(tab.run(u"find docs -name '*.txt'"_qs));
    card = tab.cardOf<FindResultsView>(EntryType::findResultsUI);
    EXPECT_EQ(card->headerTexts(), (QStringList{u"Find Results"_qs, u"1 items"_qs}));
    EXPECT_TRUE(card->groupHeaderTexts().isEmpty());

    ASSERT_TRUE(tab.run(u"find . -name nothing-here"_qs));
    card = tab.cardOf<FindResultsView>(EntryType::findResultsUI);
    EXPECT_TRUE(card->showsEmptyState());
    EXPECT_EQ(card->headerTexts(), (QStringList{u"Find Results"_qs, u"0 items"_qs}));
}

TEST(FindResultsCard, ClickSelectsDoubleClickListsOrOpens)
{
    const QString project = QDir::homePath() + u"/clicks"_qs;
    ASSERT_TRUE(writeFile(project + u"/sub/file.txt"_qs, "f"));
    FileTab tab(project);
    // Matches the folder sub and the file inside it, one result of each kind.
    ASSERT_TRUE(tab.run(u"find . -name 'sub*' -o -name '*.txt'"_qs));
    auto *card = tab.cardOf<FindResultsView>(EntryType::findResultsUI);
    ASSERT_TRUE(card);
    ASSERT_EQ(card->data().results.size(), 2);
    LazyListView *list = card->list();
    // Skips header rows, whose negative result must not be used as an index.
    const auto rowOf = [&](bool folder) {
        for (qsizetype r = 0; r < card->rowCount(); ++r) {
            const auto row = card->rowAt(r);
            if (row.result >= 0 && card->data().results[row.result].isDirectory == folder)
                return r;
        }
        return qsizetype(-1);
    };
    // The middle of the row: row 3 is clicked at 3.5 row heights. No scroll offset is subtracted,
    // so this holds only while the list is at its top.
    const auto pointOf = [&](qsizetype row) { return QPoint(40, int(row * list->rowHeight() + list->rowHeight() / 2)); };

    const qsizetype fileRow = rowOf(false);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointOf(fileRow));
    EXPECT_EQ(card->selectedIndex(), card->rowAt(fileRow).result);

    qsizetype start = tab.entryCount();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, pointOf(fileRow));
    const QString file = card->data().results[card->rowAt(fileRow).result].path;
    EXPECT_EQ(tab.entriesFrom(start), QStringList{u"output: Opening: "_qs + file + u'\n'});
    EXPECT_EQ(tab.opened, QList<QUrl>{QUrl::fromLocalFile(file)});

    start = tab.entryCount();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, pointOf(rowOf(true)));
    // The command and its list arrive as two entries, and not at once, so the test waits for both
    // and for the tab to be idle.
    ASSERT_TRUE(waitUntil([&] { return !tab.vm->isBusy() && tab.entryCount() >= start + 2; }));
    EXPECT_EQ(tab.entriesFrom(start), (QStringList{u"command: ls"_qs, u"fileListUI: "_qs + project + u"/sub"_qs}));
    // Listing a folder by double click also moves the tab into it.
    EXPECT_EQ(tab.vm->currentPath(), project + u"/sub"_qs);
}
