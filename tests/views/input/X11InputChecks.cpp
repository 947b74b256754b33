// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): the tab content in a
// real main window, driven by real X key events, with a screenshot of the
// screen saved into $PEMROX_CARD_SHOTS when it is set.
#include "app/MainWindowView.h"
#include "app/TerminalContentView.h"
#include "appearance/CellGlyphs.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "shell/PTYProcess.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/BottomInputView.h"
#include "views/input/InteractiveTerminalView.h"
#include "views/input/TabContent.h"
#include "views/input/TerminalOutputView.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"
#include "views/transcript/CardRegistry.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QGuiApplication>
#include <QBackingStore>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Blocks until xdotool ends, and the test's own event loop does not run meanwhile. The keys sent
// are therefore handled in the next wait, so a check right after this call still sees the old
// state. A program that cannot be started gives a negative result and so false.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_qs, arguments) == 0;
}

// Takes the root window, so the picture shows the whole screen as the server has it, not what Qt
// would render. Without the variable it does nothing, and a failing import is ignored, so pictures
// never decide a test.
void screenshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QProcess::execute(u"import"_qs, {u"-window"_qs, u"root"_qs, folder + u'/' + name + u".png"_qs});
}

// The members are declared in order of use and destroyed in reverse: the window goes first, while
// the registry that its factory reaches through this object still exists, and the settings folder
// goes last.
struct Window
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    FocusManager focus;
    CardRegistry registry;
    MainWindowView window{defaults, theme, focus};

    // Gives back the content of the newly opened tab, or null if the tab shows another kind of
    // widget, so each caller checks it before use. The factory has to be set before the tab is
    // opened, because it applies to tabs opened afterwards.
    TabContentView *open()
    {
        window.setTabContentFactory(
            [this](TerminalViewModel &tab, QWidget *parent) { return makeTabContent(tab, registry, parent); });
        window.tabManager().newTab();
        window.resize(1000, 640);
        window.show();
        // EXPECT and not ASSERT, since an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Real key events go to the window that has the X focus, so typing has to wait until this
        // one is active.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return qobject_cast<TabContentView *>(
            window.contentViewFor(window.tabManager().activeTab())->workingView());
    }

    // Writes a Python program into the folder and runs it in the active tab's pseudo-terminal.
    void runPython(const QString &name, const QByteArray &code)
    {
        // The script lies in the fixture's temporary folder and is removed with it.
        const QString script = dir.filePath(name);
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(code);
        // Closed before the run starts, so that Python finds the whole program on disk and not a
        // part still in the buffer.
        file.close();
        TerminalViewModel &tab = *window.tabManager().activeTab();
        const QString line = u"python3 "_qs + script;
        // Goes straight to the view model without typing. The run from beginCommand is passed on,
        // which ties the program in the pseudo-terminal to the command entry just made.
        const CommandRun run = tab.beginCommand(line);
        tab.runInPTY(run, line);
    }
};

// Lists the command entries in history order, so the last one is the latest command; output and
// other entries are left out.
QStringList commandLines(const TerminalViewModel &tab)
{
    QStringList lines;
    for (const HistoryEntry &entry : tab.session().history()) {
        if (entry.type == EntryType::command)
            lines << entry.content;
    }
    return lines;
}

// The X key names that type text ("\n" is Return).
QStringList keyNames(const QString &text)
{
    // Letters and digits are their own key names, but punctuation has a name of its own. A
    // character missing here is passed on as it is, so a test that types new punctuation needs a
    // new entry. For example, "cd ." and a line break become c, d, space, period, Return.
    static const QHash<QChar, QString> named{{u'\n', u"Return"_qs},  {u' ', u"space"_qs},     {u'>', u"greater"_qs},
                                             {u'~', u"asciitilde"_qs}, {u'-', u"minus"_qs},     {u'/', u"slash"_qs},
                                             {u'.', u"period"_qs},     {u'_', u"underscore"_qs}};
    QStringList names;
    for (const QChar c : text)
        names << named.value(c, QString(c));
    return names;
}

