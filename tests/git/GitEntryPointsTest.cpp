// The git entry points on real repositories, through the fake tab: the
// entries each line writes and the exit code its run completes with.
#include "git/GitEntryPoints.h"
#include "session/PayloadRecords.h"
#include "shell/ShellEnvironmentCache.h"

#include "FakeTabContext.h"
#include "GitFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::GitRepo;
using Pemrox::Test::FakeTabContext;
using Pemrox::Test::processWorksIn;
using Pemrox::Test::waitUntil;

namespace {

using Call = std::function<void(GitEntryPoints &, TabContext &, const CommandRun &, const QString &)>;

// Each entry point is wrapped to one signature, so runLine() can drive any of them and a test
// picks one by name. A new entry point needs only another such wrapper.
const Call statusCall = [](GitEntryPoints &g, TabContext &t, const CommandRun &r, const QString &l) { g.runGitStatus(t, r, l); };
const Call commitCall = [](GitEntryPoints &g, TabContext &t, const CommandRun &r, const QString &l) { g.runGitCommit(t, r, l); };
const Call diffCall = [](GitEntryPoints &g, TabContext &t, const CommandRun &r, const QString &l) { g.runGitDiff(t, r, l); };
const Call logCall = [](GitEntryPoints &g, TabContext &t, const CommandRun &r, const QString &l) { g.runGitLog(t, r, l); };
const Call branchCall = [](GitEntryPoints &g, TabContext &t, const CommandRun &r, const QString &l) { g.runGitBranch(t, r, l); };
Call generic(const QString &verb)
{
    // The verb is captured by value because the returned Call outlives the argument. The entry
    // point takes it beside the line, so a test must keep the two in step.
    return [verb](GitEntryPoints &g, TabContext &t, const CommandRun &r, const QString &l) {
        g.runGitGenericCommand(t, r, l, verb);
    };
}

// The login-shell environment of these tests: the test's own PATH and HOME.
ShellEnvironmentCache &environment()
{
    // Allocated once and not deleted, so no destructor runs during static teardown. Tests share
    // this instance; one that needs another PATH passes its own cache to runLine().
    static auto *cache = new ShellEnvironmentCache(ShellEnvironmentCache::Start::Idle);
    return *cache;
}

// A copy of what one run left behind, taken before runLine() destroys its tab, so tests can look
// at it afterwards.
struct Written
{
    QList<HistoryEntry> entries; // after the command entry
    // Comparing this with a plain number also fails when it is empty, so a run without an exit
    // code cannot pass for one that ended with 0.
    std::optional<int> exitCode;
    int completions = 0;

    QList<EntryType> types() const
    {
        QList<EntryType> out;
        for (const auto &e : entries)
            out << e.type;
        return out;
    }
    template<EntryType Type>
    PayloadRecordOf<Type> record(qsizetype index = 0) const
    {
        std::string error;
        // value() gives a default entry for an index past the end, where operator[] would assert.
        // A failed decode is reported by the next line and the caller gets a default record. Tests
        // therefore ASSERT on types() or on a list's size before they index into a record's lists.
        const auto decoded = decodeRecord<PayloadRecordOf<Type>>(entries.value(index).content, &error);
        EXPECT_TRUE(decoded) << error << ": " << entries.value(index).content.toStdString();
        return decoded.value_or(PayloadRecordOf<Type>{});
    }
};

// Hands the line to the entry point in folder and waits for its run to complete.
Written runLine(const QString &folder, const QString &line, const Call &call,
                ShellEnvironmentCache &cache = environment())
{
    FakeTabContext tab(folder);
    // Declared after the tab, so it is destroyed first and the tab outlives the object working on
    // it.
    GitEntryPoints git(nullptr, &cache);
    const auto run = tab.beginCommand(line);
    call(git, tab, run, line);
    // EXPECT is needed because ASSERT cannot return from a function with a result. After a minute
    // without completion the code carries on and returns whatever the tab holds by then.
    EXPECT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 60000)) << line.toStdString();
    // A late second completion would show here.
    QCoreApplication::processEvents();
    Written written;
    written.entries = tab.session().history().mid(1);
    written.exitCode = tab.exitCodeOf(run);
    written.completions = tab.completionCount(run);
    return written;
}

