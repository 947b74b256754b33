// The stash list: rows, hover buttons, the questions before Drop (and before
// Apply or Pop of a stash listed without its commit), and the actions on a
// real repository through the tab, checked against the stash's commit.

#include "git/GitStashCheck.h"
#include "views/git/GitResultParts.h"
#include "views/git/GitStashCard.h"
#include "views/kit/ClampedText.h"

#include "GitCardFixture.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Has the shape of a full commit name, but no repository here holds it: the tests only compare it
// with what the card hands on, so git never has to resolve it.
const QString hashOne = u"4f1e0c9a2b7d8e6f5a4b3c2d1e0f9a8b7c6d5e4f"_qs;

// Two stashes that differ in what the card must tell apart. The first has a short message and a
// commit, so Apply and Pop go on at once. The second has a message too long for its row and no
// commit (nullopt), so each action on it has to ask first. Tests depend on this order: row 0 is
// the checked one, row 1 the unchecked one.
GitStashData sample()
{
    return {{{u"stash@{0}"_qs, u""_qs, u"WIP on main: 1a2b3c4 Fix the parser"_qs, u"2 minutes ago"_qs, hashOne},
             {u"stash@{1}"_qs, u"notes"_qs,
              u"On topic: a message long enough to need more than two lines in the row, so that it has to be cut "
              u"after the second line of the row, at least at this width"_qs,
              u"3 days ago"_qs, std::nullopt}}};
}

// The pointer onto a row of the list (-1: off the list), as the window moves it.
void hover(GitStashList *list, qsizetype row)
{
    // Leaving is an event of its own, not a move to a point outside, so a negative row sends Leave
    // and needs no rectangle.
    if (row < 0) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(list, &leave);
        return;
    }
    // Scrolling comes before asking for the rectangle: a row such as 77'777 begins far below the
    // shown part, and its centre is a usable pointer position only once it is in view.
    list->scrollToRow(row);
    const QPoint at = list->rowRect(row).center();
    QMouseEvent move(QEvent::MouseMove, at, list->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers before it returns, so callers can check hoveredRow() and the buttons on
    // the next line. Animations started by the move still need the event loop.
    QCoreApplication::sendEvent(list, &move);
}

// Counts only animations in the Running state. One that has ended but still exists as a child is
// not counted, which is why the hover test also waits for the list of children to become empty.
qsizetype runningAnimations(QObject &card)
{
    qsizetype n = 0;
    for (QVariantAnimation *animation : card.findChildren<QVariantAnimation *>())
        n += animation->state() == QAbstractAnimation::Running;
    return n;
}

// Finds a button by its exact text, so a label with a mnemonic ampersand would not match. Returns
// null when no button has the text, and also when the one that has it is not a QPushButton. Use it
// for custom buttons such as Drop; Cancel is reached through the box's standard button.
QPushButton *buttonOf(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// One action as the card requested it. The hash stays optional so that a stash listed without its
// commit (nullopt) compares unequal to one with an empty string.
struct Call
{
    QString action;
    QString index;
    std::optional<QString> hash;
    // Compares all three fields, which lets a test check a whole QList of calls at once: the
    // order, the number and the arguments.
    bool operator==(const Call &) const = default;
};

// Takes the place of the real stash actions: a click ends up in calls and no git command runs. The
// callbacks hold a pointer to the recorder, so it has to be declared before the card and outlive
// it.
struct Recorder
{
    QList<Call> calls;
    StashActions actions()
    {
        // The outer lambda fixes the action's name, the inner one is the callback the card keeps.
        // The name is captured by value because the outer argument is gone by the time a button is
        // clicked.
        const auto record = [this](const QString &name) {
            return [this, name](const QString &index, const std::optional<QString> &hash) {
                calls.append({name, index, hash});
            };
        };
        return {record(u"apply"_qs), record(u"pop"_qs), record(u"drop"_qs)};
    }
};

} // namespace

