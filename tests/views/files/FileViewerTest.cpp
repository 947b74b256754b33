/*
 * Drives the file viewer card through a real terminal tab: ViewedFile writes a file, runs cat on
 * it and picks up the card that appears. The tests then send keys straight to the card or route
 * them through the tab's focus manager, and type into the card's own editor. A save is judged from
 * outside, by the bytes read back from disk and the entries added to the tab, as well as by the
 * card's own state. show() has to come before edit() and save(), since both go through the card
 * pointer it sets. Checks that rest on a missing write permission are skipped for root.
 */
#include "FileCardsFixture.h"

#include "terminal/FileViewer.h"
#include "views/files/FileViewerView.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/FocusRing.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Calls handleKey() directly, past the focus manager and Qt's event delivery, so the result says
// whether the card itself claims the key.
bool press(FileViewerView &card, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
{
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return card.handleKey(event);
}

// A file shown by the tab's own cat built-in.
struct ViewedFile : FileTab
{
    QString file;
    // Null until show() finds a card; edit() and save() dereference it unchecked.
    FileViewerView *card = nullptr;

    // The file is on disk before any cat runs, so a test can still change its mode or link to it
    // before show().
    explicit ViewedFile(const QByteArray &bytes = "one\ntwo\n", const QString &name = u"notes.txt"_qs)
    {
        file = path(name);
        writeFile(file, bytes);
    }
    // Without an argument cat gets the bare file name. For sub/notes.txt that would be notes.txt,
    // which is not in the tab's folder, so files in subfolders and links are passed as shown. The
    // result is null when the command fails.
    FileViewerView *show(const QString &shown = {})
    {
        if (!run(u"cat "_qs + (shown.isEmpty() ? QFileInfo(file).fileName() : shown)))
            return nullptr;
        card = cardOf<FileViewerView>(EntryType::fileViewerUI);
        return card;
    }
    // E, then the text typed at the end of the editor.
    void edit(const QString &typed)
    {
        // A failing ASSERT_ leaves only this helper, not the test that called it, and it needs the
        // void return type.
        ASSERT_TRUE(press(*card, Qt::Key_E, {}, u"e"_qs));
        ASSERT_TRUE(card->isEditing());
        card->editor()->moveCursor(QTextCursor::End);
        // Latin-1 and UTF-8 bytes agree only for plain ASCII: é is one byte in the first and two
        // in the second. ASCII is typed key by key; for anything else no keys are sent here and
        // the text is inserted whole below.
        QTest::keyClicks(card->editor(), typed.toLatin1() == typed.toUtf8() ? typed : QString());
        if (typed.toLatin1() != typed.toUtf8())
            card->editor()->insertPlainText(typed);
    }
    // True means the card claimed Ctrl+S, not that the file was written: a save that stops at a
    // question or fails on disk also returns true.
    bool save() { return press(*card, Qt::Key_S, Qt::ControlModifier, u"\x13"_qs); }
};

} // namespace

TEST(FileViewerCard, ViewModeShowsTheRecord)
{
    const struct
    {
        QByteArray bytes;
        qsizetype lines;
        // A final newline opens one more, empty line: a\nb\n counts 3 and only counts 1. An empty
        // file still has its one line.
        QString count;
    } cases[] = {{"", 1, u"1 lines"_qs}, {"a\nb\n", 3, u"3 lines"_qs}, {"only", 1, u"1 lines"_qs}};
    for (const auto &c : cases) {
        ViewedFile tab(c.bytes);
        ASSERT_TRUE(tab.show());
        EXPECT_EQ(tab.card->lines()->lineCount(), c.lines) << c.bytes.toStdString();
        EXPECT_EQ(tab.card->headerTexts().mid(0, 2), (QStringList{u"notes.txt"_qs, c.count}));
        EXPECT_EQ(tab.card->buttonTexts(), (QStringList{u"Edit"_qs, u"Copy"_qs, u"Open"_qs}));
        EXPECT_EQ(tab.card->hintTexts(), (QStringList{u"E"_qs, u"Edit file"_qs, u"C"_qs, u"Copy content"_qs, u"O"_qs,
                                                      u"Open in app"_qs, u"Q"_qs, u"Quit viewer"_qs}));
    }
    // An upper-case extension is recognized too; no extension, or png, falls back to doc.text.
    EXPECT_EQ(FileViewerView::fileIcon(u"JSON"_qs), u"curlybraces"_qs);
    EXPECT_EQ(FileViewerView::fileIcon(u""_qs), u"doc.text"_qs);
    EXPECT_EQ(FileViewerView::fileIcon(u"png"_qs), u"doc.text"_qs);
}