// Folds each change into "path:X", X being the first letter of the status text, so a whole list
// compares in one line. A modified staged.txt becomes "staged.txt:M".
QStringList paths(const QList<GitFileChange> &changes)
{
    QStringList out;
    for (const auto &c : changes)
        out << c.path + u':' + QString::fromLatin1(enumText(c.status).data(), 1);
    return out;
}

} // namespace

TEST(GitStatusEntry, ListsEveryKindOfChange)
{
    GitRepo repo;
    GitRepo::buildMixedStatus(repo);
    // The fixture has no src folder, and the expected card still covers the whole repository with
    // its branch. The typed option and path do not narrow what is listed.
    const auto written = runLine(repo.path(), u"git status --short src"_qs, statusCall);
    ASSERT_EQ(written.types(), QList<EntryType>{EntryType::gitStatusUI});
    EXPECT_EQ(written.exitCode, 0);
    EXPECT_EQ(written.completions, 1);
    const auto record = written.record<EntryType::gitStatusUI>();
    EXPECT_EQ(record.branch, u"main"_qs);
    // The rename counts as one change under its new path, with the old one in oldPath. "new
    // name.txt" sorts before "staged.txt".
    EXPECT_EQ(paths(record.staged), (QStringList{u"new name.txt:R"_qs, u"staged.txt:M"_qs}));
    EXPECT_EQ(record.staged[0].oldPath, u"old name.txt"_qs);
    EXPECT_EQ(paths(record.unstaged), QStringList{u"unstaged.txt:M"_qs});
    // The order is by bytes: "-" comes before the letters, and the first byte of "ü" in UTF-8 lies
    // above all of ASCII. Names arrive bare, without the quotes and escapes git can put around
    // such paths.
    EXPECT_EQ(record.untracked, (QStringList{u"-leading.txt"_qs, u"image.bin"_qs, u"say \"hi\".txt"_qs,
                                             u"with blank.txt"_qs, u"ünïcödé.txt"_qs}));
    // The exact lists above leave no room for conflict.txt, so a conflicted file shows up here and
    // not as staged or unstaged too.
    EXPECT_EQ(record.conflicted, QStringList{u"conflict.txt"_qs});
    EXPECT_TRUE(record.hasConflicts);
}

TEST(GitStatusEntry, FailuresShowGitsWords)
{
    // Git looks for a repository in the parent folders as well, so this holds as long as the
    // temporary folder does not itself lie inside one.
    QTemporaryDir plain;
    const auto outside = runLine(plain.path(), u"git status"_qs, statusCall);
    ASSERT_EQ(outside.types(), QList<EntryType>{EntryType::output});
    EXPECT_TRUE(outside.entries[0].content.startsWith(u"fatal: not a git repository"_qs))
        << outside.entries[0].content.toStdString();
    EXPECT_EQ(outside.exitCode, 128);

    // git missing from the login shell's PATH, for composed and typed lines alike.
    ShellEnvironmentCache noGit(ShellEnvironmentCache::Start::Idle);
    // PATH names just the empty temporary folder, so no git can be found there. The expected text
    // and 127 are what a shell gives for an unknown command.
    noGit.applyCapture({{u"PATH"_qs, plain.path()}, {u"HOME"_qs, QDir::homePath()}}, {}, {});
    const std::pair<QString, Call> lines[] = {
        {u"git status"_qs, statusCall}, {u"git commit -m x"_qs, commitCall}, {u"git log"_qs, logCall}};
    for (const auto &[line, call] : lines) {
        const auto missing = runLine(plain.path(), line, call, noGit);
        ASSERT_EQ(missing.types(), QList<EntryType>{EntryType::output}) << line.toStdString();
        EXPECT_EQ(missing.entries[0].content, u"git: command not found\n"_qs);
        EXPECT_EQ(missing.exitCode, 127);
    }

    // A folder that is gone.
    GitRepo repo;
    const QString gone = repo.filePath(u"gone"_qs);
    // The tab is created while the folder exists and the folder is removed before the run, as when
    // a directory vanishes under an open tab. The run must still complete, here with -1, or the
    // tab would stay busy.
    QDir().mkpath(gone);
    FakeTabContext tab(gone);
    QDir(gone).removeRecursively();
    GitEntryPoints git(nullptr, &environment());
    const auto run = tab.beginCommand(u"git status"_qs);
    git.runGitStatus(tab, run, u"git status"_qs);
    ASSERT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }));
    EXPECT_EQ(tab.exitCodeOf(run), -1);
    EXPECT_TRUE(tab.session().history().back().content.contains(u"no longer exists"_qs));
}

