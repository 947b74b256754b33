// Clone, pull and push end to end through the headless driver, on bare
// repositories reached over file://: typed lines in, every version of the
// transfer entries out.
#include "session/PayloadRecords.h"

#include "GitTabctl.h"
#include "GitTransferFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::decoded;
using Pemrox::Test::decodedRecord;
using Pemrox::Test::TransferRepos;

namespace {

using Entry = Pemrox::Test::TabctlEntry;

// tabctl --versions in folder on the lines; the entries of each line, by line.
QList<QList<Entry>> tabctl(const QString &folder, const QStringList &lines)
{
    // Each line typed gets a group in the result. In these tests the first entry of a group is the
    // command itself with its exit code, and the second is the transfer entry, whose versions are
    // kept because of --versions. The timeout is raised to three minutes because one run may hold
    // several transfers.
    auto run = Pemrox::Test::tabctlIn(folder, lines, {u"--versions"_qs});
    run.timeoutMs = 180000;
    return Pemrox::Test::byCommand(Pemrox::Test::runTabctl(run).entries);
}

// Only a .git directory counts. A bare repository has none, so this holds for clones with a work
// tree.
bool isRepository(const QString &folder)
{
    return QFileInfo(folder + u"/.git"_qs).isDir();
}

} // namespace

TEST(GitTransferTabctl, CloneShowsGitsProgressToTheEnd)
{
    TransferRepos repos;
    // Enough objects for git to report its stages while it runs.
    QList<std::pair<QString, QByteArray>> files;
    // Each file holds its own number, so git stores 3000 separate blobs; equal contents would
    // collapse into one object. File 31, for example, is d1/f31.txt with the text "file 31".
    for (int i = 0; i < 3000; ++i)
        files.push_back({u"d%1/f%2.txt"_qs.arg(i % 30).arg(i), "file " + QByteArray::number(i) + '\n'});
    repos.commit(repos.work(), u"Many files"_qs, files);
    // The clone reads from the remote, so the commit has to leave the work folder before it can
    // add to the transfer.
    repos.run(repos.work(), {u"push"_qs, u"-q"_qs});
    const QString here = repos.root() + u"/here"_qs;
    QDir().mkpath(here);

    const auto groups = tabctl(here, {u"git clone "_qs + repos.url() + u" work"_qs, u"git clone file:///nowhere/missing.git"_qs,
                                      u"git clone --depth 1 "_qs + repos.url()});
    ASSERT_EQ(groups.size(), 3);

    const auto &cloned = groups[0];
    ASSERT_EQ(cloned.size(), 2);
    EXPECT_EQ(cloned[0].exitCode, 0);
    const auto versions = cloned[1].versions;
    // The first version, at least one running version and the last. With fewer, the loop below
    // would have nothing to look at.
    ASSERT_GE(versions.size(), 3);
    const auto first = decodedRecord<PayloadRecordOf<EntryType::gitCloneUI>>(versions.front().content);
    EXPECT_EQ(first.status, u"Starting..."_qs);
    EXPECT_EQ(first.phase, u"Initializing"_qs);
    EXPECT_EQ(first.url, repos.url());
    EXPECT_EQ(first.destination, u"work"_qs);
    bool sawPercentage = false;
    // The first and last versions have states of their own and are checked apart, so the loop
    // covers only those between them.
    for (qsizetype i = 1; i + 1 < versions.size(); ++i) {
        EXPECT_EQ(versions[i].type, "gitCloneUI");
        const auto running = decodedRecord<PayloadRecordOf<EntryType::gitCloneUI>>(versions[i].content);
        EXPECT_EQ(running.status, u"In Progress"_qs);
        EXPECT_FALSE(running.isComplete);
        EXPECT_GE(running.progress, 0);
        EXPECT_LE(running.progress, 100);
        // A number above 0 counts only outside the phase "Cloning into destination", so versions
        // in that phase alone can't satisfy the check.
        sawPercentage = sawPercentage || (running.progress > 0 && running.phase != u"Cloning into destination");
    }
    EXPECT_TRUE(sawPercentage);
    const auto last = decoded<EntryType::gitCloneUI>(cloned[1]);
    EXPECT_EQ(last.status, u"Completed"_qs);
    EXPECT_EQ(last.phase, u"Done"_qs);
    EXPECT_EQ(last.progress, 100);
    EXPECT_TRUE(last.isComplete);
    EXPECT_TRUE(isRepository(here + u"/work"_qs));

    const auto &missing = groups[1];
    // A failed clone adds two entries after its card: the exit code message and git's own output.
    ASSERT_EQ(missing.size(), 4);
    // 128 is the code git exits with on a fatal error.
    EXPECT_EQ(missing[0].exitCode, 128);
    const auto failed = decoded<EntryType::gitCloneUI>(missing[1]);
    EXPECT_EQ(failed.status, u"Failed"_qs);
    EXPECT_EQ(failed.error, u"Clone failed (Exit Code: 128)"_qs);
    EXPECT_EQ(missing[2].content, u"\nCommand failed with exit code 128\n"_qs);
    EXPECT_EQ(missing[3].type, "output");
    EXPECT_TRUE(missing[3].content.contains(u"fatal:"_qs)) << missing[3].content.toStdString();
    // The output entry keeps the fatal line but must hold no percentage, so progress text can't
    // end up in it.
    EXPECT_FALSE(missing[3].content.contains(u'%'));

    const auto &shallow = groups[2];
    ASSERT_EQ(shallow.size(), 2);
    const auto depth = decoded<EntryType::gitCloneUI>(shallow[1]);
    EXPECT_EQ(depth.url, repos.url());
    // With no folder given, the card has to show the name git picks itself: the last part of the
    // URL without .git.
    EXPECT_EQ(depth.destination, u"origin"_qs);
    EXPECT_EQ(depth.status, u"Completed"_qs);
    EXPECT_TRUE(isRepository(here + u"/origin"_qs));
}

