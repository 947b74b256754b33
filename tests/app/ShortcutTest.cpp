/*
 * Checks what keyboard shortcuts do to a window's tabs, transcript, suggestions and settings. Most
 * tests build an event with press and hand it straight to handleAppKeyDown, where true means the
 * key was consumed and false that it passes on. A consumed key need not change anything, so the
 * tests check the return value and the resulting state separately. The last test types into the
 * input field instead, which covers the way from a delivered Qt event to the shortcut.
 */
#include "AppFixture.h"

#include "app/WindowShortcuts.h"
#include "session/HistoryEntry.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

using namespace Pemrox;
using Pemrox::Test::AppWindow;
using Pemrox::Test::tabContent;

namespace {

constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Builds the event without delivering it, so a test can choose the receiver and read its return
// value directly.
QKeyEvent press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers);
}

} // namespace

TEST(WindowShortcutTable, LinuxKeysOfEveryShortcut)
{
    struct Case
    {
        WindowShortcut action;
        const char *keys;
    };
    const Case cases[] = {
        {WindowShortcut::toggleSplitScreen, "Ctrl+S"}, {WindowShortcut::screenshot, "Ctrl+Alt+Shift+S"},
        {WindowShortcut::clearTerminal, "Ctrl+Shift+K"}, {WindowShortcut::closeTab, "Ctrl+Shift+W"},
        {WindowShortcut::selectTab, "Alt+1-9"},         {WindowShortcut::interrupt, "Ctrl+C"},
        {WindowShortcut::toggleRecording, "Ctrl+R"},    {WindowShortcut::newTab, "Ctrl+Shift+T"},
        {WindowShortcut::commandPalette, "Ctrl+Shift+L"}, {WindowShortcut::openSettings, "Ctrl+,"},
    };
    // Whole strings are compared, so the order of the modifiers counts as well as the keys.
    for (const Case &c : cases)
        EXPECT_EQ(shortcutLabel(c.action), QString::fromUtf8(c.keys)) << c.keys;

    // Positions in the overlay are part of the check: moving a category or a row breaks these
    // lines even if its texts stay the same.
    const auto categories = shortcutOverlayCategories();
    ASSERT_EQ(categories.size(), 3);
    EXPECT_EQ(categories.at(1).shortcuts.at(2).keys, QStringLiteral("Alt+1-9"));
    EXPECT_EQ(categories.at(2).shortcuts.last().description,
              QStringLiteral("Capture window screenshot & reveal folder"));
}

using Shortcuts = AppWindow;

// Each step builds on the tabs left by the one before: one tab, three after two presses of
// Ctrl+Shift+T, two after closing one. Indexes start at 0 but the number keys at 1, so Alt+3
// selects index 2.
TEST_F(Shortcuts, TabShortcuts)
{
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_W, ctrlShift))); // one tab: consumed, kept
    EXPECT_EQ(tabs().tabs().size(), 1);
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_T, ctrlShift)));
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_T, ctrlShift)));
    EXPECT_EQ(tabs().tabs().size(), 3);
    EXPECT_EQ(tabs().activeTabIndex(), 2);

    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_1, Qt::AltModifier)));
    EXPECT_EQ(tabs().activeTabIndex(), 0);
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_3, Qt::AltModifier)));
    EXPECT_EQ(tabs().activeTabIndex(), 2);
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_5, Qt::AltModifier))); // beyond the tabs: consumed
    EXPECT_EQ(tabs().activeTabIndex(), 2);
    // Zero lies outside the range 1-9, so the key passes on, unlike Alt+5, which is consumed
    // although there is no fifth tab.
    EXPECT_FALSE(window->handleAppKeyDown(press(Qt::Key_0, Qt::AltModifier)));

    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_W, ctrlShift)));
    EXPECT_EQ(tabs().tabs().size(), 2);

    // The same key switches both ways: the first press gives the active tab a group, the second
    // leaves it without one.
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_S, ctrl)));
    EXPECT_TRUE(tabs().activeGroupId().has_value());
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_S, ctrl)));
    EXPECT_FALSE(tabs().activeGroupId().has_value());
}