TEST(FileViewerCard, EditTypeSaveWritesTheBytesAndTheSavedTextIsTheCards)
{
    ViewedFile tab("one\ntwo\n");
    ASSERT_TRUE(tab.show());
    tab.edit(u"three é"_qs);
    EXPECT_TRUE(tab.card->hasChanges());
    EXPECT_EQ(tab.card->headerTexts().last(), u"EDITING"_qs);
    EXPECT_EQ(tab.card->hintTexts(), (QStringList{u"Ctrl+S"_qs, u"Save"_qs, u"Esc"_qs, u"Cancel edit"_qs}));
    // Counted just before the save, so entriesFrom(start) holds what the save added and not the
    // cat entries.
    const qsizetype start = tab.entryCount();
    ASSERT_TRUE(tab.save());
    EXPECT_EQ(readFile(tab.file), QByteArray("one\ntwo\nthree é"));
    EXPECT_EQ(tab.entriesFrom(start), QStringList{u"output: File saved: "_qs + tab.file + u'\n'});
    EXPECT_FALSE(tab.card->isEditing());
    EXPECT_TRUE(tab.card->saveError().isEmpty());

    // From now on the saved text is what the card shows, copies, compares with and discards to.
    EXPECT_EQ(tab.card->lines()->lineCount(), 3);
    ASSERT_TRUE(press(*tab.card, Qt::Key_C, {}, u"c"_qs));
    EXPECT_EQ(tab.clipboardText(), u"one\ntwo\nthree é"_qs);
    // Shift+E opens the editor just as E does.
    ASSERT_TRUE(press(*tab.card, Qt::Key_E, Qt::ShiftModifier, u"E"_qs));
    EXPECT_FALSE(tab.card->hasChanges()) << "no dot right after a save";
    QTest::keyClicks(tab.card->editor(), u"!"_qs);
    // With changes pending, Escape asks before it leaves the editor. After Discard the ! is gone
    // but three é stays; it would be gone as well if the card went back to the text cat first
    // read.
    ASSERT_TRUE(press(*tab.card, Qt::Key_Escape));
    ASSERT_TRUE(tab.card->pendingQuestion());
    EXPECT_EQ(tab.card->pendingQuestion()->text(), u"You have unsaved changes. Do you want to save them?"_qs);
    ASSERT_TRUE(tab.card->answerQuestion(u"Discard"_qs));
    EXPECT_EQ(tab.card->editedText(), u"one\ntwo\nthree é"_qs);
    EXPECT_FALSE(tab.card->isEditing());
}

// A save that put a new file at the path it was given would turn link.txt into a regular file and
// leave real.txt with its old text. Hence the link, its target, the mode and the bytes are each
// checked.
TEST(FileViewerCard, SavingThroughASymlinkKeepsTheLinkAndTheMode)
{
    ViewedFile tab("target text\n", u"real.txt"_qs);
    ASSERT_TRUE(QFile::setPermissions(tab.file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QFile::link(tab.file, tab.path(u"link.txt"_qs)));
    ASSERT_TRUE(tab.show(u"link.txt"_qs));
    tab.edit(u"more"_qs);
    ASSERT_TRUE(tab.save());
    EXPECT_TRUE(tab.card->saveError().isEmpty()) << tab.card->saveError().toStdString();
    const QFileInfo link(tab.path(u"link.txt"_qs));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), tab.file);
    struct stat status;
    ASSERT_EQ(stat(QFile::encodeName(tab.file).constData(), &status), 0);
    // st_mode also holds the file type, so the mask keeps the permission bits alone: 0600 for the
    // owner's read and write plus 0040 for the group's read make 0640.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(readFile(tab.file), QByteArray("target text\nmore"));
}

