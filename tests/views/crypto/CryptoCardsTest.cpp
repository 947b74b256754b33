// The progress and result cards of /crypto, and /crypto typed into a real tab.
#include "CardFixture.h"
#include "InputFixture.h"
#include "TestSupport.h"

#include "commands/CommandHistory.h"
#include "features/Features.h"
#include "platform/DesktopServices.h"
#include "views/crypto/CryptoCards.h"
#include "views/kit/CardButtons.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;
using Status = CryptoProgressData::CryptoProgressStatus;

namespace {

// Builds a record with a fixed id and a name that follows from folder. The defaults describe a
// single file of which nothing is done yet.
CryptoProgressData progress(bool encrypt, bool folder, Status status, double fraction, qint64 total = 1,
                            qint64 done = 0, const QString &current = {})
{
    CryptoProgressData data;
    data.id = u"ID"_qs;
    data.isEncrypt = encrypt;
    data.isFolder = folder;
    data.fileName = folder ? u"Photos"_qs : u"report.pdf"_qs;
    data.totalFiles = total;
    data.processedFiles = done;
    // Null and empty differ here: leaving the argument out gives the file name, while an empty
    // literal stays empty and stands for no current file.
    data.currentFile = current.isNull() ? data.fileName : current;
    data.progress = fraction;
    data.status = status;
    return data;
}

// The message follows encrypt alone, so a record with success false still carries the text of a
// success.
CryptoResultData result(bool encrypt, bool folder, std::optional<QString> hash = std::nullopt, bool success = true)
{
    CryptoResultData data;
    data.success = success;
    data.isEncrypt = encrypt;
    data.isFolder = folder;
    data.originalName = folder ? u"Photos"_qs : u"report.pdf"_qs;
    // Encrypting adds the suffix, giving /home/a/report.pdf.pemrox; decrypting a folder gives
    // /home/a/Photos.
    data.outputPath = u"/home/a/"_qs + (encrypt ? data.originalName + u".pemrox"_qs : data.originalName);
    data.message = encrypt ? u"Encrypted successfully"_qs : u"Decrypted successfully"_qs;
    data.fileHash = hash;
    return data;
}

} // namespace

TEST(CryptoProgressCard, ShowsEveryStatusInBothThemes)
{
    CardFixture f;
    const std::pair<Status, const char *> statuses[] = {
        {Status::preparing, "preparing"},   {Status::processing, "processing"}, {Status::encrypting, "encrypting"},
        {Status::decrypting, "decrypting"}, {Status::finalizing, "finalizing"}, {Status::completed, "completed"},
        {Status::failed, "failed"}};
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        for (const auto &[status, name] : statuses) {
            // Only the decrypting status gets a decryption record; the other six are shown as
            // encryption.
            const bool encrypt = status != Status::decrypting;
            CryptoProgressCard card(progress(encrypt, true, status, 0.5, 10, 3, u"docs/notes/a.txt"_qs), f.theme);
            card.resize(560, card.sizeHint().height());
            card.show();
            // The name holds both status and theme number, so the fourteen pictures do not
            // overwrite one another.
            const QImage shot = saveCardShot(card, u"crypto-progress-%1-%2"_qs.arg(QString::fromLatin1(name)).arg(int(theme)));
            EXPECT_FALSE(shot.isNull());
            EXPECT_EQ(card.statusText(), card.data().statusText());
        }
    }
}