TEST_F(Shortcuts, KeysOutsideTheTablePassOn)
{
    // Modifiers have to match exactly. Ctrl+T and Ctrl+Shift+S pass on although Ctrl+Shift+T and
    // Ctrl+S are shortcuts. Escape passes here because no suggestions are open; with the palette
    // showing it is consumed.
    const QKeyEvent passing[] = {
        press(Qt::Key_C, ctrlShift), press(Qt::Key_V, ctrlShift),          press(Qt::Key_A, ctrlShift),
        press(Qt::Key_S, ctrlShift), press(Qt::Key_K, ctrlShift | Qt::AltModifier), press(Qt::Key_D, ctrl),
        press(Qt::Key_L, ctrl),      press(Qt::Key_T, ctrl),               press(Qt::Key_A, Qt::NoModifier),
        press(Qt::Key_Escape, Qt::NoModifier),
    };
    for (const QKeyEvent &event : passing)
        EXPECT_FALSE(window->handleAppKeyDown(event)) << QKeySequence(event.keyCombination()).toString().toStdString();
    EXPECT_EQ(tabs().tabs().size(), 1);
    EXPECT_FALSE(tabs().activeGroupId().has_value());
}

TEST_F(Shortcuts, ClearOnlyTouchesTheActiveTranscript)
{
    openTabs(2);
    tabs().tabs().at(0)->appendOutputEntry(QStringLiteral("kept"));
    TerminalViewModel *active = tabs().tabs().at(1);
    active->appendOutputEntry(QStringLiteral("gone"));
    // Text still being typed is not part of the transcript, so it has to survive the clearing.
    active->setCurrentInput(QStringLiteral("typed"));
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_K, ctrlShift)));
    EXPECT_TRUE(active->session().history().isEmpty());
    EXPECT_EQ(active->currentInput(), QStringLiteral("typed"));
    EXPECT_EQ(tabs().tabs().at(0)->session().history().size(), 1);
}

TEST_F(Shortcuts, PaletteEscapeAndSettings)
{
    TerminalViewModel *tab = tabs().activeTab();
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_L, ctrlShift)));
    EXPECT_TRUE(tab->showSuggestions());
    EXPECT_EQ(tab->suggestions().size(), 28);
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_Escape, Qt::NoModifier)));
    EXPECT_FALSE(tab->showSuggestions());
    EXPECT_TRUE(tab->suggestions().isEmpty());

    // The factory hands the sheet over to the window, and a QPointer turns null if the widget is
    // destroyed, so the test does not hold a dangling pointer.
    QPointer<QWidget> sheet;
    window->setSettingsSheetFactory([&](QWidget *parent) { return sheet = new QWidget(parent, Qt::Dialog); });
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_Comma, ctrl)));
    EXPECT_TRUE(tabs().showSettings());
    ASSERT_TRUE(sheet);
    sheet->close();
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return !tabs().showSettings(); }));
}

TEST_F(Shortcuts, CtrlCInterruptsTheRunningCommand)
{
    TerminalViewModel *tab = tabs().activeTab();
    tab->updateInput(QStringLiteral("sleep 30"));
    tab->executeCurrentInput();
    // Without this wait Ctrl+C could arrive before the command runs and have nothing to interrupt.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return tab->isCommandRunning(); }));
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_C, ctrl)));
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return !tab->isCommandRunning(); }));
    // By shell convention a process ended by a signal reports 128 plus the signal number, and
    // SIGINT is 2, which gives 130.
    EXPECT_EQ(tab->session().history().first().exitCode, 130);
}

TEST_F(Shortcuts, FocusedResultViewSeesKeysFirst)
{
    // The handler claims T with whatever modifiers by returning true, so Ctrl+Shift+T is consumed
    // and no tab opens. For W it returns false and the event goes on to the shortcuts.
    focus.setFocus(FocusableComponent::fileViewer(), [](const QKeyEvent &event) { return event.key() == Qt::Key_T; });
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_T, ctrlShift)));
    EXPECT_EQ(tabs().tabs().size(), 1);
    EXPECT_TRUE(window->handleAppKeyDown(press(Qt::Key_W, ctrlShift))); // not its key: the shortcut runs
}

TEST_F(Shortcuts, KeyTypedIntoTheInputReachesTheMonitorOnce)
{
    window->show();
    TabContentView *view = tabContent(*window, tabs().activeTab());
    ASSERT_NE(view, nullptr);
    // Goes through Qt's normal delivery to the field. Two tabs afterwards, not three, show that
    // the shortcut ran a single time.
    QTest::keyClick(view->inputBar()->field(), Qt::Key_T, ctrlShift);
    EXPECT_EQ(tabs().tabs().size(), 2);
    // An ordinary letter is no shortcut and reaches the field. That the text is just "x" also
    // shows the earlier T left nothing there.
    QTest::keyClick(view->inputBar()->field(), Qt::Key_X);
    EXPECT_EQ(view->inputBar()->field()->text(), QStringLiteral("x"));
}