TEST(GitDiffEntry, DiffsOfTheWorkingTreeAndIndex)
{
    GitRepo repo;
    // The size is passed because the literal starts with a zero byte, at which a plain C string
    // would end. That zero byte also makes git treat the file as binary.
    repo.commit(u"Base"_qs, {{u"a.txt"_qs, "one\ntwo\n"}, {u"with blank.txt"_qs, "x\n"}, {u"image.bin"_qs, QByteArray("\0\1", 2)}});

    // Git prints nothing for an unchanged tree, so the sentence expected here comes from the entry
    // point.
    const auto clean = runLine(repo.path(), u"git diff"_qs, diffCall);
    ASSERT_EQ(clean.types(), QList<EntryType>{EntryType::output});
    EXPECT_EQ(clean.entries[0].content, u"No changes to display.\n"_qs);
    EXPECT_EQ(clean.exitCode, 0);

    repo.write(u"image.bin"_qs, QByteArray("\0\2", 2));
    // With a binary file as the sole change there are no hunks to show, and git's own sentence is
    // written as plain output instead of a viewer.
    const auto binary = runLine(repo.path(), u"git diff"_qs, diffCall);
    ASSERT_EQ(binary.types(), QList<EntryType>{EntryType::output});
    EXPECT_TRUE(binary.entries[0].content.contains(u"Binary files a/image.bin and b/image.bin differ"_qs));

    repo.write(u"a.txt"_qs, "one\nTWO\n");
    repo.write(u"with blank.txt"_qs, "y\n");
    // With --exit-code git returns 1 when it finds differences, so a nonzero code alone must not
    // turn the viewer into an error text.
    const auto changed = runLine(repo.path(), u"git diff --exit-code"_qs, diffCall);
    ASSERT_EQ(changed.types(), QList<EntryType>{EntryType::gitDiffViewerUI});
    EXPECT_EQ(changed.exitCode, 1);
    const auto viewer = changed.record<EntryType::gitDiffViewerUI>();
    // image.bin is still modified at this point, yet two files are expected: binary changes are
    // left out once there are text changes to show.
    ASSERT_EQ(viewer.files.size(), 2);
    EXPECT_EQ(viewer.files[0].path, u"a.txt"_qs);
    EXPECT_EQ(viewer.files[1].path, u"with blank.txt"_qs);
    EXPECT_EQ(viewer.files[1].status, GitFileStatus::modified);
    // One line is replaced in each text file, "two" by "TWO" and "x" by "y", which makes 1 + 1
    // additions.
    EXPECT_EQ(viewer.totalAdditions, 2);
    EXPECT_FALSE(viewer.isStaged);

    repo.run({u"add"_qs, u"a.txt"_qs});
    const auto staged = runLine(repo.path(), u"git diff --cached"_qs, diffCall);
    ASSERT_EQ(staged.types(), QList<EntryType>{EntryType::gitDiffViewerUI});
    EXPECT_TRUE(staged.record<EntryType::gitDiffViewerUI>().isStaged);

    // git show goes through the diff entry point as well, and a revision git cannot resolve gives
    // its fatal text and 128.
    const auto unknown = runLine(repo.path(), u"git show no-such-rev"_qs, diffCall);
    ASSERT_EQ(unknown.types(), QList<EntryType>{EntryType::output});
    EXPECT_TRUE(unknown.entries[0].content.startsWith(u"fatal:"_qs));
    EXPECT_EQ(unknown.exitCode, 128);
}