// Clicks at a point of a widget with the real pointer.
bool click(QWidget *widget, QPoint at)
{
    // Uses Qt's global position as the X position, which holds as long as the screen is not
    // scaled.
    const QPoint global = widget->mapToGlobal(at);
    // With --sync the move is complete before the button goes down, so the click cannot land at
    // the old place. If the move fails, there is no click.
    return xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(global.x()), QString::number(global.y())})
           && xdotool({u"click"_qs, u"1"_qs});
}

} // namespace

TEST(X11Input, TypedCommandsRunAndTheLineKeepsTheKeyboard)
{
    // On another platform plugin the window would get no X events, and each later wait would run
    // into its timeout without saying why.
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_qs);
    Window w;
    TabContentView *content = w.open();
    ASSERT_NE(content, nullptr);
    TerminalViewModel &tab = *w.window.tabManager().activeTab();
    ASSERT_TRUE(waitUntil([&] { return content->inputBar()->field()->hasFocus(); }));

    // The doubled backslash is C++ escaping: the line typed holds a backslash and an n, which
    // printf turns into the line break.
    for (const QString &line : {u"echo first-from-x11"_qs, u"printf 'second\\n'"_qs}) {
        // Right after Return the tab is not busy yet, as the key has not been handled. Waiting for
        // two more entries than before, the command and its output, keeps the wait from ending at
        // that moment.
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
    // Gives the recalled line time to reach the screen, since the screenshot reads the screen and
    // not the widget.
    QTest::qWait(200);
    screenshot(u"x11-tab-after-commands"_qs);
}

TEST(X11Input, RealKeysReachATerminalProgram)
{
    Window w;
    TabContentView *content = w.open();
    ASSERT_NE(content, nullptr);
    // The program puts its terminal into raw mode and prints each read as hex. Raw mode turns off
    // echo and the translation of Return, so what appears is exactly what the view sent. A read
    // holding just q ends it.
    w.runPython(u"hexecho.py"_qs, "import os, tty\ntty.setraw(0)\nos.write(1, b'ready ')\n"
                                  "while True:\n    b = os.read(0, 64)\n    if not b or b == b'q':\n        break\n"
                                  "    os.write(1, (b.hex() + ' ').encode())\n");
    ASSERT_TRUE(waitUntil([&] { return content->interactiveView() != nullptr; }));
    InteractiveTerminalView *view = content->interactiveView();
    // Needs both: the focus, so that the keys go to this view, and the word "ready", which is
    // printed after raw mode is on. Keys sent earlier would be echoed or translated by the
    // terminal.
    ASSERT_TRUE(waitUntil([&] { return view->captureView()->hasFocus() && view->screenText().contains(u"ready"_qs); }));

    ASSERT_TRUE(xdotool({u"key"_qs, u"--delay"_qs, u"60"_qs, u"h"_qs, u"Return"_qs, u"BackSpace"_qs, u"Right"_qs,
                         u"ctrl+e"_qs, u"Escape"_qs}));
    // h is 68, Return 0d, BackSpace 7f, Right 1b5b43, Ctrl+E 05 and Escape 1b. The program prints
    // a space after each read, and how the bytes fall into reads depends on timing, so spaces are
    // removed before comparing.
    EXPECT_TRUE(waitUntil([&] { return view->screenText().remove(u' ') == u"ready680d7f1b5b43051b"_qs; }))
        << view->screenText().toStdString();
    screenshot(u"x11-interactive-session"_qs);
    ASSERT_TRUE(xdotool({u"key"_qs, u"q"_qs}));
    // The view goes away with the program, so the pointer taken above must not be used after this.
    EXPECT_TRUE(waitUntil([&] { return content->interactiveView() == nullptr; }));
}

