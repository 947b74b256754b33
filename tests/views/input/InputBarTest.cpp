/*
 * Drives a terminal tab's command line with synthetic Qt key events and checks the field, the view
 * model, the session history and the settings store. Typical tests build a tab, show it and then
 * type, because keys need a focused widget. Commands really run in the tab's folder, so their
 * outcome is awaited by polling and partly read back from files. Keys typed during a command are
 * held by the bar and later replayed into the line, handed to a terminal program or dropped. The
 * last tests compare rendered pixels, with a plain QLineEdit or a fresh full paint as the
 * reference.
 */
#include "InputFixture.h"

#include "commands/CommandHistory.h"
#include "session/ShellSession.h"
#include "views/input/InteractiveTerminalView.h"

#include <QAbstractEventDispatcher>
#include <QBackingStore>
#include <QClipboard>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QStyleHints>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The label also fills the first and third fields, while the value comes separately, so what a row
// shows and what it stands for can differ, as in "one" and "first".
Suggestion row(const QString &label, const QString &value)
{
    return Suggestion{label, Suggestion::Type::command, label, u"row "_qs + label, value, u"terminal"_qs};
}

// Writes through a short-lived history object on the same store. Callers do this before showing
// the tab. The last line given counts as the newest, so Up reaches it first.
void storeHistory(UserDefaults &store, const QStringList &lines)
{
    CommandHistory history(store);
    for (const QString &line : lines)
        history.add(line);
}

} // namespace

TEST(BottomInputView, ReturnRecordsTheTrimmedLineRunsItAndRefocuses)
{
    InputTab tab;
    tab.show();
    QTest::keyClicks(&tab.field(), u"  echo hi  "_qs);
    EXPECT_EQ(tab.vm->currentInput(), u"  echo hi  "_qs);
    QTest::keyClick(&tab.field(), Qt::Key_Return);

    // The view model kept the spaces while typing; only the recorded line is trimmed, in the bar
    // and in the store alike.
    EXPECT_EQ(tab.bar().commandHistory(), QStringList{u"echo hi"_qs});
    EXPECT_EQ(CommandHistory::stored(tab.store), QStringList{u"echo hi"_qs});
    ASSERT_FALSE(tab.vm->session().history().isEmpty());
    EXPECT_EQ(tab.vm->session().history().front().type, EntryType::command);
    EXPECT_TRUE(tab.field().text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return tab.commandDone(0); }));
    // The field is hidden while a command runs, so the focus can come back only after the command
    // is done.
    EXPECT_TRUE(waitUntil([&] { return tab.field().hasFocus(); }));

    // A blank line records nothing and runs nothing.
    QTest::keyClicks(&tab.field(), u"   "_qs);
    QTest::keyClick(&tab.field(), Qt::Key_Return);
    EXPECT_EQ(tab.bar().commandHistory().size(), 1);
}

TEST(BottomInputView, UpAndDownWalkTheHistoryAndBringTheTypedLineBack)
{
    InputTab tab;
    storeHistory(tab.store, {u"ls"_qs, u"pwd"_qs});
    tab.show();
    QTest::keyClicks(&tab.field(), u"draft"_qs);

    struct Step
    {
        Qt::Key key;
        const char16_t *shown;
    };
    // With "ls" and "pwd" stored, Up gives the newest line, then the older one, and then stays
    // there. Down goes back through "pwd" to the unsent "draft" and stops at it, so neither end
    // wraps around.
    const Step steps[] = {{Qt::Key_Up, u"pwd"},     {Qt::Key_Up, u"ls"},      {Qt::Key_Up, u"ls"},
                          {Qt::Key_Down, u"pwd"},   {Qt::Key_Down, u"draft"}, {Qt::Key_Down, u"draft"}};
    int n = 0;
    for (const Step &step : steps) {
        QTest::keyClick(&tab.field(), step.key);
        EXPECT_EQ(tab.field().text(), QString::fromUtf16(step.shown)) << "step " << n;
        EXPECT_EQ(tab.vm->currentInput(), QString::fromUtf16(step.shown)) << "step " << n;
        ++n;
    }
}