TEST(CryptoProgressCard, PartsFollowTheRecord)
{
    CardFixture f;
    CryptoProgressCard file(progress(true, false, Status::encrypting, 0.0), f.theme);
    EXPECT_EQ(file.titleText(), u"File Encryption in Progress"_qs);
    EXPECT_EQ(file.badgeTexts(), (QStringList{u"File"_qs, u"Encrypt"_qs}));
    EXPECT_EQ(cryptoOperationSymbol(true, false), u"lock.shield.fill"_qs);
    EXPECT_EQ(file.countText(), QString()) << "one file has no count";
    EXPECT_EQ(file.currentFileText(), QString()) << "a file has no current-file row";
    EXPECT_FALSE(file.showsShine());
    // The percentage is cut off, not rounded: 0.999 reads 99%, so 100% appears only when the
    // fraction reaches 1.
    const std::pair<double, QString> percents[] = {{0, u"0%"_qs}, {0.5, u"50%"_qs}, {0.999, u"99%"_qs}, {1.0, u"100%"_qs}};
    for (const auto &[fraction, text] : percents) {
        file.setRecord(progress(true, false, Status::encrypting, fraction));
        EXPECT_EQ(file.percentText(), text);
        // The shine runs strictly between the ends: neither an operation yet to start nor a
        // finished one has it.
        EXPECT_EQ(file.showsShine(), fraction > 0 && fraction < 1) << fraction;
    }

    // The count comes from the file numbers and not from the fraction: 3 of 10 files at 0.6 still
    // reads 3/10.
    CryptoProgressCard folder(progress(false, true, Status::processing, 0.6, 10, 3, u"docs/a.txt"_qs), f.theme);
    EXPECT_EQ(folder.titleText(), u"Folder Decryption in Progress"_qs);
    EXPECT_EQ(folder.badgeTexts(), (QStringList{u"Folder"_qs, u"Decrypt"_qs}));
    EXPECT_EQ(cryptoOperationSymbol(false, true), u"folder.fill"_qs);
    EXPECT_EQ(folder.countText(), u"3/10 files"_qs);
    EXPECT_EQ(folder.currentFileText(), u"docs/a.txt"_qs);
    // An empty name, unlike a null one, passes through the helper unchanged and must leave the row
    // without text.
    folder.setRecord(progress(false, true, Status::processing, 0.6, 10, 3, u""_qs));
    EXPECT_EQ(folder.currentFileText(), QString());
    EXPECT_EQ(folder.statusText(), u"Processing files..."_qs);

    EXPECT_FALSE(folder.isPulsing());
    folder.show();
    EXPECT_TRUE(folder.isPulsing()) << "moves from its first showing on";
    // A long name stays on one line.
    CryptoProgressCard longName(progress(true, false, Status::encrypting, 0.3), f.theme);
    CryptoProgressData data = longName.data();
    data.fileName = QString(400, u'n') + u".txt"_qs;
    longName.setRecord(data);
    // Qt keeps a window at least as wide as its layout's minimum, so a label that demanded room
    // for all 404 characters would push the width past 400.
    longName.resize(400, longName.sizeHint().height());
    longName.show();
    EXPECT_LE(longName.width(), 400);
    saveCardShot(longName, u"crypto-progress-long-name"_qs);
}

TEST(CryptoResultCard, DetailsWarningAndCheckmark)
{
    CardFixture f;
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        CryptoResultCard card(result(true, false, u"0123456789abcdef0123456789abcdef"_qs), f.theme);
        EXPECT_EQ(card.titleText(), u"File Encryption Complete"_qs);
        // The output path is split into file name and folder, and the hash of 32 characters is cut
        // to its first 16 with dots after them.
        EXPECT_EQ(card.detailRows(), (QList<std::pair<QString, QString>>{{u"Original"_qs, u"report.pdf"_qs},
                                                                        {u"Output"_qs, u"report.pdf.pemrox"_qs},
                                                                        {u"Location"_qs, u"/home/a"_qs},
                                                                        {u"Hash"_qs, u"0123456789abcdef..."_qs}}));
        EXPECT_EQ(card.detailIcons(), (QStringList{u"doc"_qs, u"lock.doc"_qs, u"folder"_qs, u"number"_qs}));
        EXPECT_TRUE(card.showsWarning());
        // The checkmark is not there from the start but comes some time after the card is shown,
        // hence the wait below.
        EXPECT_FALSE(card.showsCheckmark());
        card.resize(560, card.sizeHint().height());
        card.show();
        EXPECT_TRUE(waitUntil([&] { return card.showsCheckmark(); }));
        QTest::qWait(450); // let the spring settle for the picture
        saveCardShot(card, u"crypto-result-success-%1"_qs.arg(int(theme)));
    }

    CardFixture g;
    CryptoResultCard folder(result(false, true), g.theme);
    EXPECT_EQ(folder.titleText(), u"Folder Decryption Complete"_qs);
    // Without a hash in the record there is no fourth row, so its icon is missing as well.
    EXPECT_EQ(folder.detailIcons(), (QStringList{u"folder"_qs, u"folder.badge.checkmark"_qs, u"folder"_qs}));
    EXPECT_FALSE(folder.showsWarning());
    // Nothing wraps without the warning: the card still has a height at every width.
    EXPECT_GT(folder.sizeHint().height(), 0);
    // QWidget::heightForWidth gives -1 when the layout has no height that depends on width, so the
    // card has to answer with its ordinary height itself.
    EXPECT_EQ(folder.heightForWidth(400), folder.sizeHint().height());
    // The same card goes from a decrypted folder to an encrypted file, so its rows have to be made
    // anew from the new record.
    folder.setRecord(result(true, false, u"abc"_qs));
    EXPECT_EQ(folder.detailRows().back(), (std::pair{u"Hash"_qs, u"abc..."_qs})) << "a short hash whole";
    CryptoResultCard failed(result(true, false, std::nullopt, false), g.theme);
    failed.show();
    // Waits past the moment a checkmark would come, since checking at once would pass for a
    // successful card too.
    QTest::qWait(CryptoResultCard::checkmarkDelayMs + 100);
    EXPECT_FALSE(failed.showsCheckmark());
    EXPECT_FALSE(failed.showsWarning());
}