TEST(GitStashCardTest, RowsBadgesAndTheEmptyList)
{
    CardFixture f;
    Recorder recorder;
    GitStashCard card(sample(), f.theme, recorder.actions());
    // The width matters: at 420 the first message fits on one line and the second has to be cut,
    // which the line checks below rely on. The height follows the card's own hint, so no row is
    // squeezed.
    card.resize(420, card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.countText(), u"2 items"_qs);
    GitStashList *list = card.list();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(card.emptyState(), nullptr);
    EXPECT_EQ(list->height(), 1 + 2 * GitStashList::rowHeight() + 1 + 1) << "two rows, 1 apart, 1 above and below";
    EXPECT_EQ(list->rowParts(0).lines, QStringList{u"WIP on main: 1a2b3c4 Fix the parser"_qs});
    EXPECT_EQ(list->rowParts(1).lines.size(), 2);
    EXPECT_TRUE(list->rowParts(1).lines.last().endsWith(u"…"_qs));
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);

    // The results fit removing "stash@{" and "}" wherever they stand. "stash@{12}" leaves "12",
    // "refs/stash" has neither part and stays whole, and "}x{stash@{" first becomes "}x{" and then
    // "x{". Odd input therefore gives an odd badge, not an error.
    const std::pair<const char16_t *, const char16_t *> badges[] = {
        {u"stash@{0}", u"0"}, {u"stash@{12}", u"12"}, {u"refs/stash", u"refs/stash"}, {u"}x{stash@{", u"x{"}};
    for (const auto &[index, badge] : badges)
        EXPECT_EQ(GitStashList::badgeText(QString::fromUtf16(index)), QString::fromUtf16(badge));

    // An empty record still has a list, with no rows, next to the empty state. Callers can use
    // list() without a null check, while emptyState() is null as soon as there is a stash.
    GitStashCard empty(GitStashData{}, f.theme, recorder.actions());
    EXPECT_EQ(empty.countText(), u"0 items"_qs);
    EXPECT_EQ(empty.list()->rowCount(), 0);
    ASSERT_TRUE(empty.emptyState());
    // The count text has no singular form: one stash reads "1 items".
    GitStashCard one(GitStashData{{sample().stashes[0]}}, f.theme, recorder.actions());
    EXPECT_EQ(one.countText(), u"1 items"_qs);
}

// The date is painted in the muted colour, not the list's text colour.
TEST(GitStashCardTest, TheDateIsMuted)
{
    CardFixture f;
    Recorder recorder;
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::dracula}) {
        // The theme is switched before the card is built, so the card starts out in it. Two themes
        // are tried because a fixed colour could happen to match the muted colour of one.
        f.switchTheme(theme);
        GitStashCard card(GitStashData{{{u"stash@{0}"_qs, u"main"_qs, u"m"_qs, u"3 days ago"_qs, hashOne}}}, f.theme,
                          recorder.actions());
        card.resize(600, card.sizeHint().height());
        card.show();
        QCoreApplication::processEvents();
        QWidget *rows = card.list();
        const QImage image = rows->grab().toImage();
        // rowParts() measures from the row's own corner, the image from the list's, so the
        // rectangle is moved by the row's position before any pixel is read.
        const QRect date = card.list()->rowParts(0).date.translated(card.list()->rowRect(0).topLeft());
        // QRect::right() is the last column inside the rectangle, not the one after it, hence the
        // extra 1 taken off besides the 100.
        EXPECT_EQ(date.right(), rows->width() - 100 - 1) << "right of it the buttons' room and the padding";
        const QColor muted = f.theme.color(ThemeColorRole::muted);
        // Sampled four pixels left of the date at half its height, where nothing is drawn. Text
        // reaching into that spot would spoil every distance measured below.
        const QColor background = image.pixelColor(date.left() - 4, date.center().y());
        // Sum of the three channel differences, from 0 for equal colours to 765 for black against
        // white.
        const auto distance = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        // Smoothed glyph edges are mixtures of text and background colour. The pixel that differs
        // most from the background is therefore the nearest to the pure text colour, and an
        // average over the rectangle would say little.
        int strongest = 0; // the pixel farthest from the background: a glyph's core
        QColor core;
        for (int y = date.top(); y <= date.bottom(); ++y) {
            for (int x = date.left(); x <= date.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (distance(pixel, background) > strongest) {
                    strongest = distance(pixel, background);
                    core = pixel;
                }
            }
        }
        ASSERT_GT(strongest, 0) << "the date is drawn";
        // Two limits work together. The first asks that the core be no farther from muted than
        // from the background, where the added 1 lets a tie pass. The second is absolute, 60 out
        // of 765, and catches another text colour that would still pass the first.
        EXPECT_LT(distance(core, muted), distance(core, background) + 1) << core.name().toStdString();
        EXPECT_LT(distance(core, muted), 60) << core.name().toStdString() << " " << muted.name().toStdString();
    }
}

