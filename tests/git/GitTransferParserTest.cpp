// The pure parts of clone, pull and push: reading git's progress chunk by
// chunk, the targets of a typed line, and the outcome of a pull or push.
#include "git/GitTransfer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// A chunk and the state the reader must show after it.
struct Step
{
    QString chunk;
    int updates; // rewrites the chunk asks for
    QString phase;
    qint64 progress;
};

// All steps go to one reader, so their order matters: each starts from the phase, the percentage
// and any half line the step before left behind.
void feedAll(GitProgressReader &reader, const QList<Step> &steps)
{
    for (const auto &step : steps) {
        SCOPED_TRACE(step.chunk.toStdString());
        EXPECT_EQ(reader.feed(step.chunk), step.updates);
        EXPECT_EQ(reader.phase(), step.phase);
        EXPECT_EQ(reader.progress(), step.progress);
    }
}

} // namespace

TEST(GitProgressReader, TransferLines)
{
    // The given text is the phase until a line names another.
    GitProgressReader reader(GitProgressReader::Style::transfer, u"Fetching..."_qs);
    // A "remote:" prefix is dropped from the phase, and the percentage may fall from stage to
    // stage. 250% is held at 100. The number too long for an integer changes nothing, and "hint:"
    // changes the phase but keeps the 100.
    feedAll(reader, {
        // Two versions of one line in one chunk: two rewrites; then the next stage at 0.
        {u"Receiving objects:  45% (45/100)\rReceiving objects: 100% (100/100), done.\n"_qs, 2, u"Receiving objects"_qs, 100},
        {u"Resolving deltas:   0% (0/7)\r"_qs, 1, u"Resolving deltas"_qs, 0},
        // Repeating the phase and percentage asks for nothing.
        {u"Resolving deltas:   0% (0/7)\r"_qs, 0, u"Resolving deltas"_qs, 0},
        {u"remote: Counting objects:  50% (1/2)\r"_qs, 1, u"Counting objects"_qs, 50},
        {u"Writing objects: 250% (5/2)\r"_qs, 1, u"Writing objects"_qs, 100},
        {u"Writing objects: 1234567890123456789012345% (1/2)\r"_qs, 0, u"Writing objects"_qs, 100},
        // Any line with a colon names the phase.
        {u"hint: Updates were rejected\n"_qs, 1, u"hint"_qs, 100},
    });
}

TEST(GitProgressReader, LineCutAcrossChunks)
{
    GitProgressReader transfer(GitProgressReader::Style::transfer, u"Pushing..."_qs);
    // Without a line end nothing is read, so the phase stays "Pushing...". The third chunk
    // completes "Writing objects:  37% (3/8)" and leaves "Writing" for the next one.
    feedAll(transfer, {
        {u"Writing obj"_qs, 0, u"Pushing..."_qs, 0},
        {u"ects:  3"_qs, 0, u"Pushing..."_qs, 0},
        {u"7% (3/8)\rWriting"_qs, 1, u"Writing objects"_qs, 37},
    });
    // What is left at the end is read as a line.
    EXPECT_EQ(transfer.feed(u" objects:  90% (7/8)"_qs), 0);
    // finish counts rewrites as feed does, so the caller has to take its result into account as
    // well.
    EXPECT_EQ(transfer.finish(), 1);
    EXPECT_EQ(transfer.progress(), 90);

    // The clone style follows other rules than the transfer style: a colon alone does not name a
    // phase, and the opening line has a phase text of its own.
    GitProgressReader clone(GitProgressReader::Style::clone, u"Cloning..."_qs);
    feedAll(clone, {
        {u"Cloning into 'work'...\nReceiving objects:  4"_qs, 1, u"Cloning into destination"_qs, 0},
        {u"5% (45/100)\r"_qs, 1, u"Receiving objects"_qs, 45},
        // Every progress line is a rewrite, also one that repeats the last.
        {u"Receiving objects:  45% (45/100)\rReceiving objects:  45% (46/100)\r"_qs, 2, u"Receiving objects"_qs, 45},
        // Remote lines move the percentage, not the phase.
        {u"remote: Compressing objects:  80% (4/5)\r"_qs, 1, u"Receiving objects"_qs, 80},
        // A percent sign without a number and no colon.
        {u"100 % sure\n"_qs, 0, u"Receiving objects"_qs, 80},
        {u"Resolving deltas: 0% (0/3)\n"_qs, 1, u"Resolving deltas"_qs, 0},
        {u"fatal: the remote end hung up\n"_qs, 0, u"Resolving deltas"_qs, 0},
    });
    // The lines that are not progress, in the order they came. They are what remains to be shown
    // when a clone fails.
    EXPECT_EQ(clone.messageLines(),
              (QStringList{u"Cloning into 'work'..."_qs, u"100 % sure"_qs, u"fatal: the remote end hung up"_qs}));
}

