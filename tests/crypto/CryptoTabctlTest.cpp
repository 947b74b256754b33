// /crypto end to end through tabctl: lines in, the transcript's JSON out, files on disk.
#include "CryptoTestSupport.h"
#include "Tabctl.h"
#include "TestSupport.h"
#include "crypto/CryptoService.h"
#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

TabctlResult tabctl(const QString &folder, const QStringList &lines)
{
    TabctlRun run = tabctlIn(folder, lines);
    run.timeoutMs = 180000;
    return runTabctl(run);
}

} // namespace

TEST(CryptoTabctl, SealsAndOpensFilesAndFoldersFromTheCommandLine)
{
    QTemporaryDir dir;
    const QByteArray secret("top secret \x00\x01\x02 bytes", 21);
    writeFile(dir.filePath(u"secret.txt"_qs), secret);
    writeFile(dir.filePath(u"Folder/a.txt"_qs), "a");
    writeFile(dir.filePath(u"Folder/sub/ü.txt"_qs), "unicode");
    QDir().mkpath(dir.filePath(u"Folder/empty"_qs));
    const auto tree = treeOf(dir.filePath(u"Folder"_qs));

    const TabctlResult sealing = tabctl(dir.path(), {u"/crypto @secret.txt hunter-2x true"_qs, u"/crypto Folder hunter-2x TRUE"_qs,
                                                 u"/crypto @secret.txt"_qs, u"rm -r secret.txt Folder"_qs,
                                                 u"/crypto secret.txt.pemrox wrong-password false"_qs});
    auto steps = stepsOf(sealing.entries);
    ASSERT_EQ(steps.size(), 5u) << sealing.standardOutput.constData();
    EXPECT_EQ(steps[0].line, "/crypto @secret.txt •••••• true");
    EXPECT_EQ(steps[0].exitCode, 0);
    EXPECT_EQ(steps[0].types, QStringList{u"cryptoResultUI"_qs}) << "the progress entry is gone";
    EXPECT_EQ(steps[1].exitCode, 0);
    EXPECT_EQ(steps[2].exitCode, 0);
    EXPECT_EQ(steps[2].output, "Usage: /crypto @FILE PASSWORD true/false\n       true = encrypt, false = decrypt\n"
                               "       Example: /crypto @secret.txt tuvrek580 true\n");
    EXPECT_EQ(steps[4].exitCode, 1);
    EXPECT_EQ(steps[4].output, "❌ Wrong password or damaged file\n");
    EXPECT_EQ(namesIn(dir.path()), (QStringList{u"Folder.pemrox"_qs, u"secret.txt.pemrox"_qs}))
        << "a wrong password leaves nothing new";
    const QByteArray folderContainer = readFile(dir.filePath(u"Folder.pemrox"_qs));

    const TabctlResult opening = tabctl(dir.path(), {u"/crypto secret.txt.pemrox hunter-2x false"_qs,
                                                 u"/crypto @Folder.pemrox hunter-2x no"_qs,
                                                 u"/crypto secret.txt.pemrox hunter-2x false"_qs});
    steps = stepsOf(opening.entries);
    ASSERT_EQ(steps.size(), 3u) << opening.standardOutput.constData();
    EXPECT_EQ(steps[0].exitCode, 0);
    EXPECT_EQ(steps[1].exitCode, 0);
    EXPECT_EQ(readFile(dir.filePath(u"secret.txt"_qs)), secret);
    EXPECT_EQ(treeOf(dir.filePath(u"Folder"_qs)), tree);
    // An existing output is refused and left as it is.
    EXPECT_EQ(steps[2].exitCode, 1);
    EXPECT_EQ(steps[2].output, u"❌ Output already exists: "_qs + dir.filePath(u"secret.txt"_qs) + u"\n"_qs);
    EXPECT_EQ(readFile(dir.filePath(u"secret.txt"_qs)), secret);
    EXPECT_EQ(readFile(dir.filePath(u"Folder.pemrox"_qs)), folderContainer);

    for (const QByteArray &json : {sealing.standardOutput, opening.standardOutput}) {
        EXPECT_FALSE(json.contains("hunter-2x")) << json.constData();
        EXPECT_FALSE(json.contains("wrong-password"));
    }
}