TEST(FileViewerCard, AFileChangedOnDiskAsksAndCancelChangesNothing)
{
    ViewedFile tab("first\n");
    ASSERT_TRUE(tab.show());
    tab.edit(u"mine"_qs);
    // Changed after the card read first\n, so the disk no longer matches what the edit started
    // from.
    ASSERT_TRUE(writeFile(tab.file, "someone else\n"));
    const qsizetype start = tab.entryCount();
    ASSERT_TRUE(tab.save());
    ASSERT_TRUE(tab.card->pendingQuestion());
    ASSERT_TRUE(tab.card->answerQuestion(u"Cancel"_qs));
    EXPECT_EQ(readFile(tab.file), QByteArray("someone else\n"));
    EXPECT_TRUE(tab.card->isEditing());
    EXPECT_EQ(tab.card->editedText(), u"first\nmine"_qs);
    EXPECT_EQ(tab.entryCount(), start);

    // Cancel did not accept the bytes on disk as the new starting point, so the same question has
    // to come again. answerQuestion() returns false when nothing is pending, so the next assertion
    // also proves that it was asked.
    ASSERT_TRUE(tab.save());
    ASSERT_TRUE(tab.card->answerQuestion(u"Save Anyway"_qs));
    EXPECT_EQ(readFile(tab.file), QByteArray("first\nmine"));
}

