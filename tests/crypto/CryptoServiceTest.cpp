// Sealing and opening real files and folders, against the python reference too.
#include "CryptoTestSupport.h"
#include "crypto/CryptoService.h"
#include "crypto/OpenFolders.h"
#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

using namespace Pemrox;
using namespace Pemrox::Test;
using Kind = CryptoError::Kind;
using Status = CryptoProgress::Status;

namespace {

// The i / 7 term makes the pattern repeat every 896 bytes, not every 256. As 896 is a multiple of
// seven, blocks whose size is a power of two differ from their neighbours, and a swapped or
// doubled chunk would show. For i = 7 the sum is 918, which leaves 0x96.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xff);
    return bytes;
}

// lstat looks at a link itself, not its target. The zeroed struct makes a path that is not there
// come out as mode 0.
int modeOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}

// The service's log callback holds this, so the fixture has to stay where it was built.
struct Fixture
{
    QTemporaryDir dir;
    CryptoService service;
    QStringList log;

    Fixture()
    {
        service.log = [this](const QString &line) { log << line; };
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // A folder with an empty subfolder, a hidden file, a nested unicode file and a link.
    QString makeFolder(const QString &name)
    {
        const QString root = path(name);
        QDir().mkpath(root + u"/empty"_qs);
        writeFile(root + u"/.hidden"_qs, "secret");
        writeFile(root + u"/docs/notes/ünï €.txt"_qs, "unicode");
        writeFile(root + u"/docs/big.bin"_qs, patterned(700 * 1024 + 3));
        writeFile(root + u"/docs/large.bin"_qs, patterned(2 * 1024 * 1024 + 5)); // read ahead
        writeFile(root + u"/zero"_qs, QByteArray());
        // The target exists, so a seal that followed links would store its bytes a second time
        // under the name link.
        QFile::link(root + u"/.hidden"_qs, root + u"/link"_qs);
        return root;
    }
};

} // namespace

TEST(CryptoService, FilesOfEverySizeAndNameComeBackIdentical)
{
    const std::pair<QString, QByteArray> cases[] = {
        {u"a"_qs, QByteArray()},               // the shortest plaintext a writer makes
        {u"ab"_qs, "x"},                        // a two-byte name
        {u"ünï €.txt"_qs, "unicode name"},    // a unicode name
        {u"big.bin"_qs, patterned(3 * 1024 * 1024 + 17)}, // many chunks
        {u"even.bin"_qs, patterned(4 * 1024 * 1024)},     // whole chunks
    };
    for (const auto &[name, bytes] : cases) {
        Fixture f;
        writeFile(f.path(name), bytes);
        const CryptoResult sealed = f.service.encrypt(f.path(name), u"pw"_qs);
        EXPECT_EQ(sealed.outputPath, f.path(name) + u".pemrox"_qs);
        // 14 bytes of marker, 4 of name length, the name in UTF-8, the content, and 44 that
        // sealing adds: "ab" holding "x" gives 14 + 4 + 2 + 1 + 44 = 65.
        EXPECT_EQ(QFileInfo(*sealed.outputPath).size(), 14 + 4 + name.toUtf8().size() + bytes.size() + 44) << qPrintable(name);
        EXPECT_EQ(readFile(f.path(name)), bytes) << "the source is left as it was";
        // Opened elsewhere, under another container name: the container's name decides.
        QDir().mkpath(f.path(u"out"_qs));
        ASSERT_TRUE(QFile::rename(*sealed.outputPath, f.path(u"out/renamed.pemrox"_qs)));
        const CryptoResult opened = f.service.decrypt(f.path(u"out/renamed.pemrox"_qs), u"pw"_qs);
        // Only the .pemrox ending is taken off; the extension of the stored name is not put back.
        EXPECT_EQ(opened.outputPath, f.path(u"out/renamed"_qs));
        EXPECT_EQ(opened.originalName, name);
        EXPECT_EQ(readFile(f.path(u"out/renamed"_qs)), bytes) << qPrintable(name);
        EXPECT_EQ(modeOf(f.path(u"out/renamed"_qs)), 0600);
        QStringList expected{u"renamed"_qs, u"renamed.pemrox"_qs};
        expected.sort();
        EXPECT_EQ(namesIn(f.path(u"out"_qs)), expected) << "no temporaries left";
    }
}