TEST(GitDiffEntry, PatchesAndCommits)
{
    GitRepo repo;
    repo.commit(u"One"_qs, {{u"one.txt"_qs, "1\n"}});
    repo.commit(u"Two"_qs, {{u"two.txt"_qs, "2\n"}});
    // The bar in the subject would expose a parser that splits commit fields at "|". The commit
    // adds a second line to one.txt, which gives the stats checked below.
    repo.commit(u"Three | with bar"_qs, {{u"one.txt"_qs, "1\n1\n"}});

    // -2 takes the commits "Two" and "Three | with bar", each touching one file, hence two files
    // in one viewer.
    const auto patches = runLine(repo.path(), u"git format-patch --stdout -2"_qs, diffCall);
    ASSERT_EQ(patches.types(), QList<EntryType>{EntryType::gitDiffViewerUI});
    const auto files = patches.record<EntryType::gitDiffViewerUI>().files;
    ASSERT_EQ(files.size(), 2);
    // Each mailed patch ends with a line "-- " and git's version number. Read as part of the last
    // hunk, the first would pass for a removed line with content "- " and the second would start
    // with "2.".
    for (const auto &file : files)
        for (const auto &line : file.hunks.back().lines)
            EXPECT_FALSE(line.content.startsWith(u"2."_qs) || line.content.startsWith(u"- ")) << line.content.toStdString();

    const auto logPatch = runLine(repo.path(), u"git log -p -3"_qs, diffCall);
    // One card per commit, newest first, so index 0 is HEAD and index 2 the first commit, which
    // has no parent to diff against.
    ASSERT_EQ(logPatch.types(), QList<EntryType>(3, EntryType::gitCommitUI));
    const auto newest = logPatch.record<EntryType::gitCommitUI>(0);
    EXPECT_EQ(newest.message, u"Three | with bar"_qs);
    EXPECT_EQ(newest.hash, repo.run({u"rev-parse"_qs, u"HEAD"_qs}).trimmed());
    EXPECT_EQ(newest.author, u"Ada Lovelace"_qs);
    // One file, one line added, none removed.
    EXPECT_EQ(newest.stats, (GitCommitData::GitStats{1, 1, 0}));
    EXPECT_EQ(logPatch.record<EntryType::gitCommitUI>(2).message, u"One"_qs);

    const auto show = runLine(repo.path(), u"git show HEAD~1 HEAD~2"_qs, diffCall);
    EXPECT_EQ(show.types(), QList<EntryType>(2, EntryType::gitCommitUI));
}

