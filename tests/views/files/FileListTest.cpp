/*
 * Tests the file list card from its plain functions up to the card on screen. Sorting and tile
 * colours are checked on values made in memory; the card tests run a real ls in a temporary
 * folder, build the card from the newest history entry and send mouse events to its grids. What a
 * click did is read back from the tab's history, current path, focus and recorded opened
 * addresses. A single click on a folder acts only after the double-click interval, and thumbnails
 * load on worker threads, so many checks must wait first. The last tests cover decoding, loading
 * by visibility and dropping of queued work.
 */
#include "FileCardsFixture.h"

#include "views/files/FileListView.h"
#include "views/kit/FocusRing.h"
#include "views/kit/LazyGrid.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The path under /x/ is only text, as sorting does not need the file to exist. Items with the same
// name also get the same id.
FileDisplayItem item(const QString &name, bool folder = false)
{
    FileDisplayItem result;
    result.id = name + u"-id"_qs;
    result.name = name;
    result.path = u"/x/"_qs + name;
    result.isDirectory = folder;
    return result;
}

QStringList names(const QList<FileDisplayItem> &items)
{
    QStringList result;
    for (const auto &i : items)
        result << i.name;
    return result;
}

// A section's items in the order shown.
QList<FileDisplayItem> itemsOf(const QList<FileDisplayItem> &items, const QList<qsizetype> &section)
{
    // A section holds positions in the payload list, not items, so the lookup must use the very
    // list that was sorted.
    QList<FileDisplayItem> result;
    for (qsizetype index : section)
        result << items[index];
    return result;
}
QList<FileDisplayItem> shownFolders(const FileListView *card)
{
    return itemsOf(card->data().files, card->sections().folders);
}
QList<FileDisplayItem> shownFiles(const FileListView *card)
{
    return itemsOf(card->data().files, card->sections().files);
}

QPoint centreOf(LazyGrid *grid, qsizetype cell)
{
    // The point is in the grid's own coordinates, so the click must be sent to that same grid.
    return grid->cellRect(cell).center();
}

// A folder with names that test the sort rule, a hidden file and a folder.
struct ListedFolder : FileTab
{
    ListedFolder()
    {
        for (const char *name : {"file10.txt", "file2.txt", "b.md", "A.md", "a.json", ".env"})
            writeFile(path(QString::fromLatin1(name)), "x");
        QDir(folder.path()).mkpath(u"Src"_qs);
        // Lower-cased, docs comes before Src, although a capital S sorts before a small d by code
        // point. The click tests rely on this: folder cell 0 is docs and cell 1 is Src.
        QDir(folder.path()).mkpath(u"docs"_qs);
    }
};

} // namespace

TEST(FileListSort, FoldersAndFilesByLowerCasedNameStable)
{
    // In the first two cases A and a compare equal, so they stay in payload order. Digits compare
    // as characters, so file10 precedes file2 because 1 is less than 2. The underscore lies
    // between capital and small letters, so _x leads only when Zeta is compared as zeta.
    const struct
    {
        QStringList payload;
        QStringList sorted;
    } cases[] = {
        {{u"b"_qs, u"A"_qs, u"a"_qs}, {u"A"_qs, u"a"_qs, u"b"_qs}},
        {{u"a"_qs, u"A"_qs, u"b"_qs}, {u"a"_qs, u"A"_qs, u"b"_qs}},
        {{u"file2"_qs, u"file10"_qs}, {u"file10"_qs, u"file2"_qs}},
        {{u"Zeta"_qs, u"_x"_qs, u"alpha"_qs}, {u"_x"_qs, u"alpha"_qs, u"Zeta"_qs}},
    };
    for (const auto &c : cases) {
        QList<FileDisplayItem> items;
        for (const QString &name : c.payload)
            items << item(name);
        // The folder comes last in the payload, and must still end up in its own section and not
        // among the files.
        items << item(u"dir"_qs, true);
        const FileListSections sections = sortFileList(items);
        EXPECT_EQ(names(itemsOf(items, sections.files)), c.sorted) << c.payload.join(u',').toStdString();
        EXPECT_EQ(names(itemsOf(items, sections.folders)), QStringList{u"dir"_qs});
    }
}