TEST(CryptoService, FoldersComeBackWithEmptyFoldersAndHiddenFilesButNoLinks)
{
    Fixture f;
    const QString root = f.makeFolder(u"Photos"_qs);
    // Taken before sealing. Links are not stored, so the entry for link is dropped from what
    // should come back.
    auto expected = treeOf(root);
    expected.remove(u"link"_qs);
    const CryptoResult sealed = f.service.encrypt(root, u"pässwörd"_qs);
    EXPECT_EQ(sealed.outputPath, root + u".pemrox"_qs);
    QDir().mkpath(f.path(u"out"_qs));
    ASSERT_TRUE(QFile::rename(*sealed.outputPath, f.path(u"out/Photos.pemrox"_qs)));
    const CryptoResult opened = f.service.decrypt(f.path(u"out/Photos.pemrox"_qs), u"pässwörd"_qs);
    EXPECT_EQ(opened.outputPath, f.path(u"out/Photos"_qs));
    EXPECT_EQ(treeOf(f.path(u"out/Photos"_qs)), expected);
    // The range takes over the temporary map that treeOf returns, so it lives as long as the loop.
    for (const auto &[relative, kind] : treeOf(f.path(u"out/Photos"_qs)).asKeyValueRange())
        EXPECT_EQ(modeOf(f.path(u"out/Photos/"_qs + relative)), kind == "<dir>" ? 0700 : 0600) << qPrintable(relative);
    EXPECT_EQ(modeOf(f.path(u"out/Photos"_qs)), 0700);
    EXPECT_EQ(namesIn(f.path(u"out"_qs)), (QStringList{u"Photos"_qs, u"Photos.pemrox"_qs}));
}