TEST(GitRuns, UserConfigCannotBreakParsing)
{
    GitRepo repo;
    repo.commit(u"Base"_qs, {{u"ünï.txt"_qs, "1\n"}});
    // Each of these settings changes what git prints: colour codes around the text, other prefixes
    // than a/ and b/ in diffs, or octal escapes for the letters of "ünï.txt". The cards below must
    // come out as if none were set.
    for (const auto &[key, value] : {std::pair{u"color.ui"_qs, u"always"_qs}, std::pair{u"color.diff"_qs, u"always"_qs},
                                     std::pair{u"color.status"_qs, u"always"_qs}, std::pair{u"color.branch"_qs, u"always"_qs},
                                     std::pair{u"diff.mnemonicPrefix"_qs, u"true"_qs},
                                     std::pair{u"core.quotePath"_qs, u"true"_qs}})
        repo.run({u"config"_qs, key, value});
    repo.write(u"ünï.txt"_qs, "2\n");

    const auto viewer = runLine(repo.path(), u"git diff"_qs, diffCall).record<EntryType::gitDiffViewerUI>();
    ASSERT_EQ(viewer.files.size(), 1);
    EXPECT_EQ(viewer.files[0].path, u"ünï.txt"_qs);
    EXPECT_EQ(viewer.files[0].status, GitFileStatus::modified);
    // The first line of the hunk is the removed "1"; its content holds neither the leading minus
    // nor a colour code.
    EXPECT_EQ(viewer.files[0].hunks[0].lines[0].content, u"1"_qs);
    const auto status = runLine(repo.path(), u"git status"_qs, statusCall).record<EntryType::gitStatusUI>();
    EXPECT_EQ(paths(status.unstaged), QStringList{u"ünï.txt:M"_qs});
    const auto branches = runLine(repo.path(), u"git branch"_qs, branchCall).record<EntryType::gitBranchUI>();
    ASSERT_EQ(branches.branches.size(), 1);
    EXPECT_EQ(branches.branches[0].name, u"main"_qs);

    // Settings the user's environment already gives come first.
    const auto environment = GitRunner::gitEnvironment({{u"GIT_CONFIG_COUNT"_qs, u"2"_qs}});
    // The input claims two settings, numbers 0 and 1, so the added ones start at 2. Six more, 2 to
    // 7, make the count 8. Anyone adding a setting to the runner must raise this number.
    EXPECT_EQ(environment.value(u"GIT_CONFIG_COUNT"_qs), u"8"_qs);
    EXPECT_EQ(environment.value(u"GIT_CONFIG_KEY_2"_qs), u"color.ui"_qs);
    EXPECT_EQ(environment.value(u"LC_ALL"_qs), u"C"_qs);
    // The input gave a count but no keys, and the lower slots are left as they came.
    EXPECT_FALSE(environment.contains(u"GIT_CONFIG_KEY_0"_qs));
}