TEST(BottomInputView, UpOnAnEmptyHistoryLeavesLineAndCaret)
{
    InputTab tab;
    tab.show();
    QTest::keyClicks(&tab.field(), u"abc"_qs);
    // The caret is placed inside the text on purpose: setting the text again, even to the same
    // value, would move it to the end and be noticed.
    tab.field().setCursorPosition(1);
    QTest::keyClick(&tab.field(), Qt::Key_Up);
    EXPECT_EQ(tab.field().text(), u"abc"_qs);
    EXPECT_EQ(tab.field().cursorPosition(), 1);
}

TEST(BottomInputView, ArrowsReturnAndEscapeServeTheOpenPopup)
{
    InputTab tab;
    storeHistory(tab.store, {u"ls"_qs});
    tab.show();
    // Three rows with the selection starting at index 0: Down twice reaches 2, and Up returns to
    // 1. The stored "ls" would appear in the field if an arrow went to the history instead.
    tab.vm->setSuggestions({row(u"one"_qs, u"first"_qs), row(u"two"_qs, u"second"_qs), row(u"three"_qs, u"third"_qs)});
    tab.vm->setShowSuggestions(true);

    QTest::keyClick(&tab.field(), Qt::Key_Down);
    QTest::keyClick(&tab.field(), Qt::Key_Down);
    EXPECT_EQ(tab.vm->selectedSuggestionIndex(), 2);
    QTest::keyClick(&tab.field(), Qt::Key_Up);
    EXPECT_EQ(tab.vm->selectedSuggestionIndex(), 1);
    EXPECT_TRUE(tab.field().text().isEmpty()) << "history untouched";

    // With the popup open, Return takes the selected row into the line. It must neither run nor
    // record anything, which the two history checks tell apart.
    QTest::keyClick(&tab.field(), Qt::Key_Return);
    EXPECT_TRUE(tab.vm->session().history().isEmpty()) << "nothing runs";
    EXPECT_EQ(tab.bar().commandHistory(), QStringList{u"ls"_qs}) << "nothing recorded";
    EXPECT_EQ(tab.field().text(), tab.vm->currentInput());
    EXPECT_FALSE(tab.vm->currentInput().isEmpty()) << "the chosen row fills the line";

    tab.vm->setSuggestions({row(u"one"_qs, u"first"_qs)});
    tab.vm->setShowSuggestions(true);
    // Sent by hand rather than with keyClick, because the event object is needed afterwards: its
    // accepted flag shows that the key was consumed.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&tab.field(), &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(tab.vm->showSuggestions());
    EXPECT_TRUE(tab.vm->suggestions().isEmpty());
    EXPECT_EQ(tab.vm->selectedSuggestionIndex(), 0);
    EXPECT_FALSE(tab.bar().handleEscapeKey()) << "Escape without the popup is not consumed";

    // Open with no rows: the arrows browse the history.
    tab.vm->setShowSuggestions(true);
    QTest::keyClick(&tab.field(), Qt::Key_Up);
    EXPECT_EQ(tab.field().text(), u"ls"_qs);
}

TEST(BottomInputView, BusyShowsTheHintAndCtrlCInterruptsOnce)
{
    InputTab tab;
    tab.show();
    QTest::keyClicks(&tab.field(), u"sleep 30"_qs);
    QTest::keyClick(&tab.field(), Qt::Key_Return);
    // No wait is needed, as the bar turns busy while it handles Return.
    ASSERT_TRUE(tab.bar().isBusy());
    // isVisibleTo asks whether the widget would show if the bar did, so the answer does not depend
    // on the window's own state.
    EXPECT_FALSE(tab.field().isVisibleTo(&tab.bar()));
    ASSERT_TRUE(tab.bar().busyHint()->isVisibleTo(&tab.bar()));
    const auto labels = tab.bar().busyHint()->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), u"ctrl+c"_qs);
    EXPECT_EQ(labels[1]->text(), u"to cancel"_qs);

    CtrlCKeyView *keys = tab.bar().ctrlCView();
    QKeyEvent plainC(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, u"c"_qs);
    QApplication::sendEvent(keys, &plainC);
    EXPECT_TRUE(tab.bar().isBusy()) << "C without Control is passed on";

    QTest::keyClick(keys, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return tab.commandDone(0); }));
    // 130 is the shell's code for a command ended by SIGINT: 128 plus signal number 2.
    EXPECT_EQ(tab.vm->session().history().front().exitCode, 130);
    EXPECT_TRUE(waitUntil([&] { return tab.field().isVisibleTo(&tab.bar()) && tab.field().hasFocus(); }));
    EXPECT_FALSE(tab.bar().busyHint()->isVisibleTo(&tab.bar()));

    // Not busy: the key view lets Ctrl+C through and interrupts nothing.
    const qsizetype entries = tab.vm->session().size();
    QTest::keyClick(keys, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(tab.vm->session().size(), entries);
}

