/*
 * Exercises the settings store on real files in temporary folders: values that survive a restart,
 * saves written behind the changes, recovery from spoilt files, private permissions, and a file
 * that can't be read. Many tests change one store, then open another on the same path or read the
 * file itself to see what was really saved. Two tests can start this same program again as a
 * child, steered by environment variables, so that the store runs as another user or is killed in
 * the middle of its saves.
 */
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// Each test gets its own folder, removed with the fixture. The pemrox folder inside is not made
// here: the store makes it when needed, and a test that plants a file first has to create it.
struct UserDefaultsTest : ::testing::Test
{
    QTemporaryDir dir;
    QString path() const { return dir.path() + u"/pemrox/settings.json"_qs; }
};

} // namespace

// Leaving the inner scope destroys the first store, which must have its pending changes on disk by
// then for the second one to read.
TEST_F(UserDefaultsTest, TypesSurviveARestart)
{
    {
        UserDefaults store(path());
        store.setValue(u"flag"_qs, true);
        store.setValue(u"count"_qs, 42);
        store.setValue(u"ratio"_qs, 0.5);
        store.setValue(u"whole"_qs, 2.0);
        store.setValue(u"name"_qs, u"Dracula"_qs);
        store.setValue(u"words"_qs, QStringList{u"vim"_qs, u"ssh"_qs});
        store.setValue(u"map"_qs, QVariantMap{{u"a"_qs, 1}, {u"b"_qs, u"x"_qs}});
    }
    UserDefaults store(path());
    EXPECT_EQ(store.value(u"flag"_qs).typeId(), QMetaType::Bool);
    EXPECT_TRUE(store.boolValue(u"flag"_qs));
    EXPECT_EQ(store.integerValue(u"count"_qs), 42);
    EXPECT_DOUBLE_EQ(store.doubleValue(u"ratio"_qs), 0.5);
    // 2.0 has no fraction, so written as a plain 2 it could come back as an integer; the stored
    // type must survive as well as the value.
    EXPECT_EQ(store.value(u"whole"_qs).typeId(), QMetaType::Double);
    EXPECT_EQ(store.stringValue(u"name"_qs), u"Dracula"_qs);
    EXPECT_EQ(store.stringList(u"words"_qs), (QStringList{u"vim"_qs, u"ssh"_qs}));
    const auto map = store.map(u"map"_qs);
    EXPECT_EQ(map.value(u"a"_qs).toLongLong(), 1);
    EXPECT_EQ(map.value(u"b"_qs).toString(), u"x"_qs);
}

// Saves are written behind the changes: a store made on the same file while
// the first still lives, and the file after flush(), have the newest values.
TEST_F(UserDefaultsTest, ChangesWrittenBehindAreReadByTheNextStore)
{
    // 200 quick changes to one key and then a long list leave the writer something to be behind
    // with. The second store must see 199, the last value of the loop.
    UserDefaults first(path());
    for (int n = 0; n < 200; ++n)
        first.setValue(u"counter"_qs, n);
    first.setValue(u"commandHistory"_qs, QStringList(500, u"git status --short"_qs));
    UserDefaults second(path());
    EXPECT_EQ(second.integerValue(u"counter"_qs), 199);
    EXPECT_EQ(second.stringList(u"commandHistory"_qs).size(), 500);

    first.remove(u"counter"_qs);
    first.flush();
    QFile file(path());
    QFile lastGood(first.lastGoodFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(lastGood.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("counter"));
    // flush() covers both files: the last good copy must match byte for byte, not lag behind with
    // the counter still in it.
    EXPECT_EQ(text, lastGood.readAll());
}

// A typed read gives the caller's default when the stored type doesn't match, and converts
// nothing. A list with one element that isn't a string is refused whole, not filtered.
TEST_F(UserDefaultsTest, TypedReadsFallBackOnOtherTypes)
{
    UserDefaults store(path());
    // The defaults below tell a fallback from a conversion: a converted "true" would read as true,
    // not false.
    store.setValue(u"flag"_qs, u"true"_qs);
    EXPECT_FALSE(store.boolValue(u"flag"_qs, false));
    EXPECT_EQ(store.integerValue(u"flag"_qs, 7), 7);
    EXPECT_EQ(store.stringList(u"missing"_qs, {u"d"_qs}), QStringList{u"d"_qs});
    store.setValue(u"mixed"_qs, QVariantList{u"a"_qs, 3});
    EXPECT_EQ(store.stringList(u"mixed"_qs, {u"fallback"_qs}), QStringList{u"fallback"_qs});
}

// Setting the key and removing it make two signals; removing a key that is already gone adds none.
TEST_F(UserDefaultsTest, RemoveAndSignal)
{
    UserDefaults store(path());
    QSignalSpy spy(&store, &UserDefaults::valueChanged);
    store.setValue(u"k"_qs, 1);
    store.remove(u"k"_qs);
    store.remove(u"k"_qs);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(UserDefaults(path()).contains(u"k"_qs));
}

// Bad content doesn't block the store: the file is moved aside under a new name, the store starts
// empty, and later changes go to a fresh settings.json.
TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideNotLost)
{
    // QFile creates files but not folders, so the folder has to be there before the open.
    QDir().mkpath(dir.path() + u"/pemrox"_qs);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();
    UserDefaults store(path());
    EXPECT_TRUE(store.keys().isEmpty());
    const auto aside = QDir(dir.path() + u"/pemrox"_qs).entryList({u"settings.json.unreadable-*"_qs});
    ASSERT_EQ(aside.size(), 1);
    store.setValue(u"k"_qs, 1);
    EXPECT_EQ(UserDefaults(path()).integerValue(u"k"_qs), 1);
}

