/*
 * Checks who owns the keyboard: the input line or one of the result views. Focus moves through
 * setFocus, taps, appearing views and releaseToInput, and routeKeyEvent then offers a key to the
 * owner's handler before shortcuts or the input line get it. Each tab registers its input bar with
 * callbacks, through which the manager hands over the keyboard and declined text. Claims of
 * appearing views are made later from the event loop, so those tests wait for a claim, or wait a
 * while to see that none comes.
 */
#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"

#include "commands/CommandCompletionService.h"
#include "platform/UserDefaults.h"
#include "terminal/TerminalViewModel.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "CompletionFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Pemrox;
using Pemrox::Test::waitUntil;

namespace {

using Kind = FocusableComponent::Kind;

// Makes a handler that counts its calls and gives a fixed answer: true consumes the key, false
// declines it. It keeps the pointer, so the counter must live as long as the handler may be
// called.
FocusKeyHandler answering(bool consumed, int *calls)
{
    return [consumed, calls](const QKeyEvent &) {
        ++*calls;
        return consumed;
    };
}

// Carries no text, so a handler that declines it doesn't cause typing into the input line.
const QKeyEvent escapeKey(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);

} // namespace

TEST(FocusManager, ResultViewsAreEverythingButInputAndPopup)
{
    // The custom component named "input" is a result view: the kind decides, not the name.
    const struct
    {
        FocusableComponent component;
        bool resultView;
    } cases[] = {
        {FocusableComponent::input(), false},         {FocusableComponent::suggestions(), false},
        {FocusableComponent::processList(), true},    {FocusableComponent::fileList(), true},
        {FocusableComponent::grepResults(), true},    {FocusableComponent::findResults(), true},
        {FocusableComponent::fileViewer(), true},     {FocusableComponent::custom(u"interactivePTYRow"_qs), true},
        {FocusableComponent::custom(u"input"_qs), true},
    };
    for (const auto &row : cases) {
        // A new manager for each row, so no owner is left over from the row before.
        FocusManager focus;
        focus.setFocus(row.component);
        EXPECT_EQ(focus.isResultViewFocused(), row.resultView) << int(row.component.kind());
    }
    EXPECT_EQ(FocusableComponent::custom(u"a"_qs), FocusableComponent::custom(u"a"_qs));
    EXPECT_NE(FocusableComponent::custom(u"a"_qs), FocusableComponent::custom(u"A"_qs));
    EXPECT_NE(FocusableComponent::custom(u"input"_qs), FocusableComponent::input());
}

TEST(FocusManager, SetFocusKeepsOrReplacesTheOwner)
{
    FocusManager focus;
    QSignalSpy sent(&focus, &FocusManager::focusChanged);
    int oldCalls = 0;
    int newCalls = 0;

    // A new manager starts with the input as owner, so this is a real change: one signal, and
    // input becomes the previous owner.
    focus.setFocus(FocusableComponent::fileViewer(), answering(true, &oldCalls));
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(focus.previousFocus(), FocusableComponent::input());

    // The same owner: a given handler replaces the old one, none keeps it; nothing is sent.
    focus.setFocus(FocusableComponent::fileViewer());
    EXPECT_TRUE(focus.routeKeyEvent(escapeKey));
    EXPECT_EQ(oldCalls, 1);
    focus.setFocus(FocusableComponent::fileViewer(), answering(true, &newCalls));
    focus.routeKeyEvent(escapeKey);
    // The replaced handler stays at one call, so the second key reached only the new one.
    EXPECT_EQ(oldCalls, 1);
    EXPECT_EQ(newCalls, 1);
    EXPECT_EQ(sent.count(), 1);
    // Claiming again for the same owner must not make the viewer its own predecessor.
    EXPECT_EQ(focus.previousFocus(), FocusableComponent::input());

    // A new owner: the old handler never survives.
    focus.setFocus(FocusableComponent::input());
    EXPECT_EQ(focus.previousFocus(), FocusableComponent::fileViewer());
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    // No handler was passed with the new owner, so none is installed, not even the viewer's.
    EXPECT_FALSE(focus.currentKeyHandler());
    ASSERT_EQ(sent.count(), 2);
    // The first argument of the second signal is the new owner.
    EXPECT_EQ(sent.at(1).at(0).value<FocusableComponent>(), FocusableComponent::input());
}