TEST(GitTransferLines, ProgressOptionAndWords)
{
    // The option goes at the end of the line, and only if it is not there yet, wherever it stands.
    EXPECT_EQ(withProgressOption(u"git pull"_qs), u"git pull --progress"_qs);
    EXPECT_EQ(withProgressOption(u"git push origin main"_qs), u"git push origin main --progress"_qs);
    EXPECT_EQ(withProgressOption(u"git push --progress origin"_qs), u"git push --progress origin"_qs);
    // Words are split as a shell would: two spaces make no empty word, quotes are removed, and a
    // backslash keeps a quote or a space inside its word.
    EXPECT_EQ(commandLineWords(u"git clone  'a b' \"c\\\"d\" e\\ f"_qs),
              (QStringList{u"git"_qs, u"clone"_qs, u"a b"_qs, u"c\"d"_qs, u"e f"_qs}));
}

TEST(GitTransferLines, CloneTargets)
{
    // The folder is the URL's last part without a closing slash and one ".git", so ".github.git/"
    // gives ".github". Options such as -b, -c and -j take the next word with them, while --depth=1
    // carries its own value. After "--" even "-odd.git" is the URL. With no URL both parts are
    // empty.
    const struct
    {
        QString line;
        GitCloneTarget target;
    } cases[] = {
        {u"git clone https://h.org/team/app.git"_qs, {u"https://h.org/team/app.git"_qs, u"app"_qs}},
        {u"git clone https://h.org/team/app.git dest"_qs, {u"https://h.org/team/app.git"_qs, u"dest"_qs}},
        {u"git clone https://h.org/x/.github.git/"_qs, {u"https://h.org/x/.github.git/"_qs, u".github"_qs}},
        {u"git clone --depth 1 file:///r/origin.git"_qs, {u"file:///r/origin.git"_qs, u"origin"_qs}},
        {u"git clone -b dev --origin up -c a=b --filter blob:none -j 4 git@h.org:me/tool.git"_qs,
         {u"git@h.org:me/tool.git"_qs, u"tool"_qs}},
        {u"git clone --depth=1 --recurse-submodules u w"_qs, {u"u"_qs, u"w"_qs}},
        {u"git clone --bare -- -odd.git"_qs, {u"-odd.git"_qs, u"-odd"_qs}},
        {u"git clone 'https://h.org/my app.git' 'my app'"_qs, {u"https://h.org/my app.git"_qs, u"my app"_qs}},
        {u"git clone --quiet"_qs, {QString(), QString()}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gitCloneTarget(c.line), c.target) << c.line.toStdString();
}

TEST(GitTransferLines, PullAndPushTargets)
{
    // With nothing named the target equals a default one.
    EXPECT_EQ(gitTransferTarget(u"git push"_qs), GitTransferTarget{});
    // -o takes "ci.skip" as its value and --force takes none, so the first free word is
    // "upstream". A name without a colon is both source and branch.
    const auto named = gitTransferTarget(u"git push -o ci.skip --force upstream feature"_qs);
    EXPECT_EQ(named.remote, u"upstream"_qs);
    EXPECT_EQ(named.pushBranch(), u"feature"_qs);
    EXPECT_EQ(named.pushSource(), u"feature"_qs);
    // The plus is dropped and the rest is split at the colon: HEAD is the source, and
    // "refs/heads/release" is cut down to "release".
    const auto mapped = gitTransferTarget(u"git push origin +HEAD:refs/heads/release"_qs);
    EXPECT_EQ(mapped.pushBranch(), u"release"_qs);
    EXPECT_EQ(mapped.pushSource(), u"HEAD"_qs);
    // An empty source deletes the remote branch, so there is no local side to report.
    EXPECT_EQ(gitTransferTarget(u"git push origin :gone"_qs).pushSource(), std::nullopt);
    // For a pull the remote branch stands before the colon, the other way round than for a push.
    // "ours" belongs to -s and is not the remote.
    EXPECT_EQ(gitTransferTarget(u"git pull --rebase -s ours up main:local"_qs).pullBranch(), u"main"_qs);
}

TEST(GitPullOutput, Outcomes)
{
    const QString updated = u"From file:///r/origin\n   1111111..2222222  main       -> origin/main\n"
                            "Updating 1111111..2222222\nFast-forward\n"
                            " a.txt | 3 +++\n"
                            " b.txt | 5 ++---\n"
                            " 2 files changed, 5 insertions(+), 3 deletions(-)\n"_qs;
    const auto data = parseGitPullOutput(updated, u"origin"_qs, u"main"_qs, 0);
    EXPECT_TRUE(data.success);
    EXPECT_EQ(data.message, u"Successfully updated."_qs);
    // The marks give each file's share: "5 ++---" is 2 added and 3 removed.
    EXPECT_EQ(data.updatedFiles, (QList<GitPullFile>{{u"a.txt"_qs, u"modified"_qs, 3, 0}, {u"b.txt"_qs, u"modified"_qs, 2, 3}}));
    // Two files, 5 insertions and 3 deletions from git's closing line. The last value is true
    // because the output says "Fast-forward".
    EXPECT_EQ(data.summary, (GitPullSummary{2, 5, 3, true}));
    EXPECT_EQ(data.remote, u"origin"_qs);

    // The marks split the count in their ratio: 10 lines drawn as 1 plus, 4 minus.
    const auto scaled = parseGitPullOutput(u" big.txt | 10 +----\n 1 file changed, 1 insertion(+)\n"_qs, {}, {}, 0);
    // Five marks stand for ten lines, so each counts for two: 2 added and 8 removed.
    EXPECT_EQ(scaled.updatedFiles.value(0), (GitPullFile{u"big.txt"_qs, u"modified"_qs, 2, 8}));
    // The totals come from the closing line and not from the files, so they stay at one insertion
    // here although the file shows 2 and 8.
    EXPECT_EQ(scaled.summary, (GitPullSummary{1, 1, 0, false}));

    const auto upToDate = parseGitPullOutput(u"Already up to date.\n"_qs, {}, {}, 0);
    EXPECT_EQ(upToDate.message, u"Already up to date."_qs);
    EXPECT_TRUE(upToDate.success);
    EXPECT_EQ(upToDate.summary, GitPullSummary{});

    // A pull stopped by a conflict says neither "fatal:" nor "error:", but exits 1.
    const QString conflict = u"Auto-merging a.txt\nCONFLICT (content): Merge conflict in a.txt\n"
                             "Automatic merge failed; fix conflicts and then commit the result.\n"_qs;
    // The exit code alone turns this into a failure.
    const auto stopped = parseGitPullOutput(conflict, {}, {}, 1);
    EXPECT_FALSE(stopped.success);
    EXPECT_EQ(stopped.message, conflict);
    EXPECT_TRUE(stopped.updatedFiles.isEmpty());
    EXPECT_EQ(stopped.summary, GitPullSummary{});

    // "fatal:" wins over "Already up to date"; the message is the whole output as git wrote it.
    const auto fatal = parseGitPullOutput(u"Receiving: 5%\rReceiving: 9%\nAlready up to date\nfatal: x\n"_qs, {}, {}, 0);
    // The reverse case: the exit code is 0 and the text decides.
    EXPECT_FALSE(fatal.success);
    EXPECT_EQ(fatal.message, u"Receiving: 5%\rReceiving: 9%\nAlready up to date\nfatal: x\n"_qs);

    // A merge without a file list is still a success, with no files and an empty summary.
    const auto bare = parseGitPullOutput(u"Merge made by the 'ort' strategy.\n"_qs, {}, {}, 0);
    EXPECT_TRUE(bare.success);
    EXPECT_TRUE(bare.updatedFiles.isEmpty());
    EXPECT_EQ(bare.summary, GitPullSummary{});
}

TEST(GitPushOutput, Classification)
{
    // Two numbers with a tab between them, ahead first.
    EXPECT_EQ(parseAheadBehind(u"2\t1\n"_qs), (std::pair<qint64, qint64>(2, 1)));
    // Signs, hex digits, a missing or a third number, and values beyond 64 bits are refused. One
    // bad half voids both, so the last text gives 0 and 0, not 1 and 0.
    for (const QString &bad : {u"7\n"_qs, u"-3\t2\n"_qs, u"3\t-2"_qs, u"+1\t0"_qs, u"1 2 3"_qs, u"0x1\t2"_qs,
                               u"1\t99999999999999999999"_qs})
        EXPECT_EQ(parseAheadBehind(bad), (std::pair<qint64, qint64>(0, 0))) << bad.toStdString();
    // A line is split at its first space, so the second space stays in the subject. Lines without
    // a space and empty lines are skipped.
    EXPECT_EQ(parsePushLog(u"abc1234  Lead space\nnospace\n\ndef5678 Two\n"_qs),
              (QList<GitPushCommit>{{u"abc1234"_qs, u"abc1234"_qs, u" Lead space"_qs}, {u"def5678"_qs, u"def5678"_qs, u"Two"_qs}}));

    // The same facts serve every case below, so the differences come from the output and the exit
    // code alone.
    GitPushFacts facts{u"origin"_qs, u"main"_qs, 3, 1, u"abc1234 One\n"_qs, u"git push --progress"_qs};
    // "Everything up-to-date" wins over both the "error:" line and the exit code of 1. The commits
    // are dropped although the facts list one, but the ahead count is passed on.
    const auto upToDate = classifyGitPush(u"error: odd\nEverything up-to-date\n"_qs, 1, facts);
    EXPECT_TRUE(upToDate.success);
    EXPECT_TRUE(upToDate.isUpToDate);
    EXPECT_TRUE(upToDate.message.isEmpty());
    EXPECT_TRUE(upToDate.commits.isEmpty());
    EXPECT_EQ(upToDate.ahead, 3);
    EXPECT_EQ(upToDate.executedCommand, u"git push --progress"_qs);

    // "[new branch]" in the output marks the branch as new. The one commit comes from the log in
    // the facts, not from the push output.
    const auto created = classifyGitPush(u"To file:///r\n * [new branch]      topic -> topic\n"_qs, 0, facts);
    EXPECT_TRUE(created.success);
    EXPECT_TRUE(created.isNewBranch);
    EXPECT_EQ(created.commits.size(), 1);
    EXPECT_FALSE(created.suggestedForceWithLease);

    const QString rejected = u"To file:///r\n ! [rejected]        main -> main (non-fast-forward)\n"
                             "  error: failed to push some refs to 'file:///r'\nhint: Updates were rejected\n"_qs;
    const auto refused = classifyGitPush(rejected, 1, facts);
    EXPECT_FALSE(refused.success);
    // The first line with "error:" or "fatal:", trimmed; the refused ref's line is not part of it.
    EXPECT_EQ(refused.message, u"error: failed to push some refs to 'file:///r'"_qs);
    EXPECT_TRUE(refused.suggestedForceWithLease);

    const auto login = classifyGitPush(u"fatal: Authentication failed for 'https://h.org/'\n"_qs, 128, facts);
    EXPECT_EQ(login.message, u"fatal: Authentication failed for 'https://h.org/'"_qs);
    // The push failed here too, but for no reason that forcing would help with.
    EXPECT_FALSE(login.suggestedForceWithLease);

    // The word is matched without regard to case, and it counts only when the exit code is not 0.
    EXPECT_TRUE(classifyGitPush(u"REJECTED\n"_qs, 1, facts).suggestedForceWithLease);
    EXPECT_FALSE(classifyGitPush(u"REJECTED\n"_qs, 0, facts).suggestedForceWithLease);
    // Without an "error:" or "fatal:" line the message is empty, unlike a failed pull, which shows
    // the whole output.
    EXPECT_TRUE(classifyGitPush(u"something else\n"_qs, 1, facts).message.isEmpty());
}