// A file cut in the middle, or with one bad byte: the last good copy written
// beside it on the last save comes back, and the bad file is kept aside.
TEST_F(UserDefaultsTest, SpoiltFileFallsBackToTheLastGoodCopy)
{
    // Half the text has lost its closing brace, so it can't parse as an object.
    const auto cutInTheMiddle = [](QByteArray bytes) { return bytes.left(bytes.size() / 2); };
    const auto oneBadByte = [](QByteArray bytes) {
        // The first colon stands between the first key and its value. The byte 0xff never occurs
        // in UTF-8 and can't take the colon's place, so the parse fails there.
        bytes[bytes.indexOf(':')] = '\xff';
        return bytes;
    };
    // Two lambdas have two different types; wrapping both in std::function gives the list a single
    // one.
    for (const auto &spoil : {std::function<QByteArray(QByteArray)>(cutInTheMiddle), std::function<QByteArray(QByteArray)>(oneBadByte)}) {
        QTemporaryDir fresh;
        const QString file = fresh.path() + u"/pemrox/settings.json"_qs;
        {
            // The end of this scope puts the settings and their last good copy on disk before one
            // of them is spoilt.
            UserDefaults store(file);
            store.setValue(u"selectedTheme"_qs, u"Nord"_qs);
            store.setValue(u"commandHistory"_qs, QStringList{u"ls"_qs, u"git status"_qs});
            EXPECT_FALSE(store.loadProblem());
        }
        QFile settings(file);
        ASSERT_TRUE(settings.open(QIODevice::ReadWrite));
        const QByteArray spoilt = spoil(settings.readAll());
        // Cutting the file to nothing also moves the position back from the end, where readAll()
        // left it, so the spoilt bytes start at 0.
        settings.resize(0);
        settings.write(spoilt);
        settings.close();

        UserDefaults store(file);
        EXPECT_EQ(store.stringValue(u"selectedTheme"_qs), u"Nord"_qs);
        EXPECT_EQ(store.stringList(u"commandHistory"_qs), (QStringList{u"ls"_qs, u"git status"_qs}));
        // An ASSERT and not an EXPECT, because the lines below dereference the result.
        ASSERT_TRUE(store.loadProblem());
        EXPECT_TRUE(store.loadProblem()->restoredLastGood);
        const QString aside = store.loadProblem()->setAsidePath;
        ASSERT_TRUE(QFileInfo(aside).fileName().startsWith(u"settings.json.unreadable-"_qs)) << aside.toStdString();
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), spoilt);
        EXPECT_TRUE(store.loadProblem()->description().contains(aside));
        EXPECT_TRUE(store.loadProblem()->description().contains(u"The last good settings were restored"_qs));
        // The settings file is whole again: the next start has nothing to tell.
        const UserDefaults next(file);
        EXPECT_FALSE(next.loadProblem());
        EXPECT_EQ(next.stringValue(u"selectedTheme"_qs), u"Nord"_qs);
    }
}