// Coloured and Unicode output in the interactive view of a real window paints
// the same from cached glyphs as shaped span by span (both screens saved).
TEST(X11Input, StyledOutputPaintsTheSameFromCachedGlyphs)
{
    Window w;
    TabContentView *content = w.open();
    ASSERT_NE(content, nullptr);
    w.runPython(u"styled.py"_qs, u"import os, sys, tty\ntty.setraw(0)\nlines = [\n"
               "'\\x1b[1;34msrc\\x1b[0m  \\x1b[32mREADME.md\\x1b[0m  \\x1b[43;30m on yellow \\x1b[0m \\x1b[4munder\\x1b[0m',\n"
               "'if (a != b && c -> d) { return x <= y; } // <!-- ligatures -->',\n"
               "'caf\u00e9 na\u00efve \u03b1\u03b2\u03b3 \u250c\u2500\u2510 \u2502 \u4e2d\u6587 \u304b\u306a \ud55c\uae00',\n"
               "'emoji \U0001F600 \U0001F680 marks e\u0301 n\u0303 \\x1b[1mbold\\x1b[0m \\x1b[3mitalic\\x1b[0m done']\n"
               "os.write(1, '\\r\\n'.join(lines).encode())\nos.read(0, 1)\n"_qs.toUtf8());
    ASSERT_TRUE(waitUntil([&] { return content->interactiveView() != nullptr; }));
    InteractiveTerminalView *view = content->interactiveView();
    // These words end the last line, so once they are there the whole text has arrived.
    ASSERT_TRUE(waitUntil([&] { return view->screenText().contains(u"italic done"_qs); })) << view->screenText().toStdString();
    StyledTextView *screen = view->screenView();
    // Switches the way of painting and takes a picture once it has settled. Look-ups are finished
    // before each of the two repaints, so a glyph first asked for in the first repaint is ready
    // for the second, and the grab does not catch a half-filled cache.
    const auto painted = [&](bool cellGlyphs) {
        screen->setCellGlyphs(cellGlyphs);
        CellGlyphs::finishLookUps();
        screen->repaint();
        CellGlyphs::finishLookUps();
        screen->repaint();
        QCoreApplication::processEvents();
        return screen->grab().toImage();
    };
    const QImage glyphs = painted(true);
    screenshot(u"x11-interactive-styled"_qs);
    const QImage shaped = painted(false);
    screenshot(u"x11-interactive-styled-shaped"_qs);
    // Compares the images pixel by pixel, so a shift of a single pixel in one glyph fails.
    EXPECT_EQ(glyphs, shaped);
    // Puts the cached glyphs back on while the view still exists; the key sent next ends the
    // program and the view with it.
    screen->setCellGlyphs(true);
    ASSERT_TRUE(xdotool({u"key"_qs, u"q"_qs}));
    EXPECT_TRUE(waitUntil([&] { return content->interactiveView() == nullptr; }));
}

// A short command (or a built-in), Return, and the next line typed at once at
// human and at fast speed: every key of the next line arrives and it runs
// whole. PEMROX_TYPEAHEAD_RUNS sets the rounds per speed (default 1).
TEST(X11Input, ALineTypedRightAfterACommandRunsWhole)
{
    Window w;
    TabContentView *content = w.open();
    ASSERT_NE(content, nullptr);
    TerminalViewModel &tab = *w.window.tabManager().activeTab();
    ASSERT_TRUE(waitUntil([&] { return content->inputBar()->field()->hasFocus(); }));
    // A value that is not a number reads as 0, which means no rounds at all. With the default
    // there are two speeds, one round and two first commands, so four lines are typed.
    const int rounds = qEnvironmentVariableIsSet("PEMROX_TYPEAHEAD_RUNS")
                           ? qEnvironmentVariableIntValue("PEMROX_TYPEAHEAD_RUNS")
                           : 1;
    int n = 0;
    for (const char *delay : {"90", "25"}) {
        for (int round = 0; round < rounds; ++round) {
            for (const QString &first : {u"true"_qs, u"cd ."_qs}) {
                // The tab runs in the home folder; a short name keeps the runs short.
                const QString name = u"t%1"_qs.arg(++n);
                const QString target = QDir::home().filePath(name);
                // The shell expands the unquoted ~, so the file must hold the home path. A lost or
                // swapped key would show in the file's name, in its content or in the command
                // entry, and all three are checked below.
                const QString line = u"echo rm -rf ~/dry-target > "_qs + name;
                // One xdotool run, so nothing waits between the keys.
                ASSERT_TRUE(xdotool(QStringList{u"key"_qs, u"--delay"_qs, QString::fromLatin1(delay)}
                                    + keyNames(first + u'\n' + line + u'\n')));
                // The shell creates the file before echo writes to it, so its size is asked for
                // and not its existence. Each check makes a new QFileInfo, because one object may
                // keep the values it read first.
                ASSERT_TRUE(waitUntil([&] { return QFileInfo(target).size() > 0 && !tab.isBusy(); }, 30000))
                    << "delay " << delay << " after " << first.toStdString() << ": "
                    << commandLines(tab).join(u" | "_qs).toStdString() << " line: "
                    << content->inputBar()->field()->text().toStdString();
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                // Spells out the home folder in place of ~, plus the line break that echo adds.
                EXPECT_EQ(file.readAll(), "rm -rf " + qgetenv("HOME") + "/dry-target\n") << "delay " << delay;
                // The second line has to be an entry of its own, not joined to the first command
                // or cut at its start.
                EXPECT_EQ(commandLines(tab).last(), line) << "delay " << delay;
                // Text left here would mean that keys arrived too late for the Return or that the
                // line was not cleared.
                EXPECT_TRUE(content->inputBar()->field()->text().isEmpty());
            }
        }
    }
}

