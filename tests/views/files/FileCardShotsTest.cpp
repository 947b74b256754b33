// The file cards in their states, in a dark and a light theme; with
// PEMROX_CARD_SHOTS=DIR the pictures are saved there.
#include "FileCardsFixture.h"

#include "views/files/FileListView.h"
#include "views/files/FileViewerView.h"
#include "views/files/FindResultsView.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

void shoot(QWidget &card, const QString &name, int width = 680)
{
    // The width is set first so that the height hint is asked for at the final width; the 10 is a
    // placeholder that the next line replaces.
    card.resize(width, 10);
    card.resize(width, card.sizeHint().height());
    card.show();
    // Lets pending layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    const QImage image = saveCardShot(card, name);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
}

} // namespace

TEST(FileCardShots, EveryStateInTwoThemes)
{
    for (const TerminalTheme theme : {TerminalTheme::tokyoNight, TerminalTheme::vscode}) {
        const QString suffix = theme == TerminalTheme::tokyoNight ? u"-dark"_qs : u"-light"_qs;
        // A new tab per theme starts with an empty folder, so files changed for one theme do not
        // show up in the other's pictures.
        FileTab tab;
        tab.switchTheme(theme);
        for (const char *name : {"main.cpp", "README.md", "notes.txt", "archive.tar.gz", "Makefile", ".env"})
            writeFile(tab.path(QString::fromLatin1(name)), "content");
        QDir(tab.folder.path()).mkpath(u"src"_qs);
        QDir(tab.folder.path()).mkpath(u".git"_qs);
        QImage picture(120, 60, QImage::Format_RGB32);
        picture.fill(QColor(0x3a, 0x7b, 0xd5));
        picture.save(tab.path(u"photo.png"_qs));

        ASSERT_TRUE(tab.run(u"ls"_qs));
        auto *mixed = tab.cardOf<FileListView>(EntryType::fileListUI);
        // Thumbnails are decoded in the background; without this wait the photo tile could be shot
        // before its picture is there.
        waitUntil([&] { return tab.thumbnails.decodedCount() > 0; });
        QCoreApplication::processEvents();
        shoot(*mixed, u"file-list-mixed"_qs + suffix);
        ASSERT_TRUE(tab.run(u"ls -a"_qs));
        shoot(*tab.cardOf<FileListView>(EntryType::fileListUI), u"file-list-hidden"_qs + suffix);
        // Created only now, so that the two listings shot above do not show it.
        QDir(tab.folder.path()).mkpath(u"empty"_qs);
        ASSERT_TRUE(tab.run(u"ls empty"_qs));
        shoot(*tab.cardOf<FileListView>(EntryType::fileListUI), u"file-list-empty"_qs + suffix);

        writeFile(tab.path(u"cfg/config.json"_qs), "{\n  \"name\": \"pemrox\",\n  \"tabs\": 3\n}\n");
        ASSERT_TRUE(tab.run(u"cat cfg/config.json"_qs));
        auto *viewer = tab.cardOf<FileViewerView>(EntryType::fileViewerUI);
        shoot(*viewer, u"file-viewer-viewing"_qs + suffix);
        viewer->enterEditing();
        viewer->editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(viewer->editor(), u"// edited"_qs);
        shoot(*viewer, u"file-viewer-editing"_qs + suffix);
        // A plain file takes the place of the folder, so cfg/config.json has no folder to be
        // written into. Saving must then fail even after the question is answered with Save
        // Anyway, and the card shows its error.
        QDir(tab.path(u"cfg"_qs)).removeRecursively();
        writeFile(tab.path(u"cfg"_qs), "a file now");
        viewer->saveFile();
        viewer->answerQuestion(u"Save Anyway"_qs);
        EXPECT_FALSE(viewer->saveError().isEmpty());
        shoot(*viewer, u"file-viewer-save-error"_qs + suffix);

        // Only README.md matches at this depth, which gives a single group.
        ASSERT_TRUE(tab.run(u"find . -maxdepth 1 -name '*.md'"_qs));
        shoot(*tab.cardOf<FindResultsView>(EntryType::findResultsUI), u"find-one-group"_qs + suffix);
        // Matches in src and src/deep, besides those at the top, spread the next search over
        // several folders.
        writeFile(tab.path(u"src/app.ts"_qs), "x");
        writeFile(tab.path(u"src/deep/util.py"_qs), "x");
        ASSERT_TRUE(tab.run(u"find . -name '*.*' -not -path './.git*'"_qs));
        shoot(*tab.cardOf<FindResultsView>(EntryType::findResultsUI), u"find-several"_qs + suffix);
        ASSERT_TRUE(tab.run(u"find . -name nothing"_qs));
        shoot(*tab.cardOf<FindResultsView>(EntryType::findResultsUI), u"find-none"_qs + suffix);
    }
}