TEST(CryptoResultCard, ActionsRevealAndCopyTheOutputPath)
{
    CardFixture f;
    QList<QUrl> opened;
    // The handler is shared by the whole process and refers to the local list, so it has to be
    // taken out again before the test returns.
    DesktopServices::setOpenUrlHandler([&](const QUrl &url) {
        opened << url;
        return true;
    });
    CryptoResultCard card(result(true, false, u"h"_qs), f.theme);
    card.show();
    card.copyButton()->click();
    EXPECT_EQ(CardFixture::clipboardText(), u"/home/a/report.pdf.pemrox"_qs);
    // No file manager on the bus: the folder that holds the output opens.
    card.revealButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // A plain condition and not an ASSERT, which would return at once and skip the reset of the
    // handler below; front() needs a list that is not empty.
    if (!opened.isEmpty()) {
        EXPECT_EQ(opened.front(), QUrl::fromLocalFile(u"/home/a"_qs));
    }
    DesktopServices::setOpenUrlHandler({});
}

TEST(CryptoCards, ATypedLineRunsInARealTabAndTheCardsShowWithNoPasswordKept)
{
    InputTab tab;
    // The features are installed on the tab and the cards registered before the line is typed, so
    // that the command is known and its result finds a card.
    const auto install = installFeatures();
    install->installTab(*tab.vm);
    const CardRegistrations cards = registerCryptoCards(tab.registry);

    {
        // The inner block closes the file, which writes "hello" to disk before the command reads
        // it.
        QFile file(tab.dir.filePath(u"note.txt"_qs));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
    }
    tab.show();
    QTest::keyClicks(&tab.field(), u"/crypto @note.txt s3cret-Pw true"_qs);
    QTest::keyClick(&tab.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return tab.commandDone(0); }, 60000));
    const auto &history = tab.vm->session().history();
    // The first entry is the typed command and the last its result card, so fewer than two would
    // make front and back the same entry.
    ASSERT_GE(history.size(), 2);
    // The mask has six dots for a password of nine characters, so it does not give away the
    // length.
    EXPECT_EQ(history.front().content, u"/crypto @note.txt •••••• true"_qs);
    EXPECT_EQ(history.front().exitCode, 0);
    EXPECT_EQ(history.back().type, EntryType::cryptoResultUI);
    EXPECT_TRUE(QFile::exists(tab.dir.filePath(u"note.txt.pemrox"_qs)));
    QTest::qWait(500); // the transcript lays its rows out on later turns; only the picture needs them
    saveCardShot(*tab.content, u"crypto-in-a-tab"_qs);

    // The input bar keeps a list of its own for recalling lines, so the masking is checked there
    // apart from the session's entries.
    EXPECT_EQ(tab.bar().commandHistory(), QStringList{u"/crypto @note.txt •••••• true"_qs});
    // Reads the raw bytes of the store from disk, so the password would be found under whatever
    // key it was saved.
    QFile settings(tab.store.filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("s3cret-Pw")) << "the history file";
    for (const auto &entry : history)
        EXPECT_FALSE(entry.content.contains(u"s3cret-Pw"_qs));
    EXPECT_FALSE(tab.vm->lastExecutedCommand().contains(u"s3cret-Pw"_qs));
    // Undo in the emptied field cannot bring the line back.
    EXPECT_TRUE(tab.field().text().isEmpty());
    // Clearing a field can leave its old text in the undo steps, so an empty field alone would not
    // prove the password gone.
    EXPECT_FALSE(tab.field().isUndoAvailable());
}
