// The planned and browsed git lines and "/git" end to end through the
// headless driver, on real repositories.
#include "git/GitAICommands.h"
#include "session/PayloadRecords.h"

#include "GitFixture.h"
#include "GitTabctl.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

TEST(GitInteractiveTabctl, RebaseStashGraphBlameAndResolve)
{
    // Six commits follow: five that each add a file, then one whose names hold a quote, a leading
    // dash and a blank. The blame browser must list those names verbatim.
    GitRepo repo;
    for (int i = 1; i <= 5; ++i)
        repo.commit(u"Commit %1"_qs.arg(i), {{u"f%1.txt"_qs.arg(i), "x\n"}});
    repo.commit(u"Names"_qs, {{u"it's.txt"_qs, "q\n"}, {u"-x.txt"_qs, "d\n"}, {u"a b.txt"_qs, "b\n"}});
    // Each pass changes the tracked f1.txt first, because git stash push saves nothing from a
    // clean tree.
    for (const char *message : {"one", "two | piped", "three"}) {
        repo.write(u"f1.txt"_qs, message);
        repo.run({u"stash"_qs, u"push"_qs, u"-q"_qs, u"-m"_qs, QString::fromLatin1(message)});
    }
    repo.write(u"c.md"_qs, "Heading\n=======\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> topic\n");

    // All five lines go through one call, and groups[i] holds the history of line i: the command,
    // then the one entry it appended.
    const auto groups = tabctl(repo.path(), {u"git rebase -i"_qs, u"git rebase -i HEAD~3"_qs, u"git stash list"_qs,
                                             u"git blame"_qs, u"resolve c.md"_qs});
    ASSERT_EQ(groups.size(), 5);
    for (const auto &group : groups) {
        ASSERT_EQ(group.size(), 2);
        EXPECT_EQ(group[0].exitCode, 0) << group[0].content.toStdString();
    }
    EXPECT_EQ(decoded<EntryType::gitRebaseBaseUI>(groups[0][1]).suggestedBase, u"HEAD~3"_qs);
    const auto plan = decoded<EntryType::gitRebaseUI>(groups[1][1]);
    // HEAD~3 of six commits leaves Commit 4, Commit 5 and Names, oldest first as a rebase replays
    // them.
    ASSERT_EQ(plan.entries.size(), 3);
    EXPECT_EQ(plan.entries[0].message, u"Commit 4"_qs);
    EXPECT_EQ(plan.entries[2].message, u"Names"_qs);
    for (const auto &entry : plan.entries)
        EXPECT_EQ(entry.action, RebaseAction::pick);
    const auto stashes = decoded<EntryType::gitStashUI>(groups[2][1]).stashes;
    ASSERT_EQ(stashes.size(), 3);
    EXPECT_EQ(stashes[1].message, u"On main: two | piped"_qs);
    // A missing hash becomes an empty text here, so it fails the length check instead of reading
    // an empty optional.
    for (const auto &stash : stashes)
        EXPECT_EQ(stash.hash.value_or(QString()).size(), 40);
    const auto browser = decoded<EntryType::gitBlameBrowserUI>(groups[3][1]);
    EXPECT_FALSE(browser.initialFile);
    for (const QString &name : {u"it's.txt"_qs, u"-x.txt"_qs, u"a b.txt"_qs})
        EXPECT_TRUE(browser.files.contains(name)) << name.toStdString();
    const auto conflict = decoded<EntryType::gitConflictUI>(groups[4][1]);
    // The chunks are the heading, ours, theirs and the empty text after the closing marker's
    // newline.
    ASSERT_EQ(conflict.chunks.size(), 4);
    EXPECT_EQ(conflict.chunks[0].content, u"Heading\n======="_qs); // the underline stays text
    EXPECT_EQ(conflict.chunks[2].type, ConflictChunkType::incoming);

    QTemporaryDir outside;
    // A fresh temporary folder is no repository. The graph then ends with 0 and only its command
    // entry, while the rebase fails with 1 and a message.
    const auto graph = tabctl(outside.path(), {u"git log --graph"_qs, u"git rebase -i nosuch"_qs});
    ASSERT_EQ(graph.size(), 2);
    ASSERT_EQ(graph[0].size(), 1); // no card, no text
    EXPECT_EQ(graph[0][0].exitCode, 0);
    ASSERT_EQ(graph[1].size(), 2);
    EXPECT_EQ(graph[1][0].exitCode, 1);
    EXPECT_EQ(graph[1][1].content, u"Failed to get commits for rebase.\n"_qs);
}

TEST(GitInteractiveTabctl, GitSlashCommandSignedOut)
{
    QTemporaryDir folder;
    const auto groups = tabctl(folder.path(), {u"/git"_qs, u"/git codesmell"_qs, u"/git scm"_qs});
    ASSERT_EQ(groups.size(), 3);
    ASSERT_EQ(groups[0].size(), 2);
    EXPECT_EQ(groups[0][0].exitCode, 0);
    EXPECT_EQ(groups[0][1].content, GitAICommands::helpText());
    // The loop starts at 1 because group 0 is the bare "/git", which prints its help without a
    // login; the two subcommands each answer with the same two login lines.
    for (int i = 1; i < 3; ++i) {
        ASSERT_EQ(groups[i].size(), 3);
        EXPECT_EQ(groups[i][0].exitCode, 1);
        EXPECT_EQ(groups[i][1].content, u"⚠️ You need to login to use this feature.\n"_qs);
        EXPECT_EQ(groups[i][2].content, u"   Click the profile icon in the top right to login.\n"_qs);
    }
}
