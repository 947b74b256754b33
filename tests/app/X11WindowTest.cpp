// Runs under Xvfb with openbox (with-xvfb.sh): real X key events through the
// window manager's focus, and the compositor probe on a server without one.
#include "app/MainWindowView.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/CompositorCheck.h"
#include "platform/UserDefaults.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"

#include "AppFixture.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Waits for the process to exit and passes only on exit code 0. QProcess::execute gives a negative
// result when the program cannot start or crashes, so a missing xdotool fails the caller's
// assertion instead of looking like a key that had no effect.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

TEST(X11Window, NoCompositorMeansOpaque)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(compositorRunning());
}

TEST(X11Window, RealKeysReachInputAndShortcuts)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    ThemeManager theme(defaults);
    FocusManager &focus = FocusManager::shared(); // the one the input bars serve
    CardRegistry cards;
    MainWindowView window(defaults, theme, focus);
    showAppTabContent(window, cards);
    // Installed before show(), so the opaque result expected below rests on the same probe that
    // the first test expects to be false.
    window.setCompositorCheck(compositorRunning);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // xdotool, given no window, types into whichever one has the X focus. Being exposed is
    // therefore not enough: keys sent before activation would go elsewhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(window.isTranslucent());

    TabContentView *view = tabContent(window, window.tabManager().activeTab());
    ASSERT_NE(view, nullptr);
    // Window activation does not say which widget has the focus, so the input field is waited for
    // too before typing.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return view->inputBar()->field()->hasFocus(); }));

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                         QStringLiteral("echo from-x11")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return shownRows(*view).contains(u"from-x11\n"_qs); }));

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+t")}));
    // xdotool returns once the events are sent, not once they are handled, so each result is
    // polled. The starting tab plus the new one make two.
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return window.tabManager().tabs().size() == 2; }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+1")}));
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return window.tabManager().activeTabIndex() == 0; }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}));
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return window.splitScreenView() != nullptr; }));
}
