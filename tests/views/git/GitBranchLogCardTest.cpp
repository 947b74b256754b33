// The branch and log cards: counts, groups and rows, the HEAD commit, and
// the copy buttons with their two-second checkmark.
#include "GitCardsFixture.h"

#include "views/git/GitBranchCard.h"
#include "views/git/GitCardParts.h"
#include "views/git/GitLogCard.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The defaults make a local branch that is not checked out. Pass std::nullopt as the date for a
// row without one, as BranchRows does for "topic".
GitBranchInfo branch(const QString &name, bool current = false, bool remote = false,
                     std::optional<QString> date = u"2 days ago"_qs)
{
    return {name, current, remote, u"abc1234"_qs, std::move(date)};
}

GitCommitInfo commit(int n, bool head = false, const QString &message = {})
{
    // Repeating the digits 40 times and cutting to 40 gives a full-length hash for a number of any
    // length: 3 becomes forty 3s, 70000 becomes 7000070000 and so on, with 7000070 as its short
    // hash. Different numbers can share a hash, since 1 and 11 both give forty 1s, so a test that
    // tells commits apart by hash must pick its numbers with care.
    const QString hash = QString::number(n).repeated(40).left(40);
    return {hash, hash.left(7), u"Ada"_qs, u"ada@example.com"_qs, u"2025-03-01 12:00:00 +0000"_qs, u"%1 hours ago"_qs.arg(n),
            message.isEmpty() ? u"Commit %1"_qs.arg(n) : message, head};
}

// Clicks a branch's copy button with the mouse, where it is painted.
void clickCopy(GitBranchCard &card, const QString &name)
{
    // Filled in by listOf but not used afterwards: the click point comes from rowLayout, which
    // looks the branch up by name.
    qsizetype row = -1;
    LazyListView *list = card.listOf(name, &row);
    // A failed ASSERT leaves only this helper. The calling test runs on and then fails at its own
    // clipboard check.
    ASSERT_TRUE(list);
    // The layout's rectangles are in viewport coordinates, so the click has to go to the viewport
    // and not to the list around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.rowLayout(name)->copyRect.center());
}

} // namespace

TEST(GitBranchLogCards, CountTexts)
{
    // The branch count has a singular for exactly 1. Zero takes the plural, and 11 guards against
    // a rule that looks only at the last digit.
    const std::pair<int, const char *> branches[] = {{0, "0 branches"}, {1, "1 branch"}, {2, "2 branches"}, {11, "11 branches"}};
    for (const auto &[n, text] : branches)
        EXPECT_EQ(GitBranchCard::countText(n), QString::fromUtf8(text));
    // Unlike the branch card, the log card keeps the plural for one commit, and LogRows expects
    // the same "1 commits" on a built card.
    const std::pair<int, const char *> commits[] = {{0, "0 commits"}, {1, "1 commits"}, {20, "20 commits"}};
    for (const auto &[n, text] : commits)
        EXPECT_EQ(GitLogCard::countText(n), QString::fromUtf8(text));
}

// Local branches come first and remote ones after them, each group in payload order and not
// sorted. In the mixed case zeta, origin/main, main, alpha, remotes/up/dev turns into zeta, main,
// alpha, origin/main, remotes/up/dev: the current branch is not pulled to the top either.
TEST(GitBranchLogCards, BranchGroupsKeepThePayloadOrder)
{
    GitCardTab tab;
    struct Case
    {
        const char *name;
        GitBranchData data;
        QStringList rows;
        bool heading;
    };
    const Case cases[] = {
        {"none", {{}, {}}, {}, false},
        {"mixed",
         {{branch(u"zeta"_qs), branch(u"origin/main"_qs, false, true), branch(u"main"_qs, true), branch(u"alpha"_qs),
           branch(u"remotes/up/dev"_qs, false, true)},
          u"main"_qs},
         {u"zeta"_qs, u"main"_qs, u"alpha"_qs, u"origin/main"_qs, u"remotes/up/dev"_qs},
         true},
        {"only remote", {{branch(u"origin/b"_qs, false, true), branch(u"origin/a"_qs, false, true)}, {}},
         {u"origin/b"_qs, u"origin/a"_qs},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *card = tab.card<GitBranchCard>(EntryType::gitBranchUI, c.data);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->header()->title(), u"git branch"_qs);
        EXPECT_EQ(card->countLabel()->text(), GitBranchCard::countText(c.data.branches.size()));
        EXPECT_EQ(card->rowNames(), c.rows);
        // The heading depends on there being a remote branch, not on there being two groups: it is
        // present in the "only remote" case and absent for an empty payload.
        EXPECT_EQ(card->remoteHeading() != nullptr, c.heading);
        for (const GitBranchInfo &branch : c.data.branches)
            EXPECT_EQ(!card->rowLayout(branch.name)->badgeRect.isEmpty(), branch.isRemote) << branch.name.toStdString();
    }
}