TEST(GitStashCardTest, OneSetOfButtonsOnTheHoveredRow)
{
    CardFixture f;
    Recorder recorder;
    GitStashCard card(sample(), f.theme, recorder.actions());
    card.resize(420, card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();
    GitStashList *list = card.list();
    EXPECT_EQ(list->buttons(), nullptr) << "built at the first hover";
    EXPECT_EQ(runningAnimations(card), 0);

    hover(list, 0);
    EXPECT_EQ(list->hoveredRow(), 0);
    ASSERT_TRUE(list->buttons());
    EXPECT_TRUE(list->buttons()->isVisible());
    EXPECT_TRUE(list->rowRect(0).contains(list->buttons()->geometry()));
    EXPECT_EQ(list->applyButton()->toolTip(), u"Apply"_qs);
    EXPECT_EQ(list->popButton()->toolTip(), u"Pop"_qs);
    EXPECT_EQ(list->dropButton()->toolTip(), u"Drop"_qs);
    for (GitSymbolButton *button : {list->applyButton(), list->popButton(), list->dropButton()}) {
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(button->accessibleName(), button->toolTip());
    }
    EXPECT_EQ(runningAnimations(card), 1) << "the tint eases in";
    // The tint is read only after the animation has ended; before that it has some value between 0
    // and 1.
    EXPECT_TRUE(waitUntil([&] { return runningAnimations(card) == 0; }));
    EXPECT_EQ(list->tintOf(0), 1.0);

    hover(list, 1);
    EXPECT_EQ(list->hoveredRow(), 1);
    EXPECT_TRUE(list->rowRect(1).contains(list->buttons()->geometry())) << "the buttons moved to the row";
    // Still three buttons in the whole card after a second row was hovered: the one set was moved,
    // and no second set was built.
    EXPECT_EQ(card.findChildren<GitSymbolButton *>().size(), 3);
    EXPECT_EQ(runningAnimations(card), 2) << "one row eases out, the other in";
    // Between rows and off the list: no row is hovered.
    QMouseEvent gap(QEvent::MouseMove, QPointF(10, list->rowRect(1).top() - 1), QPointF(), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
    // The point lies one pixel above row 1, in the gap of 1 between the rows, so it belongs to
    // neither of them.
    QCoreApplication::sendEvent(list, &gap);
    EXPECT_EQ(list->hoveredRow(), -1);
    EXPECT_FALSE(list->buttons()->isVisible());
    // Row 1 is hovered again first, so that the Leave event has a hover to clear; after the gap
    // nothing was hovered any more.
    hover(list, 1);
    hover(list, -1);
    EXPECT_EQ(list->hoveredRow(), -1);
    EXPECT_FALSE(list->buttons()->isVisible());
    // At rest nothing ticks and nothing is kept for the rows.
    EXPECT_TRUE(waitUntil([&] { return card.findChildren<QVariantAnimation *>().isEmpty(); }));
    // With its animation gone, a row's tint falls back to the resting value, 0.0 for a row that is
    // not hovered.
    EXPECT_EQ(list->tintOf(0), 0.0);
    EXPECT_EQ(list->tintOf(1), 0.0);
}

TEST(GitStashCardTest, DropAndUncheckedStashesAskFirst)
{
    CardFixture f;
    Recorder recorder;
    GitStashCard card(sample(), f.theme, recorder.actions());
    card.resize(420, card.sizeHint().height());
    card.show();
    GitStashList *list = card.list();
    hover(list, 0);

    QTest::mouseClick(list->applyButton(), Qt::LeftButton);
    QTest::mouseClick(list->popButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.calls, (QList<Call>{{u"apply"_qs, u"stash@{0}"_qs, hashOne}, {u"pop"_qs, u"stash@{0}"_qs, hashOne}}))
        << "a stash with its commit goes on at once, to be checked";
    EXPECT_EQ(card.pendingQuestion(), nullptr);

    // Cleared so that the later comparisons see only what follows a question; the calls of Apply
    // and Pop above would otherwise stay in the list.
    recorder.calls.clear();
    QTest::mouseClick(list->dropButton(), Qt::LeftButton);
    QMessageBox *question = card.pendingQuestion();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text().contains(u"stash@{0}"_qs));
    EXPECT_TRUE(question->informativeText().contains(u"WIP on main: 1a2b3c4 Fix the parser"_qs));
    QPushButton *drop = buttonOf(question, u"Drop"_qs);
    ASSERT_TRUE(drop);
    EXPECT_EQ(question->buttonRole(drop), QMessageBox::DestructiveRole);
    // Escape has to count as Cancel although Drop is a custom button. The question may go away
    // only once the event loop runs, so its end is waited for before the next click.
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return card.pendingQuestion() == nullptr; }));
    QTest::mouseClick(list->dropButton(), Qt::LeftButton);
    ASSERT_TRUE(card.pendingQuestion());
    card.pendingQuestion()->button(QMessageBox::Cancel)->click();
    EXPECT_TRUE(waitUntil([&] { return card.pendingQuestion() == nullptr; }));
    EXPECT_TRUE(recorder.calls.isEmpty()) << "Escape and Cancel do nothing";

    QTest::mouseClick(list->dropButton(), Qt::LeftButton);
    ASSERT_TRUE(card.pendingQuestion());
    buttonOf(card.pendingQuestion(), u"Drop"_qs)->click();
    // The confirmed drop carries the commit as well as the index. The index alone could name
    // another stash by the time the answer is given.
    EXPECT_EQ(recorder.calls, (QList<Call>{{u"drop"_qs, u"stash@{0}"_qs, hashOne}}));

    // Listed without its commit: Apply asks as Drop does, and goes on unchecked.
    recorder.calls.clear();
    hover(list, 1);
    QTest::mouseClick(list->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(card.pendingQuestion());
    EXPECT_TRUE(recorder.calls.isEmpty());
    buttonOf(card.pendingQuestion(), u"Apply"_qs)->click();
    // Saying yes does not invent a commit: nullopt is passed on as it is, so the receiver can
    // still tell that this stash was never checked.
    EXPECT_EQ(recorder.calls, (QList<Call>{{u"apply"_qs, u"stash@{1}"_qs, std::nullopt}}));
}

