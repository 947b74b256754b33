/*
 * Runs real child programs in a pseudo-terminal behind the interactive view and checks the bytes
 * they receive, the screen shown and what remains after the run. Tests that run a program show an
 * InputTab first, start the command through the view model, then poll with waitUntil, since
 * output, focus and completion arrive through the event loop. A test must see the view appear
 * before using it, and see the program's own output before typing to it. The tests without a
 * program build the view directly over terminal entries added to the history.
 */
#include "InputFixture.h"

#include "shell/AnsiParser.h"
#include "shell/PTYProcess.h"
#include "views/input/InteractiveTerminalView.h"
#include "views/input/TerminalOutputView.h"
#include "views/transcript/StyledTextView.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A script of the test's own, by path.
QString writeScript(const QTemporaryDir &dir, const QString &name, const char *code)
{
    // The file is flushed and closed when it goes out of scope, so the script is whole on disk
    // before the caller starts it. It lives in the tab's temporary folder and goes away with it.
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(code);
    return path;
}

// A child in raw mode that prints every chunk it reads as hex, until it reads "q".
QString writeHexEcho(const QTemporaryDir &dir)
{
    // Raw mode comes before "ready", so a test that has seen the word knows the terminal no longer
    // echoes, edits lines or turns Ctrl+D into end of input. Each read of up to 64 bytes becomes
    // one group: Left, arriving as ESC [ D, prints "1b5b44 ". Only a chunk that is exactly "q"
    // ends the loop.
    return writeScript(dir, u"hexecho.py"_qs,
               "import os, sys, tty\n"
               "tty.setraw(0)\n"
               "os.write(1, b'ready ')\n"
               "while True:\n"
               "    b = os.read(0, 64)\n"
               "    if not b or b == b'q':\n"
               "        break\n"
               "    os.write(1, (b.hex() + ' ').encode())\n");
}

// Tries the fixed paths first and searches PATH only when neither exists. The result is empty when
// no interpreter is found.
QString python()
{
    for (const char *candidate : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
        if (QFile::exists(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    }
    return QStandardPaths::findExecutable(u"python3"_qs);
}

// The interactive view the tab content builds ahead of its first run, once there.
QPointer<InteractiveTerminalView> parkedView(InputTab &tab)
{
    // The view is created some event-loop turns after the content, hence the polling. The wait's
    // own result is dropped: callers must check the returned pointer for null.
    QPointer<InteractiveTerminalView> spare;
    waitUntil([&] {
        spare = tab.content->findChild<InteractiveTerminalView *>();
        return !spare.isNull();
    });
    return spare;
}

// Goes straight to the view model, past the input bar. It does not wait for the view, so callers
// poll interactiveView() before they dereference it.
void startInPTY(InputTab &tab, const QString &line)
{
    const CommandRun run = tab.vm->beginCommand(line);
    tab.vm->runInPTY(run, line);
}

} // namespace

TEST(InteractiveTerminalView, KeysReachTheProgramAsTerminalBytes)
{
    InputTab tab;
    tab.show();
    const QString line = python() + u' ' + writeHexEcho(tab.dir);
    startInPTY(tab, line);
    ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() != nullptr; }));
    InteractiveTerminalView &view = *tab.content->interactiveView();
    EXPECT_FALSE(tab.content->outputView()->isVisible()) << "the session view replaces the transcript";
    EXPECT_FALSE(tab.bar().isVisible()) << "and the input bar";
    EXPECT_EQ(view.commandLabel()->text(), line);
    // Both waits matter: a key sent before raw mode would be handled by the terminal itself, and
    // one sent before the capture view has focus would go to another widget.
    ASSERT_TRUE(waitUntil([&] { return view.screenText().contains(u"ready"_qs); }));
    ASSERT_TRUE(waitUntil([&] { return view.captureView()->hasFocus(); }));

    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The bytes of one key press as the child prints them, two digits a byte. Return is CR
        // (0d), Backspace is DEL (7f), and Ctrl with a letter keeps its low five bits: A is 0x41,
        // so 01.
        const char *hex;
    } keys[] = {
        {Qt::Key_A, Qt::NoModifier, "61"},       {Qt::Key_Return, Qt::NoModifier, "0d"},
        {Qt::Key_Backspace, Qt::NoModifier, "7f"}, {Qt::Key_Left, Qt::NoModifier, "1b5b44"},
        {Qt::Key_Up, Qt::NoModifier, "1b5b41"},  {Qt::Key_Tab, Qt::NoModifier, "09"},
        {Qt::Key_A, Qt::ControlModifier, "01"},  {Qt::Key_D, Qt::ControlModifier, "04"},
        {Qt::Key_Escape, Qt::NoModifier, "1b"},
    };
    // Grows with each key, "ready 61", then "ready 61 0d", and is compared with the whole screen,
    // so a lost or extra byte shows. Waiting after each key also keeps two keys out of one read:
    // Escape and the q below would otherwise arrive as 1b71 and not end the child.
    QString expected = u"ready"_qs;
    for (const auto &k : keys) {
        // Keys go wherever the keyboard is: the capture view holds it.
        QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
        expected += u' ' + QString::fromLatin1(k.hex);
        EXPECT_TRUE(waitUntil([&] { return view.screenText().trimmed() == expected; }))
            << k.hex << " screen: " << view.screenText().toStdString();
    }

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q);
    ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return tab.bar().isVisible() && tab.content->outputView()->isVisible(); }));
}

