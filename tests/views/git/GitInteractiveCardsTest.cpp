// The cards the user acts on: blame browser, conflict resolver, rebase base
// prompt and rebase editor, built by the transcript from real entries (tabctl
// and the tab's own router on real repositories), and shot in two themes.
#include "GitCardFixture.h"
#include "GitCardsFixture.h"

#include "git/GitConflicts.h"
#include "views/ai/AIBannerViews.h"
#include "views/git/GitBlameBrowserCard.h"
#include "views/git/GitBlameTable.h"
#include "views/git/GitCardParts.h"
#include "views/git/GitConflictCard.h"
#include "views/git/GitRebaseBaseCard.h"
#include "views/git/GitRebaseEditorCard.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/LazyWidgetList.h"

#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Drives four interactive cards in two settings. With GitResultCardTab the cards sit over a real
// repository and the tests check what git and the files end up with; with GitCardTab the cards are
// built directly and callbacks record what they hand over. Choices live in each card's data(),
// while long lists handle only the rows on screen, so the tests read the data for results and ask
// for row views again after scrolling. Blame answers can be held back by HeldFetch, which lets a
// test decide the order in which they arrive.
QStringList commandLines(const TerminalViewModel &vm)
{
    // The order of the history is kept, so the last element is the newest command line; the rebase
    // base test depends on that.
    QStringList lines;
    for (const HistoryEntry &entry : vm.session().history()) {
        if (entry.type == EntryType::command)
            lines << entry.content;
    }
    return lines;
}

QStringList outputTexts(const TerminalViewModel &vm)
{
    // Each element is the complete content of an entry, so a contains() on the list matches a
    // whole output including its final newline.
    QStringList texts;
    for (const HistoryEntry &entry : vm.session().history()) {
        if (entry.type == EntryType::output)
            texts << entry.content;
    }
    return texts;
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A click on a rebase row's chip, then the menu's item of that action.
void chooseAction(GitRebaseEditorCard &card, qsizetype row, RebaseAction action)
{
    // The rows have no widgets of their own, so the click goes to the viewport at the chip's
    // position. chipRect() follows the current scroll position, so the row must be on screen when
    // this is called.
    RebaseEntryList *list = card.listArea();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->chipRect(row).center());
    QMenu *menu = card.actionMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(card.menuRow(), row);
    // The action's numeric value is used as the index into the menu, so the menu items must stay
    // in the order of the enum.
    menu->actions().at(int(action))->trigger();
    // Triggering an action from code does not close the menu, so it is hidden here to leave the
    // next call a clean start.
    menu->hide();
}

// A merge of topic into main that conflicts on the last line of f.txt.
void makeConflict(GitResultCardTab &tab)
{
    // Both branches change the second line from the same base commit, which is what makes the
    // merge conflict. The base has to be committed before topic branches off.
    tab.commit(u"f.txt"_qs, "a\nb\n", u"Base"_qs);
    tab.git({u"checkout"_qs, u"-q"_qs, u"-b"_qs, u"topic"_qs});
    tab.commit(u"f.txt"_qs, "a\ntheirs\n", u"Theirs"_qs);
    tab.git({u"checkout"_qs, u"-q"_qs, u"main"_qs});
    tab.commit(u"f.txt"_qs, "a\nours\n", u"Ours"_qs);
    int exitCode = 0;
    // The exit code is collected because this command is meant to fail; a merge that succeeds
    // would leave nothing to resolve. The ASSERT below ends only this helper, so the caller wraps
    // it in ASSERT_NO_FATAL_FAILURE.
    Test::git(tab.repo.path(), {u"merge"_qs, u"topic"_qs}, &exitCode);
    ASSERT_NE(exitCode, 0);
}

// A fetch that keeps its answers until the test gives them.
struct HeldFetch
{
    // This list only grows, while tests take answered entries out of pending. After the first
    // answer the indexes of the two lists no longer match.
    QStringList asked;
    QList<GitBlameBrowserCard::Done> pending;
    GitBlameBrowserCard::Fetch fetch()
    {
        // The lambda keeps a pointer to this object, so the HeldFetch must outlive the card. The
        // tests declare it first for that reason.
        return [this](QObject *, const QString &file, GitBlameBrowserCard::Done done) {
            asked << file;
            pending << std::move(done);
        };
    }
};

GitBlameData blameOf(const QString &file, int lines = 3)
{
    GitBlameData data{file, {}};
    // Line numbers start at 1 and all lines share one commit, so a result is recognised by its
    // file path and its number of lines.
    for (int i = 1; i <= lines; ++i)
        data.lines << GitBlameLine{i, u" line %1"_qs.arg(i), u"abc1234"_qs, u"Ada Lovelace"_qs, u"2024-03-01"_qs};
    return data;
}

QRect fileRowRect(GitBlameBrowserCard &card, int row)
{
    const int height = card.fileList()->rowHeight();
    // The rectangle is in viewport coordinates. With rows of 20 and a scroll value of 25, row 3
    // starts at 60 - 25 = 35.
    return QRect(0, row * height - card.fileList()->verticalScrollBar()->value(), card.fileList()->viewport()->width(),
                 height);
}

void clickFile(GitBlameBrowserCard &card, int row)
{
    // The row counts within the list as currently filtered, not within all files. With "src"
    // typed, row 1 is the second match.
    QTest::mouseClick(card.fileList()->viewport(), Qt::LeftButton, {}, fileRowRect(card, row).center());
}

} // namespace