TEST(X11Input, AClickOnTheTranscriptLeavesTheKeyboardWithTheLine)
{
    Window w;
    TabContentView *content = w.open();
    ASSERT_NE(content, nullptr);
    TerminalViewModel &tab = *w.window.tabManager().activeTab();
    InputField *field = content->inputBar()->field();
    // Typed right after the window came up, before anything asked for the line.
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"20"_qs, u"echo x"_qs}));
    ASSERT_TRUE(waitUntil([&] { return field->text() == u"echo x"_qs; })) << field->text().toStdString();
    ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
    // Exactly one command: the first line typed into the new window must have run once and whole.
    ASSERT_TRUE(waitUntil([&] { return commandLines(tab).size() == 1 && !tab.isBusy(); }));

    QWidget *transcript = content->outputView();
    // A real click, so the focus may change just as it would under a user's pointer; the keys
    // typed next show where it ended up.
    ASSERT_TRUE(click(transcript, transcript->rect().center()));
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"20"_qs, u"abc"_qs}));
    EXPECT_TRUE(waitUntil([&] { return field->text() == u"abc"_qs; })) << field->text().toStdString();
    EXPECT_TRUE(field->hasFocus());

    // Wherever the keyboard went, Escape brings it back.
    auto *elsewhere = new QLineEdit(content);
    elsewhere->show();
    elsewhere->setFocus();
    ASSERT_TRUE(waitUntil([&] { return elsewhere->hasFocus(); }));
    ASSERT_TRUE(xdotool({u"key"_qs, u"Escape"_qs}));
    EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    ASSERT_TRUE(xdotool({u"type"_qs, u"d"_qs}));
    // The d joins the abc typed before, so losing and regaining the focus neither clears nor
    // selects the text in the line.
    EXPECT_TRUE(waitUntil([&] { return field->text() == u"abcd"_qs; }));
    EXPECT_TRUE(elsewhere->text().isEmpty());
}