TEST(FileListSort, TileColourByExtension)
{
    EXPECT_EQ(fileTileColor(u"gz"_qs), SystemColor::orange); // archive.tar.gz
    EXPECT_EQ(fileTileColor(u"png"_qs), SystemColor::pink);
    EXPECT_EQ(fileTileColor(u"svg"_qs), SystemColor::pink);
    EXPECT_EQ(fileTileColor(u"json"_qs), SystemColor::yellow);
    // The result is empty rather than some default colour, even for heic and tiff, which the
    // thumbnail decoder below can read.
    for (const char16_t *muted : {u"", u"heic", u"tiff", u"ico"})
        EXPECT_FALSE(fileTileColor(QString::fromUtf16(muted))) << QString::fromUtf16(muted).toStdString();
}

TEST(FileListCard, ListingOfARealFolder)
{
    ListedFolder tab;
    ASSERT_TRUE(tab.run(u"ls"_qs));
    auto *card = tab.cardOf<FileListView>(EntryType::fileListUI);
    ASSERT_TRUE(card);
    // Six files were written, but .env is hidden without -a, which leaves five beside the two
    // folders. The footer's 7 items is the sum of both.
    EXPECT_EQ(card->headerTexts(), (QStringList{tab.folder.path(), u"2"_qs, u"5"_qs}));
    EXPECT_EQ(card->sectionTitles(), (QStringList{u"FOLDERS (2)"_qs, u"FILES (5)"_qs}));
    EXPECT_EQ(names(shownFolders(card)), (QStringList{u"docs"_qs, u"Src"_qs}));
    const QStringList files = names(shownFiles(card));
    // The positions must be neighbours, with file10 directly before file2.
    EXPECT_EQ(files.indexOf(u"file10.txt"_qs) + 1, files.indexOf(u"file2.txt"_qs));
    EXPECT_FALSE(files.contains(u".env"_qs));
    EXPECT_FALSE(card->showsEmptyState());
    EXPECT_EQ(card->footerTexts(),
              (QStringList{u"Click"_qs, u"Select"_qs, u"Double-click"_qs, u"Open/Navigate"_qs, u"Esc"_qs,
                           u"Continue typing"_qs, u"7 items"_qs}));

    ASSERT_TRUE(tab.run(u"ls -a"_qs));
    // The second ls adds an entry of its own, so the card has to be fetched again; the old pointer
    // belongs to the first listing.
    card = tab.cardOf<FileListView>(EntryType::fileListUI);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->headerTexts().last(), u"• hidden"_qs);
    EXPECT_TRUE(names(shownFiles(card)).contains(u".env"_qs));
}

TEST(FileListCard, EmptyAndOneSidedListings)
{
    FileTab tab;
    ASSERT_TRUE(tab.run(u"ls"_qs));
    auto *card = tab.cardOf<FileListView>(EntryType::fileListUI);
    ASSERT_TRUE(card);
    // The first header text is the temporary path, which differs from run to run, so only the two
    // counts are compared.
    EXPECT_EQ(card->headerTexts().mid(1), (QStringList{u"0"_qs, u"0"_qs}));
    EXPECT_TRUE(card->sectionTitles().isEmpty());
    EXPECT_TRUE(card->showsEmptyState());
    EXPECT_EQ(card->footerTexts().last(), u"0 items"_qs);

    QDir(tab.folder.path()).mkpath(u"only"_qs);
    ASSERT_TRUE(tab.run(u"ls"_qs));
    card = tab.cardOf<FileListView>(EntryType::fileListUI);
    // A section without items gets no title, so FILES (0) must not appear.
    EXPECT_EQ(card->sectionTitles(), QStringList{u"FOLDERS (1)"_qs});
    EXPECT_FALSE(card->showsEmptyState());
}

