#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"

#include "commands/CommandCompletionService.h"
#include "platform/UserDefaults.h"
#include "terminal/TerminalViewModel.h"

#include "TestSupport.h"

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

FocusKeyHandler answering(bool consumed, int *calls)
{
    return [consumed, calls](const QKeyEvent &) {
        ++*calls;
        return consumed;
    };
}

const QKeyEvent escapeKey(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);

} // namespace

TEST(FocusManager, ResultViewsAreEverythingButInputAndPopup)
{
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

    focus.setFocus(FocusableComponent::fileViewer(), answering(true, &oldCalls));
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(focus.previousFocus(), FocusableComponent::input());

    // The same owner: a given handler replaces the old one, none keeps it; nothing is sent.
    focus.setFocus(FocusableComponent::fileViewer());
    EXPECT_TRUE(focus.routeKeyEvent(escapeKey));
    EXPECT_EQ(oldCalls, 1);
    focus.setFocus(FocusableComponent::fileViewer(), answering(true, &newCalls));
    focus.routeKeyEvent(escapeKey);
    EXPECT_EQ(oldCalls, 1);
    EXPECT_EQ(newCalls, 1);
    EXPECT_EQ(sent.count(), 1);
    EXPECT_EQ(focus.previousFocus(), FocusableComponent::input());

    // A new owner: the old handler never survives.
    focus.setFocus(FocusableComponent::input());
    EXPECT_EQ(focus.previousFocus(), FocusableComponent::fileViewer());
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    EXPECT_FALSE(focus.currentKeyHandler());
    ASSERT_EQ(sent.count(), 2);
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
    EXPECT_EQ(calls, 2);
    focus.setFocus(FocusableComponent::fileList());
    EXPECT_FALSE(focus.routeKeyEvent(escapeKey)); // no handler installed

    // Releasing drops the handler even when the input already owns the keyboard.
    focus.setFocus(FocusableComponent::input());
    focus.setCurrentKeyHandler(answering(true, &calls));
    focus.releaseToInput();
    EXPECT_FALSE(focus.currentKeyHandler());
}

TEST(FocusManager, ViewModifierClaimsReleasesAndShowsTheRing)
{
    FocusManager focus;
    int calls = 0;
    auto viewer = std::make_unique<FocusableViewModifier>(FocusableComponent::fileViewer(),
                                                          answering(true, &calls), false, focus);
    FocusableViewModifier list(FocusableComponent::processList(), answering(true, &calls), true, focus);

    viewer->tapped(2); // only a single tap claims
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    viewer->tapped();
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::fileViewer());
    EXPECT_TRUE(viewer->showsRing());
    EXPECT_FALSE(list.showsRing());
    EXPECT_NEAR(viewer->ringColor(Qt::red).alphaF(), 0.5, 0.01);
    EXPECT_EQ(list.ringColor(Qt::red).alpha(), 0);

    // Disappearing while another component owns the keyboard changes nothing.
    list.disappeared();
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::fileViewer());
    viewer->disappeared();
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    EXPECT_FALSE(focus.currentKeyHandler());

    // The auto-focus claim comes later, and still comes after a quick disappearance.
    list.appeared();
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    list.disappeared();
    ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == FocusableComponent::processList(); }));
    EXPECT_TRUE(list.showsRing());

    // A claim pending when its view is destroyed never fires.
    focus.releaseToInput();
    auto gone = std::make_unique<FocusableViewModifier>(FocusableComponent::fileList(), answering(true, &calls),
                                                        true, focus);
    gone->appeared();
    gone.reset();
    EXPECT_FALSE(waitUntil([&] { return focus.currentFocus() != FocusableComponent::input(); }, 400));
}

TEST(FocusManager, TabEscapeClosesThePopupThenReleasesTheKeyboard)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(u"settings.json"_qs));
    TerminalViewModel tab(ShellSession(dir.path()), &defaults);
    FocusManager focus;
    CommandCompletionService names(QStringList{});
    TabCompletion &completion = installCompletion(tab, focus, names);
    EXPECT_EQ(&installCompletion(tab, focus, names), &completion); // once per tab

    int calls = 0;
    focus.setFocus(FocusableComponent::fileViewer(), answering(true, &calls));
    completion.showCommandPalette();
    EXPECT_TRUE(tab.handleEscape());
    EXPECT_FALSE(tab.showSuggestions());
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::fileViewer());

    EXPECT_TRUE(tab.handleEscape());
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    EXPECT_FALSE(focus.currentKeyHandler());
    EXPECT_FALSE(tab.handleEscape());
}