TEST(GitTransferTabctl, PullFastForwardUpToDateConflictAndNoRemote)
{
    TransferRepos repos;
    // A second clone moves the remote ahead while work stays behind with no commits of its own,
    // which is what lets the first pull fast-forward.
    const QString other = repos.clone(u"other"_qs);
    repos.commit(other, u"Remote change"_qs, {{u"a.txt"_qs, "one\nTWO\nthree\nfour\n"}, {u"c.txt"_qs, "new\n"}});
    repos.run(other, {u"push"_qs, u"-q"_qs});

    const auto pulls = tabctl(repos.work(), {u"git pull"_qs, u"git pull"_qs});
    ASSERT_EQ(pulls.size(), 2);
    ASSERT_EQ(pulls[0].size(), 2);
    EXPECT_EQ(pulls[0][0].exitCode, 0);
    // Starting, then git's progress, then the result in the same entry.
    const auto &versions = pulls[0][1].versions;
    ASSERT_GE(versions.size(), 2);
    EXPECT_EQ(versions.front().type, "gitTransferUI");
    const auto starting = decodedRecord<PayloadRecordOf<EntryType::gitTransferUI>>(versions.front().content);
    EXPECT_EQ(starting.command, u"git pull"_qs);
    EXPECT_EQ(starting.remote, u"origin"_qs);
    EXPECT_EQ(starting.branch, u"main"_qs);
    EXPECT_EQ(starting.phase, u"Connecting"_qs);
    // The entry changes its type when the result arrives, so its first and last versions must be
    // decoded as different records.
    EXPECT_EQ(versions.back().type, "gitPullUI");
    const auto pulled = decoded<EntryType::gitPullUI>(pulls[0][1]);
    EXPECT_TRUE(pulled.success);
    EXPECT_EQ(pulled.message, u"Successfully updated."_qs);
    QStringList files;
    for (const auto &f : pulled.updatedFiles)
        files << f.path + u' ' + QString::number(f.additions) + u' ' + QString::number(f.deletions);
    // In a.txt one line is replaced and one appended, which git counts as 2 additions and 1
    // deletion. The new c.txt adds 1.
    EXPECT_EQ(files, (QStringList{u"a.txt 2 1"_qs, u"c.txt 1 0"_qs}));
    ASSERT_TRUE(pulled.summary);
    // The totals of the list above: 2 files, 2 + 1 additions and 1 + 0 deletions.
    EXPECT_EQ(*pulled.summary, (GitPullSummary{2, 3, 1, true}));

    const auto again = decoded<EntryType::gitPullUI>(pulls[1][1]);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(again.message, u"Already up to date."_qs);

    // Both sides change the same line.
    repos.commit(other, u"Theirs"_qs, {{u"b.txt"_qs, "theirs\n"}});
    // Theirs is pushed while Ours is committed without a pull, so the two histories diverge.
    repos.run(other, {u"push"_qs, u"-q"_qs});
    repos.commit(repos.work(), u"Ours"_qs, {{u"b.txt"_qs, "ours\n"}});
    // This repository has a commit but no remote. It is separate from work, which the conflict
    // below leaves in the middle of a merge.
    const QString lonely = repos.root() + u"/lonely"_qs;
    repos.run(repos.root(), {u"init"_qs, u"-q"_qs, lonely});
    repos.commit(lonely, u"Alone"_qs, {{u"x.txt"_qs, "x\n"}});

    // Without a chosen strategy git may refuse to pull diverged branches at all. The flag asks for
    // a merge, so the run gets as far as the conflict.
    const auto conflict = tabctl(repos.work(), {u"git pull --no-rebase"_qs});
    ASSERT_EQ(conflict.size(), 1);
    EXPECT_EQ(conflict[0][0].exitCode, 1);
    const auto stopped = decoded<EntryType::gitPullUI>(conflict[0][1]);
    EXPECT_FALSE(stopped.success);
    EXPECT_TRUE(stopped.message.contains(u"CONFLICT"_qs)) << stopped.message.toStdString();

    const auto noRemote = tabctl(lonely, {u"git pull"_qs});
    const auto refused = decoded<EntryType::gitPullUI>(noRemote[0][1]);
    // The card names origin even though this repository has no such remote.
    EXPECT_EQ(refused.remote, u"origin"_qs);
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.message.isEmpty());
    EXPECT_NE(noRemote[0][0].exitCode, 0);
}

