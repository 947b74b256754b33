// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): the tab content in a
// real main window, driven by real X key events, with a screenshot of the
// screen saved into $PEMROX_CARD_SHOTS when it is set.
#include "app/MainWindowView.h"
#include "app/TerminalContentView.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "shell/PTYProcess.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/BottomInputView.h"
#include "views/input/InteractiveTerminalView.h"
#include "views/input/TabContent.h"
#include "views/transcript/CardRegistry.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_qs, arguments) == 0;
}

void screenshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QProcess::execute(u"import"_qs, {u"-window"_qs, u"root"_qs, folder + u'/' + name + u".png"_qs});
}

struct Window
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    FocusManager focus;
    CardRegistry registry;
    MainWindowView window{defaults, theme, focus};

    TabContentView *open()
    {
        window.setTabContentFactory(
            [this](TerminalViewModel &tab, QWidget *parent) { return makeTabContent(tab, registry, parent); });
        window.tabManager().newTab();
        window.resize(1000, 640);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return qobject_cast<TabContentView *>(
            window.contentViewFor(window.tabManager().activeTab())->workingView());
    }
};

} // namespace

TEST(X11Input, TypedCommandsRunAndTheLineKeepsTheKeyboard)
{
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_qs);
    Window w;
    TabContentView *content = w.open();
    ASSERT_NE(content, nullptr);
    TerminalViewModel &tab = *w.window.tabManager().activeTab();
    ASSERT_TRUE(waitUntil([&] { return content->inputBar()->field()->hasFocus(); }));

    for (const QString &line : {u"echo first-from-x11"_qs, u"printf 'second\\n'"_qs}) {
        const qsizetype before = tab.session().size();
        ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"15"_qs, line}));
        ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
        ASSERT_TRUE(waitUntil([&] { return !tab.isBusy() && tab.session().size() >= before + 2; }));
        // The line is back in time for the next command.
        ASSERT_TRUE(waitUntil([&] { return content->inputBar()->field()->hasFocus(); }));
    }
    QStringList outputs;
    for (const HistoryEntry &entry : tab.session().history())
        outputs << entry.content;
    EXPECT_TRUE(outputs.join(QString()).contains(u"first-from-x11"_qs));
    EXPECT_TRUE(outputs.join(QString()).contains(u"second"_qs));

    // Up recalls the last line.
    ASSERT_TRUE(xdotool({u"key"_qs, u"Up"_qs}));
    EXPECT_TRUE(waitUntil([&] { return content->inputBar()->field()->text() == u"printf 'second\\n'"_qs; }));
    QTest::qWait(200);
    screenshot(u"x11-tab-after-commands"_qs);
}

TEST(X11Input, RealKeysReachATerminalProgram)
{
    Window w;
    TabContentView *content = w.open();
    ASSERT_NE(content, nullptr);
    TerminalViewModel &tab = *w.window.tabManager().activeTab();
    const QString script = w.dir.filePath(u"hexecho.py"_qs);
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import os, tty\ntty.setraw(0)\nos.write(1, b'ready ')\n"
               "while True:\n    b = os.read(0, 64)\n    if not b or b == b'q':\n        break\n"
               "    os.write(1, (b.hex() + ' ').encode())\n");
    file.close();
    const QString line = u"python3 "_qs + script;
    const CommandRun run = tab.beginCommand(line);
    tab.runInPTY(run, line);
    ASSERT_TRUE(waitUntil([&] { return content->interactiveView() != nullptr; }));
    InteractiveTerminalView *view = content->interactiveView();
    ASSERT_TRUE(waitUntil([&] { return view->captureView()->hasFocus() && view->screenText().contains(u"ready"_qs); }));

    ASSERT_TRUE(xdotool({u"key"_qs, u"--delay"_qs, u"60"_qs, u"h"_qs, u"Return"_qs, u"BackSpace"_qs, u"Right"_qs,
                         u"ctrl+e"_qs, u"Escape"_qs}));
    EXPECT_TRUE(waitUntil([&] { return view->screenText().remove(u' ') == u"ready680d7f1b5b43051b"_qs; }))
        << view->screenText().toStdString();
    screenshot(u"x11-interactive-session"_qs);
    ASSERT_TRUE(xdotool({u"key"_qs, u"q"_qs}));
    EXPECT_TRUE(waitUntil([&] { return content->interactiveView() == nullptr; }));
}
