/*
 * Checks when a cached folder listing is reused and when the folder is read again. The cache goes
 * by the folder's modification time, so the tests date folders back to make them look settled.
 * Listings are compared by identity: equal means the very same listing was handed out, not merely
 * the same names.
 */
#include "commands/FolderListing.h"

#include "CompletionFixture.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <sys/time.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Dates a folder back, as if it had settled long ago.
void setAge(const QString &folder, int secondsAgo)
{
    const timeval when{QDateTime::currentSecsSinceEpoch() - secondsAgo, 0};
    // utimes takes the access time and the modification time; both get the same value.
    const timeval times[2] = {when, when};
    ASSERT_EQ(::utimes(QFile::encodeName(folder).constData(), times), 0);
}

// Sorted by character code, so the expected lists have dots first, then capitals, then small
// letters, whatever order the cache returns.
QStringList names(const FolderEntries &entries)
{
    QStringList result;
    for (const FolderEntry &entry : *entries)
        result << entry.name + (entry.isDirectory ? u"/"_qs : QString());
    result.sort();
    return result;
}

} // namespace

TEST(FolderListingCache, ReadsAFolderAgainOnlyOnceItChanged)
{
    FolderTree tree;
    FolderListingCache cache;
    // Must follow the building of the tree, since creating entries sets the folder's time to now.
    setAge(tree.root, 3600);
    const FolderEntries first = cache.entries(tree.root);
    EXPECT_EQ(names(first), (QStringList{u".git/"_qs, u".hidden"_qs, u"Banana"_qs, u"Documents/"_qs, u"My Files/"_qs,
                                         u"README.md"_qs, u"apple"_qs, u"docs/"_qs, u"linked/"_qs, u"notes.txt"_qs,
                                         u"src/"_qs}))
        << "the broken link is left out, the link to a folder is one";
    EXPECT_EQ(cache.entries(tree.root), first) << "unchanged: the same listing";

    // A new entry updates the folder's modification time, which makes the old listing stale.
    writeFile(tree.path(u"new.txt"_qs), 10);
    const FolderEntries fresh = cache.entries(tree.root);
    EXPECT_TRUE(names(fresh).contains(u"new.txt"_qs));
    EXPECT_NE(cache.entries(tree.root), fresh) << "a folder changed just now is not trusted twice";
    setAge(tree.root, 60);
    // The new date forces one more read; from then on the listing is reused.
    const FolderEntries settled = cache.entries(tree.root);
    EXPECT_EQ(cache.entries(tree.root), settled);

    // A missing folder and a plain file both give an empty listing that can be dereferenced, not a
    // null one.
    EXPECT_TRUE(cache.entries(tree.path(u"missing"_qs))->empty());
    EXPECT_TRUE(cache.entries(tree.path(u"notes.txt"_qs))->empty());
}

TEST(FolderListingCache, KeepsTheMostRecentFolders)
{
    QTemporaryDir root;
    FolderListingCache cache;
    QList<FolderEntries> first;
    // The <= makes one folder more than the cache holds, so reading the last one pushes out f0.
    for (int i = 0; i <= FolderListingCache::maxFolders; ++i) {
        const QString folder = root.filePath(u"f%1"_qs.arg(i));
        QDir().mkpath(folder);
        setAge(folder, 3600);
        first << cache.entries(folder);
    }
    EXPECT_NE(cache.entries(root.filePath(u"f0"_qs)), first[0]) << "the oldest was dropped";
    EXPECT_EQ(cache.entries(root.filePath(u"f%1"_qs.arg(FolderListingCache::maxFolders))),
              first[FolderListingCache::maxFolders]);
}