TEST(InteractiveTerminalView, ExitButtonEndsTheRun)
{
    InputTab tab;
    tab.show();
    startInPTY(tab, u"sleep 30"_qs);
    ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() != nullptr; }));
    // A guarded pointer, so that the end of the test can tell a view that was hidden from one that
    // was deleted.
    QPointer<InteractiveTerminalView> view = tab.content->interactiveView();
    EXPECT_EQ(view->exitButton()->text(), u"Exit (Ctrl+C)"_qs);
    view->exitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tab.commandDone(0); }));
    // The sleep was cut short, so the run must not be recorded as a success.
    EXPECT_NE(tab.vm->session().history().front().exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return tab.content->interactiveView() == nullptr; }));
    EXPECT_TRUE(tab.bar().isVisible());
    ASSERT_FALSE(view.isNull());
    EXPECT_FALSE(view->isVisible());
}

// The view is ready before the first run and the same one serves every run:
// each shows its own screen, with nothing selected from the one before.
TEST(InteractiveTerminalView, OneViewBuiltAheadServesEveryRun)
{
    InputTab tab;
    tab.show();
    const QPointer<InteractiveTerminalView> spare = parkedView(tab);
    ASSERT_FALSE(spare.isNull());
    EXPECT_FALSE(spare->isVisible());
    EXPECT_EQ(tab.content->interactiveView(), nullptr);

    const QString script = writeHexEcho(tab.dir);
    // The second turn is the real check: its screen must be exactly "ready 62", with no trace of
    // the "ready 61" from the first.
    for (const char *typed : {"a", "b"}) {
        startInPTY(tab, python() + u' ' + script);
        ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() != nullptr; }));
        InteractiveTerminalView *view = tab.content->interactiveView();
        EXPECT_EQ(view, spare.data());
        EXPECT_FALSE(view->selection()->hasSelection());
        ASSERT_TRUE(waitUntil([&] { return view->screenText().contains(u"ready"_qs) && view->captureView()->hasFocus(); }))
            << view->screenText().toStdString();
        QTest::keyClick(QApplication::focusWidget(), typed[0]);
        const QString hex = QString::fromLatin1(QByteArray(typed).toHex());
        EXPECT_TRUE(waitUntil([&] { return view->screenText().trimmed() == u"ready "_qs + hex; }))
            << view->screenText().toStdString();
        // Leaves a selection behind on purpose. Without it, the hasSelection() check at the start
        // of the next turn would pass even if nothing were cleared.
        view->selection()->begin({u"screen"_qs, 0});
        view->selection()->extendTo({u"screen"_qs, 5});
        ASSERT_TRUE(view->selection()->hasSelection());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q);
        ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() == nullptr && tab.bar().isVisible(); }));
        EXPECT_FALSE(view->isVisible());
    }
    EXPECT_EQ(tab.content->findChildren<InteractiveTerminalView *>().size(), 1);
}