// With both files cut inside a string there is nothing to restore: the store starts empty, and the
// problem it reports speaks of default settings.
TEST_F(UserDefaultsTest, SpoiltLastGoodCopyGivesDefaults)
{
    QDir().mkpath(dir.path() + u"/pemrox"_qs);
    for (const QString &name : {path(), path() + u".last-good"_qs}) {
        // Closed at the end of each pass, so both texts are on disk before the store opens them.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"selectedTheme\": \"No");
    }
    UserDefaults store(path());
    EXPECT_TRUE(store.keys().isEmpty());
    ASSERT_TRUE(store.loadProblem());
    EXPECT_FALSE(store.loadProblem()->restoredLastGood);
    EXPECT_TRUE(store.loadProblem()->description().contains(u"default settings"_qs));
}

TEST_F(UserDefaultsTest, FileAndFolderArePrivate)
{
    // Also when an older version left them readable to everyone.
    QDir().mkpath(dir.path() + u"/pemrox"_qs);
    // Qt's permission flags use one hex digit each for owner, user, group and other, so 0x7755 is
    // mode 0755, and 0x6644 below is 0644.
    QFile::setPermissions(dir.path() + u"/pemrox"_qs, QFile::Permissions(0x7755));
    QFile old(path());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{\"commandHistory\": [\"ls\"]}");
    old.close();
    old.setPermissions(QFile::Permissions(0x6644));

    UserDefaults store(path());
    store.setValue(u"k"_qs, 1);
    // Saves are written behind, so without the flush stat() could still see the old file.
    store.flush();
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + u"/pemrox"_qs).constData(), &folder), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(store.stringList(u"commandHistory"_qs), QStringList{u"ls"_qs});
}

TEST_F(UserDefaultsTest, EachUnreadableFileGetsItsOwnName)
{
    QDir().mkpath(dir.path() + u"/pemrox"_qs);
    // Two bad files in the same second, and a deeply nested one: none is lost, none overwritten.
    const QByteArray bad[] = {"{first", "[second]", QByteArray(20000, '[') + QByteArray(20000, ']')};
    // Each pass plants one bad file and the store moves it away, which frees the name for the
    // next. The third text has balanced brackets but is 20000 levels deep, and counts as
    // unreadable too.
    for (const QByteArray &bytes : bad) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        UserDefaults store(path());
        EXPECT_TRUE(store.keys().isEmpty());
        EXPECT_TRUE(store.isWritable());
    }
    QStringList kept;
    for (const QString &name : QDir(dir.path() + u"/pemrox"_qs).entryList({u"settings.json.unreadable-*"_qs})) {
        QFile file(dir.path() + u"/pemrox/"_qs + name);
        file.open(QIODevice::ReadOnly);
        // Eight bytes tell the three apart: "[second]" is exactly eight long, and the nested text
        // gives eight brackets.
        kept << QString::fromLatin1(file.readAll().left(8));
    }
    // The files are listed by name, which says nothing about their contents, so the texts are
    // sorted before comparing; '[' sorts before 's' and '{'.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{u"[[[[[[[["_qs, u"[second]"_qs, u"{first"_qs}));

    // Nesting up to the limit is read as usual.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The outer object is one level itself, so this many arrays inside it reach maxNestingDepth
    // exactly.
    const int depth = UserDefaults::maxNestingDepth - 1;
    file.write("{\"deep\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + "}");
    file.close();
    EXPECT_TRUE(UserDefaults(path()).contains(u"deep"_qs));
}

// A file that can't be opened may still hold good settings, unlike one with bad content. The store
// must then report that it is not writable, keep changes away from the file and put nothing beside
// it.
TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsNeverOverwritten)
{
    QDir().mkpath(dir.path() + u"/pemrox"_qs);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"selectedTheme\": \"Dracula\"}");
    file.close();
    QString result;
    if (::geteuid() == 0) {
        // Root reads every file: edit it as another user who may not read it. That user must
        // still pass through the test's private temporary folders above the store.
        for (QDir up(dir.path()); up.cdUp() && up.path().contains(u"/pemrox-test-"_qs);) {
            // Execute for others lets another user pass through a folder without being able to
            // list it.
            const QFileInfo info(up.path());
            QFile::setPermissions(up.path(), info.permissions() | QFile::ExeOther);
        }
        // The child's user gets both folders, so the only thing in its way is the mode of the
        // settings file.
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir.path() + u"/pemrox"_qs).constData(), 65534, 65534), 0);
        QFile::setPermissions(path(), QFile::Permissions());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PEMROX_CHILD_SETTINGS"_qs, path());
        child.setProcessEnvironment(env);
        // setpriv drops root's user, group and extra groups before it starts this program again,
        // and the filter runs just the child test.
        child.start(u"setpriv"_qs, {u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs,
                                    QCoreApplication::applicationFilePath(),
                                    u"--gtest_filter=UserDefaultsChild.EditsTheStore"_qs});
        ASSERT_TRUE(child.waitForFinished(60000));
        result = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << result.toStdString();
    } else {
        QFile::setPermissions(path(), QFile::Permissions());
        UserDefaults store(path());
        EXPECT_FALSE(store.isWritable());
        store.setValue(u"selectedTheme"_qs, u"Nord"_qs);
        result = u"writable=false"_qs;
    }
    EXPECT_TRUE(result.contains(u"writable=false"_qs)) << result.toStdString();
    // The right to read is given back so that an ordinary user can open the file and compare it
    // with what was planted.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"selectedTheme\": \"Dracula\"}"));
    // The pattern matches files set aside and the last good copy alike, so neither may have been
    // made.
    EXPECT_TRUE(QDir(dir.path() + u"/pemrox"_qs).entryList({u"settings.json.*"_qs}).isEmpty());
}