TEST(GitBranchLogCards, BranchRows)
{
    CardFixture f;
    GitBranchCard card({{branch(u"main"_qs, true), branch(u"topic"_qs, false, false, std::nullopt)}, u"main"_qs},
                       f.theme);
    // Shown at a fixed width before any layout is read, because the rectangles below depend on the
    // room the row has.
    GitCardTab::show(card, 600);
    const auto main = card.rowLayout(u"main"_qs);
    const auto topic = card.rowLayout(u"topic"_qs);
    ASSERT_TRUE(main && topic);
    EXPECT_EQ(main->mark, u"checkmark.circle.fill"_qs);
    EXPECT_EQ(main->name, u"main"_qs);
    EXPECT_EQ(main->date, u"2 days ago"_qs);
    // From left to right the row ends with the copy button and then the date.
    EXPECT_LT(main->copyRect.right(), main->dateRect.left());
    EXPECT_TRUE(topic->mark.isEmpty());
    EXPECT_TRUE(topic->date.isEmpty());
    // Both rows are equally wide, so the right edge of main's date marks where a row ends, and
    // topic's button has to move out to that edge.
    EXPECT_EQ(topic->copyRect.right(), main->dateRect.right()) << "no date: the row ends with the copy button";

    // Neither branch is current and the payload names no current branch, so no row may get the
    // checkmark that main had above.
    GitBranchCard detached({{branch(u"a"_qs), branch(u"b"_qs)}, {}}, f.theme);
    GitCardTab::show(detached, 600);
    for (const QString &name : detached.rowNames())
        EXPECT_TRUE(detached.rowLayout(name)->mark.isEmpty());

    // Too narrow for the name: it ends in "…" and leaves the badge, the copy
    // button and the date their room.
    const QString longName = u"origin/feature/"_qs + u"a-very-long-branch-name-"_qs.repeated(12);
    // The name is 303 characters long (15 plus 12 times 24), far more than a card of 420 pixels
    // can hold. The branch is remote, so the badge competes for room as well.
    GitBranchCard narrow({{branch(longName, false, true, u"11 months ago"_qs)}, {}}, f.theme);
    GitCardTab::show(narrow, 420);
    const auto cut = narrow.rowLayout(longName);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->name.endsWith(u"…"_qs)) << cut->name.toStdString();
    // Measured in the font the name is expected to be painted in; a change of the row's font has
    // to be made here too. The extra pixel allows for rounding.
    EXPECT_LE(QFontMetrics(monoCardFont(13)).horizontalAdvance(cut->name), cut->nameRect.width() + 1);
    EXPECT_LT(cut->nameRect.right(), cut->badgeRect.left());
    EXPECT_LT(cut->badgeRect.right(), cut->copyRect.left());
    EXPECT_EQ(cut->date, u"11 months ago"_qs);
    EXPECT_LE(cut->dateRect.right(), narrow.remoteList()->viewport()->width());
}