// When the program ends, the view leaves its last screen for the
// transcript's row of it: the entry's text is then taken whole, not parsed,
// and shows what parsing it would show.
TEST(InteractiveTerminalView, LeavesItsLastScreenForTheTranscript)
{
    InputTab tab;
    tab.show();
    // The final read holds the run open until the test has seen the screen. The doubled
    // backslashes leave the escapes for the shell's printf to expand.
    startInPTY(tab, u"printf '\\033[31mred\\033[0m plain\\n\\033[1mbold\\033[0m line\\n'; read -r _"_qs);
    ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() != nullptr; }));
    InteractiveTerminalView *view = tab.content->interactiveView();
    ASSERT_TRUE(waitUntil([&] { return view->screenText().contains(u"bold line"_qs); }));
    // Carriage return is what the Return key sends; the terminal, still in its normal line mode,
    // hands it to read as a newline.
    ASSERT_TRUE(tab.vm->ptyProcess()->write("\r"));
    ASSERT_TRUE(waitUntil([&] { return tab.commandDone(0); }));
    // Later entries overwrite earlier ones, so this ends up as the newest terminal output in the
    // history.
    QString screen;
    for (const HistoryEntry &entry : tab.vm->session().history()) {
        if (entry.type == EntryType::ptyOutput)
            screen = entry.content;
    }
    // Keeps the comparison below from passing on two empty results.
    ASSERT_TRUE(screen.contains(u"bold"_qs)) << qPrintable(screen);
    // A new cache has no lines of its own, so a parsed count of 0 after update() means that all of
    // them came from what the view left behind.
    ScreenLineCache cache;
    EXPECT_EQ(cache.update(screen), AnsiParser().parseAnsi(screen));
    EXPECT_EQ(cache.parsedLineCount(), 0);
}

TEST(InteractiveTerminalView, ShowsTheNewestTerminalScreenAndPassesKeysOnWithoutAProgram)
{
    InputTab tab;
    // Two entries, so that taking the first one instead of the newest would fail.
    tab.vm->appendTypedEntry(EntryType::ptyOutput, u"old screen"_qs);
    tab.vm->appendTypedEntry(EntryType::ptyOutput, u"\x1b[31mnew\x1b[0m screen"_qs);
    InteractiveTerminalView view(*tab.vm, false, tab.theme);
    EXPECT_EQ(view.latestInteractiveOutput(), u"\x1b[31mnew\x1b[0m screen"_qs);
    EXPECT_EQ(view.screenText(), u"new screen"_qs);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_qs);
    // Qt creates key events as accepted. Clearing the flag first means it is set afterwards only
    // if a handler took the key.
    key.setAccepted(false);
    QApplication::sendEvent(view.captureView(), &key);
    EXPECT_FALSE(key.isAccepted()) << "no program runs: the key takes its normal course";
}

TEST(InteractiveTerminalView, TheTerminalFollowsTheViewsSize)
{
    InputTab tab;
    tab.show({900, 600});
    // Prints the terminal's size at the start and on every SIGWINCH.
    const QString script = writeScript(tab.dir, u"size.py"_qs,
                                       "import os, signal, sys, time\n"
                                       "def show(*_):\n"
                                       "    s = os.get_terminal_size(0)\n"
                                       "    sys.stdout.write('size %d %d\\n' % (s.lines, s.columns)); sys.stdout.flush()\n"
                                       "show()\n"
                                       "signal.signal(signal.SIGWINCH, show)\n"
                                       "while True: time.sleep(1)\n");
    startInPTY(tab, python() + u' ' + script);
    ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() != nullptr; }));
    InteractiveTerminalView &view = *tab.content->interactiveView();
    // The script prints rows before columns, while QSize holds columns as its width: a grid of 80
    // by 24 is looked for as "size 24 80".
    const auto reports = [&](QSize cells) {
        return view.screenText().contains(u"size %1 %2"_qs.arg(cells.height()).arg(cells.width()));
    };
    // The view settles its layout first; the program then reports the view's size.
    EXPECT_TRUE(waitUntil([&] { return reports(view.screenCells()); })) << view.screenText().toStdString();
    const QSize first = view.screenCells();
    EXPECT_LT(first.width(), int(PTYProcess::columns)) << "900 wide holds fewer than 120 columns";

    tab.content->resize(520, 300); // as a split pane would
    // Without the comparison with the first size, the report still on screen from before the
    // resize would satisfy the wait at once.
    EXPECT_TRUE(waitUntil([&] { return view.screenCells() != first && reports(view.screenCells()); }))
        << view.screenText().toStdString();
    const QSize smaller = view.screenCells();
    EXPECT_EQ(tab.vm->ptyProcess()->windowRows(), smaller.height());
    EXPECT_EQ(tab.vm->ptyProcess()->windowColumns(), smaller.width());
    // A terminal without rows is refused, and the caller is told so.
    EXPECT_FALSE(tab.vm->ptyProcess()->setWindowSize(0, 80));
    tab.vm->interruptCurrentCommand();
}