TEST(FocusManager, FocusedResultViewSeesKeysFirst)
{
    FocusManager focus;
    int calls = 0;

    // The input bar's handler (a stale one) never takes keys from the window.
    focus.setCurrentKeyHandler(answering(true, &calls));
    EXPECT_FALSE(focus.routeKeyEvent(escapeKey));
    EXPECT_EQ(calls, 0);

    focus.setFocus(FocusableComponent::custom(u"interactivePTYRow"_qs), answering(true, &calls));
    EXPECT_TRUE(focus.routeKeyEvent(escapeKey)); // consumed: no shortcut sees it
    focus.setFocus(FocusableComponent::fileViewer(), answering(false, &calls));
    EXPECT_FALSE(focus.routeKeyEvent(escapeKey)); // declined: the shortcuts come next
    // Both views share the counter: one call was consumed and one declined. The input's handler
    // added nothing.
    EXPECT_EQ(calls, 2);
    focus.setFocus(FocusableComponent::fileList());
    EXPECT_FALSE(focus.routeKeyEvent(escapeKey)); // no handler installed

    // Releasing drops the handler even when the input already owns the keyboard.
    focus.setFocus(FocusableComponent::input());
    // setFocus to the current owner would keep this handler, which is why releasing has to drop it
    // explicitly.
    focus.setCurrentKeyHandler(answering(true, &calls));
    focus.releaseToInput();
    EXPECT_FALSE(focus.currentKeyHandler());
}

TEST(FocusManager, ViewModifierClaimsReleasesAndShowsTheRing)
{
    FocusManager focus;
    int calls = 0;
    // The third argument turns auto-focus on appearing off for the viewer and on for the list.
    auto viewer = std::make_unique<FocusableViewModifier>(FocusableComponent::fileViewer(),
                                                          answering(true, &calls), false, focus);
    FocusableViewModifier list(FocusableComponent::processList(), answering(true, &calls), true, focus);

    viewer->tapped(2); // only a single tap claims
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    viewer->tapped();
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::fileViewer());
    EXPECT_TRUE(viewer->showsRing());
    EXPECT_FALSE(list.showsRing());
    // The focused ring is the given color at half strength. QColor stores alpha as an integer, so
    // 0.5 is compared with a tolerance.
    EXPECT_NEAR(viewer->ringColor(Qt::red).alphaF(), 0.5, 0.01);
    EXPECT_EQ(list.ringColor(Qt::red).alpha(), 0);

    // Disappearing while another component owns the keyboard changes nothing.
    list.disappeared();
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::fileViewer());
    // The viewer owns the keyboard, so its disappearing returns the focus to the input and removes
    // its handler.
    viewer->disappeared();
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    EXPECT_FALSE(focus.currentKeyHandler());

    // The auto-focus claim comes later; a view gone meanwhile makes none.
    list.appeared();
    list.disappeared();
    // A wait that must time out: 300 ms pass with the event loop running and no claim arrives.
    EXPECT_FALSE(waitUntil([&] { return focus.currentFocus() != FocusableComponent::input(); }, 300));
    list.appeared();
    // Still the input, because appeared() only schedules the claim; the wait on the next line lets
    // it happen.
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == FocusableComponent::processList(); }));
    EXPECT_TRUE(list.showsRing());

    // Nor while the input bar was touched, or another card holds the keyboard.
    bool untouched = false;
    QObject bar;
    focus.registerInput(nullptr, &bar, {.isUntouched = [&] { return untouched; }});
    // The list still holds the keyboard from the step before. Without this release the next check
    // would start from the wrong owner.
    focus.releaseToInput();
    list.appeared();
    EXPECT_FALSE(waitUntil([&] { return focus.currentFocus() != FocusableComponent::input(); }, 300));
    // With the bar untouched again, only the viewer's ownership can hold the list back, so the
    // second condition is tested by itself.
    untouched = true;
    viewer->tapped();
    list.appeared();
    EXPECT_FALSE(waitUntil([&] { return focus.currentFocus() != FocusableComponent::fileViewer(); }, 300));

    // A claim pending when its view is destroyed never fires.
    focus.releaseToInput();
    auto gone = std::make_unique<FocusableViewModifier>(FocusableComponent::fileList(), answering(true, &calls),
                                                        true, focus);
    gone->appeared();
    // Destroyed before the event loop runs again, while the claim is still waiting. It must not
    // reach the dead object or move the focus.
    gone.reset();
    EXPECT_FALSE(waitUntil([&] { return focus.currentFocus() != FocusableComponent::input(); }, 400));
}

TEST(FocusManager, TabEscapeClosesThePopupThenReleasesTheKeyboard)
{
    QTemporaryDir dir;
    // Declared before the tab, which is given its address, so it outlives the tab.
    UserDefaults defaults(dir.filePath(u"settings.json"_qs));
    TerminalViewModel tab(ShellSession(dir.path()), &defaults);
    FocusManager focus;
    CommandCompletionService names(QStringList{});
    TabCompletion &completion = installCompletion(tab, focus, names);
    EXPECT_EQ(&installCompletion(tab, focus, names), &completion); // once per tab

    int calls = 0;
    focus.setFocus(FocusableComponent::fileViewer(), answering(true, &calls));
    // Opens the popup while the viewer owns the keyboard, so Escape has two things to undo. The
    // first press closes the popup and leaves the focus, the second releases the focus, and the
    // third finds nothing and returns false.
    completion.showCommandPalette();
    EXPECT_TRUE(tab.handleEscape());
    EXPECT_FALSE(tab.showSuggestions());
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::fileViewer());

    EXPECT_TRUE(tab.handleEscape());
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    EXPECT_FALSE(focus.currentKeyHandler());
    EXPECT_FALSE(tab.handleEscape());
}