TEST(BottomInputView, TheLineTakesTheKeyboardBackWhenACardGivesItUp)
{
    InputTab tab;
    tab.show();
    // The request is a flag that is cleared once it is served, so both the focus and the flag are
    // awaited.
    tab.vm->setShouldFocusInput(true);
    ASSERT_TRUE(waitUntil([&] { return tab.field().hasFocus() && !tab.vm->shouldFocusInput(); }))
        << "a focus request is honoured";

    auto *card = new QLineEdit(tab.content.get());
    card->show();
    card->setFocus();
    // The card now holds the keyboard twice: the Qt focus from the line above and the focus record
    // here, whose handler declines each key. Releasing the record must bring the Qt focus back
    // too.
    tab.focus.setFocus(FocusableComponent::fileList(), [](const QKeyEvent &) { return false; });
    EXPECT_FALSE(tab.field().hasFocus());

    tab.focus.releaseToInput();
    // Keys typed right away land in the line, not in the card.
    QApplication::processEvents();
    // The keys go to whatever widget has the focus, not to the field directly. Otherwise the text
    // would reach the line even if the focus had stayed in the card.
    QTest::keyClicks(QApplication::focusWidget(), u"ls"_qs);
    EXPECT_EQ(tab.field().text(), u"ls"_qs);
    EXPECT_TRUE(card->text().isEmpty());
}

TEST(BottomInputView, PromptNamesTheFolder)
{
    // The label is the last part of the path, with two special cases: the home folder becomes "~"
    // and the root stays "/". A trailing slash is ignored, so "/usr/local/" gives "local" and not
    // an empty label.
    const struct
    {
        QString folder;
        QString label;
    } cases[] = {{QDir::homePath(), u"~"_qs}, {u"/usr/local/bin"_qs, u"bin"_qs}, {u"/"_qs, u"/"_qs},
                 {u"/usr/local/"_qs, u"local"_qs}};
    for (const auto &c : cases) {
        InputTab tab(c.folder);
        tab.show();
        EXPECT_EQ(tab.bar().promptFolderLabel(), c.label) << c.folder.toStdString();
    }
}

TEST(BottomInputView, CtrlShiftVPastesIntoTheLine)
{
    InputTab tab;
    tab.show();
    QTest::keyClicks(&tab.field(), u"echo "_qs);
    // Typing left the caret at the end, so the clipboard's text is appended: "echo " and "pasted"
    // give "echo pasted".
    QGuiApplication::clipboard()->setText(u"pasted"_qs);
    QTest::keyClick(&tab.field(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tab.field().text(), u"echo pasted"_qs);
    EXPECT_EQ(tab.vm->currentInput(), u"echo pasted"_qs) << "the view model hears of it as of typing";
}

namespace {

// Types into whatever holds the keyboard now, as a user would.
void typeNow(const QString &text)
{
    for (const QChar c : text) {
        // Looked up again for each character, because a Return in the middle of the text can hide
        // the field and move the focus to the view that collects keys during a command.
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "the keyboard is nowhere";
        // A newline becomes the Return key. Other characters pass through toLatin1, so the text
        // must stay within Latin-1.
        if (c == u'\n')
            QTest::keyClick(target, Qt::Key_Return);
        else
            QTest::keyClick(target, c.toLatin1());
    }
}

// Keeps only command entries, in the order of the history, so output and error entries do not
// disturb the counts and comparisons.
QStringList commandLines(const TerminalViewModel &vm)
{
    QStringList lines;
    for (const HistoryEntry &entry : vm.session().history()) {
        if (entry.type == EntryType::command)
            lines << entry.content;
    }
    return lines;
}

} // namespace

TEST(BottomInputViewTypeAhead, KeysTypedWhileACommandRunsRunInOrderAfterIt)
{
    InputTab tab;
    tab.show();
    // The shell loop runs until this file exists in the tab's folder, so the test itself decides
    // how long the bar is busy instead of relying on a sleep.
    const QString gate = tab.dir.filePath(u"gate"_qs);
    tab.field().setFocus();
    typeNow(u"while [ ! -e gate ]; do sleep 0.02; done\n"_qs);
    ASSERT_TRUE(tab.bar().isBusy());

    // Two lines typed ahead: the first runs after the wait, the second after the first.
    typeNow(u"echo one > a.txt\necho two"_qs);
    EXPECT_GT(tab.bar().pendingKeyCount(), 0);
    EXPECT_TRUE(tab.field().text().isEmpty());
    // The temporary QFile closes at once and leaves an empty file, which is enough to end the
    // loop.
    QFile(gate).open(QIODevice::WriteOnly);

    // The second line had no Return, so after the replay it waits unsent in the field. The busy
    // check is needed too, as the text alone does not show that the first line has finished.
    ASSERT_TRUE(waitUntil([&] { return tab.field().text() == u"echo two"_qs && !tab.vm->isBusy(); }));
    EXPECT_EQ(commandLines(*tab.vm), (QStringList{u"while [ ! -e gate ]; do sleep 0.02; done"_qs, u"echo one > a.txt"_qs}));
    QFile a(tab.dir.filePath(u"a.txt"_qs));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("one\n"));
    EXPECT_TRUE(tab.field().hasFocus());
    EXPECT_EQ(tab.bar().pendingKeyCount(), 0);
}

