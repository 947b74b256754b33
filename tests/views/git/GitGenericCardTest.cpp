// The generic git result card: the verb's icon, the status colour, the file
// badges, the message padding and the list that the chevron opens and closes;
// real entries of the everyday verbs from the tab.

#include "views/git/GitGenericCard.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"

#include "GitCardFixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

GitGenericCommandData record(std::optional<QList<GitFileChange>> files, std::optional<QString> message)
{
    return {u"add"_qs, true, u"Staged Changes"_qs, std::move(message), std::move(files), std::nullopt};
}

GitFileChange change(const QString &path, GitFileStatus status)
{
    return {path, path, status, std::nullopt};
}

} // namespace

TEST(GitGenericCardTest, IconsByVerbAndBadgesByStatus)
{
    const std::pair<const char16_t *, const char16_t *> icons[] = {
        {u"add", u"plus.square.fill"},
        {u"reset", u"arrow.uturn.backward.circle.fill"},
        {u"checkout", u"arrow.triangle.branch"},
        {u"switch", u"arrow.triangle.branch"},
        {u"merge", u"arrow.triangle.merge"},
        {u"stash", u"archivebox.fill"},
        {u"clean", u"trash.circle.fill"},
        {u"revert", u"clock.arrow.circlepath"},
        {u"Add", u"terminal.fill"},
        {u"rebase", u"terminal.fill"},
        {u"", u"terminal.fill"},
    };
    for (const auto &[verb, symbol] : icons)
        EXPECT_EQ(GitGenericCard::verbSymbol(QString::fromUtf16(verb)), QString::fromUtf16(symbol));

    struct Badge
    {
        GitFileStatus status;
        const char16_t *word;
        ThemeColorRole role;
    };
    const Badge badges[] = {
        {GitFileStatus::added, u"Added", ThemeColorRole::success},
        {GitFileStatus::modified, u"Modified", ThemeColorRole::warning},
        {GitFileStatus::deleted, u"Deleted", ThemeColorRole::error},
        {GitFileStatus::renamed, u"Renamed", ThemeColorRole::info},
        {GitFileStatus::copied, u"Copied", ThemeColorRole::muted},
        {GitFileStatus::untracked, u"Untracked", ThemeColorRole::muted},
        {GitFileStatus::ignored, u"Ignored", ThemeColorRole::muted},
        {GitFileStatus::conflicted, u"Conflicted", ThemeColorRole::muted},
    };
    for (const Badge &b : badges) {
        EXPECT_EQ(GitGenericCard::statusWord(b.status), QString::fromUtf16(b.word));
        EXPECT_EQ(GitGenericCard::statusRole(b.status), b.role) << QString::fromUtf16(b.word).toStdString();
    }
}

TEST(GitGenericCardTest, FilesAbsentAgainstPresentButEmpty)
{
    CardFixture f;
    GitGenericCard absent(record(std::nullopt, u"Already up to date."_qs), f.theme);
    GitGenericCard empty(record(QList<GitFileChange>{}, u"Switched to branch 'main'"_qs), f.theme);
    for (GitGenericCard *card : {&absent, &empty}) {
        EXPECT_EQ(card->countLabel(), nullptr);
        EXPECT_EQ(card->chevron(), nullptr);
        EXPECT_EQ(card->fileList(), nullptr);
        ASSERT_TRUE(card->messageLabel());
    }
    EXPECT_EQ(absent.messageTopPadding(), 0);
    EXPECT_EQ(empty.messageTopPadding(), 4);

    GitGenericCard blank(record(QList<GitFileChange>{}, QString()), f.theme);
    EXPECT_EQ(blank.messageLabel(), nullptr) << "an empty message is not shown";
    GitGenericCard none(record(QList<GitFileChange>{}, std::nullopt), f.theme);
    EXPECT_EQ(none.messageLabel(), nullptr);
}