TEST(X11Input, KeysAndCtrlCReachTheTabWhileOutputFloodsIn)
{
    Window w;
    TabContentView *content = w.open();
    ASSERT_NE(content, nullptr);
    TerminalViewModel &tab = *w.window.tabManager().activeTab();
    ASSERT_TRUE(waitUntil([&] { return content->inputBar()->field()->hasFocus(); }));
    // Prints a hundred million bytes, enough to be still running when the interrupt comes, yet it
    // ends by itself if the interrupt fails.
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"10"_qs, u"yes | head -c 100000000"_qs}));
    ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
    // More than 20 entries show that output is already pouring in, not just that the command has
    // started.
    ASSERT_TRUE(waitUntil([&] { return tab.isBusy() && tab.session().size() > 20; }));

    // The window answers while it floods: Ctrl+C ends the run long before
    // its end, and the keys typed next reach the line.
    screenshot(u"x11-flooding-output"_qs);
    ASSERT_TRUE(xdotool({u"key"_qs, u"ctrl+c"_qs}));
    ASSERT_TRUE(waitUntil([&] { return !tab.isBusy(); }));
    // Adds up the size of all entries. A run that reached its end would have printed the full
    // amount, so a smaller sum is the sign that Ctrl+C stopped it.
    qsizetype printed = 0;
    for (const HistoryEntry &entry : tab.session().history())
        printed += entry.content.size();
    EXPECT_LT(printed, 100'000'000) << "interrupted before the end";
    ASSERT_TRUE(waitUntil([&] { return content->inputBar()->field()->hasFocus(); }));
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"20"_qs, u"abc"_qs}));
    EXPECT_TRUE(waitUntil([&] { return content->inputBar()->field()->text() == u"abc"_qs; }))
        << content->inputBar()->field()->text().toStdString();

    // A resize measures the rows on screen again; it does not build them anew.
    TranscriptView *transcript = content->outputView()->transcript();
    // Lets the transcript come to rest after the flood, so the rows noted next are the ones on
    // screen when the resize comes.
    QTest::qWait(100);
    QList<HistoryEntryRow *> before;
    // rowWidget gives null for a row that has no widget, so this collects the rows that are built
    // at the moment.
    for (int row = 0; row < transcript->model()->rowCount(); ++row) {
        if (HistoryEntryRow *widget = transcript->rowWidget(row))
            before << widget;
    }
    // Changes the width alone, from 1000 to 820, which can wrap lines differently and so makes the
    // rows be measured again.
    w.window.resize(820, 640);
    QTest::qWait(200);
    // Counts the widgets that are still in use by comparing pointers. The old pointers are never
    // followed, since a row that left the screen may have lost its widget.
    int kept = 0;
    for (int row = 0; row < transcript->model()->rowCount(); ++row) {
        if (HistoryEntryRow *widget = transcript->rowWidget(row))
            kept += before.contains(widget) ? 1 : 0;
    }
    // One survivor is enough: some rows may leave the screen with the new heights, but rebuilding
    // them all would give 0.
    EXPECT_GT(kept, 0);
    screenshot(u"x11-after-interrupt-and-resize"_qs);
}

TEST(X11Input, ARecalledCryptoLineShowsTheMaskAndEnterRefusesIt)
{
    Window w;
    TabContentView *content = w.open();
    ASSERT_NE(content, nullptr);
    TerminalViewModel &tab = *w.window.tabManager().activeTab();
    ASSERT_TRUE(waitUntil([&] { return content->inputBar()->field()->hasFocus(); }));

    const qsizetype before = tab.session().size();
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"15"_qs, u"/crypto @note.txt s3cret-pw true"_qs}));
    ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
    ASSERT_TRUE(waitUntil([&] { return !tab.isBusy() && tab.session().size() >= before + 2; }));
    ASSERT_TRUE(waitUntil([&] { return content->inputBar()->field()->hasFocus(); }));

    // Up brings the line back as it was kept: with the mask, never the password.
    ASSERT_TRUE(xdotool({u"key"_qs, u"Up"_qs}));
    // The nine characters of the password come back as six dots, so the mask does not give away
    // its length.
    ASSERT_TRUE(waitUntil([&] { return content->inputBar()->field()->text() == u"/crypto @note.txt •••••• true"_qs; }));
    // Taken before the second Return, so it is also the index of the first entry that the next run
    // adds: with 3 entries now, the recalled line becomes entry 3.
    const qsizetype recalled = tab.session().size();
    ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
    ASSERT_TRUE(waitUntil([&] { return !tab.isBusy() && tab.session().size() >= recalled + 2; }));
    QString outputs;
    for (const HistoryEntry &entry : tab.session().history())
        outputs += entry.content.toString();
    // The line sent is the recalled one, mask and all (this window has no
    // encryption feature; its refusal of the mask is checked in the slash
    // command tests).
    EXPECT_EQ(tab.session().history().at(recalled).content.toString(), u"/crypto @note.txt •••••• true"_qs);
    // Looks through the whole history, so neither the first run nor the second may have left the
    // password in a command or an output.
    EXPECT_FALSE(outputs.contains(u"s3cret-pw"_qs));
}