TEST(GitConflictCard, ResolvesARealMergeConflictAndStagesTheFile)
{
    GitResultCardTab tab;
    ASSERT_NO_FATAL_FAILURE(makeConflict(tab));
    const QByteArray conflicted = readText(tab.path(u"f.txt"_qs));
    // The closing marker names the merged branch, which confirms that the incoming side is topic.
    ASSERT_TRUE(conflicted.endsWith(">>>>>>> topic\n"));
    const auto entries = tabctlEntries(tab.repo.path(), {u"resolve f.txt"_qs});
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].type, EntryType::gitConflictUI);
    tab.vm->appendTypedEntry(EntryType::gitConflictUI, entries[0].content);
    auto *card = tab.cardOf<GitConflictCard>(EntryType::gitConflictUI);
    ASSERT_TRUE(card);
    ASSERT_EQ(GitConflictCard::conflicts(card->data()).size(), 1);
    // A conflict is a list of chunk indexes with the current side first. The plain line before it
    // is a chunk of its own, so the indexes are not simply 0 and 1.
    const QList<qsizetype> sides = GitConflictCard::conflicts(card->data())[0];
    ASSERT_EQ(sides.size(), 2);
    ConflictChunkView *current = card->chunkView(sides[0]);
    ConflictChunkView *incoming = card->chunkView(sides[1]);
    EXPECT_EQ(current->title(), u"Current Change (HEAD)"_qs);
    EXPECT_EQ(incoming->title(), u"Incoming Change"_qs);
    EXPECT_EQ(incoming->text(), u"theirs"_qs);

    // Nothing chosen: refused, marked, the file as it was.
    const qsizetype before = tab.entryCount();
    // A refused save must have no effect outside the card, which is why the entry count and the
    // file's bytes are compared as well as the marks.
    click(card->saveButton());
    EXPECT_TRUE(card->statusLabel()->isVisible());
    EXPECT_EQ(card->statusLabel()->text(), u"1 conflict still needs a choice"_qs);
    EXPECT_TRUE(current->isMarked() && incoming->isMarked());
    EXPECT_EQ(tab.entryCount(), before);
    EXPECT_EQ(readText(tab.path(u"f.txt"_qs)), conflicted);

    // Only the circle takes the click.
    QTest::mouseClick(incoming, Qt::LeftButton, {}, incoming->rect().center());
    EXPECT_FALSE(incoming->isSelected());
    QTest::mouseClick(incoming, Qt::LeftButton, {}, incoming->selectRect().center());
    EXPECT_TRUE(incoming->isSelected());
    EXPECT_EQ(incoming->symbol(), u"checkmark.circle.fill"_qs);
    // The other side keeps its empty circle: choosing one side does not touch the other, and both
    // may be chosen.
    EXPECT_EQ(current->symbol(), u"circle"_qs);
    EXPECT_FALSE(card->statusLabel()->isVisible()); // the choice clears the mark
    EXPECT_FALSE(incoming->isMarked());

    click(card->saveButton());
    // Saving starts work that finishes later. The entry for the staging shows that it got that
    // far, and the wait for idle lets the rest end before the file is read.
    ASSERT_TRUE(waitUntil([&] { return tab.lastOf(EntryType::gitGenericUI) != nullptr; }, 60000));
    ASSERT_TRUE(tab.waitIdle());
    EXPECT_EQ(readText(tab.path(u"f.txt"_qs)), QByteArray("a\ntheirs\n")); // no marker, no extra blank line
    // In the short status format the first column is the index and the second the working tree.
    // "M" followed by a blank means the result is fully staged, whereas an unresolved file would
    // show "UU".
    EXPECT_EQ(tab.git({u"status"_qs, u"--porcelain"_qs}), u"M  f.txt"_qs);
    EXPECT_TRUE(outputTexts(*tab.vm).contains(u"✅ Resolved conflict for "_qs + tab.path(u"f.txt"_qs) + u'\n'));
    const auto staged = decodeRecord<GitGenericCommandData>(tab.lastOf(EntryType::gitGenericUI)->content);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->title, u"Staged Changes"_qs);
}

// A side's title is drawn in the side's colour (blue for the current side,
// green for the incoming one) and its lines at half strength while the side
// is not kept.
TEST(GitConflictCard, TitlesInTheSideColourAndUnkeptLinesAtHalfStrength)
{
    GitCardTab tab;
    // Both sides hold the same letters, so differences in the measured colours come from the
    // styling and not from the glyphs. The empty callback is enough because nothing is saved.
    GitConflictCard card(GitConflictData{u"/tmp/f.txt"_qs, parseConflictChunks(u"<<<<<<< HEAD\nMMMM\n=======\nMMMM\n>>>>>>> t\n"_qs)},
                         tab.theme, {});
    GitCardTab::show(card);
    // The pixel of an area furthest from the area's first pixel, and how far.
    const auto strongest = [](const QImage &image, const QRect &area) {
        // The first pixel counts as the background, so an area must start on a spot without text
        // or border.
        const QColor ground = image.pixelColor(area.topLeft());
        std::pair<QColor, int> best{ground, 0};
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The distance is the sum of the differences in the three channels, from 0 to 765.
                const int d = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                              + std::abs(c.blue() - ground.blue());
                if (d > best.second)
                    best = {c, d};
            }
        return best;
    };
    for (const qsizetype index : {0, 1}) {
        SCOPED_TRACE(index);
        ConflictChunkView *side = card.chunkView(index);
        ASSERT_TRUE(side);
        // The height of the header is derived from the circle's lower edge. The title is then
        // looked for to the left of the circle and the lines below the header, both a few pixels
        // away from the borders.
        const int header = side->selectRect().bottom() + 4;
        const QRect title(3, 3, side->selectRect().left() - 6, header - 6);
        const QRect lines(4, header + 4, side->width() / 2, side->height() - header - 8);
        // This picture must be taken before the toggle below, as it is the reference for the side
        // that is not kept.
        const QImage unkept = side->grab().toImage();
        const QColor ink = strongest(unkept, title).first;
        // The side's own channel has to exceed both others by more than 40, so a grey or white
        // title fails.
        if (index == 0)
            EXPECT_GT(ink.blue(), std::max(ink.red(), ink.green()) + 40) << ink.name().toStdString();
        else
            EXPECT_GT(ink.green(), std::max(ink.red(), ink.blue()) + 40) << ink.name().toStdString();
        card.toggleChunk(index);
        QCoreApplication::processEvents();
        const int kept = strongest(side->grab().toImage(), lines).second;
        const int half = strongest(unkept, lines).second;
        // Without any ink the ratio below would have no meaning.
        EXPECT_GT(kept, 0);
        // The tolerance allows for smoothed glyph edges: if the kept text differs from the
        // background by 300, the other must lie between 114 and 186.
        EXPECT_NEAR(double(half) / kept, 0.5, 0.12) << half << " / " << kept;
    }
}