TEST(InteractiveTerminalView, AnAutowrappedLineTakesTheTerminalsRows)
{
    InputTab tab;
    tab.show({700, 500});
    // The script blocks on a line of input and only then asks for the width, so its text is
    // measured against the settled size and not the one it started with.
    const QString script = writeScript(tab.dir, u"long.py"_qs,
                                       "import os, sys, time\n"
                                       "print('ready', flush=True)\n"
                                       "sys.stdin.readline()\n"
                                       "c = os.get_terminal_size(0).columns\n"
                                       "sys.stdout.write('x' * (2 * c + 3) + '\\nend\\n'); sys.stdout.flush()\n"
                                       "time.sleep(60)\n");
    startInPTY(tab, python() + u' ' + script);
    ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() != nullptr; }));
    InteractiveTerminalView &view = *tab.content->interactiveView();
    // The line is written once the view has settled the terminal's size.
    const auto settled = [&] {
        // Settled means that the program has started and the view's grid equals the size set on
        // the terminal. Until then a late resize could change the wrap column.
        const PTYProcess &pty = *tab.vm->ptyProcess();
        return view.screenText().contains(u"ready"_qs)
            && view.screenCells() == QSize(pty.windowColumns(), pty.windowRows());
    };
    ASSERT_TRUE(waitUntil(settled)) << view.screenText().toStdString();
    ASSERT_TRUE(tab.vm->ptyProcess()->write("\r"));
    ASSERT_TRUE(waitUntil([&] { return view.screenText().contains(u"end"_qs); })) << view.screenText().toStdString();
    const int columns = tab.vm->ptyProcess()->windowColumns();
    StyledTextView &screen = *view.screenView();
    // The command line, three rows of x, "end" and the cursor's row.
    const QStringList lines = view.screenText().split(u'\n');
    // Finds the longest line of the text, not of the drawn rows. At 80 columns it has 163
    // characters, drawn as rows of 80, 80 and 3.
    const qsizetype longest = std::max_element(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
                                  return a.size() < b.size();
                              })->size();
    EXPECT_EQ(longest, 2 * columns + 3) << "the rows are one line of the text";
    EXPECT_EQ(screen.wrapColumns(), columns) << "wrapped where the terminal wrapped";
    // The long line adds two rows to its own, and every other line takes at least one.
    EXPECT_GE(screen.rowCount(), lines.size() + 2) << "the long line takes three rows";
    EXPECT_EQ(view.screenArea()->horizontalScrollBar()->maximum(), 0) << "nothing runs past the view's width";
    tab.vm->interruptCurrentCommand();
}

TEST(InteractiveTerminalView, PasteWritesTheClipboardAsTyped)
{
    // LF and CRLF each become a single CR, as Return would send, and other text goes out as UTF-8.
    // A bracketed paste is wrapped in ESC[200~ and ESC[201~, and an ESC inside the text is
    // dropped, so the marker in the last case arrives as the plain characters "[201~".
    const struct
    {
        QString text;
        bool bracketed;
        QByteArray bytes;
    } cases[] = {
        {u"ls -l"_qs, false, "ls -l"},
        {u"one\ntwo\r\nthree"_qs, false, "one\rtwo\rthree"},
        {u"é"_qs, false, "\xc3\xa9"},
        {u"a\nb"_qs, true, "\x1b[200~a\rb\x1b[201~"},
        {u"x\x1b[201~rm -rf ~\n"_qs, true, "\x1b[200~x[201~rm -rf ~\r\x1b[201~"}, // cannot end the paste early
    };
    for (const auto &c : cases)
        EXPECT_EQ(terminalPasteBytes(c.text, c.bracketed), c.bytes) << c.text.toStdString();

    InputTab tab;
    tab.show();
    startInPTY(tab, python() + u' ' + writeHexEcho(tab.dir));
    ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() != nullptr; }));
    InteractiveTerminalView &view = *tab.content->interactiveView();
    ASSERT_TRUE(waitUntil([&] { return view.screenText().contains(u"ready"_qs) && view.captureView()->hasFocus(); }));
    QGuiApplication::clipboard()->setText(u"hi\nyo"_qs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // Spaces are removed because the child may read the paste in several chunks. The script never
    // asks for bracketed paste, so 68 69 0d 79 6f must follow "ready" with no marker between.
    EXPECT_TRUE(waitUntil([&] { return view.screenText().remove(u' ').contains(u"ready6869"_qs + u"0d796f"_qs); }))
        << view.screenText().toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q);
    EXPECT_TRUE(waitUntil([&] { return tab.content->interactiveView() == nullptr; }));
}

