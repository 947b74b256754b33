/*
 * Checks that git cards fed a long record piece by piece end up the same as cards built from the
 * whole record, and that choices made between pieces survive. Records reach a card either through
 * the tab, whose model is told to decode them on the worker, or by hand as growing parts. Helper
 * functions flatten what a card shows into a list of strings, and the lists of both cards are
 * compared. Other tests check that a card shares the transcript's record instead of copying it,
 * and that Save and Start wait for the last piece.
 */
#include "GitCardsFixture.h"
#include "RecordParts.h"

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

#include <QMenu>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Each section adds its title, its count text and its real number of rows, so a count that is
// updated without its rows shows up as a difference. A section that does not exist adds nothing.
// The height comes last and catches space left over from an earlier slice.
QStringList statusShown(const GitStatusCard &card)
{
    QStringList shown;
    for (const GitStatusCount &badge : card.headerCounts())
        shown << badge.text();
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
    // The remote heading is noted as 1 or 0, which tells a missing heading from an empty remote
    // list.
    shown << card.countLabel()->text() << QString::number(card.localList()->rowCount())
          << QString::number(card.remoteList()->rowCount()) << QString::number(card.remoteHeading() != nullptr)
          << QString::number(card.sizeHint().height());
    return shown;
}

QStringList stashShown(GitStashCard &card)
{
    QStringList shown{card.countText(), QString::number(card.list()->rowCount()),
                      QString::number(card.sizeHint().height())};
    // First and last row of the 600 stashes the tests use. The bound check keeps a list that came
    // out short from being read past its end, so it fails in the comparison instead.
    for (qsizetype index : {qsizetype(0), qsizetype(599)}) {
        if (index < card.list()->rowCount())
            shown << card.data().stashes.at(index).index + card.list()->rowParts(index).lines.join(u'|');
    }
    return shown;
}

