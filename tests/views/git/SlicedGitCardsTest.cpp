#include "GitCardsFixture.h"

#include "views/git/GitBranchCard.h"
#include "views/git/GitCardParts.h"
#include "views/git/GitConflictCard.h"
#include "views/git/GitLogCard.h"
#include "views/git/GitRebaseEditorCard.h"
#include "views/git/GitStashCard.h"
#include "views/git/GitStatusCard.h"
#include "views/kit/LazyWidgetList.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"

#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

QStringList statusShown(const GitStatusCard &card)
{
    QStringList shown;
    for (GitBadge *badge : card.headerCounts())
        shown << badge->label()->text();
    for (const char16_t *key : {u"staged", u"unstaged", u"untracked", u"conflicts"}) {
        if (GitStatusSection *section = card.section(QString::fromUtf16(key)))
            shown << section->title() + section->countText() + QString::number(section->rows()->rowCount());
    }
    shown << QString::number(card.sizeHint().height());
    return shown;
}

QStringList branchShown(const GitBranchCard &card)
{
    QStringList shown = card.rowNames();
    shown << card.countLabel()->text() << QString::number(card.localList()->rowCount())
          << QString::number(card.remoteList()->rowCount()) << QString::number(card.remoteHeading() != nullptr)
          << QString::number(card.sizeHint().height());
    return shown;
}

QStringList stashShown(GitStashCard &card)
{
    QStringList shown{card.countText(), QString::number(card.list()->rowCount()),
                      QString::number(card.sizeHint().height())};
    for (qsizetype index : {qsizetype(0), qsizetype(599)}) {
        if (GitStashRow *row = card.showRow(index))
            shown << row->stash().index + row->stash().message;
    }
    return shown;
}

QStringList logShown(const GitLogCard &card)
{
    QStringList shown{card.countLabel()->text()};
    for (qsizetype row = 0; row < card.list()->rowCount(); ++row) {
        const GitLogCard::RowLayout layout = card.rowLayout(row);
        shown << layout.hash + (layout.lineRect.isEmpty() ? u""_qs : u"|"_qs);
    }
    return shown;
}

} // namespace

// A long record comes in slices through its lists: the card ends as the one
// built from the whole record, badges, sections and rows alike.
TEST(SlicedGitCards, EndLikeTheWholeRecord)
{
    GitCardTab tab;
    tab.model.setOffThreadDecodeSize(1); // every record on the worker, in slices
    GitStatusData status{u"main"_qs, 2, 1, {}, {}, {}, true, {u"c.txt"_qs}};
    for (int i = 0; i < 700; ++i)
        status.staged.append({QString::number(i), u"s/%1.cpp"_qs.arg(i), GitFileStatus::added, std::nullopt});
    for (int i = 0; i < 300; ++i)
        status.unstaged.append({QString::number(i), u"u/%1.cpp"_qs.arg(i), GitFileStatus::modified, std::nullopt});
    for (int i = 0; i < 400; ++i)
        status.untracked << u"n/%1.txt"_qs.arg(i);
    auto *statusCard = tab.card<GitStatusCard>(EntryType::gitStatusUI, status);
    ASSERT_TRUE(statusCard);
    GitStatusCard statusWhole(status, tab.theme);
    GitCardTab::show(statusWhole);
    EXPECT_EQ(statusCard->data(), status);
    EXPECT_EQ(statusShown(*statusCard), statusShown(statusWhole));

    GitLogData log{{}, u"main"_qs};
    for (int i = 0; i < 1000; ++i)
        log.commits.append({u"%1"_qs.arg(i, 40, 10, QChar(u'0')), u"c%1"_qs.arg(i), u"Ada"_qs, u"a@b"_qs, u"2024-01-01"_qs,
                            u"now"_qs, u"Change %1"_qs.arg(i), i == 0});
    auto *logCard = tab.card<GitLogCard>(EntryType::gitLogUI, log);
    ASSERT_TRUE(logCard);
    GitLogCard logWhole(log, tab.theme);
    GitCardTab::show(logWhole);
    EXPECT_EQ(logCard->data(), log);
    EXPECT_EQ(logShown(*logCard), logShown(logWhole));

    // The row that was last when the log was shorter draws its line once more commits come.
    GitLogCard growing(GitLogData{log.commits.mid(0, 30), u"main"_qs}, tab.theme);
    GitCardTab::show(growing);
    ASSERT_EQ(growing.list()->rowCount(), 30);
    EXPECT_TRUE(growing.rowLayout(29).lineRect.isEmpty());
    growing.setGrownRecord(GitLogData{log.commits.mid(0, 60), u"main"_qs});
    QCoreApplication::processEvents();
    ASSERT_EQ(growing.list()->rowCount(), 60);
    EXPECT_FALSE(growing.rowLayout(29).lineRect.isEmpty());
    EXPECT_TRUE(growing.rowLayout(59).lineRect.isEmpty());
    EXPECT_EQ(growing.countLabel()->text(), u"60 commits"_qs);
}