TEST(FileListCard, ClicksOnTiles)
{
    ListedFolder tab;
    ASSERT_TRUE(tab.run(u"ls"_qs));
    auto *card = tab.cardOf<FileListView>(EntryType::fileListUI);
    ASSERT_TRUE(card);
    // Kept for comparison: going into a folder must add a new listing, not change the card that
    // was clicked.
    const FileListData before = card->data();
    const QString docs = tab.path(u"docs"_qs);

    // A single click on a folder: after the double-click interval, a new "ls" of that folder.
    qsizetype start = tab.entryCount();
    QTest::mouseClick(card->folderGrid(), Qt::LeftButton, {}, centreOf(card->folderGrid(), 0));
    EXPECT_TRUE(card->folderGrid()->clicks().isPending()) << "waits for a second click";
    // Two entries are expected, the command and its list. Waiting for an idle tab alone would
    // succeed at once, because the tab is still idle while the click is pending.
    ASSERT_TRUE(waitUntil([&] { return tab.entryCount() >= start + 2 && !tab.vm->isBusy(); }));
    EXPECT_EQ(tab.entriesFrom(start), (QStringList{u"command: ls"_qs, u"fileListUI: "_qs + docs}));
    EXPECT_EQ(tab.vm->currentPath(), docs);
    EXPECT_EQ(card->data(), before) << "the clicked card keeps its folder";
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::input());

    // A double click on a folder: only the arrow line and the new folder.
    const QString src = tab.path(u"Src"_qs);
    start = tab.entryCount();
    QTest::mouseDClick(card->folderGrid(), Qt::LeftButton, {}, centreOf(card->folderGrid(), 1));
    // Waits longer than the double-click interval, so that a single click wrongly left pending
    // would have fired and added its ls entries before the check.
    QTest::qWait(card->folderGrid()->clicks().interval() + 100);
    EXPECT_EQ(tab.entriesFrom(start), QStringList{u"output: → "_qs + src + u'\n'});
    EXPECT_EQ(tab.vm->currentPath(), src);

    // A file: a single click does nothing, a double click opens it.
    start = tab.entryCount();
    QTest::mouseClick(card->fileGrid(), Qt::LeftButton, {}, centreOf(card->fileGrid(), 0));
    // The same wait as for folders, here to show that nothing arrives late.
    QTest::qWait(card->fileGrid()->clicks().interval() + 100);
    EXPECT_EQ(tab.entryCount(), start);
    const FileDisplayItem first = card->fileAt(0);
    QTest::mouseDClick(card->fileGrid(), Qt::LeftButton, {}, centreOf(card->fileGrid(), 0));
    // No wait is needed here: a double click acts at once, and the fixture's handler records the
    // address instead of starting a program.
    EXPECT_EQ(tab.entriesFrom(start), QStringList{u"output: Opening: "_qs + first.path + u'\n'});
    EXPECT_EQ(tab.opened, QList<QUrl>{QUrl::fromLocalFile(first.path)});
}

TEST(FileListCard, AFolderThatIsGoneRunsNothing)
{
    ListedFolder tab;
    ASSERT_TRUE(tab.run(u"ls"_qs));
    auto *card = tab.cardOf<FileListView>(EntryType::fileListUI);
    ASSERT_TRUE(card);
    // Removed after the listing, so the card still shows a tile for a folder that no longer
    // exists.
    ASSERT_TRUE(QDir(tab.path(u"docs"_qs)).removeRecursively());
    const qsizetype start = tab.entryCount();
    QTest::mouseClick(card->folderGrid(), Qt::LeftButton, {}, centreOf(card->folderGrid(), 0));
    ASSERT_TRUE(waitUntil([&] { return tab.entryCount() > start; }));
    // The error is the only new entry: after a failed cd, no ls follows that would list the old
    // folder under a wrong heading.
    EXPECT_EQ(tab.entriesFrom(start), QStringList{u"error: cd: no such directory: "_qs + tab.path(u"docs"_qs)});
    EXPECT_FALSE(tab.vm->isBusy());
}