TEST(BottomInputViewTypeAhead, ALineTypedAtOnceAfterABuiltInArrivesWhole)
{
    InputTab tab;
    tab.show();
    tab.field().setFocus();
    // cd is answered at once; the next line follows without a pause.
    typeNow(u"cd .\necho rm -rf dry-target > out.txt\n"_qs);
    ASSERT_TRUE(waitUntil([&] { return commandLines(*tab.vm).size() == 2 && !tab.vm->isBusy(); }));
    // echo prints its arguments, so a key lost at the start of the line would show in the
    // transcript, and a missing part of the arguments in the file as well.
    EXPECT_EQ(commandLines(*tab.vm).last(), u"echo rm -rf dry-target > out.txt"_qs);
    QFile out(tab.dir.filePath(u"out.txt"_qs));
    ASSERT_TRUE(waitUntil([&] { return out.exists(); }));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("rm -rf dry-target\n"));
}

TEST(BottomInputViewTypeAhead, CtrlCDropsWhatWasTypedAhead)
{
    InputTab tab;
    tab.show();
    tab.field().setFocus();
    typeNow(u"sleep 30\n"_qs);
    ASSERT_TRUE(tab.bar().isBusy());
    // The Return is typed ahead as well, so a replay would run the line and create the file. Its
    // absence, along with the single command entry, shows that the keys were dropped.
    typeNow(u"touch never\n"_qs);
    EXPECT_GT(tab.bar().pendingKeyCount(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return tab.commandDone(0); }));
    EXPECT_EQ(tab.vm->session().history().front().exitCode, 130);
    EXPECT_EQ(tab.bar().pendingKeyCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return tab.field().hasFocus(); }));
    EXPECT_TRUE(tab.field().text().isEmpty());
    EXPECT_EQ(commandLines(*tab.vm).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(tab.dir.filePath(u"never"_qs)));
}

TEST(BottomInputViewTypeAhead, ALineThatLostKeysIsNotRunOnReturn)
{
    InputTab tab;
    tab.show();
    const QString gate = tab.dir.filePath(u"gate"_qs);
    tab.field().setFocus();
    typeNow(u"while [ ! -e gate ]; do sleep 0.02; done\n"_qs);
    ASSERT_TRUE(tab.bar().isBusy());
    // More keys than the store keeps: the end of the line, Return included, is lost.
    const qsizetype kept = BottomInputView::maxTypeAheadKeys;
    typeNow(u"#"_qs + QString(kept + 20, u'a') + u'\n');
    EXPECT_EQ(tab.bar().pendingKeyCount(), kept);
    QFile(gate).open(QIODevice::WriteOnly);
    // Idle alone is not enough: the stored keys must also have been replayed before the field's
    // length means anything.
    ASSERT_TRUE(waitUntil([&] { return !tab.vm->isBusy() && tab.bar().pendingKeyCount() == 0; }));
    EXPECT_EQ(tab.field().text().size(), kept);

    const qsizetype entries = tab.vm->session().size();
    QTest::keyClick(&tab.field(), Qt::Key_Return);
    // The first Return adds one error entry in place of a command and uses up the warning, so the
    // same key runs the line the next time.
    ASSERT_EQ(tab.vm->session().size(), entries + 1);
    EXPECT_EQ(tab.vm->session().history().back().type, EntryType::error);
    EXPECT_EQ(tab.vm->session().history().back().content, BottomInputView::lostKeysText);
    EXPECT_EQ(tab.field().text().size(), kept) << "the line stays for the user to check";
    EXPECT_EQ(commandLines(*tab.vm).size(), 1);

    // Seen and confirmed: the next Return runs it.
    QTest::keyClick(&tab.field(), Qt::Key_Return);
    EXPECT_EQ(commandLines(*tab.vm).size(), 2);
}