TEST(FileViewerCard, FailedSavesKeepTheEdits)
{
    // Its folder became a plain file: no user, root included, can write there.
    ViewedFile gone("text\n", u"sub/notes.txt"_qs);
    ASSERT_TRUE(gone.show(u"sub/notes.txt"_qs));
    gone.edit(u"added"_qs);
    // With a plain file named sub in the way, sub/notes.txt can neither be opened nor created.
    ASSERT_TRUE(QDir(gone.path(u"sub"_qs)).removeRecursively());
    ASSERT_TRUE(writeFile(gone.path(u"sub"_qs), "plain"));
    qsizetype start = gone.entryCount();
    ASSERT_TRUE(gone.save());
    ASSERT_TRUE(gone.card->answerQuestion(u"Save Anyway"_qs)) << "the file is gone: asked first";
    // Only the prefix is compared; the permission case below pins a whole message.
    EXPECT_TRUE(gone.card->saveError().startsWith(u"Failed to save: "_qs)) << gone.card->saveError().toStdString();
    EXPECT_TRUE(gone.card->isEditing());
    EXPECT_TRUE(gone.card->hasChanges());
    EXPECT_EQ(gone.card->editedText(), u"text\nadded"_qs);
    EXPECT_EQ(gone.entryCount(), start);

    if (geteuid() == 0)
        return; // root writes through any mode
    ViewedFile tab("text\n");
    ASSERT_TRUE(tab.show());
    tab.edit(u"added"_qs);
    // The mode is taken away after editing began, because a file that is unwritable when cat runs
    // gives a read-only card that refuses E. The bytes are unchanged, so the save goes straight to
    // the write, with no question first.
    ASSERT_TRUE(QFile::setPermissions(tab.file, QFile::ReadOwner));
    start = tab.entryCount();
    ASSERT_TRUE(tab.save());
    EXPECT_EQ(tab.card->saveError(), u"Failed to save: Permission denied"_qs);
    EXPECT_TRUE(tab.card->isEditing());
    EXPECT_EQ(readFile(tab.file), QByteArray("text\n"));
    EXPECT_EQ(tab.entryCount(), start);

    // A writable file in a folder that is not: written in place.
    ASSERT_TRUE(QFile::setPermissions(tab.file, QFile::ReadOwner | QFile::WriteOwner));
    // Without write permission on the folder no file can be created or renamed in it, so replacing
    // the file through a temporary one is impossible here. The edits kept from the failed save are
    // what gets written.
    ASSERT_TRUE(QFile::setPermissions(tab.folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    ASSERT_TRUE(tab.save());
    // Removing a file needs write permission on its folder, so it is given back before the checks
    // instead of being left off until cleanup.
    QFile::setPermissions(tab.folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readFile(tab.file), QByteArray("text\nadded"));
    EXPECT_TRUE(tab.card->saveError().isEmpty());
}

TEST(FileViewerCard, ReadOnlyRecordsNeverEdit)
{
    // A file cut at the viewer's limit, and (not for root) one the user may not write.
    ViewedFile tab(QByteArray(fileViewerByteLimit + 10, 'x'), u"big.txt"_qs);
    ASSERT_TRUE(tab.show());
    // The card holds only the text up to the limit, and saving that would cut off the rest of the
    // file. E, enterEditing() and Ctrl+S must therefore each be refused.
    EXPECT_TRUE(tab.card->data().isReadOnly);
    EXPECT_EQ(tab.card->buttonTexts(), (QStringList{u"Copy"_qs, u"Open"_qs}));
    EXPECT_FALSE(press(*tab.card, Qt::Key_E, {}, u"e"_qs));
    EXPECT_FALSE(tab.card->isEditing());
    // Called directly to show that the guard sits in enterEditing() itself and not just in the key
    // handling.
    tab.card->enterEditing();
    EXPECT_FALSE(tab.card->isEditing());
    EXPECT_FALSE(tab.save());
    // The hint stays in the list although the Edit button is gone.
    EXPECT_TRUE(tab.card->hintTexts().contains(u"Edit file"_qs));

    if (geteuid() == 0)
        return;
    ViewedFile locked("locked\n");
    // Here the mode changes before cat runs, so the record itself comes out read-only.
    ASSERT_TRUE(QFile::setPermissions(locked.file, QFile::ReadOwner));
    ASSERT_TRUE(locked.show());
    EXPECT_TRUE(locked.card->data().isReadOnly);
    EXPECT_FALSE(press(*locked.card, Qt::Key_E, {}, u"e"_qs));
}

TEST(FileViewerCard, KeysClaimedOnlyAfterAClick)
{
    ViewedFile tab;
    ASSERT_TRUE(tab.show());
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::input()) << "a new card takes no keys";
    QTest::mouseClick(tab.card->lines()->viewport(), Qt::LeftButton, {}, QPoint(30, 5));
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::fileViewer());
    EXPECT_EQ(tab.card->focusRing()->lineWidth(), 2);
    // A ring of the right width could still be invisible; an alpha above 0 rules out a transparent
    // color.
    EXPECT_GT(tab.card->focusRing()->color().resolve(tab.theme).alpha(), 0);

    // From here keys go through the focus manager, because press() would reach the card no matter
    // who holds the focus.
    const QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, u"\x03"_qs);
    EXPECT_FALSE(tab.focus.routeKeyEvent(ctrlC)) << "Ctrl+C is the window's";
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, {});
    EXPECT_FALSE(tab.focus.routeKeyEvent(escape)) << "Escape while viewing goes on";
    const QKeyEvent o(QEvent::KeyPress, Qt::Key_O, {}, u"o"_qs);
    EXPECT_TRUE(tab.focus.routeKeyEvent(o));
    EXPECT_EQ(tab.opened, QList<QUrl>{QUrl::fromLocalFile(tab.file)});

    tab.edit(u"x"_qs);
    // The modifiers have to match exactly: an added Shift makes it another shortcut.
    EXPECT_FALSE(press(*tab.card, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, u"\x13"_qs));
    EXPECT_FALSE(press(*tab.card, Qt::Key_A, Qt::ControlModifier)) << "editing keys stay the editor's";
    ASSERT_TRUE(press(*tab.card, Qt::Key_Escape));
    ASSERT_TRUE(tab.card->answerQuestion(u"Cancel"_qs));
    EXPECT_TRUE(tab.card->isEditing()) << "Cancel goes on editing";
    // The question was answered above, so there is nothing left to answer and the call reports
    // false.
    ASSERT_TRUE(tab.card->answerQuestion(u"Cancel"_qs) == false);
    // Leaves the editor without asking, so that Q below quits the viewer instead of being a letter
    // to type.
    tab.card->discardChanges();

    // hasFocus() is true only in the active window, and activation may take effect later, hence
    // the wait.
    tab.card->activateWindow();
    tab.card->lines()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return tab.card->lines()->hasFocus(); }));
    // Alt does not keep Q from quitting, whereas Ctrl+C above is passed on.
    const QKeyEvent q(QEvent::KeyPress, Qt::Key_Q, Qt::AltModifier, u"q"_qs);
    EXPECT_TRUE(tab.focus.routeKeyEvent(q));
    EXPECT_FALSE(tab.card->lines()->hasFocus()) << "the card gives the keys up";
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::input());
    EXPECT_FALSE(tab.focus.currentKeyHandler().has_value());
}

