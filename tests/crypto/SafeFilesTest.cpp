// Outputs that take their name only when complete, and never a taken name.
#include "CryptoTestSupport.h"
#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

using namespace Pemrox;
using namespace Pemrox::Test;

// The commit gives a finished file its name and refuses a name that someone else took in the
// meantime.
TEST(SafeFiles, ANewFileAppearsOnlyOnCommitAndNeverOverATakenName)
{
    QTemporaryDir dir;
    {
        // The inner scope ends before the file is read back, so the check also shows that
        // destroying a committed NewFile leaves the file in place.
        NewFile file;
        ASSERT_EQ(file.open(dir.path(), u"out.bin"_qs, 0600), 0);
        ASSERT_EQ(file.write("abc", 3), 0);
        EXPECT_TRUE(namesIn(dir.path()).isEmpty()) << "nothing under any name yet";
        ASSERT_EQ(file.commit(), 0);
    }
    EXPECT_EQ(readFile(dir.filePath(u"out.bin"_qs)), "abc");

    // The name is taken while the file is written: the other file stays.
    NewFile late;
    // The name is still free when open runs, so open returns 0. The clash arises after the write,
    // which leaves commit as the step that has to notice it and return EEXIST instead of replacing
    // the file.
    ASSERT_EQ(late.open(dir.path(), u"taken.bin"_qs, 0600), 0);
    ASSERT_EQ(late.write("new", 3), 0);
    writeFile(dir.filePath(u"taken.bin"_qs), "theirs");
    EXPECT_EQ(late.commit(), EEXIST);
    EXPECT_EQ(readFile(dir.filePath(u"taken.bin"_qs)), "theirs");
    EXPECT_EQ(namesIn(dir.path()), (QStringList{u"out.bin"_qs, u"taken.bin"_qs}));

    {
        // This one goes out of scope without a commit. The listing afterwards must be the same two
        // names as before, with neither dropped.bin nor a temporary name added.
        NewFile dropped;
        ASSERT_EQ(dropped.open(dir.path(), u"dropped.bin"_qs, 0600), 0);
        ASSERT_EQ(dropped.write("x", 1), 0);
    }
    EXPECT_EQ(namesIn(dir.path()), (QStringList{u"out.bin"_qs, u"taken.bin"_qs}));
}

TEST(SafeFiles, ANewFolderTakesItsNameWholeOrNotAtAll)
{
    QTemporaryDir dir;
    {
        NewFolder folder;
        ASSERT_EQ(folder.open(dir.path(), u"Tree"_qs), 0);
        // The folders a and a/b do not exist yet; creating the file makes them on the way.
        const int fd = createPrivateFile(folder.path(), u"a/b/c.txt"_qs);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(writeAll(fd, "c", 1), 0);
        closeFile(fd);
        ASSERT_EQ(makePrivatePath(folder.path(), u"empty/inner"_qs), 0);
        ASSERT_EQ(folder.commit(), 0);
    }
    EXPECT_EQ(treeOf(dir.filePath(u"Tree"_qs)),
              (QMap<QString, QByteArray>{{u"a"_qs, "<dir>"},
                                         {u"a/b"_qs, "<dir>"},
                                         {u"a/b/c.txt"_qs, "c"},
                                         {u"empty"_qs, "<dir>"},
                                         {u"empty/inner"_qs, "<dir>"}}));
    {
        NewFolder second;
        // Opening succeeds although Tree exists. As with files, the clash is reported by commit.
        ASSERT_EQ(second.open(dir.path(), u"Tree"_qs), 0);
        closeFile(createPrivateFile(second.path(), u"x"_qs));
        EXPECT_EQ(second.commit(), EEXIST);
    }
    EXPECT_EQ(namesIn(dir.path()), QStringList{u"Tree"_qs}) << "the temporary folder went";
    // Still the five entries listed above, so x was not merged into the existing folder.
    EXPECT_EQ(treeOf(dir.filePath(u"Tree"_qs)).size(), 5);
}

TEST(SafeFiles, WritesBelowARootNeverFollowALink)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(u"root"_qs));
    QDir().mkpath(dir.filePath(u"elsewhere"_qs));
    ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_qs), dir.filePath(u"root/link"_qs)));
    EXPECT_LT(createPrivateFile(dir.filePath(u"root"_qs), u"link/x"_qs), 0);
    EXPECT_NE(makePrivatePath(dir.filePath(u"root"_qs), u"link/y"_qs), 0);
    // The target of this link does not exist. A create that followed the link would make
    // elsewhere/target, which the empty listing below would reveal.
    ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere/target"_qs), dir.filePath(u"root/file"_qs)));
    EXPECT_LT(createPrivateFile(dir.filePath(u"root"_qs), u"file"_qs), 0);
    EXPECT_TRUE(namesIn(dir.filePath(u"elsewhere"_qs)).isEmpty());
    qint64 size = 0;
    EXPECT_EQ(openRegularFile(dir.filePath(u"root/file"_qs), true, size), -ELOOP);
}

TEST(SafeFiles, AbandonedFoldersOfAnyNameAreRemovedOnceTheirOwnerIsGone)
{
    for (const QString &name : {u"Folder"_qs, u"My Folder"_qs, u"ünï €"_qs, u"two\nlines"_qs}) {
        QTemporaryDir dir;
        // A child that dies with its folder half written.
        const pid_t child = ::fork();
        if (child == 0) {
            // The child leaves through _exit, which runs no destructors. The folder therefore
            // stays half written, and the child's copy of the QTemporaryDir does not delete the
            // directory the parent still needs.
            NewFolder folder;
            if (folder.open(dir.path(), name) == 0)
                closeFile(createPrivateFile(folder.path(), u"secret"_qs));
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        // The child must have ended before the cleanup is tried, since a folder counts as
        // abandoned once its owner is gone.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(namesIn(dir.path()).size(), 2) << qPrintable(name) << ": a folder and its owner file were left";
        // The result counts folders, so it is 1 although two entries disappear, the folder and its
        // owner file.
        EXPECT_EQ(removeAbandonedFolders(dir.path()), 1) << qPrintable(name);
        EXPECT_EQ(namesIn(dir.path()), QStringList()) << qPrintable(name);
    }
}