TEST(BottomInputView, TheCryptoPasswordIsInNeitherTranscriptNorSettingsFile)
{
    // The forms differ in where the command stands, at the start or after "&&", "||" and ";", and
    // in what separates the words, spaces or tabs. The digit at the end of each password tells
    // which form it came from.
    const QString lines[] = {
        u"/crypto @a.txt s3cret-0 true"_qs,        u"ls && /crypto @a.txt s3cret-1 true"_qs,
        u"false || /crypto @a.txt s3cret-2 true"_qs, u"true; /crypto @a.txt s3cret-3 true"_qs,
        u"/crypto\t@a.txt\ts3cret-4\ttrue"_qs,      u"/crypto @a.txt\t s3cret-5 true"_qs,
    };
    InputTab tab;
    tab.show();
    for (const QString &line : lines) {
        // Each line must add at least one entry and leave the tab idle before the next is
        // submitted, so no line is sent while another is running.
        const qsizetype before = tab.vm->session().size();
        // Set through the view model instead of typed, so the tab characters reach the line as
        // text and not as key presses.
        tab.vm->updateInput(line);
        tab.bar().submitCommandInput();
        ASSERT_TRUE(waitUntil([&] { return tab.vm->session().size() > before && !tab.vm->isBusy(); }))
            << line.toStdString();
    }
    QFile settings(tab.store.filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    // Shows that the history was really written; without this, a settings file with no commands in
    // it would pass the password check too.
    EXPECT_TRUE(stored.contains("commandHistory"));
    for (const HistoryEntry &entry : tab.vm->session().history())
        EXPECT_FALSE(entry.content.contains(u"s3cret"_qs)) << int(entry.type) << ": " << qPrintable(entry.content);
    EXPECT_FALSE(stored.contains("s3cret")) << stored.toStdString();
    EXPECT_FALSE(tab.vm->lastExecutedCommand().contains(u"s3cret"_qs));
}

TEST(BottomInputViewTypeAhead, KeysTypedAheadOfATerminalProgramBecomeItsInput)
{
    InputTab tab;
    tab.show();
    tab.field().setFocus();
    typeNow(u"sleep 30\n"_qs);
    ASSERT_TRUE(tab.bar().isBusy());
    typeNow(u"abc"_qs);
    ASSERT_EQ(tab.bar().pendingKeyCount(), 3);
    // A terminal program takes the tab: what was typed ahead is its input, as in a terminal.
    const CommandRun run = tab.vm->beginCommand(u"cat"_qs);
    tab.vm->runInPTY(run, u"cat"_qs);
    ASSERT_TRUE(waitUntil([&] { return tab.content->interactiveView() != nullptr; }));
    // The keys are handed to the program instead of being replayed into the line, so the store
    // empties and the field stays blank.
    EXPECT_EQ(tab.bar().pendingKeyCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return tab.content->interactiveView()->screenText().contains(u"abc"_qs); }))
        << tab.content->interactiveView()->screenText().toStdString();
    EXPECT_TRUE(tab.field().text().isEmpty());
}

