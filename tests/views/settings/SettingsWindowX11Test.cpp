// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): the settings sheet
// over the real window, opened with Ctrl+, and closed with Escape as X key
// events, and a page's change reaching the open window.
#include "app/MainWindowView.h"
#include "appearance/AppSettings.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "shell/InteractiveCommandsManager.h"
#include "terminal/TabManager.h"
#include "views/kit/SettingsPageRegistry.h"
#include "views/settings/AppearanceSettingsPage.h"
#include "views/settings/SettingsPages.h"
#include "views/settings/SettingsView.h"

#include "TestSupport.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::waitUntil;

namespace {

// Waits for xdotool to exit. A program that can't be started or that crashes gives a negative
// result, so it counts as a failure too.
bool xdotoolKey(const char *key)
{
    return QProcess::execute(u"xdotool"_qs, {u"key"_qs, QString::fromUtf8(key)}) == 0;
}

// Keys go to the window holding the X input focus, which the window manager
// hands over a little after the toolkit reports the window active.
bool holdsXFocus(const QWidget *window)
{
    QProcess query;
    query.start(u"xdotool"_qs, {u"getwindowfocus"_qs});
    // xdotool prints the window id as a decimal number. Output that is no number converts to 0,
    // which is not the id of a real window, so it reads as no focus.
    return query.waitForFinished() && query.readAllStandardOutput().trimmed().toULongLong() == window->winId();
}

} // namespace

TEST(SettingsWindowX11, CtrlCommaOpensTheSheetOverTheWindowAndEscapeClosesIt)
{
    // X key events need the xcb platform; on another one the test stops here instead of waiting
    // for a focus that can't come.
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_qs);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(u"settings.json"_qs));
    ThemeManager theme(defaults);
    AppSettings appSettings(defaults);
    InteractiveCommandsManager commands(defaults);
    FocusManager focus;
    SettingsServices services;
    services.themeManager = &theme;
    services.defaults = &defaults;
    services.appSettings = &appSettings;
    services.interactiveCommands = &commands;
    SettingsPageRegistry registry;
    const auto pages = registerSettingsPages(registry, services);

    MainWindowView window(defaults, theme, focus);
    // The lambda captures registry and services by reference; both are declared before the window
    // and so outlive it.
    window.setSettingsSheetFactory([&](QWidget *parent) { return new SettingsView(registry, services, parent); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Looks the sheet up anew on each call, because a kept pointer would dangle once closing has
    // deleted it. Null means that no sheet is open.
    const auto sheet = [&] { return window.findChild<SettingsView *>(); };
    // The first round leaves the sheet on appearance, so the second shows both that the shortcut
    // works again after Escape and that the old selection is gone.
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(waitUntil([&] { return holdsXFocus(&window); })) << opening;
        ASSERT_TRUE(xdotoolKey("ctrl+comma"));
        ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); })) << opening;
        EXPECT_TRUE(window.tabManager().showSettings());
        EXPECT_EQ(sheet()->selectedPageId(), u"profile"_qs) << "every opening starts on Profile";
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet()));
        EXPECT_EQ(sheet()->windowHandle()->transientParent(), window.windowHandle());
        // Only the sheet's centre has to lie inside the window's frame, so its exact placement is
        // left open.
        EXPECT_TRUE(window.frameGeometry().contains(sheet()->frameGeometry().center()));

        if (opening == 0) {
            // A theme picked on the page repaints the open window at once.
            sheet()->selectPage(u"appearance"_qs);
            auto *page = qobject_cast<AppearanceSettingsPage *>(sheet()->currentPage());
            ASSERT_NE(page, nullptr);
            // Emitted by hand because activated() stands for a choice by the user; setting the
            // combo box's index from code would not emit it. Entry 1 is istanbul.
            Q_EMIT page->themePicker()->activated(1);
            EXPECT_EQ(theme.currentTheme(), TerminalTheme::istanbul);
            // The theme changes within the signal, but the window may repaint later, so the pixel
            // is polled.
            EXPECT_TRUE(waitUntil([&] {
                return window.background()->grab().toImage().pixelColor(2, 2).rgb() == theme.backgroundColor().rgb();
            }));
        }

        // Escape goes to whichever window has the X focus; sent too early, it would reach the main
        // window.
        ASSERT_TRUE(waitUntil([&] { return holdsXFocus(sheet()); })) << opening;
        ASSERT_TRUE(xdotoolKey("Escape"));
        EXPECT_TRUE(waitUntil([&] { return !sheet(); })) << "closing deletes the sheet";
        EXPECT_FALSE(window.tabManager().showSettings());
    }
}