TEST(GitGenericCardTest, CollapseHidesDividerAndListTogether)
{
    CardFixture f;
    GitGenericCard card(record(QList<GitFileChange>{change(u"a.txt"_qs, GitFileStatus::added)}, std::nullopt), f.theme);
    card.resize(600, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(card.countLabel());
    EXPECT_EQ(card.countLabel()->text(), u"1 files"_qs);
    ASSERT_TRUE(card.chevron());
    EXPECT_EQ(card.chevron()->symbol(), u"chevron.up"_qs);
    EXPECT_TRUE(card.divider()->isVisible());
    EXPECT_TRUE(card.fileList()->isVisible());
    const int open = card.sizeHint().height();

    QTest::mouseClick(card.chevron(), Qt::LeftButton);
    EXPECT_FALSE(card.isExpanded());
    EXPECT_EQ(card.chevron()->symbol(), u"chevron.down"_qs);
    EXPECT_FALSE(card.divider()->isVisible());
    EXPECT_FALSE(card.fileList()->isVisible());
    EXPECT_TRUE(card.countLabel()->isVisible()) << "the header stays";
    QCoreApplication::sendPostedEvents();
    EXPECT_LT(card.sizeHint().height(), open);

    QTest::mouseClick(card.chevron(), Qt::LeftButton);
    EXPECT_TRUE(card.divider()->isVisible());
    EXPECT_TRUE(card.fileList()->isVisible());
}

TEST(GitGenericCardTest, EveryFileHasARowButOnlyTheRowsOnScreenArePainted)
{
    CardFixture f;
    QList<GitFileChange> files;
    for (int i = 0; i < 20'000; ++i)
        files << change(u"src/file_%1.c"_qs.arg(i), i % 2 ? GitFileStatus::added : GitFileStatus::deleted);
    auto *card = new GitGenericCard(record(files, std::nullopt), f.theme);
    ASSERT_TRUE(card->fileList());
    EXPECT_EQ(card->fileList()->rowCount(), 20'000);
    const int rowHeight = card->fileList()->rowHeight();
    EXPECT_GE(card->sizeHint().height(), 20'000 * rowHeight) << "the list does not scroll inside: all rows count";
    card->resize(480, card->sizeHint().height());
    QScrollArea area;
    area.setWidget(card);
    area.resize(500, 400);
    area.show();
    QCoreApplication::processEvents();
    area.verticalScrollBar()->setValue(card->fileList()->mapTo(card, QPoint(0, 0)).y() + 1000 * rowHeight);
    QCoreApplication::processEvents();
    area.viewport()->repaint();
    const auto [first, last] = card->fileList()->lastPaintedRows();
    EXPECT_GE(first, 999);
    EXPECT_LE(last - first, 400 / rowHeight + 1);
}

TEST(GitGenericCardTest, StatusColourFollowsSuccess)
{
    CardFixture f;
    auto data = record(std::nullopt, u"done"_qs);
    GitGenericCard ok(data, f.theme);
    EXPECT_EQ(ok.verbIcon()->color(), CardColor::role(ThemeColorRole::success));
    data.success = false;
    data.commandType = u"switch"_qs;
    data.secondaryInfo = u"main -> topic"_qs;
    GitGenericCard failed(data, f.theme);
    EXPECT_EQ(failed.verbIcon()->color(), CardColor::role(ThemeColorRole::error));
    EXPECT_EQ(failed.verbIcon()->symbol(), u"arrow.triangle.branch"_qs);
    ASSERT_TRUE(failed.detailLabel());
    EXPECT_EQ(failed.detailLabel()->text(), u"main -> topic"_qs);
}

TEST(GitGenericCardTest, RealVerbsThroughTheTab)
{
    GitResultCardTab tab;
    tab.commit(u"a.txt"_qs, "a\n", u"First"_qs);
    writeText(tab.path(u"a.txt"_qs), "changed\n");
    writeText(tab.path(u"new file.md"_qs), "n\n");
    ASSERT_TRUE(tab.run(u"git add -A"_qs));
    auto *added = tab.cardOf<GitGenericCard>(EntryType::gitGenericUI);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->titleLabel()->text(), u"Staged Changes"_qs);
    ASSERT_TRUE(added->countLabel());
    EXPECT_EQ(added->countLabel()->text(), u"2 files"_qs);
    EXPECT_EQ(added->messageLabel(), nullptr);
    shootInThemes(tab, *added, u"git-generic-add"_qs);

    ASSERT_TRUE(tab.run(u"git switch -c topic"_qs));
    auto *switched = tab.cardOf<GitGenericCard>(EntryType::gitGenericUI);
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->verbIcon()->symbol(), u"arrow.triangle.branch"_qs);
    EXPECT_EQ(switched->titleLabel()->text(), u"Checkout Complete"_qs);
    EXPECT_EQ(switched->messageTopPadding(), 4) << "the producer writes an empty file list";
    shootInThemes(tab, *switched, u"git-generic-switch"_qs);

    tab.append<EntryType::gitGenericUI>(
        {u"merge"_qs, false, u"Merge Conflicts"_qs, u"CONFLICT (content): Merge conflict in a.txt"_qs,
         QList<GitFileChange>{change(u"a.txt"_qs, GitFileStatus::conflicted), change(u"b.c"_qs, GitFileStatus::renamed),
                              change(u"docs/a very long path that will not fit in the row at all.md"_qs,
                                     GitFileStatus::modified)},
         u"2 files in conflict"_qs});
    auto *fixture = tab.cardOf<GitGenericCard>(EntryType::gitGenericUI, 420);
    ASSERT_TRUE(fixture);
    shootInThemes(tab, *fixture, u"git-generic-fixture"_qs);
}