TEST(GitTransferTabctl, PushNewBranchUpToDateRejectedAndNamedTarget)
{
    TransferRepos repos;
    repos.run(repos.work(), {u"checkout"_qs, u"-q"_qs, u"-b"_qs, u"topic"_qs});
    repos.commit(repos.work(), u"Topic one"_qs, {{u"t.txt"_qs, "1\n"}});
    repos.commit(repos.work(), u"Topic two"_qs, {{u"t.txt"_qs, "2\n"}});

    // The -u in the first line sets the upstream of topic, and the plain push after it depends on
    // that. The order of the lines matters.
    const auto groups = tabctl(repos.work(), {u"git push -u origin topic"_qs, u"git push"_qs});
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0][0].exitCode, 0);
    const auto created = decoded<EntryType::gitPushUI>(groups[0][1]);
    EXPECT_TRUE(created.success);
    EXPECT_TRUE(created.isNewBranch);
    EXPECT_EQ(created.remote, u"origin"_qs);
    EXPECT_EQ(created.branch, u"topic"_qs);
    // Only what origin lacked, newest first.
    ASSERT_EQ(created.commits.size(), 2);
    EXPECT_EQ(created.commits[0].message, u"Topic two"_qs);
    // Git leaves out its progress when its error stream is not a terminal, so the driver's command
    // carries --progress, and the card shows the command as it was run.
    EXPECT_EQ(created.executedCommand, u"git push -u origin topic --progress"_qs);
    EXPECT_EQ(groups[0][1].versions.front().type, "gitTransferUI");

    const auto unchanged = decoded<EntryType::gitPushUI>(groups[1][1]);
    EXPECT_TRUE(unchanged.isUpToDate);
    EXPECT_TRUE(unchanged.success);

    // An amended commit that origin already has.
    repos.run(repos.work(), {u"commit"_qs, u"-q"_qs, u"--amend"_qs, u"-m"_qs, u"Topic two, amended"_qs});
    const QString upstream = repos.root() + u"/upstream.git"_qs;
    repos.run(repos.root(), {u"init"_qs, u"-q"_qs, u"--bare"_qs, upstream});
    repos.run(repos.work(), {u"remote"_qs, u"add"_qs, u"upstream"_qs, upstream});
    // The branch is made at the amended commit without switching to it, so the plain push below
    // still concerns topic.
    repos.run(repos.work(), {u"branch"_qs, u"-q"_qs, u"feature"_qs});

    const auto more = tabctl(repos.work(), {u"git push"_qs, u"git push upstream feature"_qs});
    ASSERT_EQ(more.size(), 2);
    EXPECT_EQ(more[0][0].exitCode, 1);
    const auto rejected = decoded<EntryType::gitPushUI>(more[0][1]);
    EXPECT_FALSE(rejected.success);
    EXPECT_TRUE(rejected.message.startsWith(u"error: failed to push some refs"_qs)) << rejected.message.toStdString();
    EXPECT_TRUE(rejected.suggestedForceWithLease);
    // The amended commit exists only here and the one it replaced only on origin, so each side has
    // one the other lacks.
    EXPECT_EQ(rejected.ahead, 1);
    EXPECT_EQ(rejected.behind, 1);

    const auto named = decoded<EntryType::gitPushUI>(more[1][1]);
    EXPECT_TRUE(named.success);
    EXPECT_EQ(named.remote, u"upstream"_qs);
    EXPECT_EQ(named.branch, u"feature"_qs);
    EXPECT_TRUE(named.isNewBranch);
    // upstream has nothing yet: every commit of feature.
    EXPECT_EQ(named.commits.size(), 3);
}