// "@fi" in a big folder, then at once Escape, the "@" word deleted and another
// line: listings still on their way never open the popup again, and Return
// runs the line as typed.
TEST(BottomInputView, LateMentionRowsNeverOutliveTheirWord)
{
    QTemporaryDir folder;
    // The numbers are padded to five digits, giving file00001.txt to file10000.txt, all of which
    // match "@fi".
    for (int i = 1; i <= 10000; ++i)
        QFile(folder.filePath(u"file%1.txt"_qs.arg(i, 5, 10, QChar(u'0')))).open(QIODevice::WriteOnly);
    // The first pass presses Escape without waiting, so the rows may still be on their way. The
    // second waits for the popup and so closes one that is open. Both must end with the same plain
    // line.
    for (const bool waitForRows : {false, true}) {
        InputTab tab(folder.path());
        tab.show();
        tab.vm->setShouldFocusInput(true);
        ASSERT_TRUE(waitUntil([&] { return tab.field().hasFocus(); }));
        QTest::keyClicks(&tab.field(), u"@fi"_qs);
        if (waitForRows)
            ASSERT_TRUE(waitUntil([&] { return tab.vm->showSuggestions(); }));
        QTest::keyClick(&tab.field(), Qt::Key_Escape);
        // Three Backspaces take "@fi" through "@f" and "@" to an empty line. The wait after the
        // second may run its full 2000 ms, and its result is ignored, as the popup need not open
        // again for "@".
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(&tab.field(), Qt::Key_Backspace);
            // The listing of what is left may answer before the next key.
            if (waitForRows && i == 1)
                waitUntil([&] { return tab.vm->showSuggestions(); }, 2000);
        }
        EXPECT_TRUE(tab.field().text().isEmpty());
        EXPECT_FALSE(tab.vm->showSuggestions()) << "no popup over a line without @";
        QTest::keyClicks(&tab.field(), u"touch MARK"_qs);
        // Give every listing time to come back.
        QTest::qWait(300);
        waitUntil([&] { return !tab.vm->isBusy(); });
        EXPECT_FALSE(tab.vm->showSuggestions());
        QTest::keyClick(&tab.field(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return tab.commandDone(0); }));
        EXPECT_EQ(tab.vm->session().history().front().content, u"touch MARK"_qs);
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(u"MARK"_qs)));
        // Both passes share the folder, so a file left here would let the second pass succeed
        // without running its command.
        QFile::remove(folder.filePath(u"MARK"_qs));
    }
}

namespace {

// The line on black, drawn whole or only where given.
QImage picture(QWidget &widget, const QRegion &part = {})
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // render puts the region's top left corner at the given offset, so the corner is passed to
    // keep a part in its own place: a strip at x = 200 lands at x = 200. An empty region means the
    // whole widget. DrawChildren alone leaves out the window background, so the black stays behind
    // the text.
    widget.render(&image, part.boundingRect().topLeft(), part, QWidget::DrawChildren);
    return image;
}

// The look the line has always had: a plain line under a style sheet.
void lookLikeTheLine(QLineEdit &plain, const InputField &field)
{
    // The frame would add to the size hint and shift the text, so it must go before sizes and
    // pixels can be compared.
    plain.setFrame(false);
    plain.setFont(field.font());
    // The colours are read from the field's palette with their alpha, so a translucent colour is
    // blended the same way in both lines.
    plain.setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; border: none;"
                                       " selection-background-color: %2; }")
                            .arg(field.palette().text().color().name(QColor::HexArgb),
                                 field.palette().highlight().color().name(QColor::HexArgb)));
    plain.setPlaceholderText(field.hint());
}

} // namespace

// The line's own hint stands where the toolkit's placeholder would, at any
// width (shortened with "…" when narrow), and goes while there is text; the
// line is as tall and draws its text and selection as under a style sheet.
TEST(BottomInputView, TheEmptyLineShowsItsHintAsAPlaceholder)
{
    InputTab tab;
    tab.show();
    InputField &field = tab.field();
    ASSERT_EQ(field.hint(), u"type a command..."_qs);
    QLineEdit plain;
    lookLikeTheLine(plain, field);
    EXPECT_EQ(field.sizeHint(), plain.sizeHint());
    EXPECT_EQ(field.minimumSizeHint(), plain.minimumSizeHint());
    // The box of what is drawn on black.
    const auto ink = [](QWidget &widget, int width) {
        // The resize outlives the call. The whole-picture comparisons further down rely on it: the
        // last calls leave both lines at 400 by 30, so their images have the same size.
        widget.resize(width, 30);
        const QImage image = picture(widget);
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 24)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    // Without the keyboard the caret is hidden, so the box measures the hint alone.
    field.clearFocus();
    for (const int width : {400, 60}) {
        const QRect box = ink(field, width);
        // Two blank pictures would have equal boxes, so the hint must first be seen to draw
        // something.
        EXPECT_FALSE(box.isEmpty()) << width;
        EXPECT_EQ(box, ink(plain, width)) << width;
    }
    EXPECT_LT(ink(field, 60).width(), ink(field, 400).width());
    field.setText(u"ls -la ~/src"_qs);
    plain.setText(field.text());
    EXPECT_EQ(ink(field, 400), ink(plain, 400)) << "the text alone";
    EXPECT_EQ(picture(field), picture(plain)) << "the text";
    plain.setPalette(field.palette()); // the colours the line inherits, under the sheet's
    // Both holding the keyboard, the caret shown: at the selection's end.
    field.setFocus();
    ASSERT_TRUE(waitUntil([&] { return field.hasFocus(); }));
    // The plain line is never shown and can't get the real focus, so it is sent a focus event to
    // make it draw its caret.
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(&plain, &focus);
    // In "ls -la ~/src" this selects "-la" and leaves the caret at position 6, right after it.
    field.setSelection(3, 3);
    plain.setSelection(3, 3);
    ASSERT_TRUE(field.isCaretShown());
    EXPECT_EQ(picture(field), picture(plain)) << "a selection and the caret";
    field.setCursorPosition(1);
    plain.setCursorPosition(1);
    QCoreApplication::sendEvent(&plain, &focus); // a plain line shows its caret again on focus only
    EXPECT_EQ(picture(field), picture(plain)) << "the caret inside the text";
}