TEST(FileListCard, NamesThatAreNotUtf8ActOnTheirBytes)
{
    FileTab tab;
    const QByteArray native = QFile::encodeName(tab.folder.path());
    // If open fails it returns -1, and closing that fails too, so this one assertion covers both
    // calls. The bytes are passed to the system directly because a QString cannot carry the lone
    // \xe9 as a file name.
    ASSERT_EQ(::close(::open((native + "/caf\xe9.txt").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
    ASSERT_EQ(::mkdir((native + "/d\xe9j\xe0").constData(), 0700), 0);
    // A folder whose UTF-8 name is what the other one shows: never the one gone into.
    ASSERT_TRUE(QDir(tab.folder.path()).mkpath(u"d\uFFFDj\uFFFD"_qs));
    ASSERT_TRUE(tab.run(u"ls"_qs));
    auto *card = tab.cardOf<FileListView>(EntryType::fileListUI);
    ASSERT_TRUE(card);
    ASSERT_EQ(card->sections().folders.size(), 2);
    // Both folders show the same name, so their cells cannot be told apart by text. The one with a
    // nativePath is the one whose real name is not valid UTF-8.
    const qsizetype nativeFolder = card->folderAt(0).nativePath ? 0 : 1;
    const QString shown = card->folderAt(nativeFolder).path;

    // Both gestures must end in the same single error, although they take different ways through
    // the click handling.
    for (const bool twice : {false, true}) {
        const qsizetype start = tab.entryCount();
        if (twice)
            QTest::mouseDClick(card->folderGrid(), Qt::LeftButton, {}, centreOf(card->folderGrid(), nativeFolder));
        else
            QTest::mouseClick(card->folderGrid(), Qt::LeftButton, {}, centreOf(card->folderGrid(), nativeFolder));
        ASSERT_TRUE(waitUntil([&] { return tab.entryCount() > start; }));
        // The error may come before the interval is over, so this leaves time for an unwanted
        // second entry to show up.
        QTest::qWait(card->folderGrid()->clicks().interval() + 100);
        EXPECT_EQ(tab.entriesFrom(start),
                  QStringList{u"error: cd: "_qs + shown
                              + u": the folder's name is not valid UTF-8, so it cannot be the tab's folder"_qs});
        // The tab stays where it was; in particular it has not entered the folder whose valid name
        // looks the same.
        EXPECT_EQ(tab.vm->currentPath(), tab.folder.path());
    }

    // The file opens by its bytes.
    ASSERT_EQ(card->sections().files.size(), 1);
    QTest::mouseDClick(card->fileGrid(), Qt::LeftButton, {}, centreOf(card->fileGrid(), 0));
    ASSERT_EQ(tab.opened.size(), 1);
    EXPECT_EQ(QByteArray::fromPercentEncoding(tab.opened[0].toEncoded(QUrl::FullyEncoded).mid(7)), native + "/caf\xe9.txt");
}

TEST(FileListCard, ClickOutsideTilesTakesTheKeysEscapeGivesThemBack)
{
    ListedFolder tab;
    ASSERT_TRUE(tab.run(u"ls"_qs));
    auto *card = tab.cardOf<FileListView>(EntryType::fileListUI);
    // Asks for a card of the same entry again. This may give the same object, hence the check for
    // other != card further down.
    auto *other = tab.cardOf<FileListView>(EntryType::fileListUI);
    ASSERT_TRUE(card && other);
    // Near the right edge of the footer, outside the tile grids.
    QTest::mouseClick(card->footerBand(), Qt::LeftButton, {}, QPoint(card->footerBand()->width() - 5, 5));
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::fileList());
    EXPECT_TRUE(tab.focus.currentKeyHandler().has_value()) << "keys come through the focus manager";
    EXPECT_TRUE(card->isFocused());
    EXPECT_EQ(card->focusRing()->lineWidth(), 2);
    EXPECT_TRUE(card->footerTexts().contains(u"Focused"_qs));
    if (other != card)
        EXPECT_FALSE(other->isFocused()) << "only the clicked card shows focused";
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    // The key goes to the focus manager, not to the widget, since that is the way keys reach a
    // focused card. The Shift modifier shows that Escape works with it held too.
    EXPECT_TRUE(tab.focus.routeKeyEvent(escape));
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::input());
    EXPECT_EQ(card->focusRing()->lineWidth(), 0);
    EXPECT_FALSE(card->footerTexts().contains(u"Focused"_qs));

    // A tile click never takes the keys.
    QTest::mouseClick(card->fileGrid(), Qt::LeftButton, {}, centreOf(card->fileGrid(), 0));
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::input());
}

// --- thumbnails

namespace {

// A JPEG whose EXIF orientation says "rotate a quarter turn clockwise" (6).
QByteArray rotatedJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // The lengths are given because the data contains zero bytes; without them each array would
    // end at its first one.
    const QByteArray tiff = QByteArray("II*\0\x08\0\0\0", 8) + QByteArray("\x01\0", 2) // one entry
                            + QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12) // Orientation = 6
                            + QByteArray(4, '\0');
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length field counts its own two bytes but not the marker before it, and is stored high
    // byte first. Here the payload has 6 + 26 = 32 bytes, so the length is 34, written as 0 and
    // 34.
    const int length = int(payload.size()) + 2;
    const QByteArray app1 = QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
    // The segment goes right after the two-byte start marker, ahead of everything the encoder
    // wrote, where readers look for it.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// Four vertical bands: red, green, blue, yellow.
QImage bands(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    // With a width of 400 the bands start at 0, 100, 200 and 300 and are 100 wide. Use widths
    // divisible by 4, or the last columns stay unpainted.
    for (int i = 0; i < 4; ++i)
        painter.fillRect(i * width / 4, 0, width / 4, height, colors[i]);
    return image;
}

} // namespace