TEST(CryptoTabctl, KillingTheProcessMidwayLeavesTheSourceAndNoContainer)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(u"big.bin"_qs);
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("head of the file");
        ASSERT_TRUE(file.resize(qint64(3) << 30)); // sparse: quick to make, seconds to seal
    }
    const QDateTime modified = QFileInfo(big).lastModified();
    QProcess process;
    process.start(QStringLiteral(TABCTL_PATH), {u"--cwd"_qs, dir.path()});
    ASSERT_TRUE(process.waitForStarted());
    process.write("/crypto big.bin pw true\n");
    process.closeWriteChannel();
    // Wait until the container is being written (an unnamed file of the folder, growing).
    const QString fds = u"/proc/%1/fd"_qs.arg(process.processId());
    const bool writing = waitUntil(
        [&] {
            for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
                if (fd.symLinkTarget().startsWith(dir.path()) && fd.symLinkTarget().endsWith(u"(deleted)"_qs)
                    && fd.size() > (qint64(64) << 20))
                    return true;
            }
            return false;
        },
        120000);
    ASSERT_TRUE(writing) << "the seal never got under way";
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(namesIn(dir.path()), QStringList{u"big.bin"_qs});
    EXPECT_EQ(QFileInfo(big).size(), qint64(3) << 30);
    EXPECT_EQ(QFileInfo(big).lastModified(), modified);
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(16), "head of the file");
}

TEST(CryptoTabctl, AFolderLeftHalfOpenByAKilledProcessIsRemovedByTheNextOpenAndNothingElse)
{
    QTemporaryDir dir;
    CryptoService service;
    service.log = [](const QString &) {};
    {
        QFile file(dir.filePath(u"Folder/big.bin"_qs));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(u"Folder"_qs)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("decrypted bytes");
        ASSERT_TRUE(file.resize(qint64(256) << 20)); // sparse: quick to seal, a while to write out
    }
    writeFile(dir.filePath(u"Small/a.txt"_qs), "a");
    service.encrypt(dir.filePath(u"Folder"_qs), u"pw"_qs);
    service.encrypt(dir.filePath(u"Small"_qs), u"pw"_qs);
    QDir(dir.filePath(u"Folder"_qs)).removeRecursively();
    QDir(dir.filePath(u"Small"_qs)).removeRecursively();

    QProcess process;
    process.start(QStringLiteral(TABCTL_PATH), {u"--cwd"_qs, dir.path()});
    ASSERT_TRUE(process.waitForStarted());
    process.write("/crypto Folder.pemrox pw false\n");
    process.closeWriteChannel();
    const auto leftovers = [&](const QString &suffix) {
        return QDir(dir.path()).entryList({u".Folder.tmp-*"_qs + suffix}, QDir::AllEntries | QDir::Hidden);
    };
    // Stopped once decrypted bytes are in its temporary folder, then killed.
    const auto writing = [&] {
        const QStringList owner = leftovers(u".owner"_qs);
        return !owner.isEmpty() && QFileInfo::exists(dir.filePath(owner.at(0).chopped(6) + u"/big.bin"_qs));
    };
    ASSERT_TRUE(waitUntil(writing, 120000)) << "the open never got under way";
    const auto pid = pid_t(process.processId());
    ::kill(pid, SIGSTOP);
    const QStringList owner = leftovers(u".owner"_qs);
    ASSERT_EQ(owner.size(), 1) << "caught before it finished";
    const QString folder = owner.at(0).chopped(6);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(folder + u"/big.bin"_qs))) << "decrypted bytes were left";
    const QByteArray deadOwner = readFile(dir.filePath(owner.value(0)));

    // What is not provably an abandoned folder of ours stays: one without an
    // owner file, one whose owner is alive, one whose owner file names
    // another folder (a copy of the dead one's).
    // Made while the dead folder still exists (an open may already remove
    // it), so no folder here can take over its inode number.
    writeFile(dir.filePath(u".Decoy.tmp-AAAAAA/keep"_qs), "keep");
    writeFile(dir.filePath(u".Other.tmp-BBBBBB/keep"_qs), "keep");
    NewFolder alive;
    ASSERT_EQ(alive.open(dir.path(), u"Alive"_qs), 0);
    writeFile(alive.path() + u"/keep"_qs, "keep");
    writeFile(dir.filePath(u".Other.tmp-BBBBBB.owner"_qs),
              QByteArray(deadOwner).replace(folder.toUtf8(), ".Other.tmp-BBBBBB"));
    // A dead owner's file whose folder is gone is ours to remove.
    writeFile(dir.filePath(u".Gone.tmp-CCCCCC.owner"_qs), QByteArray(deadOwner).replace(folder.toUtf8(), ".Gone.tmp-CCCCCC"));
    const QStringList kept = namesIn(dir.path()).filter(QRegularExpression(u"Decoy|Alive|Other"_qs));
    ASSERT_EQ(kept.size(), 5);

    EXPECT_EQ(service.decrypt(dir.filePath(u"Small.pemrox"_qs), u"pw"_qs).originalName, u"Small"_qs);
    QStringList expected = kept + QStringList{u"Folder.pemrox"_qs, u"Small"_qs, u"Small.pemrox"_qs};
    expected.sort();
    EXPECT_EQ(namesIn(dir.path()), expected);
    for (const QString &name : {u".Decoy.tmp-AAAAAA/keep"_qs, u".Other.tmp-BBBBBB/keep"_qs})
        EXPECT_EQ(readFile(dir.filePath(name)), "keep");
    EXPECT_EQ(readFile(alive.path() + u"/keep"_qs), "keep");

    // The killed open, run again, completes.
    EXPECT_EQ(service.decrypt(dir.filePath(u"Folder.pemrox"_qs), u"pw"_qs).originalName, u"Folder"_qs);
    EXPECT_EQ(QFileInfo(dir.filePath(u"Folder/big.bin"_qs)).size(), qint64(256) << 20);
}