// The line blinks its own caret at the toolkit's rate (the toolkit's own
// blink never runs: its repaint is the costly one), shows it again on a key
// and hides it without the keyboard.
TEST(BottomInputView, TheCaretBlinksOnItsOwnAndShowsAgainOnAKey)
{
    InputTab tab;
    tab.show();
    InputField &field = tab.field();
    field.setFocus();
    ASSERT_TRUE(waitUntil([&] { return field.hasFocus(); }));
    EXPECT_TRUE(field.isCaretShown());
    // The flash time covers a whole cycle, shown and hidden, so one phase lasts half of it: 1000
    // ms gives 500.
    const int half = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    int blinkers = 0;
    // Only the objects inside the field are searched, where QLineEdit keeps its own blink timer. A
    // timer belonging to the field itself is not counted.
    for (QObject *part : field.findChildren<QObject *>()) {
        for (const auto &timer : QAbstractEventDispatcher::instance()->registeredTimers(part))
            blinkers += timer.interval == half;
    }
    EXPECT_EQ(blinkers, 0) << "the toolkit's blink runs too";
    ASSERT_TRUE(waitUntil([&] { return !field.isCaretShown(); }, 3 * half));
    // Pressed while the caret is hidden, and checked without waiting: the key itself must bring
    // the caret back, not the next blink.
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_TRUE(field.isCaretShown()) << "a key shows the caret";
    EXPECT_EQ(field.text(), u"a"_qs);
    ASSERT_TRUE(waitUntil([&] { return !field.isCaretShown(); }, 3 * half));
    ASSERT_TRUE(waitUntil([&] { return field.isCaretShown(); }, 3 * half));
    field.clearFocus();
    EXPECT_FALSE(field.isCaretShown());
}

// The caret's blink repaints a sliver of the empty line: the hint's pixels
// there are those of the whole hint, wherever the sliver falls.
TEST(BottomInputView, ASliverOfTheHintRepaintsAsTheWholeHintDrewIt)
{
    InputTab tab;
    tab.show();
    InputField &field = tab.field();
    field.clearFocus();
    for (const int width : {400, 60}) {
        field.resize(width, 30);
        const QImage whole = picture(field);
        // The strips are placed by the width of a letter, to cut through glyphs. With a width of 8
        // in a 400 pixel line they start at x = 0, 9, 200 and 389, so the left edge, the inside
        // and the right end are covered.
        const int glyph = field.fontMetrics().horizontalAdvance(u'x');
        for (const QRect &sliver : {QRect(0, 0, 7, 30), QRect(glyph + 1, 0, 2, 30), QRect(width / 2, 3, glyph, 12),
                                    QRect(width - glyph - 3, 0, glyph, 30)}) {
            const QImage part = picture(field, sliver);
            // Only the strip is compared, as the rest of the partial picture is still black.
            EXPECT_EQ(part.copy(sliver), whole.copy(sliver)) << width << " " << sliver.x();
        }
    }
}