TEST(FocusManager, OneOwnerAtATimeAndTypedTextGoesToTheActiveTabsLine)
{
    FocusManager focus;
    // Stands in for an input bar: takes counts how often it was given the keyboard, typed collects
    // the text delivered to it.
    struct Bar
    {
        QObject object;
        QString typed;
        int takes = 0;
    } first, second;
    // Used only for their addresses, which tell the tabs apart.
    const QObject tabA, tabB;
    // The callbacks copy the bar pointer, so they stay valid after the loop; first and second must
    // outlive their use.
    for (auto [bar, tab] : {std::pair{&first, &tabA}, std::pair{&second, &tabB}}) {
        focus.registerInput(tab, &bar->object,
                            {.takeKeyboard = [bar] { ++bar->takes; },
                             .deliverKey = [bar](const QKeyEvent &event) { bar->typed += event.text(); },
                             .isUntouched = [] { return true; }});
    }
    focus.setActiveTab(&tabA);
    EXPECT_EQ(focus.inputBar(), &first.object);
    // Registering gave nobody the keyboard; making the tab active did, once.
    EXPECT_EQ(first.takes, 1);

    // Two cards of one kind are two owners: only the last claim holds.
    QObject oldCard, newCard;
    int calls = 0;
    // The last argument names the object that claims. Kind and object together identify an owner,
    // so the second claim takes over from the first although the kind is equal.
    focus.setFocus(FocusableComponent::processList(), answering(false, &calls), &oldCard);
    focus.setFocus(FocusableComponent::processList(), answering(false, &calls), &newCard);
    EXPECT_FALSE(focus.isHeldBy(FocusableComponent::processList(), &oldCard));
    EXPECT_TRUE(focus.isHeldBy(FocusableComponent::processList(), &newCard));

    // A lone modifier reaches no handler and moves nothing.
    const QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(focus.routeKeyEvent(shift));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(focus.isHeldBy(FocusableComponent::processList(), &newCard));

    // Typed text the card declines gives the keyboard back and is typed into the line.
    const QKeyEvent letter(QEvent::KeyPress, Qt::Key_E, Qt::ShiftModifier, u"E"_qs);
    EXPECT_TRUE(focus.routeKeyEvent(letter));
    // The card was asked first and declined, and only then was the letter typed into the line. The
    // result is true because the key was used.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    EXPECT_EQ(first.typed, u"E"_qs);
    // Unless a text field of the card has the keys.
    focus.setFocus(FocusableComponent::fileViewer(), answering(false, &calls), &newCard);
    // The second argument says that a text field has the keys. The same letter now returns false
    // and the viewer keeps the focus.
    EXPECT_FALSE(focus.routeKeyEvent(letter, true));
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::fileViewer());
    // Ctrl+letter is no text: shortcuts come next, the card keeps the keyboard.
    const QKeyEvent control(QEvent::KeyPress, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, u"\x14"_qs);
    EXPECT_FALSE(focus.routeKeyEvent(control));
    EXPECT_FALSE(focus.deliverStrayKey(control));
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::fileViewer());

    // Another tab: its line gets the keyboard, and stray keys.
    focus.setActiveTab(&tabB);
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    EXPECT_EQ(second.takes, 1);
    const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_qs);
    // Return also carries a control character but has no Ctrl modifier, and it is delivered. It
    // goes to the second bar only.
    EXPECT_TRUE(focus.deliverStrayKey(enter));
    EXPECT_EQ(second.typed, u"\r"_qs);
    EXPECT_EQ(first.typed, u"E"_qs);
}

TEST(FocusManager, CardClaimsOnAppearingOnlyWhenNothingWasTypedSinceItsEntry)
{
    FocusManager focus;
    QObject bar;
    focus.registerInput(nullptr, &bar, {.isUntouched = [] { return true; }});
    // Stands for an entry written a second ago. The distance of 1000 ms on either side keeps the
    // comparisons clear of clock resolution.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() - 1000;
    EXPECT_TRUE(focus.mayClaimOnAppear(before));
    focus.noteTypedForInput();
    // Typed after the entry was written: the keys were meant for the line.
    EXPECT_FALSE(focus.mayClaimOnAppear(before));
    // This entry is newer than the last typing, so its card may claim again.
    EXPECT_TRUE(focus.mayClaimOnAppear(QDateTime::currentMSecsSinceEpoch() + 1000));
    QObject card;
    // Installs no handler; only the ownership matters. It refuses even the newer entry that was
    // allowed just before.
    focus.setFocus(FocusableComponent::processList(), std::nullopt, &card);
    EXPECT_FALSE(focus.mayClaimOnAppear(QDateTime::currentMSecsSinceEpoch() + 1000));
}