// Saves cut off by kill -9 at random moments: the file is always whole JSON,
// and the next start removes the temporary files they left.
TEST_F(UserDefaultsTest, SavesKilledMidwayLeaveWholeJsonAndNoTemporaries)
{
    const int rounds = qEnvironmentVariableIsSet("PEMROX_KILL_ROUNDS") ? qEnvironmentVariableIntValue("PEMROX_KILL_ROUNDS")
                                                                         : 200;
    // This store lives for one statement, so a whole file is on disk before the first child is
    // killed.
    UserDefaults(path()).setValue(u"selectedTheme"_qs, u"Dracula"_qs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PEMROX_CHILD_SETTINGS"_qs, path());
    env.insert(u"PEMROX_CHILD_SAVE_FOREVER"_qs, u"1"_qs);
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=UserDefaultsChild.EditsTheStore"_qs});
        ASSERT_TRUE(child.waitForStarted());
        // Let it get into its saves, then cut one off somewhere.
        ASSERT_TRUE(child.waitForReadyRead(30000));
        // The child prints its line just before its first change, so a wait of up to 20 ms from
        // here ends at a random point in its early saves.
        QThread::usleep(QRandomGenerator::global()->bounded(20000));
        // On Unix this sends SIGKILL, which can't be caught: no destructor or flush gets to finish
        // the save.
        child.kill();
        child.waitForFinished();

        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "round " << round;
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "round " << round;
        ASSERT_TRUE(json.isObject());
    }
    // Opening the store is what clears the leftovers, so it has to come before the listing. Hidden
    // files are listed too, as a temporary file may have a name with a leading dot.
    UserDefaults store(path());
    EXPECT_TRUE(store.contains(u"selectedTheme"_qs));
    EXPECT_EQ(QDir(dir.path() + u"/pemrox"_qs).entryList(QDir::Files | QDir::Hidden),
              (QStringList{u"settings.json"_qs, u"settings.json.last-good"_qs}));
}

// The other process of the two tests above; it does nothing in a normal run.
TEST(UserDefaultsChild, EditsTheStore)
{
    const QString path = qEnvironmentVariable("PEMROX_CHILD_SETTINGS");
    if (path.isEmpty())
        GTEST_SKIP() << "run by the tests above";
    UserDefaults store(path);
    std::printf("writable=%s\n", store.isWritable() ? "true" : "false");
    // Output to a pipe is buffered, so without the flush the parent would wait for this line while
    // the loop below runs on.
    std::fflush(stdout);
    store.setValue(u"selectedTheme"_qs, u"Nord"_qs);
    const QStringList history(50, u"git status --short"_qs);
    // Without the variable the body never runs and the child ends after one change. With it the
    // loop goes on until the parent kills the process, and n makes the settings differ on each
    // pass.
    for (qint64 n = 0; qEnvironmentVariableIsSet("PEMROX_CHILD_SAVE_FOREVER"); ++n) {
        store.setValue(u"commandHistory"_qs, history);
        store.setValue(u"counter"_qs, n);
    }
}

// Needs XDG_CONFIG_HOME to be set in the environment of the test run, as the expected path is
// built from it.
TEST_F(UserDefaultsTest, StandardFileFollowsXdgConfigHome)
{
    EXPECT_EQ(UserDefaults::standardFilePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + u"/pemrox/settings.json"_qs);
}
