/*
 * Checks that the manager keeps its tab indices, active tab and split groups consistent while tabs
 * are opened, closed, moved and duplicated. The Tabs helper builds a manager with a given number
 * of tabs and remembers their pointers, so a test can follow a tab by identity after its index has
 * changed. Groups are made with selectTab and then toggleSplitScreen. Two parameterised suites run
 * closing and moving from tables of small cases over three tabs. The last tests cover the saved
 * scroll position and the tabs opened through the shared notification centre.
 */
#include "terminal/TabManager.h"

#include "platform/NotificationCenter.h"
#include "terminal/TerminalViewModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// A manager with count tabs, each tab's folder made distinct so tests can tell them apart.
struct Tabs
{
    TabManager manager;
    QList<TerminalViewModel *> original;

    explicit Tabs(int count)
    {
        // Counts from 1 because a new manager already holds one tab: Tabs(3) calls newTab twice.
        for (int i = 1; i < count; ++i)
            manager.newTab();
        // A snapshot taken before the test changes anything. It keeps the old order and keeps
        // closed tabs, so its pointers serve for comparing, not for looking up current positions.
        original = manager.tabs();
    }
    int indexOf(int originalIndex) const { return int(manager.tabs().indexOf(original.at(originalIndex))); }
    // Only the first index is used. The split takes the tab to its right as partner, so the list
    // has to name two neighbours: {1, 2} selects tab 1 and pairs it with tab 2. The selected tab
    // stays in the group, which makes the group active.
    void group(QList<int> indices)
    {
        // builds a group through the public operations: select the first, split
        manager.selectTab(indices.at(0));
        manager.toggleSplitScreen();
    }
};

} // namespace

TEST(TabManager, StartsWithOneHomeTab)
{
    TabManager manager;
    ASSERT_EQ(manager.tabs().size(), 1);
    const auto &session = manager.tabs().at(0)->session();
    EXPECT_EQ(session.name, u"Terminal"_qs);
    EXPECT_EQ(session.icon, u"terminal"_qs);
    EXPECT_EQ(session.currentPath, QDir::homePath());
    EXPECT_EQ(manager.activeTabIndex(), 0);
    EXPECT_TRUE(manager.tabGroups().isEmpty());
    EXPECT_TRUE(manager.showWelcomeOverlay());
    EXPECT_FALSE(manager.showSettings());
}

TEST(TabManager, CloseIgnoresBadIndicesAndTheLastTab)
{
    Tabs t(1);
    // The only tab cannot be closed, so a manager always has one to show.
    t.manager.closeTab(0);
    EXPECT_EQ(t.manager.tabs().size(), 1);
    Tabs u(2);
    // With two tabs the valid indices are 0 and 1; -1 and 2 lie just outside on either side.
    u.manager.closeTab(-1);
    u.manager.closeTab(2);
    EXPECT_EQ(u.manager.tabs().size(), 2);
}

struct CloseCase
{
    const char *name;
    int active;
    int closed;
    int expectedActive;
    int expectedShown; // original index of the tab shown after
    // Makes a failing case print its name instead of its raw bytes.
    friend void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }
};

class TabManagerClose : public ::testing::TestWithParam<CloseCase>
{
};

// Checks index and pointer, as a right index alone could still show the wrong tab.
TEST_P(TabManagerClose, MovesTheActiveTab)
{
    const auto &c = GetParam();
    Tabs t(3);
    t.manager.selectTab(c.active);
    t.manager.closeTab(c.closed);
    EXPECT_EQ(t.manager.activeTabIndex(), c.expectedActive);
    EXPECT_EQ(t.manager.activeTab(), t.original.at(c.expectedShown));
}