TEST(FileViewerCard, ALongFileEntersTheEditorInPiecesAndSavesWhole)
{
    QByteArray bytes;
    // At least three times editorChunk bytes, so one piece cannot hold the text. The four-byte
    // UTF-8 character takes two QChars, so a piece boundary that damaged it would show in the
    // saved bytes.
    for (int i = 0; bytes.size() < 3 * FileViewerView::editorChunk; ++i)
        bytes += "line " + QByteArray::number(i) + " \xc3\xa9\xf0\x9f\x99\x82 text\n";
    ViewedFile tab(bytes);
    ASSERT_TRUE(tab.show());
    ASSERT_TRUE(press(*tab.card, Qt::Key_E, {}, u"e"_qs));
    EXPECT_TRUE(tab.card->isLoadingEditor());
    // Typing has to wait, or keys could land in the middle of a text that is still arriving.
    EXPECT_TRUE(tab.card->editor()->isReadOnly());
    const qsizetype start = tab.entryCount();
    // The result is ignored; what counts is that no entry appears while the editor holds part of
    // the file.
    tab.save();
    EXPECT_EQ(tab.entryCount(), start) << "nothing saves half a text";
    ASSERT_TRUE(waitUntil([&] { return !tab.card->isLoadingEditor(); }));
    EXPECT_FALSE(tab.card->editor()->isReadOnly());
    EXPECT_FALSE(tab.card->hasChanges());
    EXPECT_FALSE(tab.card->editor()->document()->isUndoAvailable()) << "loading is no edit to undo";
    tab.card->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(tab.card->editor(), u"end"_qs);
    EXPECT_TRUE(tab.card->hasChanges());
    ASSERT_TRUE(tab.save());
    EXPECT_EQ(readFile(tab.file), bytes + "end");
}

TEST(FileViewerCard, ALongTextShowsItsFirstLinesAtOnceThenEveryLine)
{
    QByteArray bytes;
    int count = 0;
    // Goes past linesInBackgroundSize, the size from which the lines are split in the background.
    while (bytes.size() < FileViewerView::linesInBackgroundSize + 1024)
        bytes += "row " + QByteArray::number(++count) + "\tend\n";
    ViewedFile tab(bytes);
    ASSERT_TRUE(tab.show());
    // What the view shows for the whole text at once.
    StyledTextView whole(tab.theme);
    whole.setText(QString::fromUtf8(bytes));
    const StyledTextView &lines = *tab.card->lines();
    ASSERT_FALSE(lines.lines().empty());
    EXPECT_EQ(lines.lines().front().text, whole.lines().front().text);
    // The background split may have finished already, so the cap on the first lines is checked
    // only while it is still running.
    if (tab.card->isSplittingLines())
        EXPECT_LE(lines.lineCount(), 200);
    ASSERT_TRUE(waitUntil([&] { return !tab.card->isSplittingLines(); }));
    ASSERT_EQ(lines.lineCount(), whole.lineCount());
    for (qsizetype i = 0; i < whole.lineCount(); ++i) {
        ASSERT_EQ(lines.lines()[i].text, whole.lines()[i].text) << i;
        ASSERT_EQ(lines.lines()[i].numbers, whole.lines()[i].numbers) << i;
    }
    // Each of the count rows ends in a newline, which leaves one empty line after the last.
    EXPECT_EQ(tab.card->headerTexts().value(1), u"%1 lines"_qs.arg(count + 1));
}