TEST(SlicedGitCards, BranchesAndStashesEndLikeTheWholeRecord)
{
    GitCardTab tab;
    tab.model.setOffThreadDecodeSize(1); // every record on the worker, in slices
    GitBranchData branches{{}, u"b7"_qs};
    for (int i = 0; i < 900; ++i)
        branches.branches.append({u"b%1"_qs.arg(i), i == 7, i % 3 == 0, u"abc%1"_qs.arg(i), u"2 days ago"_qs});
    auto *branchCard = tab.card<GitBranchCard>(EntryType::gitBranchUI, branches);
    ASSERT_TRUE(branchCard);
    GitBranchCard branchWhole(branches, tab.theme);
    GitCardTab::show(branchWhole);
    EXPECT_EQ(branchCard->data(), branches);
    EXPECT_EQ(branchShown(*branchCard), branchShown(branchWhole));

    GitStashData stashes;
    for (int i = 0; i < 600; ++i)
        stashes.stashes.append({u"stash@{%1}"_qs.arg(i), u"main"_qs, u"WIP %1"_qs.arg(i), u"now"_qs, std::nullopt});
    auto *stashCard = tab.card<GitStashCard>(EntryType::gitStashUI, stashes);
    ASSERT_TRUE(stashCard);
    GitStashCard stashWhole(stashes, tab.theme, {});
    GitCardTab::show(stashWhole);
    EXPECT_EQ(stashCard->data(), stashes);
    EXPECT_EQ(stashShown(*stashCard), stashShown(stashWhole));
}

// A card reads its list where the transcript keeps the record: building the
// card and its rows copies none of it (a long record would be held twice).
TEST(SlicedGitCards, CardsReadTheTranscriptsRecord)
{
    GitCardTab tab;
    tab.model.setOffThreadDecodeSize(1); // every record on the worker, in slices where the card takes them
    const auto kept = [&]<class R>(const R *) {
        const auto payload = tab.model.payload(tab.vm.session().history().constLast());
        return payload.record ? *payload.record->template as<R>() : R{};
    };

    GitStashData stashes;
    for (int i = 0; i < 600; ++i)
        stashes.stashes.append({u"stash@{%1}"_qs.arg(i), u"main"_qs, u"WIP %1"_qs.arg(i), u"now"_qs, std::nullopt});
    auto *stashCard = tab.card<GitStashCard>(EntryType::gitStashUI, stashes);
    ASSERT_TRUE(stashCard);
    ASSERT_TRUE(stashCard->showRow(599));
    EXPECT_EQ(stashCard->data().stashes.constData(), kept(&stashCard->data()).stashes.constData());

    GitBranchData branches{{}, u"b0"_qs};
    for (int i = 0; i < 900; ++i)
        branches.branches.append({u"b%1"_qs.arg(i), i == 0, i % 3 == 0, u"abc%1"_qs.arg(i), u"2 days ago"_qs});
    auto *branchCard = tab.card<GitBranchCard>(EntryType::gitBranchUI, branches);
    ASSERT_TRUE(branchCard);
    EXPECT_EQ(branchCard->data().branches.constData(), kept(&branchCard->data()).branches.constData());

    GitConflictData conflict{u"a.cpp"_qs, {}};
    for (int i = 0; i < 300; ++i)
        conflict.chunks.append({QString::number(i), ConflictChunkType(i % 3), u"line %1"_qs.arg(i), false});
    auto *conflictCard = tab.card<GitConflictCard>(EntryType::gitConflictUI, conflict);
    ASSERT_TRUE(conflictCard);
    EXPECT_EQ(conflictCard->data().chunks.constData(), kept(&conflictCard->data()).chunks.constData());

    GitRebaseEditorData rebase{u"main"_qs, {}};
    for (int i = 0; i < 300; ++i)
        rebase.entries.append({u"%1"_qs.arg(i, 40, 10, QChar(u'0')), u"c%1"_qs.arg(i), u"Change %1"_qs.arg(i), u"Ada"_qs,
                               RebaseAction::pick});
    auto *rebaseCard = tab.card<GitRebaseEditorCard>(EntryType::gitRebaseUI, rebase);
    ASSERT_TRUE(rebaseCard);
    EXPECT_EQ(rebaseCard->data().entries.constData(), kept(&rebaseCard->data()).entries.constData());
}