// The circle acts as a button: a left press and release on it flips the side,
// a press dragged off it does nothing, and it shows the pointing hand.
TEST(GitConflictCard, TheCircleTakesClicksAsAButtonDoes)
{
    GitCardTab tab;
    GitConflictCard card(GitConflictData{u"/tmp/f.txt"_qs, parseConflictChunks(u"<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> t\n"_qs)},
                         tab.theme, {});
    GitCardTab::show(card);
    ConflictChunkView *side = card.chunkView(0);
    ASSERT_TRUE(side);
    // The centre of the whole side lies outside the circle, which makes it a point where clicks
    // must have no effect.
    const QPoint circle = side->selectRect().center();
    const QPoint away = side->rect().center();

    QTest::mouseMove(side, circle);
    EXPECT_EQ(side->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(side, away);
    EXPECT_EQ(side->cursor().shape(), Qt::ArrowCursor);

    // Dragged off before the release: nothing; back on it: a click.
    QTest::mousePress(side, Qt::LeftButton, {}, circle);
    // The pressed state is separate from the choice: it follows the pointer while the button is
    // held, and only a release on the circle changes the data.
    EXPECT_TRUE(side->isSelectDown());
    QTest::mouseMove(side, away);
    EXPECT_FALSE(side->isSelectDown());
    QTest::mouseRelease(side, Qt::LeftButton, {}, away);
    EXPECT_FALSE(card.data().chunks[0].isSelected);
    QTest::mousePress(side, Qt::LeftButton, {}, circle);
    // Leaving the circle suspends the press but does not cancel it, so coming back before the
    // release still counts as a click.
    QTest::mouseMove(side, away);
    QTest::mouseMove(side, circle);
    QTest::mouseRelease(side, Qt::LeftButton, {}, circle);
    EXPECT_TRUE(card.data().chunks[0].isSelected);
    EXPECT_FALSE(side->isSelectDown());
    // Other buttons and the rest of the side do nothing.
    QTest::mouseClick(side, Qt::RightButton, {}, circle);
    QTest::mouseClick(side, Qt::LeftButton, {}, away);
    EXPECT_TRUE(card.data().chunks[0].isSelected);
    EXPECT_FALSE(card.data().chunks[1].isSelected);
}

TEST(GitConflictCard, ChoicesAndPlainText)
{
    GitCardTab tab;
    // Being an optional, this shows whether the callback ran at all as well as what it received.
    std::optional<GitConflictData> saved;
    const auto build = [&](const QString &text) {
        auto card = std::make_unique<GitConflictCard>(GitConflictData{u"/tmp/f.txt"_qs, parseConflictChunks(text)},
                                                      tab.theme, [&](const GitConflictData &data) { saved = data; });
        GitCardTab::show(*card);
        return card;
    };

    // Both sides kept: current first. A second conflict left open is counted.
    auto card = build(u"<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> t\nmid\n<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> t\n"_qs);
    // The chunks are 0 and 1 for the first conflict, 2 for the plain line and 3 and 4 for the
    // second conflict. That is why the second conflict is addressed by 3 below.
    ASSERT_EQ(GitConflictCard::conflicts(card->data()).size(), 2);
    card->toggleChunk(0);
    card->toggleChunk(1);
    click(card->saveButton());
    EXPECT_FALSE(saved);
    EXPECT_EQ(card->statusLabel()->text(), u"1 conflict still needs a choice"_qs);
    // A conflict with a choice is not marked even though the save was refused; the marks belong to
    // the open ones only.
    EXPECT_FALSE(card->chunkView(0)->isMarked());
    EXPECT_TRUE(card->chunkView(3)->isMarked());
    card->toggleChunk(3);
    click(card->saveButton());
    ASSERT_TRUE(saved);
    EXPECT_EQ(resolvedConflictText(*saved), u"ours\ntheirs\nmid\nx\n"_qs);
    // Unticking a side makes it open again.
    card->toggleChunk(3);
    // The earlier result is cleared so that it cannot be mistaken for one from the refused save.
    saved.reset();
    click(card->saveButton());
    EXPECT_FALSE(saved);

    // A stray separator and a diff3 base are text, not a "Current Change" card.
    for (const QString &text : {u"a\n=======\nb\n"_qs, u"plain\n"_qs}) {
        auto plain = build(text);
        for (qsizetype i = 0; i < plain->data().chunks.size(); ++i)
            EXPECT_EQ(plain->chunkView(i), nullptr) << text.toStdString();
        EXPECT_TRUE(plain->findChildren<ConflictChunkView *>().isEmpty());
        saved.reset();
        click(plain->saveButton());
        // Text without a conflict has nothing to choose, so the first save goes through, and the
        // separator line must come back unchanged.
        ASSERT_TRUE(saved);
        EXPECT_EQ(resolvedConflictText(*saved), text);
    }
    auto diff3 = build(u"<<<<<<< HEAD\nours\n||||||| base\nold\n=======\ntheirs\n>>>>>>> t\n"_qs);
    // The base section must not add a third side or a second conflict, and its text must not turn
    // up in either side's view.
    ASSERT_EQ(GitConflictCard::conflicts(diff3->data()).size(), 1);
    for (auto *view : diff3->findChildren<ConflictChunkView *>())
        EXPECT_FALSE(view->text().contains(u"old"_qs));

    // The list keeps its height for a short file and scrolls for a long one.
    EXPECT_EQ(diff3->listArea()->height(), GitConflictCard::listHeight);
}

// After a refused Save, each choice keeps the count and the marks those of
// the conflicts as they stand: adjacent conflicts (a closing marker right
// before an opening one) and one-sided ones count on their own.
TEST(GitConflictCard, TheOpenCountFollowsEachChoice)
{
    GitCardTab tab;
    const QString text = u"<<<<<<< HEAD\na\n=======\nb\n>>>>>>> t\n<<<<<<< HEAD\nc\n=======\nd\n>>>>>>> t\n"
                         u"x\n<<<<<<< HEAD\n=======\ne\n>>>>>>> t\n<<<<<<< HEAD\nf\n=======\n>>>>>>> t\ny\n"_qs;
    GitConflictCard card(GitConflictData{u"/tmp/f.txt"_qs, parseConflictChunks(text)}, tab.theme, {});
    GitCardTab::show(card);
    const QList<QList<qsizetype>> conflicts = GitConflictCard::conflicts(card.data());
    // Chunk 4 is the plain line x. An empty side gives no chunk, so the last two conflicts have
    // one index each: 5 is an incoming side and 6 a current one.
    ASSERT_EQ(conflicts, (QList<QList<qsizetype>>{{0, 1}, {2, 3}, {5}, {6}}));
    // The expected state is worked out anew from the chunks on each call, independently of the
    // count the card keeps. It takes in every side's mark, the label's visibility and its wording
    // for one or several conflicts.
    const auto expectShown = [&](int step) {
        qsizetype open = 0;
        for (const QList<qsizetype> &conflict : conflicts) {
            // A conflict is open as long as none of its sides is chosen; with both chosen,
            // unticking one leaves it closed.
            const bool isOpen = std::none_of(conflict.begin(), conflict.end(),
                                             [&](qsizetype i) { return card.data().chunks[i].isSelected; });
            open += isOpen;
            for (qsizetype i : conflict)
                EXPECT_EQ(card.chunkView(i)->isMarked(), isOpen) << "step " << step << " side " << i;
        }
        EXPECT_EQ(card.statusLabel()->isVisible(), open > 0) << "step " << step;
        if (open > 0) {
            EXPECT_EQ(card.statusLabel()->text(),
                      open == 1 ? u"1 conflict still needs a choice"_qs
                                : u"%1 conflicts still need a choice"_qs.arg(open))
                << "step " << step;
        }
    };
    // The refused save switches the marking on. The toggles that follow are checked against it
    // without another save.
    click(card.saveButton());
    expectShown(0);
    // After each toggle the open conflicts number 3, 3, 3, 2, 2, 1, 1, 2, 1 and finally 0. The
    // third step unticks 1 while 0 is still chosen, so nothing reopens; the eighth takes the last
    // choice from the second conflict and does reopen it.
    const qsizetype steps[] = {1, 0, 1, 3, 2, 5, 3, 2, 2, 6}; // ... and one reopened
    // The loop leaves out the last toggle, which closes the final conflict and is checked
    // separately below.
    for (int step = 1; step < int(std::size(steps)); ++step) {
        card.toggleChunk(steps[step - 1]);
        expectShown(step);
    }
    card.toggleChunk(steps[std::size(steps) - 1]);
    // Chosen everywhere: the marks went; unticking one shows nothing until Save.
    EXPECT_FALSE(card.statusLabel()->isVisible());
    card.toggleChunk(6);
    EXPECT_FALSE(card.chunkView(6)->isMarked());
    click(card.saveButton());
    // The number only labels the failure text, so this call is not confused with one from the
    // loop.
    expectShown(99);
}

TEST(GitConflictCard, ALongFileBuildsOnlyTheRowsOnScreenAndKeepsChoicesWhileScrolling)
{
    GitCardTab tab;
    QString text;
    // Each round adds three chunks: the plain lines, the current side and the incoming side.
    // Conflict i therefore owns the chunks 3i + 1 and 3i + 2, and the whole file has 9,000.
    for (int i = 0; i < 3'000; ++i)
        text += u"line %1\nmore %1\n<<<<<<< HEAD\nours %1\n=======\ntheirs %1\nand %1\n>>>>>>> t\n"_qs.arg(i);
    std::optional<GitConflictData> saved;
    GitConflictCard card(GitConflictData{u"/tmp/f.txt"_qs, parseConflictChunks(text)}, tab.theme,
                         [&](const GitConflictData &data) { saved = data; });
    GitCardTab::show(card);
    const QList<QList<qsizetype>> sides = GitConflictCard::conflicts(card.data());
    ASSERT_EQ(sides.size(), 3'000);
    const qsizetype lastSide = sides.back().back();
    // The bound is far below the 9,000 chunks, so building all rows would fail at once, while the
    // exact number may vary with the font.
    EXPECT_LT(card.rows().size(), 40) << "only the rows on screen are built";
    EXPECT_EQ(card.listArea()->height(), GitConflictCard::listHeight);

    // A side chosen at the top, the list scrolled to the end and back: still chosen.
    card.toggleChunk(1);
    QScrollBar *bar = card.listArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // A chunk scrolled out of view has no view object, so a pointer obtained before the scroll
    // must not be used again.
    EXPECT_EQ(card.chunkView(1), nullptr);
    ASSERT_TRUE(card.chunkView(lastSide));
    EXPECT_EQ(card.chunkView(lastSide)->text(), u"theirs 2999\nand 2999"_qs);
    bar->setValue(0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(card.chunkView(1));
    // The view was built again, so its state can only come from the stored data.
    EXPECT_TRUE(card.chunkView(1)->isSelected());

    // Save with the rest open: the first open conflict comes into view, marked.
    click(card.saveButton());
    EXPECT_FALSE(saved);
    EXPECT_EQ(card.statusLabel()->text(), u"2999 conflicts still need a choice"_qs);
    EXPECT_FALSE(card.chunkView(1)->isMarked());
    // Conflict 0 was settled by chunk 1, so the first open one is conflict 1, with the chunks 4
    // and 5.
    ASSERT_TRUE(card.chunkView(4));
    EXPECT_TRUE(card.chunkView(4)->isMarked());
    // The loop starts at 1 because conflict 0 already has its choice. The others take their
    // incoming side.
    for (qsizetype i = 1; i < sides.size(); ++i)
        card.toggleChunk(sides[i].back());
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    // The rows also include plain text, hence the cast; only the sides of conflicts carry a mark.
    for (QWidget *row : card.rows()) {
        if (auto *view = qobject_cast<ConflictChunkView *>(row)) {
            EXPECT_FALSE(view->isMarked()) << "built after the marks went";
        }
    }
    click(card.saveButton());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(resolvedConflictText(*saved).endsWith(u"line 2999\nmore 2999\ntheirs 2999\nand 2999\n"_qs));
}

TEST(GitRebaseEditorCard, ALongPlanBuildsOnlyTheRowsOnScreen)
{
    GitCardTab tab;
    GitRebaseEditorData plan{u"main"_qs, {}};
    for (int i = 0; i < 5'000; ++i)
        plan.entries.append({u"h%1"_qs.arg(i), u"h%1"_qs.arg(i), u"Change %1"_qs.arg(i), u"Ada"_qs, RebaseAction::pick});
    std::optional<GitRebaseEditorData> confirmed;
    GitRebaseEditorCard card(plan, tab.theme, [&](const GitRebaseEditorData &data) { confirmed = data; });
    GitCardTab::show(card);
    EXPECT_EQ(card.listArea()->height(), GitRebaseEditorCard::maximumListHeight);
    RebaseEntryList *list = card.listArea();
    // Both ends are inclusive. The last row starts above the viewport's lower edge and may be cut
    // by it, while the next one would start at or below that edge.
    const auto [first, last] = list->shownRows();
    EXPECT_EQ(first, 0);
    EXPECT_LT(list->rowRect(last).top(), list->viewport()->height());
    EXPECT_GE(list->rowRect(last + 1).top(), list->viewport()->height());
    chooseAction(card, 2, RebaseAction::drop);
    // This row is far off screen and has no chip to click, so its action is set directly. It
    // checks that the plan handed over includes rows that were not in view.
    card.setEntryAction(4'999, RebaseAction::squash);

    // At the end the last row sits above the bottom margin; a click beside its chip opens nothing.
    QScrollBar *bar = list->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(list->shownRows().second, 4'999);
    // QRect::bottom() is the last pixel inside, so 1 is added to get the edge. With a viewport of
    // 300 and a margin of 8, bottom() is 291.
    EXPECT_EQ(list->rowRect(4'999).bottom() + 1 + RebaseEntryList::margins.bottom(), list->viewport()->height());
    EXPECT_EQ(list->rowAt(list->rowRect(4'999).center()), 4'999);
    EXPECT_EQ(list->rowAt(list->rowRect(4'999).bottomLeft() + QPoint(0, 2)), -1) << "the margin is no row";
    EXPECT_EQ(list->rowAt(list->rowRect(4'998).bottomLeft() + QPoint(0, 2)), -1) << "nor the spacing";
    // The list is still scrolled to its end, which puts this row on screen for the click.
    chooseAction(card, 4'998, RebaseAction::edit);
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->shownRows().first, 0);

    click(card.startButton());
    ASSERT_TRUE(confirmed);
    ASSERT_EQ(confirmed->entries.size(), 5'000);
    // The four rows are one changed by menu at the top, one set from code, one untouched and one
    // changed by menu at the end, so a wrong offset after scrolling would show.
    EXPECT_EQ(confirmed->entries[2].action, RebaseAction::drop);
    EXPECT_EQ(confirmed->entries[4'999].action, RebaseAction::squash);
    EXPECT_EQ(confirmed->entries[3].action, RebaseAction::pick);
    EXPECT_EQ(confirmed->entries[4'998].action, RebaseAction::edit);
}

TEST(GitRebaseEditorCard, TheChipOpensTheMenuOnlyForAPressAndReleaseOnIt)
{
    GitCardTab tab;
    GitRebaseEditorData plan{u"main"_qs, {}};
    for (int i = 0; i < 300; ++i)
        plan.entries.append({u"h%1"_qs.arg(i), u"h%1"_qs.arg(i), u"Change %1"_qs.arg(i), u"Ada"_qs, RebaseAction::pick});
    GitRebaseEditorCard card(plan, tab.theme, {});
    GitCardTab::show(card);
    RebaseEntryList *list = card.listArea();
    QWidget *viewport = list->viewport();
    // The rectangle is taken with the list at the top and stays valid through the cases below,
    // since none of them scrolls.
    const QRect chip = list->chipRect(1);
    struct Case
    {
        const char *name;
        QPoint press;
        QPoint release;
        bool opens;
    };
    // Only the first case both presses and releases on the chip. The others break one of the two
    // conditions, so neither end alone may open the menu.
    for (const Case &each : {Case{"on the chip", chip.center(), chip.center(), true},
                             Case{"released beside it", chip.center(), chip.center() + QPoint(chip.width(), 0), false},
                             Case{"pressed on the subject", QPoint(viewport->width() - 30, chip.center().y()), chip.center(), false},
                             Case{"pressed between two rows", chip.topLeft() - QPoint(0, 6), chip.center(), false}}) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, each.press);
        // The pressed row is set by the press alone; where the pointer goes afterwards decides
        // whether the menu opens.
        EXPECT_EQ(list->chipDownRow(), chip.contains(each.press) ? 1 : -1) << each.name;
        QTest::mouseMove(viewport, each.release);
        EXPECT_EQ(viewport->cursor().shape(), chip.contains(each.release) ? Qt::PointingHandCursor : Qt::ArrowCursor)
            << each.name;
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, each.release);
        EXPECT_EQ(list->chipDownRow(), -1) << each.name;
        EXPECT_EQ(card.actionMenu()->isVisible(), each.opens) << each.name;
        // The menu is closed after each case, otherwise the one from the first case would still be
        // visible in the next.
        card.actionMenu()->hide();
    }

    // A menu open while the row scrolls away and more commits come sets the row it was opened for.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, chip.center());
    ASSERT_TRUE(card.actionMenu()->isVisible());
    // After this the chip's old position belongs to another row, so an action applied by position
    // would hit the wrong entry.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    plan.entries.append({u"h300"_qs, u"h300"_qs, u"Change 300"_qs, u"Ada"_qs, RebaseAction::pick});
    // The new plan still says pick for all rows. Growing the card must leave the open menu and its
    // row alone.
    card.setGrownRecord(plan);
    EXPECT_TRUE(card.actionMenu()->isVisible());
    card.actionMenu()->actions().at(int(RebaseAction::fixup))->trigger();
    EXPECT_EQ(card.data().entries.at(1).action, RebaseAction::fixup);
    EXPECT_EQ(card.data().entries.size(), 301);
    // The neighbouring row is checked too, so that an index off by one does not go unnoticed.
    EXPECT_EQ(card.data().entries.at(0).action, RebaseAction::pick);
}

TEST(GitRebaseBaseCard, LoadCommitsSubmitsTheTrimmedBaseOrHEAD1)
{
    GitResultCardTab tab;
    // Four commits are needed for the suggested HEAD~3 to exist, and they leave enough history for
    // the shorter bases typed below.
    for (int i = 1; i <= 4; ++i)
        tab.commit(u"n.txt"_qs, QByteArray::number(i) + '\n', u"Commit %1"_qs.arg(i));
    ASSERT_TRUE(tab.run(u"git rebase -i"_qs));
    auto *card = tab.cardOf<GitRebaseBaseCard>(EntryType::gitRebaseBaseUI);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->field()->text(), u"HEAD~3"_qs);
    // isVisibleTo() asks whether the label would show if the card did, so the answer does not
    // depend on the window.
    EXPECT_TRUE(card->helperLabel()->isVisibleTo(card));

    // Return does nothing.
    const qsizetype before = tab.entryCount();
    QTest::keyClick(card->field(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.entryCount(), before);

    const struct
    {
        QString typed;
        QString line;
    } cases[] = {
        {u""_qs, u"git rebase -i HEAD~1"_qs},
        {u"  \n\t "_qs, u"git rebase -i HEAD~1"_qs},
        {u"  HEAD~2  "_qs, u"git rebase -i HEAD~2"_qs},
    };
    for (const auto &c : cases) {
        card->field()->setText(c.typed);
        click(card->loadButton());
        // Each command has to finish before the next one is submitted; only then is the last
        // command line the one to compare.
        ASSERT_TRUE(tab.waitIdle());
        EXPECT_EQ(commandLines(*tab.vm).constLast(), c.line);
        EXPECT_TRUE(card->loadButton()->isEnabled()); // still usable
    }
    const auto plan = decodeRecord<GitRebaseEditorData>(tab.lastOf(EntryType::gitRebaseUI)->content);
    ASSERT_TRUE(plan);
    // The last case was HEAD~2, so the newest plan must hold exactly 2 commits.
    EXPECT_EQ(plan->entries.size(), 2);

    // Without a hint, no hint line.
    GitCardTab plain;
    auto *bare = plain.card<GitRebaseBaseCard>(EntryType::gitRebaseBaseUI, GitRebaseBasePromptData{u"main"_qs, {}});
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->helperLabel()->isVisibleTo(bare));
}

TEST(GitRebaseEditorCard, DropTheMiddleCommitAndStart)
{
    GitResultCardTab tab;
    tab.commit(u"base.txt"_qs, "base\n", u"Base"_qs);
    // The hash is read before the three commits are made, so it stays a fixed base while HEAD
    // moves on.
    const QString base = tab.git({u"rev-parse"_qs, u"HEAD"_qs});
    for (const QString &name : {u"one"_qs, u"two"_qs, u"three"_qs})
        tab.commit(name + u".txt"_qs, name.toUtf8() + '\n', u"Add "_qs + name);
    ASSERT_TRUE(tab.run(u"git rebase -i "_qs + base));
    auto *card = tab.cardOf<GitRebaseEditorCard>(EntryType::gitRebaseUI);
    ASSERT_TRUE(card);
    ASSERT_EQ(card->listArea()->rowCount(), 3);
    EXPECT_EQ(card->listArea()->shownRows(), (std::pair<qsizetype, qsizetype>{0, 2}));
    // The plan runs from the oldest commit to the newest, the order in which the commits are
    // applied, so index 1 is "Add two".
    EXPECT_EQ(card->data().entries[0].message, u"Add one"_qs);

    QList<QAction *> items = card->actionMenu()->actions();
    // The position of drop matters as well as its text, because chooseAction() picks the item by
    // index.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[5]->text(), u"drop"_qs);
    chooseAction(*card, 1, RebaseAction::drop);
    EXPECT_EQ(card->data().entries[1].action, RebaseAction::drop);
    EXPECT_TRUE(rebaseSubjectFont(RebaseAction::drop).strikeOut());
    EXPECT_EQ(rebaseSubjectColor(RebaseAction::drop), CardColor::role(ThemeColorRole::muted));
    // Another action takes the strike away; drop again for the run.
    chooseAction(*card, 1, RebaseAction::reword);
    EXPECT_EQ(card->data().entries[1].action, RebaseAction::reword);
    EXPECT_FALSE(rebaseSubjectFont(RebaseAction::reword).strikeOut());
    EXPECT_EQ(rebaseSubjectColor(RebaseAction::reword), CardColor::role(ThemeColorRole::text));
    chooseAction(*card, 1, RebaseAction::drop);
    EXPECT_EQ(card->data().entries[0].action, RebaseAction::pick);

    EXPECT_FALSE(card->spinner()->isVisible());
    click(card->startButton());
    // The card locks itself as soon as the button is clicked, before the rebase has done anything,
    // so a second start is not possible.
    EXPECT_TRUE(card->isProcessing());
    EXPECT_TRUE(card->spinner()->isVisible());
    EXPECT_FALSE(card->startButton()->isEnabled());
    EXPECT_FALSE(card->cancelButton()->isEnabled());
    // The range from the base to HEAD holds 3 commits before the run and 2 once the middle one is
    // gone. The wait for idle then covers what the tab still has to do.
    ASSERT_TRUE(waitUntil([&] { return tab.git({u"rev-list"_qs, u"--count"_qs, base + u"..HEAD"_qs}) == u"2"_qs; },
                          60000));
    ASSERT_TRUE(tab.waitIdle());
    // git log lists the newest commit first, the reverse of the plan.
    EXPECT_EQ(tab.git({u"log"_qs, u"--format=%s"_qs, base + u"..HEAD"_qs}), u"Add three\nAdd one"_qs);
    EXPECT_FALSE(card->startButton()->isEnabled()); // and it stays so
    EXPECT_TRUE(card->spinner()->isVisible());
}

TEST(GitRebaseEditorCard, EmptyPlanAndDecodeFailure)
{
    GitCardTab tab;
    int confirmed = 0;
    GitRebaseEditorCard card(GitRebaseEditorData{u"main"_qs, {}}, tab.theme, [&](const GitRebaseEditorData &) { ++confirmed; });
    GitCardTab::show(card);
    ASSERT_TRUE(card.emptyState());
    EXPECT_TRUE(card.emptyState()->isVisible());
    EXPECT_TRUE(card.findChild<CardLabel *>() != nullptr);
    QStringList texts;
    // The message is looked for among all labels, so the test does not depend on where in the card
    // it stands.
    for (auto *label : card.findChildren<CardLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"No commits to rebase."_qs));
    EXPECT_FALSE(card.startButton()->isEnabled());
    EXPECT_TRUE(card.cancelButton()->isEnabled());
    // A disabled button ignores the click, so the counter must stay at 0. Cancel remains usable,
    // since an empty plan can still be dismissed.
    click(card.startButton());
    EXPECT_EQ(confirmed, 0);

    // An action text outside the six fails as a whole.
    HistoryEntryRow &row = tab.row(EntryType::gitRebaseUI,
                                   uR"({"baseBranch":"main","entries":[{"hash":"a","shortHash":"a","message":"m","author":"x","action":"Pick"}]})"_qs);
    // The text "Pick" differs from a known action only in its capital letter, so the names are
    // matched exactly and one bad entry rejects the whole plan.
    EXPECT_EQ(row.shown(), HistoryEntryRow::Shown::failureText);
}

TEST(GitBlameBrowserCard, SelectionSearchAndLateAnswers)
{
    GitCardTab tab;
    HeldFetch held;
    GitBlameBrowserCard card(GitBlameBrowserData{{u"src/app.c"_qs, u"src/lib/util.c"_qs, u"README.md"_qs, u"docs/Guide.md"_qs},
                                                 u"README.md"_qs},
                             tab.theme, held.fetch());
    // Building the card asks for nothing; the first fetch waits until the card is shown.
    EXPECT_TRUE(held.asked.isEmpty());
    GitCardTab::show(card);
    // The initial file on first appearance, once.
    ASSERT_EQ(held.asked, QStringList{u"README.md"_qs});
    EXPECT_EQ(card.pane(), GitBlameBrowserCard::Pane::loading);
    EXPECT_TRUE(card.spinner()->isVisible());
    // Hiding and showing again while the answer is outstanding must not start a second fetch.
    card.hide();
    card.show();
    EXPECT_EQ(held.asked.size(), 1);
    held.pending.takeFirst()(blameOf(u"README.md"_qs));
    EXPECT_EQ(card.pane(), GitBlameBrowserCard::Pane::showing);
    ASSERT_TRUE(card.blameTable());
    EXPECT_EQ(card.blameTable()->data().filePath, u"README.md"_qs);

    // The search: case-insensitive, a folder lists what is below it, blanks count.
    const struct
    {
        QString text;
        QStringList files;
    } searches[] = {
        {u""_qs, card.data().files},
        {u"SRC"_qs, {u"src/app.c"_qs, u"src/lib/util.c"_qs}},
        {u"guide"_qs, {u"docs/Guide.md"_qs}},
        {u" md"_qs, {}},
    };
    // The text is looked for anywhere in the path and is not trimmed: " md" finds nothing because
    // no path has a blank before "md".
    for (const auto &s : searches) {
        card.searchField()->setText(s.text);
        EXPECT_EQ(card.filteredFiles(), s.files) << s.text.toStdString();
        EXPECT_EQ(card.fileList()->rowCount(), s.files.size());
    }
    // Typing on narrows the last hits, deleting widens again: always the plain filter.
    for (const QString &text : {u"s"_qs, u"sR"_qs, u"src/"_qs, u"src/l"_qs, u"s"_qs, u"md"_qs, u"E"_qs, u""_qs}) {
        card.searchField()->setText(text);
        // The result must equal a filter over the full list even when the previous hits were
        // fewer. Going from "src/l", which leaves only util.c, back to "s" must bring back
        // docs/Guide.md too.
        EXPECT_EQ(card.filteredFiles(), GitBlameBrowserCard::filterFiles(card.data().files, text)) << text.toStdString();
    }
    // Unicode case folding, not only ASCII.
    EXPECT_EQ(GitBlameBrowserCard::filterFiles({u"docs/Ärger.md"_qs, u"straße.txt"_qs, u"a.txt"_qs}, u"äRGER"_qs),
              QStringList{u"docs/Ärger.md"_qs});
    // The capital sigma has two small forms, and the search is typed with the final one. Plain
    // lowercasing would leave the two words different at the last letter, while case folding makes
    // them equal.
    EXPECT_EQ(GitBlameBrowserCard::filterFiles({u"ΟΔΟΣ.txt"_qs, u"a.txt"_qs}, u"οδος"_qs), QStringList{u"ΟΔΟΣ.txt"_qs});

    // A filtered-out selection keeps its blame.
    card.searchField()->setText(u"src"_qs);
    EXPECT_EQ(card.selectedFile(), u"README.md"_qs);
    EXPECT_EQ(card.pane(), GitBlameBrowserCard::Pane::showing);

    // A slow file, then a quick one: only the quick one's answer shows.
    clickFile(card, 0); // src/app.c
    clickFile(card, 1); // src/lib/util.c
    // Three files were asked for, but the answer for README.md is already taken out, so pending[0]
    // is app.c and pending[1] is util.c.
    ASSERT_EQ(held.asked.size(), 3);
    held.pending[1](blameOf(u"src/lib/util.c"_qs));
    // The older request answers last and with far more lines. It must be dropped because its file
    // is no longer the selected one.
    held.pending[0](blameOf(u"src/app.c"_qs, 500));
    // Both answers were used in place and not taken out, so the list is cleared for the next
    // takeFirst() to return a new request.
    held.pending.clear();
    EXPECT_EQ(card.selectedFile(), u"src/lib/util.c"_qs);
    ASSERT_TRUE(card.blameData());
    EXPECT_EQ(card.blameData()->filePath, u"src/lib/util.c"_qs);
    EXPECT_EQ(card.blameTable()->data().filePath, u"src/lib/util.c"_qs);

    // The selected row again: nothing is fetched.
    clickFile(card, 1);
    EXPECT_EQ(held.asked.size(), 3);
    // No answer: placeholder, row still selected; only another file first reloads it.
    clickFile(card, 0);
    held.pending.takeFirst()(std::nullopt);
    EXPECT_EQ(card.pane(), GitBlameBrowserCard::Pane::placeholder);
    EXPECT_EQ(card.selectedFile(), u"src/app.c"_qs);
    EXPECT_FALSE(card.spinner()->isVisible());
    // Clicking the failed file again does not retry, because it is still the selected row; the
    // count stays at 4.
    clickFile(card, 0);
    EXPECT_EQ(held.asked.size(), 4);
    // Moving to the other file and back makes two new requests, the fifth and the sixth, so a
    // failed file can be loaded again this way.
    clickFile(card, 1);
    clickFile(card, 0);
    EXPECT_EQ(held.asked.size(), 6);
}

TEST(GitBlameBrowserCard, RealBlameOfALongFileThenASmallOne)
{
    GitResultCardTab tab;
    // The long file gives git far more to annotate than the small one, so its answer is likely to
    // be still outstanding when the other file is clicked.
    QByteArray longText;
    for (int i = 0; i < 20000; ++i)
        longText += "line " + QByteArray::number(i) + '\n';
    tab.commit(u"long.txt"_qs, longText, u"Long"_qs);
    tab.commit(u"small.txt"_qs, "one\ntwo\n", u"Small"_qs);
    ASSERT_TRUE(tab.run(u"git blame long.txt"_qs));
    const auto record = decodeRecord<GitBlameBrowserData>(tab.lastOf(EntryType::gitBlameBrowserUI)->content);
    ASSERT_TRUE(record);
    // The list names the files of the repository and not only the one given in the command, which
    // makes it possible to click the second row below.
    EXPECT_EQ(record->files, (QStringList{u"long.txt"_qs, u"small.txt"_qs}));

    // The tab's fetch, counted, so the test knows when both runs answered.
    int answers = 0;
    GitBlameBrowserCard card(*record, tab.theme, [&](QObject *context, const QString &file, GitBlameBrowserCard::Done done) {
        tab.actions().fetchGitBlame(context, file, [&answers, done](std::optional<GitBlameData> blame) {
            // The answer is counted first and then passed on to the card, so the counter includes
            // answers that the card ignores.
            ++answers;
            done(std::move(blame));
        });
    });
    GitCardTab::show(card);
    EXPECT_EQ(card.pane(), GitBlameBrowserCard::Pane::loading);
    clickFile(card, 1);
    // Both answers have to be in before the checks. If the test stopped at the first, a late one
    // for the long file could still replace the small one unnoticed.
    ASSERT_TRUE(waitUntil([&] { return answers == 2; }, 60000));
    EXPECT_EQ(card.pane(), GitBlameBrowserCard::Pane::showing);
    ASSERT_TRUE(card.blameData());
    EXPECT_EQ(card.blameData()->filePath, u"small.txt"_qs);
    EXPECT_EQ(card.blameData()->lines.size(), 2);

    // And through the transcript: the row's card loads the initial file.
    auto *built = tab.cardOf<GitBlameBrowserCard>(EntryType::gitBlameBrowserUI);
    ASSERT_TRUE(built);
    ASSERT_TRUE(waitUntil([&] { return built->pane() == GitBlameBrowserCard::Pane::showing; }, 60000));
    EXPECT_EQ(built->blameData()->lines.size(), 20000);
}

TEST(GitInteractiveCards, Shots)
{
    GitCardTab tab;
    HeldFetch held;
    const GitBlameBrowserData files{{u"src/app.c"_qs, u"src/lib/util.c"_qs, u"README.md"_qs}, u"src/app.c"_qs};
    GitBlameBrowserCard blame(files, tab.theme, held.fetch());
    GitCardTab::show(blame);
    // The request is held back, so the card stays in its loading state for as long as both
    // pictures need.
    shootInThemes(tab, blame, u"blame-browser-loading"_qs);
    held.pending.takeFirst()(blameOf(u"src/app.c"_qs, 30));
    shootInThemes(tab, blame, u"blame-browser-showing"_qs);
    // Without an initial file nothing is requested, and the card stays on its placeholder.
    GitBlameBrowserCard empty(GitBlameBrowserData{files.files, {}}, tab.theme, held.fetch());
    GitCardTab::show(empty);
    shootInThemes(tab, empty, u"blame-browser-placeholder"_qs);

    GitConflictCard conflict(GitConflictData{u"/work/f.txt"_qs,
                                             parseConflictChunks(u"a\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> t\nz\n"_qs)},
                             tab.theme, {});
    GitCardTab::show(conflict);
    // Chunk 0 is the line a and chunk 1 the current side, so 2 is the incoming one. Toggling it
    // again further down reopens the conflict, and the save then shows the marks.
    conflict.toggleChunk(2);
    shootInThemes(tab, conflict, u"conflict-incoming"_qs);
    conflict.toggleChunk(2);
    click(conflict.saveButton());
    shootInThemes(tab, conflict, u"conflict-open"_qs);

    GitRebaseBaseCard base(GitRebaseBasePromptData{u"HEAD~3"_qs, u"Pick a base commit (HEAD~N or branch name) to start editing your history."_qs},
                           tab.theme, {});
    GitCardTab::show(base);
    shootInThemes(tab, base, u"rebase-base"_qs);

    GitRebaseEditorData plan{u"HEAD~3"_qs, {}};
    // The full hash is the short one with three zeros added, which keeps the two fields different
    // in the pictures' data.
    for (const auto &[hash, subject] : {std::pair{u"a1b2c3d"_qs, u"Add one"_qs}, std::pair{u"d4e5f6a"_qs, u"Add two"_qs},
                                        std::pair{u"b7c8d9e"_qs, u"Add three"_qs}})
        plan.entries << RebaseEntry{hash + u"000"_qs, hash, subject, u"Ada"_qs, RebaseAction::pick};
    GitRebaseEditorCard editor(plan, tab.theme, {});
    GitCardTab::show(editor);
    editor.setEntryAction(1, RebaseAction::drop);
    editor.setEntryAction(2, RebaseAction::squash);
    shootInThemes(tab, editor, u"rebase-editor"_qs);
    // No callback is attached, so nothing follows the click and the card stays in its processing
    // state for the picture.
    click(editor.startButton());
    shootInThemes(tab, editor, u"rebase-editor-processing"_qs);
    GitRebaseEditorCard none(GitRebaseEditorData{u"main"_qs, {}}, tab.theme, {});
    GitCardTab::show(none);
    shootInThemes(tab, none, u"rebase-editor-empty"_qs);
}
