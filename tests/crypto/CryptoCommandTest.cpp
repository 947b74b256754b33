// /crypto on a tab: the progress entry, the result entry or the error line, the record.
#include "CryptoTestSupport.h"
#include "FakeTabContext.h"
#include "TestSupport.h"
#include "crypto/CryptoCommand.h"
#include "crypto/CryptoStorage.h"
#include "session/CryptoRecords.h"
#include "session/RecordCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Files this process has open in folder that have no name there (being written).
int unnamedFilesIn(const QString &folder)
{
    int count = 0;
    // Each open descriptor is a symbolic link here. QDir::System is needed because a link to a
    // file with no name looks broken, and QDir leaves broken links out without it.
    for (const QFileInfo &fd : QDir(u"/proc/self/fd"_qs).entryInfoList(QDir::Files | QDir::System)) {
        const QString target = fd.symLinkTarget();
        // The kernel ends the target of a nameless file with "(deleted)". The added slash keeps
        // out a sibling folder whose name merely begins the same way.
        if (target.startsWith(folder + u'/') && target.endsWith(u"(deleted)"_qs))
            ++count;
    }
    return count;
}

// Declaration order matters: the tab works in dir, and storage uses the tab's settings, so each is
// built after what it needs and destroyed before it.
struct CommandFixture
{
    QTemporaryDir dir;
    FakeTabContext tab{dir.path()};
    CryptoStorage storage{tab.settings(), StorageKeySource::fixed(QByteArray(32, 'k'))};

    // Runs the command to its end; the exit code.
    std::optional<std::int32_t> run(const QString &path, const QString &password, bool encrypt)
    {
        // The command line carries dots where the password was; the password itself goes to
        // runCryptoCommand as a separate argument.
        const CommandRun run = tab.beginCommand(u"/crypto "_qs + path + u" ••••••"_qs);
        runCryptoCommand(tab, run, path, password, encrypt, [this]() -> CryptoStorage & { return storage; });
        // The exit code arrives after runCryptoCommand has returned, so this waits up to 60
        // seconds. On a timeout the test fails here but goes on, and run returns nullopt, which
        // equals no exit code.
        EXPECT_TRUE(waitUntil([&] { return tab.exitCodeOf(run).has_value(); }, 60000));
        return tab.exitCodeOf(run);
    }
    // Keeps the history's order, so back() is the latest entry of that type.
    QList<HistoryEntry> entriesOf(EntryType type) const
    {
        QList<HistoryEntry> found;
        for (const auto &entry : tab.session().history())
            if (entry.type == type)
                found << entry;
        return found;
    }
    // All history text in one string, for checking that a password appears nowhere in it.
    QString transcript() const
    {
        QString all;
        for (const auto &entry : tab.session().history())
            all += entry.content + u'\n';
        return all;
    }
};

} // namespace

// An empty argument means the folder itself, and only a lone ~ or a leading ~/ stands for home, so
// ~user is an ordinary name. Dots and doubled slashes are resolved: a/../b/./c under /work gives
// /work/b/c.
TEST(CryptoCommand, PathsResolveAgainstTheTabFolder)
{
    const QString home = QDir::homePath();
    const std::pair<QString, QString> cases[] = {
        {u"/abs/x.txt"_qs, u"/abs/x.txt"_qs}, {u"~/a.txt"_qs, home + u"/a.txt"_qs}, {u"~"_qs, home},
        {u"a.txt"_qs, u"/work/a.txt"_qs},     {QString(), u"/work"_qs},          {u"a/../b/./c"_qs, u"/work/b/c"_qs},
        {u"~user"_qs, u"/work/~user"_qs},     {u"/x//y/"_qs, u"/x/y"_qs},
    };
    for (const auto &[argument, resolved] : cases)
        EXPECT_EQ(resolveCryptoPath(argument, u"/work"_qs), resolved) << qPrintable(argument);
}