// The card holds one copied branch at a time, and a new copy starts its own two seconds. Here main
// is copied at 0 ms and feature/x at 1500. At 2500 main's reset time of 2000 has passed without
// touching feature/x, at 3400 the checkmark still stands, and at 3500 it goes.
TEST(GitBranchLogCards, CopyingTwoBranchesKeepsOnlyTheLastCheckmark)
{
    GitCardTab tab;
    auto *card = tab.card<GitBranchCard>(EntryType::gitBranchUI,
                                         GitBranchData{{branch(u"main"_qs, true), branch(u"feature/x"_qs),
                                                        branch(u"origin/main"_qs, false, true)},
                                                       u"main"_qs});
    ASSERT_TRUE(card);
    // Asks for the layout again on each call, so that it sees the symbol as it is after the latest
    // click or timer step.
    const auto symbol = [&](const QString &name) { return card->rowLayout(name)->copySymbol; };
    EXPECT_EQ(symbol(u"main"_qs), u"doc.on.doc"_qs);

    clickCopy(*card, u"main"_qs);
    EXPECT_EQ(CardFixture::clipboardText(), u"main"_qs);
    EXPECT_EQ(symbol(u"main"_qs), u"checkmark"_qs);
    tab.timer.advance(1500);
    clickCopy(*card, u"feature/x"_qs);
    EXPECT_EQ(CardFixture::clipboardText(), u"feature/x"_qs);
    EXPECT_EQ(symbol(u"main"_qs), u"doc.on.doc"_qs);
    EXPECT_EQ(symbol(u"feature/x"_qs), u"checkmark"_qs);
    tab.timer.advance(1000); // A's reset is due: B stays
    EXPECT_EQ(card->copiedBranch(), u"feature/x"_qs);
    tab.timer.advance(900);
    EXPECT_EQ(symbol(u"feature/x"_qs), u"checkmark"_qs);
    tab.timer.advance(100); // 2 s after B
    EXPECT_FALSE(card->copiedBranch());
    EXPECT_EQ(symbol(u"feature/x"_qs), u"doc.on.doc"_qs);

    // A remote row copies its own name; a click beside the button copies nothing.
    clickCopy(*card, u"origin/main"_qs);
    EXPECT_EQ(CardFixture::clipboardText(), u"origin/main"_qs);
    // A known text goes in first; otherwise an unwanted copy of a name already on the clipboard
    // would go unnoticed.
    QGuiApplication::clipboard()->setText(u"before"_qs);
    const auto local = card->rowLayout(u"main"_qs);
    QTest::mouseClick(card->localList()->viewport(), Qt::LeftButton, {}, local->nameRect.center());
    EXPECT_EQ(CardFixture::clipboardText(), u"before"_qs);
}