TEST(FileViewerCard, ASaveChangesOnlyTheEditedBytes)
{
    // Each file is edited in the real editor at one place; every other byte,
    // line ends and byte-order mark included, is written back as it was read.
    const struct
    {
        const char *what;
        QByteArray bytes;
        // The first match of this text in the editor is replaced by the next field.
        QString from;
        QString to;
        // An added line takes the line end of its surroundings: one\nnew typed into a CRLF file is
        // saved as one\r\nnew\r\n.
        QByteArray saved;
    } cases[] = {
        {"CRLF", "one\r\ntwo\r\nthree\r\n", u"two"_qs, u"tw0"_qs, "one\r\ntw0\r\nthree\r\n"},
        {"CRLF, a line added", "one\r\ntwo\r\n", u"one"_qs, u"one\nnew"_qs, "one\r\nnew\r\ntwo\r\n"},
        {"byte-order mark", "\xEF\xBB\xBFname=value\n", u"value"_qs, u"other"_qs, "\xEF\xBB\xBFname=other\n"},
        {"paragraph separator", "a\xE2\x80\xA9" "b\nc\n", u"c"_qs, u"C"_qs, "a\xE2\x80\xA9" "b\nC\n"},
        {"mixed line ends", "a\nb\r\nc\rd", u"d"_qs, u"D"_qs, "a\nb\r\nc\rD"},
        {"no final newline", "x\r\ny", u"y"_qs, u"why"_qs, "x\r\nwhy"},
    };
    // QTextDocument separates its paragraphs with U+2029 and hands its plain text out with \n. The
    // editor's text alone therefore can't tell which line ends the file had, or that a U+2029 was
    // part of the file's own text.
    for (const auto &c : cases) {
        ViewedFile tab(c.bytes);
        ASSERT_TRUE(tab.show()) << c.what;
        ASSERT_TRUE(press(*tab.card, Qt::Key_E, {}, u"e"_qs));
        // The editor's line ends may differ from the file's, yet opening it must not count as a
        // change.
        EXPECT_FALSE(tab.card->hasChanges()) << c.what;
        // The cursor returned by find() has the match selected, so insertText() replaces it.
        QTextCursor found = tab.card->editor()->document()->find(c.from);
        ASSERT_FALSE(found.isNull()) << c.what;
        found.insertText(c.to);
        EXPECT_TRUE(tab.card->hasChanges()) << c.what;
        ASSERT_TRUE(tab.save());
        EXPECT_FALSE(tab.card->pendingQuestion()) << c.what << ": no changed-on-disk question";
        EXPECT_EQ(readFile(tab.file), c.saved) << c.what;
        EXPECT_TRUE(tab.card->saveError().isEmpty()) << c.what;

        // A second edit compares with the bytes as saved: still no question.
        ASSERT_TRUE(press(*tab.card, Qt::Key_E, {}, u"e"_qs));
        tab.card->editor()->moveCursor(QTextCursor::End);
        tab.card->editor()->insertPlainText(u"!"_qs);
        ASSERT_TRUE(tab.save());
        EXPECT_FALSE(tab.card->pendingQuestion()) << c.what;
        EXPECT_EQ(readFile(tab.file), c.saved + "!") << c.what;
    }
}

TEST(FileViewerCard, TheByteOrderMarkIsNeitherShownNorCopied)
{
    ViewedFile tab("\xEF\xBB\xBFhello\r\nworld\r\n");
    ASSERT_TRUE(tab.show());
    EXPECT_EQ(tab.card->lines()->lineCount(), 3);
    ASSERT_TRUE(press(*tab.card, Qt::Key_C, {}, u"c"_qs));
    // Copying keeps the file's \r\n, while the editor's text below has plain \n.
    EXPECT_EQ(tab.clipboardText(), u"hello\r\nworld\r\n"_qs);
    ASSERT_TRUE(press(*tab.card, Qt::Key_E, {}, u"e"_qs));
    EXPECT_EQ(tab.card->editedText(), u"hello\nworld\n"_qs);
}