TEST(InteractiveTerminalView, SelectedScreenTextIsCopiedAndTheGridFollowsTheSize)
{
    InputTab tab;
    tab.vm->appendTypedEntry(EntryType::ptyOutput, u"\x1b[32muser\x1b[0m@host:~$ ls\nnotes.txt"_qs);
    InteractiveTerminalView view(*tab.vm, false, tab.theme);
    QSignalSpy grid(&view, &InteractiveTerminalView::gridSizeChanged);
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    StyledTextView *screen = view.screenView();
    // The middle of a character cell, in the screen view's coordinates, so that rounding cannot
    // land the point in a neighbouring cell.
    const auto cell = [&](int column, int row) {
        return QPoint(screen->contentsRect().left() + int((column + 0.5) * screen->cellWidth()),
                      screen->contentsRect().top() + row * screen->lineHeight() + screen->lineHeight() / 2);
    };
    // The drag starts after the five characters of "user@" and ends before column 4 of the second
    // row, which gives "host:~$ ls" and "note".
    QTest::mousePress(screen, Qt::LeftButton, {}, cell(5, 0));
    QTest::mouseMove(screen, cell(4, 1));
    // For a move, the changed button is NoButton and the held buttons carry the left one; that is
    // what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(cell(4, 1)), QPointF(screen->mapToGlobal(cell(4, 1))), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(screen, &move);
    QTest::mouseRelease(screen, Qt::LeftButton, {}, cell(4, 1));
    EXPECT_EQ(view.selection()->selectedText(), u"host:~$ ls\nnote"_qs);

    // Emptied first, so that the text found later can only come from the copy.
    QGuiApplication::clipboard()->clear();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(view.captureView(), &copy);
    EXPECT_TRUE(copy.isAccepted()) << "copy, not an interrupt for the program";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"host:~$ ls\nnote"_qs);

    const QSize before = view.gridSize();
    // Drops the signals from the first layout, so the wait below ends only on one sent after this
    // resize.
    grid.clear();
    view.resize(900, 500);
    ASSERT_TRUE(waitUntil([&] { return !grid.isEmpty(); }));
    // The signal carries rows first, then columns. The last emission is the one compared, since a
    // resize may pass through several sizes.
    EXPECT_EQ(grid.back().at(0).toInt(), view.gridSize().height());
    EXPECT_EQ(grid.back().at(1).toInt(), view.gridSize().width());
    EXPECT_GT(view.gridSize().width(), before.width());
}

// The view built ahead is laid out where a run shows it, so the program's
// terminal has the view's rows and columns from its start.
TEST(InteractiveTerminalView, TheViewBuiltAheadSizesTheFirstRunsTerminalAtOnce)
{
    InputTab tab;
    tab.show();
    const QPointer<InteractiveTerminalView> spare = parkedView(tab);
    ASSERT_FALSE(spare.isNull());
    // A fixed wait, as the size to be reached is not known beforehand and so gives no condition to
    // poll.
    QTest::qWait(100); // the turns after it is built
    const QSize ahead = spare->gridSize();
    // stty prints the size once, as rows and columns, right at the start. A terminal resized only
    // later would leave the wrong numbers on screen; the sleep keeps the run open while they are
    // read.
    startInPTY(tab, u"stty size; sleep 30"_qs);
    ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() == spare.data(); }));
    ASSERT_TRUE(waitUntil([&] { return !spare->screenText().trimmed().isEmpty(); }));
    EXPECT_EQ(spare->gridSize(), ahead) << "laid out ahead at the size it shows at";
    EXPECT_EQ(spare->screenText().trimmed(), u"%1 %2"_qs.arg(ahead.height()).arg(ahead.width()))
        << "the size the program saw";
    tab.vm->interruptCurrentCommand();
    // Waits for the interrupted run to be recorded before the tab is torn down.
    EXPECT_TRUE(waitUntil([&] { return tab.commandDone(0); }));
}