// Inside with-keyring.sh: the store's key comes from the keyring while the
// command waits for it; a keyring that would ask for a password is not asked,
// and the command still completes, its key in the private file.
TEST(KeyringCryptoTabctl, TheFirstSealOfARunCompletesWhateverTheKeyring)
{
    if (qEnvironmentVariableIsEmpty("PEMROX_TEST_KEYRING"))
        GTEST_SKIP() << "runs inside with-keyring.sh";
    QTemporaryDir dir;
    writeFile(dir.filePath(u"secret.txt"_qs), "secret");
    TabctlRun run = tabctlIn(dir.path(), {u"/crypto @secret.txt hunter-2x true"_qs, u"echo after"_qs});
    run.timeoutMs = 60000;
    const TabctlResult result = runTabctl(run);
    const auto steps = stepsOf(result.entries);
    ASSERT_EQ(steps.size(), 2u) << result.standardOutput.constData();
    EXPECT_EQ(steps[0].exitCode, 0);
    EXPECT_EQ(steps[0].types, QStringList{u"cryptoResultUI"_qs});
    EXPECT_EQ(steps[1].output, "after\n");
}

// libcrypto is the module "crypto": a program installed without it fails the
// seal with a message, touches nothing and goes on.
TEST(CryptoTabctl, WithoutItsModuleASealFailsAndLeavesTheFileAlone)
{
    QTemporaryDir install;
    const QString program = install.filePath(u"bin/tabctl"_qs);
    ASSERT_TRUE(QDir().mkpath(install.filePath(u"bin"_qs)));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TABCTL_PATH), program));
    QTemporaryDir dir;
    writeFile(dir.filePath(u"note.txt"_qs), "plain");

    TabctlRun run = tabctlIn(dir.path(), {u"/crypto note.txt pw true"_qs, u"echo still here"_qs});
    run.program = program;
    run.timeoutMs = 180000;
    const TabctlResult result = runTabctl(run);
    const auto steps = stepsOf(result.entries);
    ASSERT_EQ(steps.size(), 2u) << result.standardOutput.constData();
    EXPECT_EQ(steps[0].exitCode, 1);
    EXPECT_TRUE(steps[0].output.startsWith(u"❌ "_qs)) << steps[0].output.toStdString();
    EXPECT_EQ(steps[1].output, u"still here\n"_qs);
    EXPECT_EQ(namesIn(dir.path()), QStringList{u"note.txt"_qs});
    EXPECT_EQ(readFile(dir.filePath(u"note.txt"_qs)), "plain");
    EXPECT_TRUE(result.standardError.contains("libpemrox-crypto.so")) << "the reason is logged";
}