TEST(GitCommitEntry, CommitsAndRefusals)
{
    GitRepo repo;
    repo.commit(u"Base"_qs, {{u"a.txt"_qs, "1\n"}});
    // A hook that talks on standard error does not hide the card.
    repo.write(u".git/hooks/pre-commit"_qs, "#!/bin/sh\necho 'hook: all checks passed' >&2\n");
    // Git skips a hook that is not executable, and the test would then lose its second entry.
    QFile::setPermissions(repo.filePath(u".git/hooks/pre-commit"_qs), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    repo.write(u"a.txt"_qs, "2\n");
    repo.run({u"add"_qs, u"a.txt"_qs});

    const auto made = runLine(repo.path(), u"git commit -m \"x | y\""_qs, commitCall);
    // The card comes first and the hook's text second, although the hook speaks before the commit
    // exists.
    ASSERT_EQ(made.types(), (QList<EntryType>{EntryType::gitCommitUI, EntryType::output}));
    EXPECT_EQ(made.exitCode, 0);
    const auto card = made.record<EntryType::gitCommitUI>();
    // The card holds a shortened hash, so it is compared as a prefix of the full one. An empty
    // hash would pass that check, which is why the length is tested next.
    EXPECT_TRUE(repo.run({u"rev-parse"_qs, u"HEAD"_qs}).startsWith(card.hash)) << card.hash.toStdString();
    EXPECT_GE(card.hash.size(), 7);
    EXPECT_EQ(card.message, u"x | y"_qs);
    // Replacing "1" by "2" counts as one file, one addition and one deletion.
    EXPECT_EQ(card.stats, (GitCommitData::GitStats{1, 1, 1}));
    EXPECT_EQ(made.entries[1].content, u"hook: all checks passed\n"_qs);

    const auto nothing = runLine(repo.path(), u"git commit -m x"_qs, commitCall);
    ASSERT_EQ(nothing.types(), QList<EntryType>{EntryType::output});
    // The hook runs for this attempt too, so the entry can hold its line as well; the check looks
    // for git's sentence anywhere in the text.
    EXPECT_TRUE(nothing.entries[0].content.contains(u"nothing to commit"_qs)) << nothing.entries[0].content.toStdString();
    EXPECT_EQ(nothing.exitCode, 1);
}

TEST(GitLogEntry, LatestTwentyWithHeadAndBranch)
{
    GitRepo repo;
    repo.commitSeries(25);
    // The line asks for three commits in short form, and the card still holds twenty with author
    // and date: its content does not depend on the typed options.
    const auto listed = runLine(repo.path(), u"git log --oneline -3"_qs, logCall);
    ASSERT_EQ(listed.types(), QList<EntryType>{EntryType::gitLogUI});
    EXPECT_EQ(listed.exitCode, 0);
    const auto record = listed.record<EntryType::gitLogUI>();
    EXPECT_EQ(record.branch, u"main"_qs);
    ASSERT_EQ(record.commits.size(), 20);
    EXPECT_TRUE(record.commits[0].isHead);
    EXPECT_EQ(record.commits[0].message, u"Commit 25"_qs);
    EXPECT_EQ(record.commits[0].author, u"Ada Lovelace"_qs);
    // The fixture's clock gives the first commit 12:00 and each later one a minute more, so commit
    // 25 lands on 12:24.
    EXPECT_EQ(record.commits[0].date, u"2025-03-01 12:24:00 +0000"_qs);
    EXPECT_FALSE(record.commits[1].isHead);

    // Checking out a commit instead of a branch detaches HEAD. Two steps back from 25 is 23, which
    // now carries the head mark, and there is no branch name to show.
    repo.run({u"checkout"_qs, u"-q"_qs, u"HEAD~2"_qs});
    const auto detached = runLine(repo.path(), u"git log"_qs, logCall).record<EntryType::gitLogUI>();
    EXPECT_TRUE(detached.branch.isEmpty());
    EXPECT_TRUE(detached.commits[0].isHead);
    EXPECT_EQ(detached.commits[0].message, u"Commit 23"_qs);

    // A repository without commits is an error to git log, so its text is shown instead of an
    // empty card.
    GitRepo empty;
    const auto none = runLine(empty.path(), u"git log"_qs, logCall);
    ASSERT_EQ(none.types(), QList<EntryType>{EntryType::output});
    EXPECT_TRUE(none.entries[0].content.startsWith(u"fatal:"_qs));
    EXPECT_EQ(none.exitCode, 128);
}

TEST(GitBranchEntry, LocalAndRemoteBranches)
{
    GitRepo remote;
    remote.commit(u"Remote"_qs, {{u"r.txt"_qs, "r\n"}});
    GitRepo repo;
    repo.commit(u"Local"_qs, {{u"l.txt"_qs, "l\n"}});
    // "|" is allowed in a branch name, so it must not be taken for a field separator.
    repo.run({u"branch"_qs, u"feature|bar"_qs});
    repo.addUpstream(remote);

    const auto local = runLine(repo.path(), u"git branch"_qs, branchCall).record<EntryType::gitBranchUI>();
    EXPECT_EQ(local.currentBranch, u"main"_qs);
    ASSERT_EQ(local.branches.size(), 2);
    EXPECT_EQ(local.branches[0].name, u"feature|bar"_qs);
    EXPECT_FALSE(local.branches[0].isCurrent);
    EXPECT_TRUE(local.branches[1].isCurrent);
    EXPECT_TRUE(local.branches[1].lastCommit.has_value());
    EXPECT_TRUE(local.branches[1].lastCommitDate.has_value());

    const auto all = runLine(repo.path(), u"git branch -a"_qs, branchCall).record<EntryType::gitBranchUI>();
    // The two local branches come first and the fetched one follows. Its name ends in "main" like
    // the current branch, but it must not be marked current.
    ASSERT_EQ(all.branches.size(), 3);
    EXPECT_EQ(all.branches[2].name, u"upstream/main"_qs);
    EXPECT_TRUE(all.branches[2].isRemote);
    EXPECT_FALSE(all.branches[2].isCurrent);

    const auto remotes = runLine(repo.path(), u"git branch -r"_qs, branchCall).record<EntryType::gitBranchUI>();
    ASSERT_EQ(remotes.branches.size(), 1);
    EXPECT_EQ(remotes.branches[0].name, u"upstream/main"_qs);

    QTemporaryDir plain;
    const auto outside = runLine(plain.path(), u"git branch"_qs, branchCall);
    ASSERT_EQ(outside.types(), QList<EntryType>{EntryType::output});
    EXPECT_EQ(outside.exitCode, 128);
}

TEST(GitGenericEntry, EverydayVerbs)
{
    GitRepo repo;
    repo.commit(u"Base"_qs, {{u"a.txt"_qs, "a\n"}, {u"b.txt"_qs, "b\n"}});
    repo.run({u"checkout"_qs, u"-q"_qs, u"-b"_qs, u"side"_qs});
    repo.commit(u"Side"_qs, {{u"side.txt"_qs, "s\n"}});
    repo.run({u"checkout"_qs, u"-q"_qs, u"main"_qs});

    // One line to run and the card it must produce. files uses the form of paths(), and before
    // prepares the repository just ahead of the run.
    struct Step
    {
        QString line;
        QString verb;
        QString title;
        QStringList files;
        std::optional<QString> message; // absent: no message key
        std::function<void()> before = {};
    };
    // The steps build on each other, so their order matters. Reset unstages both files, and stash
    // puts the edits away so the tree is clean. Checkout creates topic from main, where the merge
    // can move straight on to side's commit, which revert then undoes. For "git add a.txt" b.txt
    // is listed too, having been staged before: the card shows everything staged, not just what
    // the line added.
    const Step steps[] = {
        {u"git add ."_qs, u"add"_qs, u"Staged Changes"_qs, {}, u"No changes staged."_qs},
        {u"git add a.txt"_qs, u"add"_qs, u"Staged Changes"_qs, {u"a.txt:M"_qs, u"b.txt:M"_qs}, std::nullopt,
         [&] {
             repo.write(u"a.txt"_qs, "a2\n");
             repo.write(u"b.txt"_qs, "b2\n");
             repo.run({u"add"_qs, u"b.txt"_qs});
         }},
        {u"git reset"_qs, u"reset"_qs, u"Reset Complete"_qs, {u"a.txt:M"_qs, u"b.txt:M"_qs}, u"Unstaged changes after reset:\nM\ta.txt\nM\tb.txt"_qs},
        {u"git stash"_qs, u"stash"_qs, u"Stash Saved"_qs, {}, {}},
        {u"git checkout -b topic"_qs, u"checkout"_qs, u"Checkout Complete"_qs, {}, u"Switched to a new branch 'topic'"_qs},
        {u"git merge side"_qs, u"merge"_qs, u"Merge Complete"_qs, {}, {}},
        {u"git clean -f"_qs, u"clean"_qs, u"Clean Complete"_qs, {}, u"Removing junk.txt"_qs,
         [&] { repo.write(u"junk.txt"_qs, "j\n"); }},
        {u"git revert --no-edit HEAD"_qs, u"revert"_qs, u"Revert Complete"_qs, {}, {}},
    };
    for (const auto &step : steps) {
        if (step.before)
            step.before();
        const auto written = runLine(repo.path(), step.line, generic(step.verb));
        ASSERT_EQ(written.types(), QList<EntryType>{EntryType::gitGenericUI}) << step.line.toStdString();
        EXPECT_EQ(written.exitCode, 0);
        const auto card = written.record<EntryType::gitGenericUI>();
        EXPECT_EQ(card.commandType, step.verb);
        EXPECT_TRUE(card.success);
        EXPECT_EQ(card.title, step.title) << step.line.toStdString();
        // The list must be present even when empty, and the next line dereferences it.
        ASSERT_TRUE(card.files) << step.line.toStdString();
        EXPECT_EQ(paths(*card.files), step.files) << step.line.toStdString();
        EXPECT_FALSE(card.secondaryInfo);
        // Without a fixed message, add must give none, while stash, merge and revert must give
        // some text. Theirs holds details such as hashes, so it is not spelled out.
        if (step.message)
            EXPECT_EQ(card.message, step.message) << step.line.toStdString();
        else if (step.verb == u"add")
            EXPECT_FALSE(card.message);
        else
            EXPECT_TRUE(card.message && !card.message->isEmpty()) << step.line.toStdString();
    }

    // A failing verb gives git's error as plain output, not a card with success set to false.
    const auto failing = runLine(repo.path(), u"git checkout no-such-branch"_qs, generic(u"checkout"_qs));
    ASSERT_EQ(failing.types(), QList<EntryType>{EntryType::output});
    EXPECT_TRUE(failing.entries[0].content.startsWith(u"error: pathspec 'no-such-branch'"_qs))
        << failing.entries[0].content.toStdString();
    EXPECT_EQ(failing.exitCode, 1);
}

TEST(GitGenericEntry, MergeThatStopsOnAConflictIsGitsText)
{
    GitRepo repo;
    GitRepo::buildMixedStatus(repo); // leaves a conflicted merge behind
    // Git refuses a new merge while one is unfinished. Aborting clears that state and the staged
    // changes, so the same conflict can be met again through the entry point.
    repo.run({u"merge"_qs, u"--abort"_qs});
    const auto stopped = runLine(repo.path(), u"git merge topic"_qs, generic(u"merge"_qs));
    ASSERT_EQ(stopped.types(), QList<EntryType>{EntryType::output});
    EXPECT_TRUE(stopped.entries[0].content.contains(u"CONFLICT (content): Merge conflict in conflict.txt"_qs));
    EXPECT_EQ(stopped.exitCode, 1);
}

TEST(GitRuns, InterruptAndCloseEndGit)
{
    GitRepo repo;
    repo.commit(u"Base"_qs, {{u"a.txt"_qs, "1\n"}});
    // A hook that would keep git busy for a minute.
    repo.write(u".git/hooks/pre-commit"_qs, "#!/bin/sh\ntouch hook-started\nsleep 60\n");
    QFile::setPermissions(repo.filePath(u".git/hooks/pre-commit"_qs), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    repo.write(u"a.txt"_qs, "2\n");
    repo.run({u"add"_qs, u"a.txt"_qs});

    // Shared by both rounds and outliving both tabs, so a run left over from the first would still
    // have its owner during the second.
    GitEntryPoints git(nullptr, &environment());
    {
        FakeTabContext tab(repo.path());
        const auto run = tab.beginCommand(u"git commit -m x"_qs);
        git.runGitCommit(tab, run, u"git commit -m x"_qs);
        // Git runs the hook at the top of the working tree, so the marker appears in the
        // repository folder. Waiting for it makes sure git is inside the hook when the interrupt
        // comes.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(repo.filePath(u"hook-started"_qs)); }));
        tab.interrupt(run);
        // 130 is 128 plus 2, the number of SIGINT. It is read without waiting, so the run must
        // complete within interrupt() itself, before git is known to be gone.
        EXPECT_EQ(tab.exitCodeOf(run), 130);
        // The hook's shell and its sleep work in this folder too, so the wait ends when they are
        // gone as well as git.
        EXPECT_TRUE(waitUntil([&] { return !processWorksIn(repo.path()); }));
        // The late result writes nothing.
        QCoreApplication::processEvents();
        // The one entry left is the command itself.
        EXPECT_EQ(tab.session().history().size(), 1);
        EXPECT_EQ(tab.completionCount(run), 1);
    }
    {
        // The marker from the first round would satisfy the wait below before the second hook has
        // started.
        QFile::remove(repo.filePath(u"hook-started"_qs));
        auto tab = std::make_unique<FakeTabContext>(repo.path());
        const auto run = tab->beginCommand(u"git commit -m x"_qs);
        git.runGitCommit(*tab, run, u"git commit -m x"_qs);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(repo.filePath(u"hook-started"_qs)); }));
        // Closing stands in for the interrupt: git and its hook must end although nobody
        // interrupted the run.
        tab->close();
        EXPECT_TRUE(waitUntil([&] { return !processWorksIn(repo.path()); }));
    }
}