QStringList logShown(const GitLogCard &card)
{
    QStringList shown{card.countLabel()->text()};
    for (qsizetype row = 0; row < card.list()->rowCount(); ++row) {
        const GitLogCard::RowLayout layout = card.rowLayout(row);
        // A bar after the hash marks a row that draws its line to the next commit; the last row of
        // the log has none.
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
    // Three long lists and one conflict spread the record's length over several lists, so more
    // than one section has to grow.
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
    // The comparison card is shown as well, because heights are compared and both cards need to
    // have been laid out.
    GitCardTab::show(statusWhole);
    EXPECT_EQ(statusCard->data(), status);
    EXPECT_EQ(statusShown(*statusCard), statusShown(statusWhole));

    GitLogData log{{}, u"main"_qs};
    // The hashes are 40 digits with leading zeros, so they stay unique and have the length of real
    // ones. The last flag is set on the first commit alone.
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
    // A grown record holds the rows already known plus the new ones, not the new ones alone: 30
    // commits become the first 60. Row 29 gains its line and row 59 is now the one without.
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
    // Branch b7 has the first flag and is also the one named in the record. The second flag is set
    // on each third branch, 300 of the 900.
    for (int i = 0; i < 900; ++i)
        branches.branches.append({u"b%1"_qs.arg(i), i == 7, i % 3 == 0, u"abc%1"_qs.arg(i), u"2 days ago"_qs});
    auto *branchCard = tab.card<GitBranchCard>(EntryType::gitBranchUI, branches);
    ASSERT_TRUE(branchCard);
    GitBranchCard branchWhole(branches, tab.theme);
    GitCardTab::show(branchWhole);
    EXPECT_EQ(branchCard->data(), branches);
    EXPECT_EQ(branchShown(*branchCard), branchShown(branchWhole));

    GitStashData stashes;
    // 600 entries, so that row 599, which stashShown reads, is the last one.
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
    // The pointer argument serves to deduce the record type and is not read. The record comes back
    // by value, but a copied QList shares its storage until one side is changed, so equal
    // constData() pointers prove that the card holds no copy of its own. It looks at the last
    // history entry, so it must be called before the next card is added.
    const auto kept = [&]<class R>(const R *) {
        const auto payload = tab.model.payload(tab.vm.session().history().constLast());
        return payload.record ? *payload.record->template as<R>() : R{};
    };

    GitStashData stashes;
    for (int i = 0; i < 600; ++i)
        stashes.stashes.append({u"stash@{%1}"_qs.arg(i), u"main"_qs, u"WIP %1"_qs.arg(i), u"now"_qs, std::nullopt});
    auto *stashCard = tab.card<GitStashCard>(EntryType::gitStashUI, stashes);
    ASSERT_TRUE(stashCard);
    ASSERT_EQ(stashCard->list()->rowCount(), 600);
    // Drawing the last row is part of the check: a non-const access to the list while painting
    // would detach it and change the pointer compared below.
    stashCard->list()->scrollToRow(599);
    stashCard->list()->grab(); // paints the row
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

    // The edited cards are covered too, here and for the conflict above, because they can change
    // their records: as long as the user has chosen nothing, the list must still be shared.
    GitRebaseEditorData rebase{u"main"_qs, {}};
    for (int i = 0; i < 300; ++i)
        rebase.entries.append({u"%1"_qs.arg(i, 40, 10, QChar(u'0')), u"c%1"_qs.arg(i), u"Change %1"_qs.arg(i), u"Ada"_qs,
                               RebaseAction::pick});
    auto *rebaseCard = tab.card<GitRebaseEditorCard>(EntryType::gitRebaseUI, rebase);
    ASSERT_TRUE(rebaseCard);
    EXPECT_EQ(rebaseCard->data().entries.constData(), kept(&rebaseCard->data()).entries.constData());
}

namespace {

GitConflictData longConflict(int chunks)
{
    // The chunk types repeat in threes, and each three make one conflict that is settled by
    // toggling the chunk with i % 3 == 1. So 900 chunks hold 300 conflicts, settled at 1, 4, 7 and
    // so on up to 898.
    GitConflictData data{u"/work/big.cpp"_qs, {}};
    for (int i = 0; i < chunks; ++i)
        data.chunks.append({QString::number(i), ConflictChunkType(i % 3), u"int v%1 = %1;\nint w%1;"_qs.arg(i), false});
    return data;
}

GitRebaseEditorData longPlan(int commits)
{
    // Each entry starts as pick, so any other action found later comes from an edit made in the
    // test.
    GitRebaseEditorData data{u"main"_qs, {}};
    for (int i = 0; i < commits; ++i)
        data.entries.append({u"%1"_qs.arg(i, 40, 10, QChar(u'0')), u"c%1"_qs.arg(i), u"Change %1"_qs.arg(i), u"Ada"_qs,
                             RebaseAction::pick});
    return data;
}

// What a card's list shows at its top, middle and end: its size, then each
// built row's place and rowText(row).
QStringList listShown(QWidget &card, LazyWidgetList &list, const std::function<QString(qsizetype)> &rowText)
{
    QScrollBar *bar = list.verticalScrollBar();
    QStringList shown{QString::number(list.rowCount()), QString::number(card.sizeHint().height()),
                      QString::number(bar->maximum())};
    // The three positions are worked out before the first scroll, so a maximum that changes while
    // rows are being built does not move them.
    for (int value : {0, bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(value);
        // The list needs its events handled to build the rows for the new position before
        // builtRows() is read.
        QCoreApplication::processEvents();
        for (qsizetype row : list.builtRows())
            shown << QString::number(row) + u':' + QString::number(list.rowTop(row)) + rowText(row);
    }
    return shown;
}

QStringList conflictShown(GitConflictCard &card)
{
    return listShown(card, *card.listArea(), [&](qsizetype row) {
        // A row without a view adds an empty text, so it still counts by its number and place.
        ConflictChunkView *view = card.chunkView(row);
        return view ? view->title() + QString::number(view->isSelected()) + QString::number(view->isMarked()) : u""_qs;
    });
}

// The same of the rebase editor's painted list: each row on screen.
QStringList rebaseShown(GitRebaseEditorCard &card)
{
    // The rows are painted and have no widgets to ask, so the places come from the list and the
    // action and message from the card's data. shownRows() gives the last row inclusively.
    RebaseEntryList &list = *card.listArea();
    QScrollBar *bar = list.verticalScrollBar();
    QStringList shown{QString::number(list.rowCount()), QString::number(card.sizeHint().height()),
                      QString::number(bar->maximum())};
    for (int value : {0, bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(value);
        const auto [first, last] = list.shownRows();
        for (qsizetype row = first; row <= last; ++row)
            shown << QString::number(row) + u':' + QString::number(list.rowRect(row).top())
                         + QString::number(int(card.data().entries.at(row).action)) + card.data().entries.at(row).message;
    }
    return shown;
}

} // namespace

// The steps the registered decoder gives for a record's text (a step's
// record and whether more are to come).
template<class R>
std::vector<R> decodedSteps(const CardRegistry &registry, EntryType type, const R &record)
{
    // Runs the decoder on the calling thread and copies each record out, since a step lives only
    // as long as its call.
    std::vector<R> steps;
    registry.card(type)->decodeSlices(EntryText(encodeRecord(record).value()),
                                      [&](std::optional<CardRecord> step, bool last) {
                                          if (step && step->as<R>())
                                              steps.push_back(*step->as<R>());
                                          // Before the last call the newest record must be marked
                                          // partial, or there may be none yet; on the last call a
                                          // complete record must be there. A decoder that ends
                                          // without one fails here, as both an empty list and a
                                          // partial record count as true.
                                          EXPECT_EQ(steps.empty() || steps.back().partial, !last);
                                          return true;
                                      });
    return steps;
}

// The conflict resolver and the rebase editor take a long record in slices
// and end as the cards built from the whole record.
TEST(SlicedGitCards, EditedCardsEndLikeTheWholeRecord)
{
    GitCardTab tab;
    const GitConflictData conflict = longConflict(3000);
    const auto conflictSteps = decodedSteps(tab.registry, EntryType::gitConflictUI, conflict);
    // More than two steps means at least one in the middle, where a card that is still partial
    // grows into another partial one.
    ASSERT_GT(conflictSteps.size(), 2u);
    EXPECT_TRUE(conflictSteps.front().partial);
    // The card is built and shown from the first step, so the later steps change rows that have
    // already been laid out.
    GitConflictCard conflictCard(conflictSteps.front(), tab.theme, {});
    GitCardTab::show(conflictCard);
    for (size_t i = 1; i < conflictSteps.size(); ++i)
        conflictCard.applyGrownRecord(CardRecord::make(conflictSteps[i]));
    EXPECT_EQ(conflictCard.data(), conflict);
    GitConflictCard conflictWhole(conflict, tab.theme, {});
    GitCardTab::show(conflictWhole);
    // Comparing data alone would miss rows with wrong places or heights, so both lists are also
    // scrolled through and compared.
    EXPECT_EQ(conflictShown(conflictCard), conflictShown(conflictWhole));

    const GitRebaseEditorData plan = longPlan(2000);
    const auto planSteps = decodedSteps(tab.registry, EntryType::gitRebaseUI, plan);
    ASSERT_GT(planSteps.size(), 2u);
    GitRebaseEditorCard rebaseCard(planSteps.front(), tab.theme, {});
    GitCardTab::show(rebaseCard);
    for (size_t i = 1; i < planSteps.size(); ++i)
        rebaseCard.applyGrownRecord(CardRecord::make(planSteps[i]));
    EXPECT_EQ(rebaseCard.data(), plan);
    GitRebaseEditorCard rebaseWhole(plan, tab.theme, {});
    GitCardTab::show(rebaseWhole);
    EXPECT_EQ(rebaseShown(rebaseCard), rebaseShown(rebaseWhole));

    // Through the transcript, on the worker: the card holds the whole record.
    tab.model.setOffThreadDecodeSize(1);
    auto *shown = tab.card<GitConflictCard>(EntryType::gitConflictUI, conflict);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->data(), conflict);
}

// What the user chose while the record still came stays; Save and Start
// pressed then hand on the whole record with those choices once it is in.
TEST(SlicedGitCards, EditsBetweenSlicesStayAndTheWholeRecordIsSaved)
{
    GitCardTab tab;
    const GitConflictData conflict = longConflict(900);
    std::vector<GitConflictData> saved;
    // Chunks 0 to 299 of 900, which is 100 of the 300 conflicts, marked as partial.
    GitConflictCard card(firstPart(conflict, &GitConflictData::chunks, 300), tab.theme,
                         [&](const GitConflictData &data) { saved.push_back(data); });
    GitCardTab::show(card);
    card.toggleChunk(1);
    // Every conflict shown so far resolved: the save waits for the rest of the file.
    for (qsizetype i = 4; i < 300; i += 3)
        card.toggleChunk(i);
    // Save is pressed with all visible conflicts settled but the record incomplete. The card
    // remembers the press: it neither writes a part of the file nor reports open conflicts yet.
    card.saveButton()->click();
    EXPECT_TRUE(saved.empty());
    EXPECT_FALSE(card.statusLabel()->isVisible());
    // Kept to compare addresses after the next slice: the same pointer means that the row's widget
    // was not built anew.
    ConflictChunkView *top = card.chunkView(1);
    ASSERT_TRUE(top);
    card.setGrownRecord(firstPart(conflict, &GitConflictData::chunks, 600));
    EXPECT_EQ(card.chunkView(1), top) << "the rows on screen stay (a click on them goes on) as more come";
    // An edit after the pending save, in a chunk that came with the second slice, must count as
    // well.
    card.toggleChunk(301);
    card.setGrownRecord(conflict);
    // The conflicts that came later are still open: nothing written, they are counted.
    EXPECT_TRUE(saved.empty());
    // 300 conflicts less the 100 settled in the first slice and the one at 301 leaves 199.
    EXPECT_EQ(card.statusLabel()->text(), u"199 conflicts still need a choice"_qs);
    // The expected record starts from the untouched one and gets the same choices, so anything
    // else the card changed would show as a difference.
    GitConflictData chosen = conflict;
    for (qsizetype i = 1; i < 900; i += 3)
        chosen.chunks[i].isSelected = i < 300 || i == 301;
    EXPECT_EQ(card.data(), chosen);
    // Settles the remaining 199 conflicts, from chunk 304 to chunk 898, in the card and in the
    // expected record alike.
    for (qsizetype i = 304; i < 900; i += 3) {
        card.toggleChunk(i);
        chosen.chunks[i].isSelected = true;
    }
    // The record is complete now, so this press saves at once. Exactly one save also shows that
    // the earlier press, which ended in the count of open conflicts, does not fire again.
    card.saveButton()->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front(), chosen);
    GitConflictCard whole(chosen, tab.theme, {});
    GitCardTab::show(whole);
    EXPECT_EQ(conflictShown(card), conflictShown(whole));

    // The later conflicts come with a side kept: the save goes out with the last slice.
    saved.clear();
    // Ten conflicts in 30 chunks. The seven that are not complete in the first ten chunks arrive
    // with their incoming side selected, so the user has to settle just the first three.
    GitConflictData kept = longConflict(30);
    for (qsizetype i = 10; i < 30; ++i)
        kept.chunks[i].isSelected = kept.chunks[i].type == ConflictChunkType::incoming;
    GitConflictCard early(firstPart(kept, &GitConflictData::chunks, 10), tab.theme,
                          [&](const GitConflictData &data) { saved.push_back(data); });
    GitCardTab::show(early);
    for (qsizetype i : {1, 4, 7})
        early.toggleChunk(i);
    early.saveButton()->click();
    // The second slice is still partial, so the pending save keeps waiting even though no conflict
    // is open.
    early.setGrownRecord(firstPart(kept, &GitConflictData::chunks, 20));
    EXPECT_TRUE(saved.empty());
    early.setGrownRecord(kept);
    // The expected record is completed after the card has received it. The card was given chunks
    // 1, 4 and 7 unselected and must have kept the user's choice over the incoming values.
    for (qsizetype i : {1, 4, 7})
        kept.chunks[i].isSelected = true;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front(), kept);

    const GitRebaseEditorData plan = longPlan(1000);
    std::vector<GitRebaseEditorData> started;
    // The plan arrives as 256, 700 and then all 1,000 entries, with edits made during the first
    // two stages.
    GitRebaseEditorCard rebase(firstPart(plan, &GitRebaseEditorData::entries, 256), tab.theme,
                               [&](const GitRebaseEditorData &data) { started.push_back(data); });
    GitCardTab::show(rebase);
    rebase.setEntryAction(2, RebaseAction::squash);
    rebase.openActionMenu(0); // row 0, through its menu
    // The menu is addressed by the number of the action, so its entries must stand in the order of
    // the RebaseAction values.
    rebase.actionMenu()->actions().at(int(RebaseAction::drop))->trigger();
    rebase.setGrownRecord(firstPart(plan, &GitRebaseEditorData::entries, 700));
    // Row 650 came with the second slice, so this edit has to survive the last one, as the edits
    // of rows 0 and 2 had to survive the second.
    rebase.setEntryAction(650, RebaseAction::reword);
    // Start is held back like Save, but here the wait is visible: the card counts as processing
    // and the button is off, which prevents a second start.
    rebase.startButton()->click();
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(rebase.isProcessing());
    EXPECT_FALSE(rebase.startButton()->isEnabled());
    // The last slice releases the waiting start without another click, and the callback gets the
    // whole plan with the three edits.
    rebase.setGrownRecord(plan);
    GitRebaseEditorData edited = plan;
    edited.entries[0].action = RebaseAction::drop;
    edited.entries[2].action = RebaseAction::squash;
    edited.entries[650].action = RebaseAction::reword;
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front(), edited);
    // The comparison card starts from the edited plan, so the rows on screen must show the chosen
    // actions as well as the data does.
    GitRebaseEditorCard rebaseWhole(edited, tab.theme, {});
    GitCardTab::show(rebaseWhole);
    EXPECT_EQ(rebaseShown(rebase), rebaseShown(rebaseWhole));
}