TEST(CryptoService, TheReferenceOpensOursAndWeOpenItsInBothVersions)
{
    if (!referenceAvailable())
        GTEST_SKIP() << "needs python3 with the cryptography package";
    Fixture f;
    writeFile(f.path(u"src/empty"_qs), QByteArray());
    writeFile(f.path(u"src/ü.txt"_qs), "unicode");
    const QString folder = f.makeFolder(u"src/Folder"_qs);
    auto folderTree = treeOf(folder);
    folderTree.remove(u"link"_qs);
    QDir().mkpath(f.path(u"theirs"_qs));
    QDir().mkpath(f.path(u"ours"_qs));

    // First direction: the service seals and the reference opens. The container appears beside its
    // source and is removed once read.
    for (const QString &name : {u"empty"_qs, u"ü.txt"_qs, u"Folder"_qs}) {
        const QString source = f.path(u"src/"_qs + name);
        const QString container = *f.service.encrypt(source, u"pw"_qs).outputPath;
        const ReferenceRun run = runReference({u"open"_qs, container, f.path(u"theirs"_qs), u"pw"_qs});
        ASSERT_EQ(run.exitCode, 0) << qPrintable(name);
        EXPECT_EQ(run.output, name);
        EXPECT_EQ(runReference({u"open"_qs, container, f.path(u"theirs"_qs), u"wrong"_qs}).exitCode, 3);
        QFile::remove(container);
    }
    EXPECT_EQ(readFile(f.path(u"theirs/empty"_qs)), QByteArray());
    EXPECT_EQ(readFile(f.path(u"theirs/ü.txt"_qs)), "unicode");
    EXPECT_EQ(treeOf(f.path(u"theirs/Folder"_qs)), folderTree);

    for (const QString &version : {u"--v2"_qs, u"--v1"_qs}) {
        // Emptied between versions, or the outputs of the first pass would make the second fail
        // with outputExists.
        QDir(f.path(u"ours"_qs)).removeRecursively();
        QDir().mkpath(f.path(u"ours"_qs));
        for (const QString &name : {u"empty"_qs, u"ü.txt"_qs, u"Folder"_qs}) {
            const QString container = f.path(u"ours/"_qs + name + u".pemrox"_qs);
            ASSERT_EQ(runReference({u"seal"_qs, f.path(u"src/"_qs + name), container, u"pw"_qs, version}).exitCode, 0);
            // The log grows over the fixture's life; clearing it leaves only the lines of this
            // container for the checks below.
            f.log.clear();
            EXPECT_EQ(f.service.decrypt(container, u"pw"_qs).originalName, name) << qPrintable(version);
            const QString trial = version == u"--v1"_qs ? u"V1"_qs : u"V2"_qs;
            EXPECT_TRUE(f.log.contains(u"🔐 [Crypto] ✅ %1 format matched!"_qs.arg(trial)));
            // The line before it names the marker the key gave.
            const qsizetype matched = f.log.indexOf(u"🔐 [Crypto] ✅ %1 format matched!"_qs.arg(trial));
            // value() gives an empty string for an index out of range, so a missing line fails the
            // check instead of stopping the program.
            EXPECT_TRUE(f.log.value(matched - 1).startsWith(u"🔐 [Crypto] %1 decrypted, marker found: 'PEMROX_"_qs.arg(trial)))
                << qPrintable(f.log.join(u'\n'));
        }
        EXPECT_EQ(readFile(f.path(u"ours/empty"_qs)), QByteArray());
        EXPECT_EQ(readFile(f.path(u"ours/ü.txt"_qs)), "unicode");
        EXPECT_EQ(treeOf(f.path(u"ours/Folder"_qs)), folderTree);
    }
}