TEST(FileThumbnails, DecodeKeepsProportionsAndOrientation)
{
    QTemporaryDir dir;
    const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(bands(400, 100).save(at("wide.png")));
    ASSERT_TRUE(bands(40, 30).save(at("small.bmp")));
    ASSERT_TRUE(bands(300, 150).save(at("pic.webp")));
    ASSERT_TRUE(bands(300, 150).save(at("pic.tiff")));
    // 200 × 100 stored, shown rotated a quarter turn: upright it is 100 × 200.
    ASSERT_TRUE(writeFile(at("exif.jpg"), rotatedJpeg(200, 100)));
    // Begins like a PNG but holds no picture data, so the decoder must fail on the content and not
    // on the name.
    ASSERT_TRUE(writeFile(at("corrupt.png"), "\x89PNG\r\n\x1a\nnot really"));
    QDir(dir.path()).mkpath(u"shots.png"_qs);
    ASSERT_TRUE(bands(320, 160).save(at("source.png")));
    // This needs the heif-enc program on the path; if it cannot be started the result is negative
    // and the test stops here.
    ASSERT_EQ(QProcess::execute(u"heif-enc"_qs, {u"-q"_qs, u"50"_qs, at("source.png"), u"-o"_qs, at("photo.heic")}), 0);

    const struct
    {
        const char *name;
        // The longer side is brought down to 88 and smaller pictures are not enlarged: 400 × 100
        // becomes 88 × 22, while 40 × 30 stays. The rotated JPEG is measured upright, so 100 × 200
        // becomes 44 × 88.
        QSize size; // empty: nothing decodes it
    } cases[] = {
        {"wide.png", {88, 22}}, {"small.bmp", {40, 30}}, {"pic.webp", {88, 44}}, {"pic.tiff", {88, 44}},
        {"exif.jpg", {44, 88}}, {"corrupt.png", {}},     {"shots.png", {}},      {"photo.heic", {88, 44}},
    };
    for (const auto &c : cases) {
        const QImage image = decodeThumbnail(at(c.name));
        // A null image reports 0 × 0, but a default QSize is -1 × -1, so the null case is mapped
        // to match the empty table entries.
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.size) << c.name;
    }
}

TEST(FileThumbnails, TilesShowThumbnailsAspectFilled)
{
    FileTab tab;
    ASSERT_TRUE(bands(400, 100).save(tab.path(u"wide.png"_qs)));
    ASSERT_TRUE(writeFile(tab.path(u"broken.png"_qs), "nope"));
    QDir(tab.folder.path()).mkpath(u"shots.png"_qs);
    ASSERT_TRUE(tab.run(u"ls"_qs));
    auto *card = tab.cardOf<FileListView>(EntryType::fileListUI);
    ASSERT_TRUE(card);
    // The count includes attempts that give no picture: the broken file and the folder named like
    // an image count along with wide.png.
    ASSERT_TRUE(waitUntil([&] { return tab.thumbnails.decodedCount() == 3; }));
    QCoreApplication::processEvents();
    const auto itemNamed = [&](const QString &name) {
        for (const auto &i : shownFiles(card) + shownFolders(card))
            if (i.name == name)
                return i;
        return FileDisplayItem{};
    };
    EXPECT_EQ(card->thumbnailOf(itemNamed(u"wide.png"_qs)).size(), QSize(88, 22));
    EXPECT_TRUE(card->thumbnailOf(itemNamed(u"broken.png"_qs)).isNull());
    EXPECT_TRUE(card->thumbnailOf(itemNamed(u"shots.png"_qs)).isNull());

    // The 44-point square shows the middle of the picture, cropped: green and blue, never red or yellow.
    LazyGrid *grid = card->fileGrid();
    // Looked up by item, because its cell depends on how the names sort.
    const qsizetype wide = shownFiles(card).indexOf(itemNamed(u"wide.png"_qs));
    const QImage shot = grid->grab().toImage();
    const QRect cell = grid->cellRect(wide);
    // The middle height of the 44-point square, which starts 8 below the top of the cell.
    const int top = cell.top() + 8 + 22;
    // Filling the square scales the picture to 176 × 44, so each band is 44 wide and the visible
    // part runs from 66 to 110. Green meets blue at 88, the centre; 21 to either side are 67,
    // still green, and 109, still blue.
    const int left = cell.center().x() - 21;
    const int right = cell.center().x() + 21;
    const qreal dpr = shot.devicePixelRatio();
    // The grabbed image is in device pixels, so the logical point is multiplied by the pixel
    // ratio.
    const QColor leftColor = shot.pixelColor(QPoint(left, top) * dpr);
    const QColor rightColor = shot.pixelColor(QPoint(right, top) * dpr);
    EXPECT_GT(leftColor.green(), 200) << leftColor.name().toStdString();
    EXPECT_LT(leftColor.red(), 60);
    EXPECT_GT(rightColor.blue(), 200) << rightColor.name().toStdString();
    EXPECT_LT(rightColor.green(), 60);
}