// The caret blinks on the server as the window paints it, in each phase, and
// so again after another window covered it and went.
TEST(X11Input, TheCaretBlinksOnTheScreenAsTheWindowPaintsIt)
{
    // The flash time belongs to the whole application, so it is kept here and put back at the end
    // for the tests that run afterwards.
    QStyleHints *hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    // Qt counts one full blink, on and off, so each phase lasts about 200 ms.
    hints->setCursorFlashTime(400);
    {
        // The inner block destroys the window before the old flash time is put back.
        Window w;
        TabContentView *content = w.open();
        ASSERT_NE(content, nullptr);
        InputField *field = content->inputBar()->field();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        // A tool tip window comes up without taking the keyboard, which the field needs to keep
        // its caret blinking. The filled background makes it paint over what lies below.
        QWidget cover(nullptr, Qt::ToolTip);
        cover.setAutoFillBackground(true);
        // The caret's rectangle in window coordinates with two pixels more on each side, so traces
        // left beside the caret count as well. It is worked out again for each attempt.
        const auto column = [&] {
            return QRect(field->mapTo(&w.window, field->caretRect().topLeft()), field->caretRect().size())
                .adjusted(-2, -2, 2, 2);
        };
        // Checks both phases, first without and then with the caret. A failed ASSERT leaves this
        // lambda alone, so the second call below still runs.
        const auto compare = [&](const char *label, bool covered) {
            for (const bool shown : {false, true}) {
                for (int attempt = 0;; ++attempt) {
                    ASSERT_LT(attempt, 5) << label;
                    // Waits for the opposite phase first and then for the wanted one, so the work
                    // starts just after a blink and has nearly a whole phase left.
                    ASSERT_TRUE(waitUntil([&] { return field->isCaretShown() != shown; })) << label;
                    ASSERT_TRUE(waitUntil([&] { return field->isCaretShown() == shown; })) << label;
                    const QRect area = column();
                    if (covered) {
                        // Starts 10 pixels above and to the left of the column and is 40 by 40.
                        cover.setGeometry(QRect(w.window.mapToGlobal(area.topLeft()) - QPoint(10, 10), QSize(40, 40)));
                        cover.show();
                        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
                        cover.hide();
                        // Time for the window to come back on screen after the cover has gone. If
                        // the caret blinks meanwhile, the check further down starts another
                        // attempt.
                        QTest::qWait(50);
                    }
                    // Read from the screen before the repaint below, which would otherwise mend a
                    // stale screen and hide the difference. Both pictures are turned into one
                    // format so that the comparison looks at pixels alone.
                    const QImage onScreen = w.window.screen()
                                                ->grabWindow(w.window.winId(), area.x(), area.y(), area.width(), area.height())
                                                .toImage()
                                                .convertToFormat(QImage::Format_RGB32);
                    // The column as the window paints it now, in the backing store's pixels.
                    field->repaint(QRect(field->mapFrom(&w.window, area.topLeft()), area.size()));
                    // The cast is unchecked and relies on the window painting into a QImage, as
                    // raster windows do on this platform.
                    const auto *store = static_cast<const QImage *>(w.window.backingStore()->paintDevice());
                    // The store counts device pixels. At a ratio of 2, an area at (10, 20) of size
                    // 6 by 20 is found at (20, 40) with size 12 by 40.
                    const int scale = int(store->devicePixelRatio());
                    const QImage drawn = store->copy(QRect(area.topLeft() * scale, area.size() * scale))
                                             .convertToFormat(QImage::Format_RGB32);
                    // The screen may then show one phase and the store the other, which says
                    // nothing about stale pixels. The pair is dropped and taken again, in at most
                    // five attempts.
                    if (field->isCaretShown() != shown)
                        continue; // a blink came in between
                    EXPECT_EQ(onScreen, drawn) << label << (shown ? " with" : " without") << " the caret";
                    break;
                }
            }
        };
        compare("blinking", false);
        // Repeats both phases with the cover shown and hidden before each picture.
        compare("after a window over it", true);
    }
    hints->setCursorFlashTime(flashTime);
}