TEST(CryptoCommand, EncryptionShowsProgressThenTheResultAndRecordsTheItem)
{
    CommandFixture f;
    writeFile(f.dir.filePath(u"report.pdf"_qs), "pdf bytes");
    const CommandRun run = f.tab.beginCommand(u"/crypto @report.pdf ••••••"_qs);
    runCryptoCommand(f.tab, run, u"report.pdf"_qs, u"tuvrek580"_qs, true,
                     [&]() -> CryptoStorage & { return f.storage; });
    // At once: the progress entry, under its own id.
    const auto progress = f.entriesOf(EntryType::cryptoProgressUI);
    // No waiting has happened yet, so the entry must be there when runCryptoCommand returns. The
    // assertion also guards front().
    ASSERT_EQ(progress.size(), 1);
    const auto first = decodeRecord<CryptoProgressData>(progress.front().content);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, progress.front().id);
    EXPECT_EQ(first->status, CryptoProgressData::CryptoProgressStatus::preparing);
    EXPECT_EQ(first->fileName, u"report.pdf"_qs);
    EXPECT_EQ(first->currentFile, u"report.pdf"_qs);
    EXPECT_EQ(first->totalFiles, 1);
    EXPECT_TRUE(first->isEncrypt);
    EXPECT_FALSE(first->isFolder);

    ASSERT_TRUE(waitUntil([&] { return f.tab.exitCodeOf(run).has_value(); }, 60000));
    EXPECT_EQ(f.tab.exitCodeOf(run), 0);
    EXPECT_TRUE(f.entriesOf(EntryType::cryptoProgressUI).isEmpty()) << "the progress card goes";
    const auto results = f.entriesOf(EntryType::cryptoResultUI);
    ASSERT_EQ(results.size(), 1);
    const auto result = decodeRecord<CryptoResultData>(results.front().content);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success);
    EXPECT_TRUE(result->isEncrypt);
    EXPECT_FALSE(result->isFolder);
    EXPECT_EQ(result->originalName, u"report.pdf"_qs);
    EXPECT_EQ(result->outputPath, f.dir.filePath(u"report.pdf.pemrox"_qs));
    EXPECT_EQ(result->message, u"Encrypted successfully"_qs);
    ASSERT_TRUE(result->fileHash);
    ASSERT_EQ(f.storage.records().size(), 1);
    const CryptoMetadata &record = f.storage.records().front();
    // The stored record and the result card must agree: same fingerprint, same container path.
    EXPECT_EQ(record.fileHash, *result->fileHash);
    EXPECT_EQ(record.encryptedPath, result->outputPath);
    EXPECT_EQ(record.originalName, u"report.pdf"_qs);
    EXPECT_FALSE(record.isFolder);
    // The record's id is not that of the progress entry, which is gone by now.
    EXPECT_NE(record.id, first->id);
    EXPECT_FALSE(f.transcript().contains(u"tuvrek580"_qs));
    EXPECT_FALSE(record.passwordHint.contains(u"tuvrek580"_qs));
    // Written out first, or the file read below might lack the new record and the checks would
    // pass for nothing.
    f.tab.settings().flush();
    QFile settings(f.tab.settings().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    EXPECT_FALSE(stored.contains("tuvrek580"));
    EXPECT_FALSE(stored.contains("report.pdf")) << "the list is sealed";
}