TEST(FileThumbnails, OnlyTilesNearTheViewLoad)
{
    FileTab tab;
    QImage small(8, 6, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    ASSERT_TRUE(small.save(tab.path(u"img-0000.png"_qs)));
    // Copying one small file is cheaper than encoding 2000. The padded numbers make name order
    // equal number order, and the separate paths keep one thumbnail from serving for the others.
    for (int i = 1; i < 2000; ++i)
        ASSERT_TRUE(QFile::copy(tab.path(u"img-0000.png"_qs), tab.path(u"img-%1.png"_qs.arg(i, 4, 10, QChar(u'0')))));
    ASSERT_TRUE(tab.run(u"ls"_qs));
    auto *card = tab.cardOf<FileListView>(EntryType::fileListUI);
    ASSERT_TRUE(card);
    LazyGrid *grid = card->fileGrid();
    // An empty queue alone would also be true before the first request, so at least one decode is
    // required as well.
    ASSERT_TRUE(waitUntil([&] { return tab.thumbnails.decodedCount() > 0 && tab.thumbnails.queuedCount() == 0; }));
    const auto [first, last] = grid->visibleCells();
    ASSERT_GE(first, 0);
    EXPECT_LE(tab.thumbnails.decodedCount(), last - first + 1);
    EXPECT_LT(last, 100) << "the scroll area shows a few rows only";

    // Far down: the tiles there load, none in between.
    QScrollBar *bar = card->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Events are processed inside the wait so that the scrolled view can lay out and request its
    // new tiles. The last file's thumbnail shows that the bottom was reached.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !tab.thumbnails.cached(card->fileAt(card->sections().files.size() - 1).path).isNull();
    }));
    const auto [farFirst, farLast] = grid->visibleCells();
    // The total may hold at most the two visible ranges, the one at the top and the one at the
    // bottom.
    EXPECT_LE(tab.thumbnails.decodedCount(), (last - first + 1) + (farLast - farFirst + 1));
    // Two rows above the first visible cell lies in the stretch that was skipped, so nothing may
    // be cached there.
    EXPECT_TRUE(tab.thumbnails.cached(card->fileAt(farFirst - grid->columnCount() * 2).path).isNull());
}

TEST(FileThumbnails, QueuedLoadsOfTilesScrolledAwayAreDropped)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths << dir.filePath(u"p%1.png"_qs.arg(i));
        ASSERT_TRUE(bands(40, 20).save(paths.last()));
    }
    ThumbnailLoader loader;
    // Both workers busy until released: every request waits in the queue.
    QSemaphore release;
    // One blocking task per thread fills the pool; with fewer, a free thread could start decoding
    // before keepOnly is called.
    for (int i = 0; i < loader.pool().maxThreadCount(); ++i)
        loader.pool().start([&release] { release.acquire(); });
    // Only the address is passed, as the mark of who made the request.
    const int owner = 0;
    for (const QString &path : paths)
        loader.request(path, &owner);
    // This must come before the release, while all five requests are still waiting; four are
    // dropped and paths[1] stays.
    loader.keepOnly(&owner, {paths[1]});
    // As many permits as blocked tasks, so that all the workers come free.
    release.release(loader.pool().maxThreadCount());
    ASSERT_TRUE(waitUntil([&] { return loader.queuedCount() == 0; }));
    EXPECT_EQ(loader.decodedCount(), 1);
    EXPECT_EQ(loader.droppedCount(), 4);
    EXPECT_EQ(loader.cached(paths[1]).size(), QSize(40, 20));

    // Cached by path and modification time: the same file again is not decoded again.
    loader.request(paths[1], &owner);
    // Checked right after the request: a cached picture puts nothing in the queue, so there is
    // nothing to wait for.
    EXPECT_EQ(loader.queuedCount(), 0);
}