TEST(GitStashCardTest, ManyStashesArePaintedRows)
{
    CardFixture f;
    Recorder recorder;
    GitStashData data;
    // Even rows have a commit and odd ones have none. So below, 77'777 is passed on with nullopt
    // and 77'778 with hashOne, and Pop on the even row needs no question.
    for (int i = 0; i < 100'000; ++i)
        data.stashes.append({u"stash@{%1}"_qs.arg(i), u"main"_qs, u"WIP on main: change %1"_qs.arg(i), u"3 days ago"_qs,
                             i % 2 ? std::optional<QString>() : std::optional<QString>(hashOne)});
    GitStashCard card(data, f.theme, recorder.actions());
    card.resize(520, card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.countText(), u"100000 items"_qs);
    GitStashList *list = card.list();
    // The height stops at the maximum instead of growing with the rows, which is what makes the
    // scroll bar necessary.
    EXPECT_EQ(list->height(), GitStashCard::maximumListHeight);
    EXPECT_EQ(list->rowCount(), 100'000);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    // Taken before the first hover, while the buttons do not exist yet. The 4 allowed at the end
    // are what that hover adds: the widget returned by buttons() and the three buttons.
    const qsizetype widgets = card.findChildren<QWidget *>().size();

    // Far down the list, the buttons act on the row they are on.
    hover(list, 77'777);
    EXPECT_EQ(list->hoveredRow(), 77'777);
    // Both ends are inclusive: at the very bottom the second one is 99'999, the last row, not the
    // row count.
    const auto [first, last] = list->shownRows();
    EXPECT_TRUE(first <= 77'777 && 77'777 <= last);
    QTest::mouseClick(list->dropButton(), Qt::LeftButton);
    ASSERT_TRUE(card.pendingQuestion());
    EXPECT_TRUE(card.pendingQuestion()->text().contains(u"stash@{77777}"_qs));
    buttonOf(card.pendingQuestion(), u"Drop"_qs)->click();
    hover(list, 77'778);
    QTest::mouseClick(list->popButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.calls,
              (QList<Call>{{u"drop"_qs, u"stash@{77777}"_qs, std::nullopt}, {u"pop"_qs, u"stash@{77778}"_qs, hashOne}}));
    // The wheel scrolls the list; past its end the event goes on to the transcript.
    QScrollBar *bar = list->verticalScrollBar();
    // Sends one wheel step at a fixed point and returns whether it was accepted. A negative delta
    // scrolls down. An event left unaccepted is passed on by Qt to the parent widget.
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), {}, {0, delta}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list, &event);
        return event.isAccepted();
    };
    // A position away from both ends, so that a step down has room to move the bar.
    bar->setValue(1000);
    EXPECT_TRUE(wheel(-120));
    EXPECT_GT(bar->value(), 1000);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(list->shownRows().second, 99'999);
    EXPECT_FALSE(wheel(-120));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(card.findChildren<QWidget *>().size(), widgets + 4) << "no widget per row: one set of buttons";
}

// A long list comes in slices: the hovered row, its buttons and its tint stay
// as the list grows; a new record starts without hover.
TEST(GitStashCardTest, SlicesArriveWhileARowIsHovered)
{
    CardFixture f;
    Recorder recorder;
    GitStashData data = sample();
    GitStashCard card(data, f.theme, recorder.actions());
    card.resize(520, card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();
    GitStashList *list = card.list();
    hover(list, 1);
    // The tint has to be at rest before the list grows. Otherwise the check for zero running
    // animations could not tell a leftover animation from one restarted by the new rows.
    ASSERT_TRUE(waitUntil([&] { return runningAnimations(card) == 0; }));
    for (int i = 2; i < 1000; ++i)
        data.stashes.append({u"stash@{%1}"_qs.arg(i), u"main"_qs, u"WIP %1"_qs.arg(i), u"now"_qs, hashOne});
    // The two old rows stay first and unchanged and 998 are added, giving 1000. That is the
    // condition for keeping the hover: row 1 still means the same stash. setRecord() below makes
    // no such assumption and clears it.
    card.setGrownRecord(data);
    EXPECT_EQ(card.countText(), u"1000 items"_qs);
    EXPECT_EQ(list->rowCount(), 1000);
    EXPECT_EQ(list->hoveredRow(), 1);
    EXPECT_TRUE(list->buttons()->isVisible());
    EXPECT_EQ(list->tintOf(1), 1.0);
    EXPECT_EQ(runningAnimations(card), 0);
    EXPECT_EQ(list->sizeHint().height(), GitStashCard::maximumListHeight);
    // Clicked without moving the pointer again. The question proves that the buttons still act on
    // row 1: all the added stashes have a commit, and Apply on them would go on at once.
    QTest::mouseClick(list->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(card.pendingQuestion()) << "stash@{1} has no commit";
    card.pendingQuestion()->button(QMessageBox::Cancel)->click();

    card.setRecord(GitStashData{{sample().stashes[0]}});
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->hoveredRow(), -1);
    EXPECT_FALSE(list->buttons()->isVisible());
    // Row 1 no longer exists here. Asking for its tint is allowed and gives the resting value.
    EXPECT_EQ(list->tintOf(1), 0.0);
    card.setRecord(GitStashData{});
    EXPECT_TRUE(card.emptyState());
    EXPECT_FALSE(list->isVisibleTo(&card));
}

namespace {

// A repository with two stashes: stash@{0} writes "two", stash@{1} "one".
struct StashRepo : GitResultCardTab
{
    // The base commit comes first because git cannot stash in a repository without one. Each push
    // puts f.txt back to "base", so the second stash starts from the same state as the first. The
    // newest stash becomes stash@{0}, which is why "second" with "two" is on top.
    StashRepo()
    {
        commit(u"f.txt"_qs, "base\n", u"Base"_qs);
        writeText(path(u"f.txt"_qs), "one\n");
        git({u"stash"_qs, u"push"_qs, u"-q"_qs, u"-m"_qs, u"first"_qs});
        writeText(path(u"f.txt"_qs), "two\n");
        git({u"stash"_qs, u"push"_qs, u"-q"_qs, u"-m"_qs, u"second"_qs});
    }
    // The list as the stash listing writes it, with each stash's commit.
    GitStashData listing() const
    {
        GitStashData data;
        for (const QString &line : git({u"stash"_qs, u"list"_qs, u"--format=%gd%x1f%b%x1f%cr%x1f%gs%x1f%H"_qs})
                                       .split(u'\n', Qt::SkipEmptyParts)) {
            // The fields are separated by the control character 0x1f, so spaces and colons in a
            // message cannot split it.
            const QStringList f = line.split(QChar(0x1f));
            // git writes the date before the message, the record wants the message first, so
            // fields 3 and 2 change places. The last field is the full commit name, which the
            // check before an action compares.
            data.stashes.append({f[0], f[1], f[3], f[2], f[4]});
        }
        return data;
    }
    // Tests take this count before an action and wait for it to rise, as the result of a git
    // command reaches the history later.
    qsizetype countOf(EntryType type) const
    {
        qsizetype n = 0;
        for (const auto &entry : vm->session().history())
            n += entry.type == type;
        return n;
    }
    // The whole content has to equal the text; an entry that merely contains it does not count.
    bool hasOutput(const QString &text) const
    {
        for (const auto &entry : vm->session().history()) {
            if (entry.type == EntryType::output && entry.content == text)
                return true;
        }
        return false;
    }
};

} // namespace

TEST(GitStashCardTest, ApplyOnAFreshCardChangesTheWorkTree)
{
    StashRepo tab;
    tab.append<EntryType::gitStashUI>(tab.listing());
    auto *card = tab.cardOf<GitStashCard>(EntryType::gitStashUI);
    ASSERT_TRUE(card);
    ASSERT_EQ(card->list()->rowCount(), 2);
    EXPECT_EQ(card->data().stashes.at(1).index, u"stash@{1}"_qs);
    hover(card->list(), 1);
    shootInThemes(tab, *card, u"git-stash-real"_qs);

    const qsizetype cards = tab.countOf(EntryType::gitGenericUI);
    QTest::mouseClick(card->list()->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tab.countOf(EntryType::gitGenericUI) > cards; }, 30000));
    // "one" is the content of stash@{1}. Applying the wrong stash would leave "two", and applying
    // none would leave "base".
    EXPECT_EQ(readText(tab.path(u"f.txt"_qs)), "one\n");
    // The output has no newline at its end, so the count is one less than the number of stashes: 1
    // means two are left, 0 means one.
    EXPECT_EQ(tab.git({u"stash"_qs, u"list"_qs}).count(u'\n'), 1) << "apply keeps both stashes";
}

TEST(GitStashCardTest, AStaleCardRunsNothingAndSaysWhy)
{
    StashRepo tab;
    tab.append<EntryType::gitStashUI>(tab.listing());
    auto *card = tab.cardOf<GitStashCard>(EntryType::gitStashUI);
    ASSERT_TRUE(card);
    // Dropped by a command and not through the card, whose record therefore still lists two
    // stashes with their old commits.
    ASSERT_TRUE(tab.run(u"git stash drop stash@{0}"_qs));
    const QString left = tab.git({u"stash"_qs, u"list"_qs});
    EXPECT_EQ(left.count(u'\n'), 0) << left.toStdString();

    // stash@{0} now names the other stash, stash@{1} none.
    for (qsizetype row = 0; row < card->list()->rowCount(); ++row) {
        hover(card->list(), row);
        QTest::mouseClick(card->list()->dropButton(), Qt::LeftButton);
        ASSERT_TRUE(card->pendingQuestion());
        buttonOf(card->pendingQuestion(), u"Drop"_qs)->click();
        // Counted after the click, so the wait relies on the text arriving later through the event
        // loop and not within the click itself.
        const qsizetype before = tab.countOf(EntryType::output);
        ASSERT_TRUE(waitUntil([&] { return tab.countOf(EntryType::output) > before; }, 30000));
        // In the second round this already holds because of the first, so the rising count is what
        // proves that each row gets its own answer.
        EXPECT_TRUE(tab.hasOutput(stashListChangedText));
        hover(card->list(), -1);
    }
    EXPECT_EQ(tab.git({u"stash"_qs, u"list"_qs}), left) << "nothing was dropped";
    EXPECT_TRUE(waitUntil([&] { return !tab.vm->isBusy(); }));

    // Cancel in the question leaves the list as it is.
    tab.append<EntryType::gitStashUI>(tab.listing());
    auto *fresh = tab.cardOf<GitStashCard>(EntryType::gitStashUI);
    ASSERT_TRUE(fresh);
    hover(fresh->list(), 0);
    QTest::mouseClick(fresh->list()->dropButton(), Qt::LeftButton);
    ASSERT_TRUE(fresh->pendingQuestion());
    fresh->pendingQuestion()->button(QMessageBox::Cancel)->click();
    // That nothing happens cannot be waited for by a condition, so a drop started by mistake gets
    // a short time to show in the list.
    QTest::qWait(50);
    EXPECT_EQ(tab.git({u"stash"_qs, u"list"_qs}), left);
}

TEST(GitStashCardTest, StashCheckRefusesWhatItCannotVerify)
{
    StashRepo tab;
    const QString top = tab.git({u"rev-parse"_qs, u"stash@{0}"_qs});
    struct Case
    {
        QString reference;
        QString hash;
        bool runs;
    };
    // The action runs only if the reference names a stash whose full commit name equals the hash,
    // in capitals or not. The seven-digit short form and HEAD are refused although git itself
    // could resolve them, and "--all" is refused because it is an option and not a stash.
    const Case cases[] = {
        {u"stash@{0}"_qs, top, true},
        {u"stash@{0}"_qs, top.toUpper(), true},
        {u"stash@{1}"_qs, top, false},
        {u"stash@{9}"_qs, top, false},
        {u"stash@{0}"_qs, top.left(7), false},
        {u"stash@{0}"_qs, u"HEAD"_qs, false},
        {u"--all"_qs, top, false},
    };
    for (const Case &c : cases) {
        const CommandRun run = tab.vm->beginRun(QString(), u"check"_qs);
        bool ran = false;
        // The callback has to complete the run itself. When the stash is refused, the callback is
        // never called and the check ends the run. Either way the run becomes inactive, so one
        // wait serves both outcomes, and it also keeps ran in scope for a late call.
        runIfStashUnchanged(*tab.vm, run, c.reference, c.hash, [&] {
            ran = true;
            tab.vm->completeCommand(run, 0);
        });
        EXPECT_TRUE(waitUntil([&] { return !tab.vm->isRunActive(run); }, 30000));
        EXPECT_EQ(ran, c.runs) << c.reference.toStdString() << " " << c.hash.toStdString();
    }
}

TEST(GitStashCardTest, RegisteredWithItsFailureText)
{
    GitResultCardTab tab;
    tab.append<EntryType::gitStashUI>(sample());
    auto *card = tab.cardOf<GitStashCard>(EntryType::gitStashUI, 480);
    ASSERT_TRUE(card);
    hover(card->list(), 0);
    shootInThemes(tab, *card, u"git-stash-fixture"_qs);
    tab.append<EntryType::gitStashUI>(GitStashData{});
    auto *empty = tab.cardOf<GitStashCard>(EntryType::gitStashUI, 480);
    ASSERT_TRUE(empty);
    shootInThemes(tab, *empty, u"git-stash-empty"_qs);

    // An object stands where the record has a list, so decoding fails. The entry keeps its row,
    // which then carries the failure text.
    tab.vm->appendTypedEntry(EntryType::gitStashUI, u"{\"stashes\":{}}"_qs);
    const auto row = tab.rowOf(EntryType::gitStashUI);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->failureText(), u"Error decoding stash data"_qs);
}

TEST(GitStashCardTest, ACardActsInTheFolderItWasMadeIn)
{
    StashRepo tab;
    tab.append<EntryType::gitStashUI>(tab.listing());
    auto *card = tab.cardOf<GitStashCard>(EntryType::gitStashUI);
    ASSERT_TRUE(card);
    // Another repository with a stash of its own becomes the tab's folder.
    QTemporaryDir other;
    // This function takes the folder to work in. tab.git stays with the fixture's repository, even
    // after the tab has changed its folder.
    Pemrox::Test::git(other.path(), {u"init"_qs, u"-q"_qs});
    writeText(other.filePath(u"g.txt"_qs), "g\n");
    Pemrox::Test::git(other.path(), {u"add"_qs, u"-A"_qs});
    Pemrox::Test::git(other.path(), {u"commit"_qs, u"-q"_qs, u"-m"_qs, u"Other"_qs});
    writeText(other.filePath(u"g.txt"_qs), "changed\n");
    Pemrox::Test::git(other.path(), {u"stash"_qs, u"push"_qs, u"-q"_qs});
    const QString otherStashes = Pemrox::Test::git(other.path(), {u"stash"_qs, u"list"_qs});
    ASSERT_TRUE(tab.run(u"cd "_qs + other.path()));
    ASSERT_EQ(tab.vm->currentPath(), other.path());

    hover(card->list(), 0);
    QTest::mouseClick(card->list()->dropButton(), Qt::LeftButton);
    ASSERT_TRUE(card->pendingQuestion());
    const qsizetype cards = tab.countOf(EntryType::gitGenericUI);
    buttonOf(card->pendingQuestion(), u"Drop"_qs)->click();
    ASSERT_TRUE(waitUntil([&] { return tab.countOf(EntryType::gitGenericUI) > cards; }, 30000));
    EXPECT_TRUE(tab.waitIdle());
    // In the other repository stash@{0} is a different commit. A check made there would have
    // refused with this text, so its absence shows that the check used the card's own folder.
    EXPECT_FALSE(tab.hasOutput(stashListChangedText));
    EXPECT_EQ(tab.git({u"stash"_qs, u"list"_qs}).count(u'\n'), 0) << "the card's repository lost its newest stash";
    EXPECT_TRUE(tab.git({u"stash"_qs, u"list"_qs}).contains(u"first"_qs));
    EXPECT_EQ(Pemrox::Test::git(other.path(), {u"stash"_qs, u"list"_qs}), otherStashes);
    EXPECT_EQ(tab.vm->currentPath(), other.path()) << "the tab stays where it is";
    hover(card->list(), -1);

    // A card whose folder is gone says so and runs nothing.
    auto gone = std::make_unique<QTemporaryDir>();
    const QString goneFolder = gone->path();
    // The card takes over the folder the tab is in when its entry is added, so cd comes before
    // append. The listing itself still comes from the fixture's repository.
    ASSERT_TRUE(tab.run(u"cd "_qs + goneFolder));
    tab.append<EntryType::gitStashUI>(tab.listing());
    auto *stale = tab.cardOf<GitStashCard>(EntryType::gitStashUI);
    ASSERT_TRUE(stale);
    // The tab moves away before the folder is deleted. Only the card still refers to it, so the
    // error must come from the card's folder and not from the tab's.
    ASSERT_TRUE(tab.run(u"cd "_qs + other.path()));
    gone.reset();
    hover(stale->list(), 0);
    QTest::mouseClick(stale->list()->applyButton(), Qt::LeftButton);
    // Read right after the click without waiting: the missing folder is noticed before any command
    // starts. The stash has its commit, so no question comes in between either.
    const auto &last = tab.vm->session().history().back();
    EXPECT_EQ(last.type, EntryType::error);
    EXPECT_EQ(last.content.toString(), CardActions::folderGoneText(goneFolder));
    EXPECT_FALSE(tab.vm->isBusy());
}