namespace {

// The window's pixels as its backing store holds them.
QImage storedPixels(QWidget &window)
{
    // The cast holds only where the backing store paints into a QImage, as on Qt's raster
    // platforms. The copy is needed because the next blink changes the store's own pixels.
    return static_cast<QImage *>(window.backingStore()->paintDevice())->copy();
}

// Returning false passes each event on, so counting does not change what the watched widget does.
struct PaintCounter final : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// A blink draws the caret's column straight into the window, painting neither
// the line nor anything behind it, and leaves the window as a fresh picture of
// it shows it, in either phase: on the empty line, after the theme, the text,
// the selection or the line's place changed; under a widget laid over the
// caret the blink paints as before.
TEST(BottomInputView, TheCaretBlinksInPlaceAsAWholePaintDrawsIt)
{
    QStyleHints *hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    // A cycle of 200 ms makes each phase 100 ms, which keeps the many awaited blinks short. It is
    // set before the tab exists, so the field starts out with it.
    hints->setCursorFlashTime(200);
    {
        InputTab tab;
        TabContentView &window = tab.show();
        InputField &field = tab.field();
        field.setFocus();
        ASSERT_TRUE(waitUntil([&] { return field.hasFocus(); }));
        PaintCounter linePaints;
        PaintCounter barPaints;
        field.installEventFilter(&linePaints);
        tab.bar().installEventFilter(&barPaints);
        const auto blinks = [&](const char *label, bool inPlace) {
            // A first blink after the change, then one in each phase.
            ASSERT_TRUE(waitUntil([&] { return !field.isCaretShown(); })) << label;
            // This full cycle gives repaints caused by the change itself time to finish, so they
            // are not charged to the blinks counted below.
            ASSERT_TRUE(waitUntil([&] { return field.isCaretShown(); })) << label;
            for (const bool shown : {false, true}) {
                linePaints.paints = barPaints.paints = 0;
                ASSERT_TRUE(waitUntil([&] { return field.isCaretShown() == shown; })) << label;
                // Taken, and the counters read, before the grab: grabbing paints the widgets again
                // and would raise both counts.
                const QImage blinked = storedPixels(window);
                if (inPlace)
                    EXPECT_EQ(linePaints.paints + barPaints.paints, 0) << label;
                else
                    EXPECT_GT(linePaints.paints, 0) << label;
                const QImage fresh = window.grab().toImage().convertToFormat(blinked.format());
                // If the caret flipped during the grab, the two pictures would show different
                // phases, so that is ruled out before they are compared.
                ASSERT_EQ(field.isCaretShown(), shown);
                EXPECT_EQ(blinked, fresh) << label << (shown ? " with" : " without") << " the caret";
            }
        };
        blinks("the empty line", true);
        tab.theme.setCurrentTheme(TerminalTheme::dracula);
        blinks("another theme", true);
        QTest::keyClicks(&field, u"ls -la"_qs);
        blinks("text", true);
        // Selects "s -" in "ls -la" and puts the caret at position 4, next to highlighted text.
        field.setSelection(1, 3);
        blinks("a selection", true);
        field.deselect();
        // The prompt shows the folder's name in front of the line, so a long name moves the field.
        // The test waits for its x to change before measuring blinks at the new place.
        const int lineAt = field.x();
        QDir(tab.dir.path()).mkdir(u"a-folder-with-a-long-name"_qs);
        tab.vm->setCurrentPath(tab.dir.filePath(u"a-folder-with-a-long-name"_qs));
        ASSERT_TRUE(waitUntil([&] { return field.x() != lineAt; }));
        blinks("the line moved", true);
        // A widget of its own colour over the caret.
        QWidget cover(&tab.bar());
        cover.setAutoFillBackground(true);
        QPalette red = cover.palette();
        red.setColor(QPalette::Window, Qt::red);
        cover.setPalette(red);
        // The caret's corner is mapped into the bar's coordinates. The square starts 2 pixels to
        // its left and is 6 wide, so it hides the top of the caret; drawing straight into the
        // window would then paint over the red.
        cover.setGeometry(QRect(field.mapTo(&tab.bar(), field.caretRect().topLeft()) - QPoint(2, 0), QSize(6, 6)));
        cover.show();
        cover.raise();
        blinks("under a widget", false);
    }
    // The setting belongs to the whole application, so later tests in the same process would
    // otherwise blink at the short rate.
    hints->setCursorFlashTime(flashTime);
}
