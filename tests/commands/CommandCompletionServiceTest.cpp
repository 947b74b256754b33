/*
 * Runs the completion service against a temporary PATH folder and checks which names it offers, in
 * what order and how long its cached list lives. A test fills the folder, points PATH at it,
 * builds the service and waits for the first background scan before it reads the cache. The order
 * of the locals matters: the service is destroyed first, then PATH is restored, then the folder is
 * deleted.
 */
#include "commands/CommandCompletionService.h"

#include "CompletionFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A PATH folder of real executables and things that are not commands.
struct BinFolder
{
    QTemporaryDir dir;
    // Initialized from dir, so it must stay declared after it.
    QString root = dir.path();

    BinFolder()
    {
        // git and Git need a file system that tells letter case apart; otherwise they are one
        // file.
        for (const char *name : {"git", "gitk", "Git", "gilink-target", "tool.sh", "python3.12", ".tool", ".tool.sh"})
            writeExecutable(root + u'/' + QString::fromUtf8(name));
        // QFile::link takes the target first, so gilink is the link and gilink-target the real
        // executable.
        QFile::link(root + u"/gilink-target"_qs, root + u"/gilink"_qs);
        writeFile(root + u"/gnotexec"_qs);
        QDir(root).mkdir(u"gdir"_qs); // folders carry the x bit too
        QFile::link(u"."_qs, root + u"/X11"_qs); // as /usr/bin/X11 -> .
        QFile::link(root + u"/gdir"_qs, root + u"/glinkdir"_qs);
    }
};

// True once a first scan has finished. The time stays set afterwards, so this can't wait for a
// second scan; the refresh test counts signals for that.
bool refreshed(CommandCompletionService &service)
{
    return waitUntil([&] { return service.lastCacheUpdate().has_value(); });
}

} // namespace

TEST(CommandCompletion, OffersRegularExecutablesAndBuiltinsOnly)
{
    BinFolder bin;
    const ScopedEnv path("PATH", bin.root);
    CommandCompletionService service(QStringList{});

    // The scan runs off the main thread: the first request answers at once, empty.
    EXPECT_TRUE(service.commandCompletions(u"g"_qs).isEmpty());
    ASSERT_TRUE(refreshed(service));

    const QStringList &all = service.cachedCommands();
    // The last three names are not in the folder, so they can only come from the builtins. Names
    // ending in .sh are kept, while other names with a dot, such as python3.12, are expected to be
    // missing.
    for (const char *name : {"git", "gitk", "Git", "gilink", "tool.sh", ".tool.sh", "cd", "eval", "which"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(name))) << name;
    for (const char *name : {"python3.12", ".tool", "gnotexec", "gdir", "X11", "glinkdir"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));

    // Any letter case matches; the answer is in plain (case-sensitive) order.
    EXPECT_EQ(service.commandCompletions(u"GI"_qs),
              (QStringList{u"Git"_qs, u"gilink"_qs, u"gilink-target"_qs, u"git"_qs, u"gitk"_qs}));
}

TEST(CommandCompletion, AtMostTwentySortedMatches)
{
    BinFolder bin;
    // Created from zz25 down to zz01, so creation order can't pass for sorting. The padding to two
    // digits makes text order equal number order, which puts zz20 last among the first twenty.
    for (int i = 25; i >= 1; --i)
        writeExecutable(bin.root + u"/zz%1"_qs.arg(i, 2, 10, QChar(u'0')));
    const ScopedEnv path("PATH", bin.root);
    CommandCompletionService service(QStringList{});
    ASSERT_TRUE(refreshed(service));

    const QStringList found = service.commandCompletions(u"zz"_qs);
    ASSERT_EQ(found.size(), 20);
    EXPECT_EQ(found.front(), u"zz01"_qs);
    EXPECT_EQ(found.back(), u"zz20"_qs);
    // An empty prefix matches everything, and the limit still holds.
    EXPECT_EQ(service.commandCompletions(u""_qs).size(), 20);
}

TEST(CommandCompletion, SearchFoldersWithoutDuplicates)
{
    BinFolder bin;
    const QString nodeBin = testHome() + u"/.nvm/versions/node/v20.1.0/bin"_qs;
    QDir().mkpath(nodeBin);
    writeExecutable(nodeBin + u"/npx"_qs);
    // Splits into bin, bin, an empty entry and /usr/bin. The second bin and the already given
    // /usr/bin are dropped, the empty entry stays, and the node folder comes last.
    const ScopedEnv path("PATH", bin.root + u':' + bin.root + u"::/usr/bin"_qs);
    CommandCompletionService service(QStringList{u"/usr/bin"_qs, u"/bin"_qs});

    EXPECT_EQ(service.searchDirectories(),
              (QStringList{u"/usr/bin"_qs, u"/bin"_qs, bin.root, QString(), nodeBin}));
    ASSERT_TRUE(refreshed(service));
    EXPECT_TRUE(service.cachedCommands().contains(u"npx"_qs));
    EXPECT_EQ(CommandCompletionService::defaultSearchFolders().size(), 8);
}

TEST(CommandCompletion, RefreshesOnlyAfterThreeHundredSeconds)
{
    BinFolder bin;
    const ScopedEnv path("PATH", bin.root);
    double now = 1000;
    // The clock reads now by reference, so the test moves time by changing the variable. The first
    // scan is stamped 1000: at 1300 its age is exactly 300 and still good, at 1301 it is too old.
    CommandCompletionService service(QStringList{}, [&] { return Date{now}; });
    ASSERT_TRUE(refreshed(service));
    ASSERT_FALSE(service.isRefreshing());

    writeExecutable(bin.root + u"/gnew"_qs);
    now += 300;
    service.commandCompletions(u"g"_qs);
    EXPECT_FALSE(service.isRefreshing());

    now += 1;
    // Connected before the request that starts the scan, so the signal can't be missed.
    QSignalSpy spy(&service, &CommandCompletionService::cacheRefreshed);
    EXPECT_FALSE(service.commandCompletions(u"gne"_qs).contains(u"gnew"_qs)); // the old cache answers
    EXPECT_TRUE(service.isRefreshing());
    ASSERT_TRUE(waitUntil([&] { return spy.count() == 1; }));
    EXPECT_EQ(service.commandCompletions(u"gne"_qs), QStringList{u"gnew"_qs});
    EXPECT_EQ(service.lastCacheUpdate()->secondsSince2001, now);
}