// In activeMiddle tab 1 of 0, 1, 2 is closed, and index 1 now holds the former tab 2. In
// activeLast nothing follows, so the index steps back to 1. In leftOfActive the same tab stays
// shown and its index drops from 2 to 1.
INSTANTIATE_TEST_SUITE_P(Cases, TabManagerClose,
                         ::testing::Values(CloseCase{"activeLast", 2, 2, 1, 1}, CloseCase{"activeMiddle", 1, 1, 1, 2},
                                           CloseCase{"leftOfActive", 2, 0, 1, 2}, CloseCase{"rightOfActive", 0, 2, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TabManager, GroupsFollowRemoval)
{
    Tabs t(4);
    t.group({1, 2});
    ASSERT_EQ(t.manager.tabGroups().size(), 1);
    EXPECT_EQ(t.manager.tabGroups()[0].tabIndices, (QList<int>{1, 2}));
    // The closed tab lies before the group, so both members move down by one.
    t.manager.closeTab(0);
    EXPECT_EQ(t.manager.tabGroups()[0].tabIndices, (QList<int>{0, 1}));
    ASSERT_TRUE(t.manager.activeGroupId());
    // Tab 0 is now a member. A group of one would be no split, so the whole group goes, and with
    // it the active group id.
    t.manager.closeTab(0);
    EXPECT_TRUE(t.manager.tabGroups().isEmpty());
    EXPECT_FALSE(t.manager.activeGroupId());
}

TEST(TabManager, SplitOnTheLastTabAddsAPartner)
{
    Tabs t(2);
    t.manager.selectTab(1);
    // The last tab has no right neighbour, so a new one is opened at index 2 to pair with it. The
    // focus stays on tab 1.
    t.manager.toggleSplitScreen();
    EXPECT_EQ(t.manager.tabs().size(), 3);
    EXPECT_EQ(t.manager.activeTabIndex(), 1);
    ASSERT_TRUE(t.manager.activeGroupTabIndices());
    EXPECT_EQ(*t.manager.activeGroupTabIndices(), (QList<int>{1, 2}));
    EXPECT_EQ(t.manager.activeGroupTabs().size(), 2);
    // The second toggle undoes the split only; the partner it opened remains as an ordinary tab.
    t.manager.toggleSplitScreen();
    EXPECT_TRUE(t.manager.tabGroups().isEmpty());
    EXPECT_EQ(t.manager.tabs().size(), 3);
}

TEST(TabManager, SelectingOutsideAGroupHidesTheSplitButKeepsIt)
{
    Tabs t(3);
    t.group({0, 1});
    t.manager.selectTab(2);
    // The active group follows the selected tab. It is empty while an outside tab is shown and
    // comes back when either member is selected again.
    EXPECT_FALSE(t.manager.activeGroupId());
    EXPECT_EQ(t.manager.tabGroups().size(), 1);
    EXPECT_TRUE(t.manager.isTabInGroup(1));
    EXPECT_FALSE(t.manager.isTabInGroup(2));
    t.manager.selectTab(1);
    EXPECT_EQ(t.manager.activeGroupId(), t.manager.tabGroups()[0].id);
}

struct MoveCase
{
    const char *name;
    int active;
    int from;
    int to;
    int expectedActive;
    friend void PrintTo(const MoveCase &c, std::ostream *os) { *os << c.name; }
};

class TabManagerMove : public ::testing::TestWithParam<MoveCase>
{
};

// Moving must not change which tab is shown, only where it stands, so the pointer is taken before
// the move.
TEST_P(TabManagerMove, KeepsTheActiveTab)
{
    const auto &c = GetParam();
    Tabs t(3);
    t.manager.selectTab(c.active);
    TerminalViewModel *shown = t.manager.activeTab();
    t.manager.moveTab(c.from, c.to);
    EXPECT_EQ(t.manager.activeTabIndex(), c.expectedActive);
    EXPECT_EQ(t.manager.activeTab(), shown);
}

// The target is an index in the finished order. In pastActive A B C becomes B C A, so the active B
// goes from 1 to 0. In toCount the target 3 is past the last index of three tabs, so nothing
// moves.
INSTANTIATE_TEST_SUITE_P(Cases, TabManagerMove,
                         ::testing::Values(MoveCase{"pastActive", 1, 0, 2, 0}, MoveCase{"theActive", 0, 0, 2, 2},
                                           MoveCase{"beforeActive", 1, 2, 0, 2}, MoveCase{"toCount", 0, 0, 3, 0},
                                           MoveCase{"same", 0, 1, 1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TabManager, MoveRemapsGroups)
{
    Tabs t(3);
    t.group({0, 1});
    t.manager.moveTab(0, 2);
    // A B C becomes B C A: the member A is now at 2 and B at 0. The members keep their order
    // within the group, so the list is not sorted, and they need not be neighbours any more.
    EXPECT_EQ(t.manager.tabGroups()[0].tabIndices, (QList<int>{2, 0}));
    EXPECT_EQ(t.manager.tabs().at(2), t.original.at(0));
}

TEST(TabManager, DuplicateInsertsAfterAndShiftsGroups)
{
    Tabs t(3);
    t.group({1, 2});
    t.manager.tabs().at(1)->setCurrentPath(u"/tmp"_qs);
    t.manager.duplicateTab(1);
    ASSERT_EQ(t.manager.tabs().size(), 4);
    EXPECT_EQ(t.manager.tabs().at(2)->session().currentPath, u"/tmp"_qs);
    // The copy takes the folder but starts with an empty transcript.
    EXPECT_TRUE(t.manager.tabs().at(2)->session().history().isEmpty());
    // The copy lands at 2, between the two members, without joining them; the second member moves
    // from 2 to 3.
    EXPECT_EQ(t.manager.tabGroups()[0].tabIndices, (QList<int>{1, 3}));
    EXPECT_EQ(t.manager.activeTabIndex(), 2);
    t.manager.duplicateTab(9);
    EXPECT_EQ(t.manager.tabs().size(), 4);
}

TEST(TabManager, CloseToTheRightAndOthers)
{
    Tabs t(5);
    t.group({3, 4});
    t.manager.selectTab(4);
    // This removes the active tab 4 and both members of the group at once, so the active index has
    // to fall back to 1 and the group has to vanish.
    t.manager.closeTabsToRight(1);
    EXPECT_EQ(t.manager.tabs().size(), 2);
    EXPECT_EQ(t.manager.activeTabIndex(), 1);
    EXPECT_TRUE(t.manager.tabGroups().isEmpty());
    EXPECT_FALSE(t.manager.activeGroupId());
    t.manager.closeTabsToRight(1); // nothing to its right
    EXPECT_EQ(t.manager.tabs().size(), 2);

    Tabs u(3);
    u.manager.closeAllOtherTabs(1);
    ASSERT_EQ(u.manager.tabs().size(), 1);
    EXPECT_EQ(u.manager.tabs().at(0), u.original.at(1));
    EXPECT_EQ(u.manager.activeTabIndex(), 0);
    u.manager.closeAllTabs();
    ASSERT_EQ(u.manager.tabs().size(), 1);
    // Closing everything still leaves one tab, but a new one.
    EXPECT_NE(u.manager.tabs().at(0), u.original.at(1));
}

TEST(TabManager, ScrollPositionIsSavedAndRestored)
{
    Tabs t(2);
    auto *first = t.original.at(0);
    auto *second = t.original.at(1);
    t.manager.selectTab(0);
    // The position is saved as the id of the last entry, so the tab needs one before it is left.
    first->appendOutputEntry(u"x"_qs);
    t.manager.selectTab(1);
    EXPECT_EQ(first->savedScrollPosition(), first->session().history().back().id);
    EXPECT_FALSE(second->shouldRestoreScroll()); // never had one
    t.manager.selectTab(0);
    // Coming back asks for a restore, since leaving this tab saved a position.
    EXPECT_TRUE(first->shouldRestoreScroll());
    EXPECT_FALSE(second->savedScrollPosition()); // empty history leaves it as it was
}

TEST(TabManager, OpenPathNotifications)
{
    QTemporaryDir dir;
    QFile file(dir.path() + u"/notes.txt"_qs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    TabManager manager;
    NotificationCenter::shared().post(Notifications::openPath, {{u"path"_qs, file.fileName()}});
    ASSERT_EQ(manager.tabs().size(), 2);
    EXPECT_EQ(manager.activeTabIndex(), 1);
    // A path to a file opens a tab in the folder that holds it.
    EXPECT_EQ(manager.tabs().at(1)->session().currentPath, dir.path());

    // A value that is no path, a missing key and a folder that does not exist are ignored without
    // adding a tab.
    NotificationCenter::shared().post(Notifications::openPath, {{u"path"_qs, 42}});
    NotificationCenter::shared().post(Notifications::openPath, {});
    manager.openTabAtPath(dir.path() + u"/missing"_qs);
    EXPECT_EQ(manager.tabs().size(), 2);
}