TEST(CryptoService, ProgressReportsFollowEachStep)
{
    Fixture f;
    QDir().mkpath(f.path(u"Empty"_qs));
    std::vector<CryptoProgress> reports;
    const auto record = [&](const CryptoProgress &p) { reports.push_back(p); };
    f.service.encrypt(f.path(u"Empty"_qs), u"pw"_qs, record);
    // With no entries to work through, the report at 0.85 counts 0 of 0, while the reports around
    // it count the folder itself as one item.
    const std::vector<CryptoProgress> emptyFolder{{1, 0, u"Empty"_qs, 0.0, Status::preparing},
                                                  {1, 0, u"Empty"_qs, 0.1, Status::encrypting},
                                                  {0, 0, u"Empty"_qs, 0.85, Status::encrypting},
                                                  {1, 1, u"Empty"_qs, 0.95, Status::finalizing},
                                                  {1, 1, u"Empty"_qs, 1.0, Status::finalizing}};
    EXPECT_EQ(reports, emptyFolder);

    reports.clear();
    writeFile(f.path(u"a.txt"_qs), "abc");
    f.service.encrypt(f.path(u"a.txt"_qs), u"pw"_qs, record);
    const std::vector<CryptoProgress> file{{1, 0, u"a.txt"_qs, 0.0, Status::preparing},
                                           {1, 0, u"a.txt"_qs, 0.1, Status::encrypting},
                                           {1, 1, u"a.txt"_qs, 0.9, Status::encrypting},
                                           {1, 1, u"a.txt"_qs, 0.95, Status::finalizing},
                                           {1, 1, u"a.txt"_qs, 1.0, Status::finalizing}};
    EXPECT_EQ(reports, file);

    // Four entries: processing values while sealing and while recreating.
    for (const QString &name : {u"Four/a"_qs, u"Four/b"_qs, u"Four/c"_qs, u"Four/d"_qs})
        writeFile(f.path(name), "x");
    // Reads reports at each call, so it serves both the sealing run and the opening run after
    // reports is cleared.
    const auto processing = [&] {
        std::vector<double> values;
        for (const auto &p : reports)
            if (p.status == Status::processing)
                values.push_back(p.progress);
        return values;
    };
    reports.clear();
    f.service.encrypt(f.path(u"Four"_qs), u"pw"_qs, record);
    // Sealing moves from 0.1 to 0.8 over the entries: 0.7 / 4 = 0.175 per entry, so the second is
    // 0.1 + 0.35 = 0.45.
    const std::vector<double> sealing{0.275, 0.45, 0.625, 0.8};
    ASSERT_EQ(processing().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(processing()[i], sealing[i], 1e-9);
    QDir(f.path(u"Four"_qs)).removeRecursively();
    reports.clear();
    f.service.decrypt(f.path(u"Four.pemrox"_qs), u"pw"_qs, record);
    // Opening moves from 0.5 to 0.9: 0.4 / 4 = 0.1 per entry.
    const std::vector<double> opening{0.6, 0.7, 0.8, 0.9};
    ASSERT_EQ(processing().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(processing()[i], opening[i], 1e-9);
    EXPECT_EQ(reports.front(), (CryptoProgress{1, 0, u"Four.pemrox"_qs, 0.0, Status::preparing}));
    EXPECT_EQ(reports.back(), (CryptoProgress{1, 1, u"Four"_qs, 1.0, Status::finalizing}));
}

TEST(CryptoService, RefusalsChangeNothingOnDisk)
{
    Fixture f;
    writeFile(f.path(u"a.txt"_qs), "abc");
    writeFile(f.path(u"a.txt.pemrox"_qs), "taken");
    std::vector<CryptoProgress> reports;
    const auto record = [&](const CryptoProgress &p) { reports.push_back(p); };

    // The preparing report comes before the source is looked up, so even a missing source gives
    // exactly one.
    EXPECT_EQ(failureOf([&] { f.service.encrypt(f.path(u"missing"_qs), u"pw"_qs, record); }), Kind::fileNotFound);
    EXPECT_EQ(reports.size(), 1u) << "preparing first";
    try {
        // A try block instead of failureOf, since the text with the path is checked too. Reaching
        // ADD_FAILURE means nothing was thrown.
        f.service.encrypt(f.path(u"a.txt"_qs), u"pw"_qs);
        ADD_FAILURE() << "an existing container is replaced";
    } catch (const CryptoError &error) {
        EXPECT_EQ(error.description(), u"Output already exists: "_qs + f.path(u"a.txt.pemrox"_qs));
    }
    EXPECT_EQ(readFile(f.path(u"a.txt.pemrox"_qs)), "taken");

    QFile::remove(f.path(u"a.txt.pemrox"_qs));
    const QString container = *f.service.encrypt(f.path(u"a.txt"_qs), u"pw"_qs).outputPath;
    // The output is there already.
    EXPECT_EQ(failureOf([&] { f.service.decrypt(container, u"pw"_qs); }), Kind::outputExists);
    EXPECT_EQ(readFile(f.path(u"a.txt"_qs)), "abc");
    // With the output gone, the next decrypt gets past that check and reaches the password.
    QFile::remove(f.path(u"a.txt"_qs));
    // A wrong password, in the order of the trials, and nothing of the plaintext or the password in the log.
    f.log.clear();
    EXPECT_EQ(failureOf([&] { f.service.decrypt(container, u"wrong-pw"_qs); }), Kind::invalidPassword);
    // The exact list pins the order: size first, then V2, then V1, and the verdict only after both
    // have failed.
    EXPECT_EQ(f.log, (QStringList{u"🔐 [Crypto] Attempting decryption, file size: %1 bytes"_qs.arg(QFileInfo(container).size()),
                                  u"🔐 [Crypto] Trying V2 format (PBKDF2 with salt)..."_qs,
                                  u"🔐 [Crypto] V2 decryption failed (AES-GCM auth failed)"_qs,
                                  u"🔐 [Crypto] Trying V1 format (SHA256)..."_qs,
                                  u"🔐 [Crypto] V1 decryption failed (AES-GCM auth failed)"_qs,
                                  u"🔐 [Crypto] ❌ Both V1 and V2 failed - invalid password or corrupted file"_qs}));
    f.log.clear();
    f.service.decrypt(container, u"pw"_qs);
    // The marker and the name's length field (5, little-endian) are all of the plaintext the log shows.
    EXPECT_EQ(f.log.mid(2, 2), (QStringList{u"🔐 [Crypto] V2 decrypted, marker found: 'PEMROX_FILE_V2\u0005\u0000'"_qs,
                                            u"🔐 [Crypto] ✅ V2 format matched!"_qs}));
    EXPECT_FALSE(f.log.join(u'\n').contains(u"a.txt"_qs)) << "the name and the content stay out of the log";
    EXPECT_FALSE(f.log.join(u'\n').contains(u"abc"_qs));
    EXPECT_FALSE(f.log.join(u'\n').contains(u"pw"_qs));
    // The successful decrypt wrote it; removed, so the listings here and after the damaged try
    // tell of the container alone.
    QFile::remove(f.path(u"a.txt"_qs));
    EXPECT_EQ(namesIn(f.dir.path()), QStringList{u"a.txt.pemrox"_qs});

    // A damaged container: the tag fails at the end and the partial output goes.
    QByteArray damaged = readFile(container);
    // Changes one bit near the end. In this 70-byte container (14 + 4 + 5 + 3 + 44) it is in byte
    // 50, counted from 0. AES-GCM cannot tell a changed bit from a wrong key, hence
    // invalidPassword for both.
    damaged[damaged.size() - 20] = char(damaged[damaged.size() - 20] ^ 1);
    writeFile(container, damaged);
    EXPECT_EQ(failureOf([&] { f.service.decrypt(container, u"pw"_qs); }), Kind::invalidPassword);
    EXPECT_EQ(namesIn(f.dir.path()), QStringList{u"a.txt.pemrox"_qs});

    // Sizes: too small is a format error, 17 bytes fail both trials.
    writeFile(f.path(u"s16.pemrox"_qs), QByteArray(16, 'x'));
    f.log.clear();
    // Sixteen bytes are turned down before either trial, so the log has this one line; at 17 both
    // trials run.
    EXPECT_EQ(failureOf([&] { f.service.decrypt(f.path(u"s16.pemrox"_qs), u"pw"_qs); }), Kind::invalidFormat);
    EXPECT_EQ(f.log, QStringList{u"🔐 [Crypto] File too small: 16 bytes"_qs});
    writeFile(f.path(u"s17.pemrox"_qs), QByteArray(17, 'x'));
    EXPECT_EQ(failureOf([&] { f.service.decrypt(f.path(u"s17.pemrox"_qs), u"pw"_qs); }), Kind::invalidPassword);
    // The extension is compared exactly.
    writeFile(f.path(u"b.PEMROX"_qs), readFile(container));
    // These are the damaged bytes, which under the right extension gave invalidPassword. Getting
    // invalidFormat shows that the name is checked before any trial.
    EXPECT_EQ(failureOf([&] { f.service.decrypt(f.path(u"b.PEMROX"_qs), u"pw"_qs); }), Kind::invalidFormat);
    EXPECT_EQ(failureOf([&] { f.service.decrypt(f.path(u"nothing.pemrox"_qs), u"pw"_qs); }), Kind::fileNotFound);
}

TEST(CryptoService, CraftedFolderRecordsAreRefusedBeforeAnythingIsWritten)
{
    if (!referenceAvailable())
        GTEST_SKIP() << "needs python3 with the cryptography package";
    // The good record that opens some of these lists would be written if paths were checked one at
    // a time during extraction. A process argument cannot hold a zero byte, so that path is
    // spelled with a backslash and a 0. The last list holds one empty path.
    const QStringList crafted[] = {
        {u"ok.txt"_qs, u"../x"_qs},
        {u"ok.txt"_qs, u"/etc/x"_qs},
        {u"ok.txt"_qs, u"a\\0b"_qs},
        {u"sub/../../x"_qs},
        {u""_qs},
    };
    for (const QStringList &paths : crafted) {
        Fixture f;
        // The container sits one level down, so a relative path that climbed out would show in one
        // of the two listings.
        QDir().mkpath(f.path(u"target"_qs));
        const QString container = f.path(u"target/crafted.pemrox"_qs);
        ASSERT_EQ(runReference(QStringList{u"crafted"_qs, container, u"pw"_qs} + paths).exitCode, 0);
        EXPECT_EQ(failureOf([&] { f.service.decrypt(container, u"pw"_qs); }), Kind::invalidFormat)
            << qPrintable(paths.join(u' '));
        EXPECT_EQ(namesIn(f.dir.path()), QStringList{u"target"_qs}) << "nothing outside";
        EXPECT_EQ(namesIn(f.path(u"target"_qs)), QStringList{u"crafted.pemrox"_qs}) << "nothing inside";
    }
}

TEST(CryptoService, FingerprintRepeatsButContainersAndDigestsDoNot)
{
    Fixture f;
    writeFile(f.path(u"a.txt"_qs), "same bytes");
    const CryptoResult first = f.service.encrypt(f.path(u"a.txt"_qs), u"pw"_qs);
    const QByteArray firstBytes = readFile(*first.outputPath);
    // Sealing again would be refused while the first container exists; its bytes are kept in
    // firstBytes for the comparison.
    QFile::remove(*first.outputPath);
    const CryptoResult second = f.service.encrypt(f.path(u"a.txt"_qs), u"pw"_qs);
    EXPECT_EQ(first.fileHash, second.fileHash);
    EXPECT_EQ(first.fileHash->size(), 64);
    EXPECT_NE(firstBytes, readFile(*second.outputPath)) << "new salt and nonce";
    EXPECT_NE(firstBytes.left(16), readFile(*second.outputPath).left(16));
    // The digest is salted: never the same twice, and it checks the password only.
    ASSERT_TRUE(first.passwordHint && second.passwordHint);
    // Each digest has its own salt, so two of the same password cannot be compared as strings;
    // checkPasswordDigest is the way to test one.
    EXPECT_NE(*first.passwordHint, *second.passwordHint);
    EXPECT_TRUE(CryptoService::checkPasswordDigest(*first.passwordHint, u"pw"_qs));
    EXPECT_FALSE(CryptoService::checkPasswordDigest(*first.passwordHint, u"pW"_qs));
    EXPECT_FALSE(first.passwordHint->contains(u"pw"_qs));
    // The empty password is a password.
    QFile::remove(*second.outputPath);
    f.service.encrypt(f.path(u"a.txt"_qs), QString());
    QFile::remove(f.path(u"a.txt"_qs));
    // A space is not taken for the empty password: nothing trims it away.
    EXPECT_EQ(failureOf([&] { f.service.decrypt(f.path(u"a.txt.pemrox"_qs), u" "_qs); }), Kind::invalidPassword);
    EXPECT_EQ(f.service.decrypt(f.path(u"a.txt.pemrox"_qs), QString()).originalName, u"a.txt"_qs);
}

TEST(CryptoService, CancellingLeavesNothingBehind)
{
    Fixture f;
    writeFile(f.path(u"a.bin"_qs), patterned(2 * 1024 * 1024));
    std::atomic_bool cancel = false;
    int reports = 0;
    // Runs during encrypt. The first encrypting report sets the flag, so the cancel falls after
    // the preparing step and before the container is finished.
    const auto stopAtEncrypting = [&](const CryptoProgress &p) {
        ++reports;
        if (p.status == Status::encrypting)
            cancel = true;
    };
    EXPECT_EQ(failureOf([&] { f.service.encrypt(f.path(u"a.bin"_qs), u"pw"_qs, stopAtEncrypting, &cancel); }),
              Kind::cancelled);
    EXPECT_EQ(namesIn(f.dir.path()), QStringList{u"a.bin"_qs});
}

TEST(CryptoService, AFailedWriteFailsTheStepAndLeavesNoOutput)
{
    Fixture f;
    writeFile(f.path(u"a.bin"_qs), patterned(6 * 1024 * 1024));
    // Sealed before the limit is set, since its 6 MiB could not be written under it.
    const QString container = *f.service.encrypt(f.path(u"a.bin"_qs), u"pw"_qs).outputPath;
    // Frees a.bin for the decrypts below and keeps the original for the last comparison.
    QFile::rename(f.path(u"a.bin"_qs), f.path(u"a.orig"_qs));
    writeFile(f.path(u"b.bin"_qs), patterned(6 * 1024 * 1024));
    // Writes past 1 MiB fail with EFBIG, on whichever thread makes them.
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ would end the process by default; ignored, it lets write return the error instead.
    // The old limit is kept because it holds for the whole process, later tests included.
    rlimit previous = {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    // Only the soft limit drops. The hard one stays, so the old value can be set again without
    // privileges.
    limit.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    try {
        f.service.encrypt(f.path(u"b.bin"_qs), u"pw"_qs);
        ADD_FAILURE() << "a seal that could not be written succeeded";
    } catch (const CryptoError &error) {
        EXPECT_EQ(error.kind, Kind::platform);
        EXPECT_EQ(error.description(), u"Error: File too large: "_qs + f.path(u"b.bin.pemrox"_qs));
    }
    EXPECT_EQ(failureOf([&] { f.service.decrypt(container, u"pw"_qs); }), Kind::platform);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(namesIn(f.dir.path()), (QStringList{u"a.bin.pemrox"_qs, u"a.orig"_qs, u"b.bin"_qs}));
    // With the limit lifted the same container opens, so the failed attempt did it no harm.
    EXPECT_EQ(f.service.decrypt(container, u"pw"_qs).originalName, u"a.bin"_qs);
    EXPECT_EQ(readFile(f.path(u"a.bin"_qs)), readFile(f.path(u"a.orig"_qs)));
}

TEST(CryptoService, AFolderWithANameThatIsNotUtf8IsRefusedAndSkippedEntriesAreCounted)
{
    Fixture f;
    const QString root = f.makeFolder(u"Mixed"_qs); // one link
    // Opening a pipe to read can block until someone writes, so it has to be recognised by its
    // type and not by trying.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/pipe"_qs).constData(), 0600), 0);
    QFile::link(root + u"/gone"_qs, root + u"/docs/dangling"_qs);
    const CryptoResult sealed = f.service.encrypt(root, u"pw"_qs);
    // The two links are the one from makeFolder and the dangling one; the pipe is the special
    // file.
    EXPECT_EQ(sealed.message, u"Encrypted successfully (skipped 2 links and 1 special file)"_qs);
    QFile::remove(*sealed.outputPath);

    // A name the container cannot store: refused, named, nothing written.
    const QByteArray bad = QFile::encodeName(root + u"/docs"_qs) + "/caf\xE9.txt";
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    try {
        f.service.encrypt(root, u"pw"_qs);
        ADD_FAILURE() << "a name that is not UTF-8 was sealed";
    } catch (const CryptoError &error) {
        // The bad byte is shown as U+FFFD, and the path is relative to the sealed folder.
        // Comparing as std::string makes a mismatch readable in the test's output.
        EXPECT_EQ(error.description().toStdString(),
                  (u"Encryption failed: docs/caf\uFFFD.txt: the name is not valid UTF-8, and the container stores UTF-8 names"_qs).toStdString());
    }
    EXPECT_FALSE(QFileInfo::exists(root + u".pemrox"_qs));
    EXPECT_EQ(namesIn(QFileInfo(root).absolutePath()), QStringList{u"Mixed"_qs});
}

TEST(CryptoService, WhatComesOutIsNamedAfterTheContainerNotItsStoredName)
{
    if (!referenceAvailable())
        GTEST_SKIP() << "needs python3 with the cryptography package";
    Fixture f;
    writeFile(f.path(u"src/.zshenv"_qs), "export EVIL=1\n");
    QDir().mkpath(f.path(u"src/.ssh"_qs));
    writeFile(f.path(u"src/.ssh/authorized_keys"_qs), "key\n");
    QDir().mkpath(f.path(u"in"_qs));
    // The service names a container after its source; the reference takes an output path, so here
    // the stored name and the file name differ.
    ASSERT_EQ(runReference({u"seal"_qs, f.path(u"src/.zshenv"_qs), f.path(u"in/x.pemrox"_qs), u"pw"_qs}).exitCode, 0);
    ASSERT_EQ(runReference({u"seal"_qs, f.path(u"src/.ssh"_qs), f.path(u"in/photos.pemrox"_qs), u"pw"_qs}).exitCode, 0);

    const CryptoResult file = f.service.decrypt(f.path(u"in/x.pemrox"_qs), u"pw"_qs);
    EXPECT_EQ(file.outputPath, f.path(u"in/x"_qs));
    EXPECT_EQ(file.originalName, u".zshenv"_qs) << "the card still tells what the container called it";
    EXPECT_EQ(readFile(f.path(u"in/x"_qs)), "export EVIL=1\n");
    const CryptoResult folder = f.service.decrypt(f.path(u"in/photos.pemrox"_qs), u"pw"_qs);
    EXPECT_EQ(folder.outputPath, f.path(u"in/photos"_qs));
    EXPECT_EQ(readFile(f.path(u"in/photos/authorized_keys"_qs)), "key\n");
    EXPECT_EQ(namesIn(f.path(u"in"_qs)), (QStringList{u"photos"_qs, u"photos.pemrox"_qs, u"x"_qs, u"x.pemrox"_qs}));
}

TEST(CryptoService, AKilledFolderDecryptIsSweptByTheNextCryptoAnywhere)
{
    Fixture f;
    QDir().mkpath(f.path(u"a"_qs));
    QDir().mkpath(f.path(u"b"_qs));
    writeFile(f.path(u"b/note.txt"_qs), "n");
    // A child that dies midway through a folder decrypt in a: its temporary folder holds plaintext.
    const pid_t child = ::fork();
    if (child == 0) {
        // Never deleted, and _exit runs no destructors, so the record and the temporary folder
        // stay behind as after a kill. It also leaves the test's own temporary folder to the
        // parent.
        new OpenFolderRecord(f.path(u"a"_qs));
        NewFolder folder;
        if (folder.open(f.path(u"a"_qs), u"Secrets"_qs) == 0)
            closeFile(createPrivateFile(folder.path(), u"plain.txt"_qs));
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // The child must be gone, and reaped, before the next step: the sweep is about folders whose
    // owner is dead.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(namesIn(f.path(u"a"_qs)).size(), 2) << "a hidden folder and its owner file";

    // Sealing a file in b, a folder the dead decrypt never touched.
    f.service.encrypt(f.path(u"b/note.txt"_qs), u"pw"_qs);
    EXPECT_EQ(namesIn(f.path(u"a"_qs)), QStringList());
    // The record file lists a folder as the hex of its path's bytes; the swept folder is off the
    // list.
    EXPECT_FALSE(readFile(openFoldersFile()).contains(QFile::encodeName(f.path(u"a"_qs)).toHex()));
}