TEST(CryptoCommand, FoldersAndDecryptionsAndFailures)
{
    CommandFixture f;
    writeFile(f.dir.filePath(u"Photos/a.jpg"_qs), "a");
    writeFile(f.dir.filePath(u"Photos/b/c.jpg"_qs), "c");
    EXPECT_EQ(f.run(u"Photos"_qs, u"pw"_qs, true), 0);
    const auto folder = decodeRecord<CryptoResultData>(f.entriesOf(EntryType::cryptoResultUI).back().content);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isFolder);
    ASSERT_EQ(f.storage.records().size(), 1);
    EXPECT_TRUE(f.storage.records().front().isFolder);

    // Decrypting Photos.pemrox writes to Photos, and an existing output is refused, so the
    // original has to go first.
    QDir(f.dir.filePath(u"Photos"_qs)).removeRecursively();
    // A wrong password: one line, exit 1, nothing new.
    EXPECT_EQ(f.run(u"Photos.pemrox"_qs, u"nope"_qs, false), 1);
    EXPECT_EQ(f.tab.session().history().back().content, u"❌ Wrong password or damaged file\n"_qs);
    EXPECT_FALSE(QFile::exists(f.dir.filePath(u"Photos"_qs)));
    // The right one: a result card and no record.
    EXPECT_EQ(f.run(u"Photos.pemrox"_qs, u"pw"_qs, false), 0);
    const auto opened = decodeRecord<CryptoResultData>(f.entriesOf(EntryType::cryptoResultUI).back().content);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->isEncrypt);
    EXPECT_TRUE(opened->isFolder) << "the container held a folder";
    EXPECT_EQ(opened->message, u"Decrypted successfully"_qs);
    EXPECT_EQ(opened->fileHash, std::nullopt);
    EXPECT_EQ(readFile(f.dir.filePath(u"Photos/b/c.jpg"_qs)), "c");
    EXPECT_EQ(f.storage.records().size(), 1);

    // Missing source; a platform error.
    EXPECT_EQ(f.run(u"missing.txt"_qs, u"pw"_qs, true), 1);
    EXPECT_EQ(f.tab.session().history().back().content, u"❌ File or folder not found\n"_qs);
    EXPECT_EQ(f.storage.records().size(), 1);
    EXPECT_TRUE(f.entriesOf(EntryType::cryptoProgressUI).isEmpty());
    // Root reads files whatever their mode, so the refusal below cannot be provoked as root.
    if (::geteuid() != 0) {
        writeFile(f.dir.filePath(u"locked.txt"_qs), "x");
        // No permission bits at all, so even the owner cannot open it.
        QFile::setPermissions(f.dir.filePath(u"locked.txt"_qs), QFileDevice::Permissions());
        EXPECT_EQ(f.run(u"locked.txt"_qs, u"pw"_qs, true), 1);
        EXPECT_TRUE(f.tab.session().history().back().content.startsWith(u"❌ Error: Permission denied"_qs));
        EXPECT_FALSE(QFile::exists(f.dir.filePath(u"locked.txt.pemrox"_qs)));
    }
    EXPECT_FALSE(f.transcript().contains(u"nope"_qs));
}

TEST(CryptoCommand, CtrlCStopsTheWorkAndTakesTheProgressCardAway)
{
    CommandFixture f;
    {
        // The inner block closes the file before the command opens it.
        QFile big(f.dir.filePath(u"big.bin"_qs));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // qint64(2) << 30 is 2147483648 bytes, 2 GiB; a plain int would overflow.
        ASSERT_TRUE(big.resize(qint64(2) << 30)); // sparse: quick to make, long to seal
    }
    const CommandRun run = f.tab.beginCommand(u"/crypto big.bin ••••••"_qs);
    runCryptoCommand(f.tab, run, u"big.bin"_qs, u"pw"_qs, true, [&]() -> CryptoStorage & { return f.storage; });
    // Interrupted before any waiting, so the exit code and the removal of the card must be in
    // place when interrupt returns, even with the worker still busy. 130 is 128 plus 2, the number
    // of SIGINT.
    f.tab.interrupt(run);
    EXPECT_EQ(f.tab.exitCodeOf(run), 130);
    EXPECT_TRUE(f.entriesOf(EntryType::cryptoProgressUI).isEmpty());
    // The worker stops between chunks, lets its unnamed output go and leaves no container.
    EXPECT_TRUE(waitUntil([&] { return unnamedFilesIn(f.dir.path()) == 0; }, 30000));
    // An unnamed file disappears with its last descriptor, so the source is all that remains.
    EXPECT_EQ(namesIn(f.dir.path()), QStringList{u"big.bin"_qs});
    EXPECT_TRUE(f.storage.records().isEmpty());
}