TEST(GitBranchLogCards, ManyBranchesPaintOnlyTheRowsOnScreen)
{
    GitCardTab tab;
    GitBranchData data{{}, u"branch-0"_qs};
    // Even numbers are local and odd ones remote, so each list gets 50,000 rows and remote row i
    // is branch 2i + 1. Remote row 20,000 is therefore branch-40001, the name clicked at the end.
    for (int i = 0; i < 100'000; ++i)
        data.branches << branch(u"branch-%1"_qs.arg(i), i == 0, i % 2 == 1);
    HistoryEntryRow &row = tab.row(EntryType::gitBranchUI, encodeRecord(data).value());
    auto *card = dynamic_cast<GitBranchCard *>(row.card());
    ASSERT_TRUE(card);
    // A window onto the card, as the transcript scrolls it.
    QScrollArea window;
    window.setWidgetResizable(true);
    // The scroll area takes ownership of the card. It is declared after the tab, so it is
    // destroyed first and deletes the card while the tab's theme and timer still exist.
    window.setWidget(card);
    window.resize(720, 600);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(card->countLabel()->text(), u"100000 branches"_qs);
    LazyListView *remote = card->remoteList();
    EXPECT_EQ(remote->rowCount(), 50'000);
    // The list is as tall as all its rows together and leaves scrolling to the window, so limiting
    // the painted rows must rest on the part of the list that is exposed, not on its height.
    EXPECT_EQ(remote->height(), 50'000 * remote->rowHeight()) << "every row, no scrolling inside";
    // The row's position is translated from the list to the card, which is what the window
    // scrolls. Scrolling down stops with the point 200 pixels above the bottom edge, about 400
    // below the top of the 600-pixel window, so the first painted row lies a little before 20,000.
    window.ensureVisible(0, remote->mapTo(card, QPoint(0, 20'000 * remote->rowHeight())).y(), 0, 200);
    QCoreApplication::processEvents();
    const auto [first, last] = remote->lastPaintedRows();
    EXPECT_GE(first, 19'980);
    EXPECT_LE(first, 20'000);
    // Bounds the work of one paint: at most 40 of the 50,000 rows.
    EXPECT_LT(last - first, 40);
    // The rows there copy their own names.
    const QString name = u"branch-%1"_qs.arg(2 * 20'000 + 1);
    clickCopy(*card, name);
    EXPECT_EQ(CardFixture::clipboardText(), name);
}

TEST(GitBranchLogCards, LogRows)
{
    GitCardTab tab;
    const QString longSubject = u"A subject line that goes on and on, "_qs.repeated(12);
    // The three commits cover the row kinds: HEAD with a short subject, one whose subject needs
    // cutting, and the last one, below which the line ends.
    GitLogData data{{commit(1, true), commit(2, false, longSubject), commit(3)}, u"main"_qs};
    auto *card = tab.card<GitLogCard>(EntryType::gitLogUI, data, 520);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->header()->title(), u"git log"_qs);
    EXPECT_EQ(card->countLabel()->text(), u"3 commits"_qs);
    EXPECT_EQ(card->branchBadge()->text(), u"main"_qs);
    EXPECT_EQ(card->branchBadge()->symbol(), u"arrow.triangle.branch"_qs);
    ASSERT_EQ(card->list()->rowCount(), 3);
    const GitLogCard::RowLayout head = card->rowLayout(0);
    const GitLogCard::RowLayout cut = card->rowLayout(1);
    const GitLogCard::RowLayout last = card->rowLayout(2);

    EXPECT_FALSE(head.headRect.isEmpty());
    // The HEAD badge takes its room from the subject, which must stop before it.
    EXPECT_LT(head.messageRect.right(), head.headRect.left());
    EXPECT_EQ(head.dotColor.themeRole(), ThemeColorRole::accent);
    EXPECT_TRUE(cut.headRect.isEmpty());
    EXPECT_EQ(cut.dotColor.themeRole(), ThemeColorRole::muted);
    // The line joins a commit to the one below, so the first two rows have it and the last does
    // not.
    EXPECT_FALSE(head.lineRect.isEmpty());
    EXPECT_FALSE(cut.lineRect.isEmpty());
    EXPECT_TRUE(last.lineRect.isEmpty());
    EXPECT_GT(head.lineRect.height(), 10) << "the line runs down the row";
    EXPECT_EQ(head.messageLines, QStringList{u"Commit 1"_qs});
    // However long the subject, it gets two lines at most, and the ellipsis stands at the end of
    // the second.
    ASSERT_EQ(cut.messageLines.size(), 2);
    EXPECT_TRUE(cut.messageLines.last().endsWith(u"…"_qs));
    for (const QString &line : cut.messageLines)
        EXPECT_LE(QFontMetrics(cardFont(13, QFont::Medium)).horizontalAdvance(line), cut.messageRect.width());
    // One line of text at the subject's font. Row 0 has one line and row 1 has two, so this is the
    // whole difference in height, and it is added just once to the list's total below.
    const int taller = QFontMetrics(cardFont(13, QFont::Medium)).lineSpacing();
    EXPECT_EQ(card->list()->rowHeightOf(1), card->list()->rowHeightOf(0) + taller) << "two lines of subject";
    EXPECT_EQ(last.hash, u"3333333"_qs);
    EXPECT_EQ(last.author, u"Ada"_qs);
    EXPECT_EQ(last.date, u"3 hours ago"_qs);
    EXPECT_LT(last.copyRect.right(), last.authorRect.left());
    EXPECT_LT(last.authorRect.right(), last.dateRect.left());
    EXPECT_LE(last.dateRect.right(), card->list()->viewport()->width());
    EXPECT_EQ(card->list()->height(), 3 * card->list()->rowHeight() + taller) << "all three rows, no scrolling";

    // A lone commit is first and last at once, so it has no line. The missing branch name hides
    // the badge's text but not the badge.
    auto *single = tab.card<GitLogCard>(EntryType::gitLogUI, GitLogData{{commit(7)}, {}});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->countLabel()->text(), u"1 commits"_qs);
    ASSERT_EQ(single->list()->rowCount(), 1);
    EXPECT_TRUE(single->rowLayout(0).lineRect.isEmpty());
    EXPECT_TRUE(single->branchBadge()->isVisible()) << "an empty branch keeps the badge";
    EXPECT_FALSE(single->branchBadge()->label()->isVisible());

    auto *none = tab.card<GitLogCard>(EntryType::gitLogUI, GitLogData{{}, u"main"_qs});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->countLabel()->text(), u"0 commits"_qs);
    EXPECT_EQ(none->list()->rowCount(), 0);
    EXPECT_EQ(none->list()->height(), 0);

    // Narrow: the author gives way, the date stays whole, nothing runs past the row.
    GitLogCard narrow({{GitCommitInfo{commit(4).hash, u"4444444"_qs, u"Ada Lovelace of the Analytical Engine"_qs, {}, {},
                                      u"11 months ago"_qs, u"Short"_qs, false}},
                       u"main"_qs},
                      tab.theme);
    GitCardTab::show(narrow, 300);
    const GitLogCard::RowLayout tight = narrow.rowLayout(0);
    EXPECT_TRUE(tight.author.endsWith(u"…"_qs)) << tight.author.toStdString();
    EXPECT_EQ(tight.date, u"11 months ago"_qs);
    // Checks the clickable area and not just the painted symbol, so that a click on the author
    // cannot land on the button.
    EXPECT_LT(tight.copyHit.right(), tight.authorRect.left());
    EXPECT_LE(tight.dateRect.right(), narrow.list()->viewport()->width());
}

namespace {

// Clicks a commit's copy button with the mouse, where it is painted.
void clickCopy(GitLogCard &card, qsizetype row)
{
    // The row must be scrolled into view first, since the point is taken in the viewport; the long
    // log test scrolls to row 70,000 before it clicks there.
    QTest::mouseClick(card.list()->viewport(), Qt::LeftButton, {}, card.rowLayout(row).copyHit.center());
}

} // namespace

// Row 0 is copied at 0 ms and row 1 at 500. At 2000, when row 0's time is up, row 1 still counts
// as copied; at 2500 its own two seconds end. The copied commit is known by its short hash.
TEST(GitBranchLogCards, CopyingShortHashes)
{
    GitCardTab tab;
    auto *card = tab.card<GitLogCard>(EntryType::gitLogUI, GitLogData{{commit(1, true), commit(2)}, u"main"_qs});
    ASSERT_TRUE(card);
    clickCopy(*card, 0);
    EXPECT_EQ(CardFixture::clipboardText(), u"1111111"_qs) << "the short hash, never the full one";
    EXPECT_EQ(card->rowLayout(0).copySymbol, u"checkmark"_qs);
    tab.timer.advance(500);
    clickCopy(*card, 1);
    EXPECT_EQ(CardFixture::clipboardText(), u"2222222"_qs);
    EXPECT_EQ(card->rowLayout(0).copySymbol, u"doc.on.doc"_qs);
    EXPECT_EQ(card->rowLayout(1).copySymbol, u"checkmark"_qs);
    tab.timer.advance(1500);
    EXPECT_EQ(card->copiedHash(), u"2222222"_qs);
    tab.timer.advance(500);
    EXPECT_FALSE(card->copiedHash());
    EXPECT_EQ(card->rowLayout(1).copySymbol, u"doc.on.doc"_qs);

    // A click on the subject copies nothing.
    QGuiApplication::clipboard()->setText(u"before"_qs);
    QTest::mouseClick(card->list()->viewport(), Qt::LeftButton, {}, card->rowLayout(1).messageRect.center());
    EXPECT_EQ(CardFixture::clipboardText(), u"before"_qs);
}

TEST(GitBranchLogCards, LongLogsPaintOnlyTheRowsOnScreen)
{
    GitCardTab tab;
    GitLogData data{{}, u"main"_qs};
    const QString wrapping = u"A subject line that goes on and on, "_qs.repeated(8);
    // One commit in a thousand wraps to two lines: 500, 1500 and so on. Seventy of them lie above
    // row 70,000, so a position worked out as row number times row height would be seventy text
    // lines too high there.
    for (int i = 0; i < 100'000; ++i)
        data.commits << commit(i, i == 0, i % 1000 == 500 ? wrapping : QString());
    auto *card = tab.card<GitLogCard>(EntryType::gitLogUI, data);
    ASSERT_TRUE(card);
    LazyListView *list = card->list();
    // The log list stops growing at a fixed height and scrolls inside, unlike the branch lists,
    // which show their full height.
    EXPECT_EQ(list->height(), GitLogCard::maximumListHeight);
    QCoreApplication::processEvents();
    const auto [first, last] = list->lastPaintedRows();
    EXPECT_EQ(first, 0);
    EXPECT_LT(last, 20);

    // Far down, past rows of two lines: the row asked for is where it is painted.
    QScrollBar *bar = list->verticalScrollBar();
    list->scrollToRow(70'000);
    // repaint() paints at once, without waiting for the event loop, so lastPaintedRows reports the
    // new scroll position.
    list->viewport()->repaint();
    const auto [farFirst, farLast] = list->lastPaintedRows();
    EXPECT_LE(farFirst, 70'000);
    EXPECT_GE(farLast, 70'000);
    EXPECT_LT(farLast - farFirst, 20);
    // Row 70,500 is off screen and has two lines. Finding it from its own rectangle shows that
    // rowLayout and rowAt agree on the offsets even where nothing was painted.
    EXPECT_EQ(list->rowAt(card->rowLayout(70'500).messageRect.center()), 70'500);
    EXPECT_EQ(card->rowLayout(70'500).messageLines.size(), 2);
    clickCopy(*card, 70'000);
    EXPECT_EQ(CardFixture::clipboardText(), commit(70'000).shortHash);

    // At the very end every taller row above has to be counted in the scroll range, or the last
    // commit would be cut off at the bottom.
    bar->setValue(bar->maximum());
    list->viewport()->repaint();
    EXPECT_EQ(list->lastPaintedRows().second, 99'999);
    EXPECT_TRUE(card->rowLayout(99'999).lineRect.isEmpty());
    EXPECT_LE(card->rowLayout(99'999).rect.bottom(), list->viewport()->height());
}

TEST(GitBranchLogCards, PayloadsLackingAKeyShowNothing)
{
    GitCardTab tab;
    // Each payload is valid JSON with one required key left out: the commit's HEAD flag, the log's
    // branch, the branch's isRemote, and currentBranch. The accepted payload further down lacks
    // only the branch's hash and date.
    const std::pair<EntryType, QString> cases[] = {
        {EntryType::gitLogUI,
         uR"({"branch":"main","commits":[{"hash":"h","shortHash":"h","author":"a","email":"e","date":"d",)"
         uR"("relativeDate":"r","message":"m"}]})"_qs},
        {EntryType::gitLogUI, uR"({"commits":[]})"_qs},
        {EntryType::gitBranchUI, uR"({"branches":[{"name":"main","isCurrent":true}],"currentBranch":"main"})"_qs},
        {EntryType::gitBranchUI, uR"({"branches":[]})"_qs},
    };
    for (const auto &[type, content] : cases)
        EXPECT_EQ(tab.row(type, content).shown(), HistoryEntryRow::Shown::nothing) << content.toStdString();
    // Optional keys may be left out.
    EXPECT_EQ(tab.row(EntryType::gitBranchUI,
                      uR"({"branches":[{"name":"main","isCurrent":true,"isRemote":false}],"currentBranch":"main"})"_qs)
                  .shown(),
              HistoryEntryRow::Shown::card);
}
