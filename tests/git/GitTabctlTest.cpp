// The git lines end to end through the headless driver: typed lines in, the
// tab's transcript out, on real repositories.
#include "platform/Uuid.h"
#include "session/PayloadRecords.h"
#include "session/RecordSlices.h"

#include "GitFixture.h"
#include "GitTabctl.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::GitRepo;
using Pemrox::Test::processWorksIn;
using Pemrox::Test::waitUntil;
using Pemrox::Test::decoded;
using Pemrox::Test::Entry;
using Pemrox::Test::tabctl;

namespace {

// The text the app wrote decodes and encodes back to the same bytes, whole
// and in slices as its card decodes it.
template<EntryType Type>
void expectSameTextAfterReencoding(const Entry &entry)
{
    using Record = PayloadRecordOf<Type>;
    // This is the whole-text path. decoded also checks that the entry's type is the one named by
    // Type, so a wrong card fails here first.
    const auto record = decoded<Type>(entry);
    // An encode that fails becomes an empty text and shows up as a mismatch, with no empty
    // optional read. Both sides are turned into std::string so that a failure prints readable
    // text.
    EXPECT_EQ(encodeRecord(record).value_or(QString()).toStdString(), entry.content.toStdString());
    std::optional<Record> sliced;
    // Only the step flagged as last is kept. sliced stays empty if no such step comes or if it
    // carries no record, and the check below stops on that before the dereference.
    decodeRecordInSlices<Record>(entry.content.toUtf8(), SliceSizes{1, 2, 64}, [&](std::optional<Record> step, bool last) {
        if (last)
            sliced = std::move(step);
        return true;
    });
    // A fatal check in a helper leaves only the helper, so the calling test goes on with its next
    // line.
    ASSERT_TRUE(sliced);
    EXPECT_EQ(encodeRecord(*sliced).value_or(QString()).toStdString(), entry.content.toStdString());
}

// The ids of the files are fresh UUIDs, upper case.
void expectFreshIds(const QList<GitFileChange> &changes, QSet<QString> &seen)
{
    // seen belongs to the caller and grows from call to call, so an id repeated in a later list
    // fails as well.
    for (const auto &change : changes) {
        const QString id = change.id.toString();
        EXPECT_TRUE(isUuidText(id) && id == id.toUpper()) << id.toStdString();
        EXPECT_FALSE(seen.contains(id)) << id.toStdString();
        seen.insert(id);
    }
}

} // namespace

TEST(GitTabctl, StatusInAndOutsideARepository)
{
    GitRepo repo;
    GitRepo::buildMixedStatus(repo);
    // The alias must give the same card as the full line, so both groups go through the same
    // checks.
    const auto inRepo = tabctl(repo.path(), {u"git status"_qs, u"gst"_qs});
    ASSERT_EQ(inRepo.size(), 2);
    for (const auto &group : inRepo) {
        // The first entry is the command itself, which carries the exit code, and the second is
        // its card. The size is checked first because both are then read by index.
        ASSERT_EQ(group.size(), 2);
        EXPECT_EQ(group[0].exitCode, 0);
        const auto status = decoded<EntryType::gitStatusUI>(group[1]);
        EXPECT_EQ(status.branch, u"main"_qs);
        EXPECT_EQ(status.staged.size(), 2);
        EXPECT_EQ(status.unstaged.size(), 1);
        EXPECT_EQ(status.untracked.size(), 5);
        EXPECT_EQ(status.conflicted, QStringList{u"conflict.txt"_qs});
        expectSameTextAfterReencoding<EntryType::gitStatusUI>(group[1]);
        // One set for the staged and unstaged files of a single status, since their ids may not
        // overlap. The two statuses are not compared with each other.
        QSet<QString> ids;
        expectFreshIds(status.staged, ids);
        expectFreshIds(status.unstaged, ids);
    }

    QTemporaryDir plain;
    const auto outside = tabctl(plain.path(), {u"git status"_qs});
    ASSERT_EQ(outside.size(), 1);
    ASSERT_EQ(outside[0].size(), 2);
    // 128 is git's exit code for a fatal error. With no status to show, git's own words stay a
    // plain output entry.
    EXPECT_EQ(outside[0][0].exitCode, 128);
    EXPECT_EQ(outside[0][1].type, "output");
    EXPECT_TRUE(outside[0][1].content.startsWith(u"fatal: not a git repository"_qs));
}

TEST(GitTabctl, CommitLogBranchAndVerbs)
{
    GitRepo upstream;
    upstream.commit(u"Upstream"_qs, {{u"u.txt"_qs, "u\n"}});
    GitRepo repo;
    repo.commitSeries(3);
    repo.addUpstream(upstream);
    repo.write(u"new file.txt"_qs, "n\n");
    // The lines run in order on one repository: the add stages the file that the commit takes, and
    // the second commit finds nothing left. The pipe inside the quotes belongs to the message and
    // must not split the line.
    const auto groups = tabctl(repo.path(), {u"git add ."_qs, u"git commit -m \"Add | file\""_qs, u"git log -p -3"_qs,
                                             u"git log --pretty=oneline"_qs, u"git branch -a"_qs,
                                             u"git diff --exit-code HEAD~1"_qs, u"git commit -m again"_qs,
                                             u"GIT DIFF HEAD~1"_qs, u"Git Show HEAD"_qs});
    ASSERT_EQ(groups.size(), 9);

    // value(1) gives a default entry when the card was not recorded, so the type check in decoded
    // fails instead of an index running past the end.
    const auto added = decoded<EntryType::gitGenericUI>(groups[0].value(1));
    EXPECT_EQ(added.title, u"Staged Changes"_qs);
    ASSERT_TRUE(added.files);
    ASSERT_EQ(added.files->size(), 1);
    EXPECT_EQ(added.files->at(0).path, u"new file.txt"_qs);
    expectSameTextAfterReencoding<EntryType::gitGenericUI>(groups[0].value(1));

    const auto made = decoded<EntryType::gitCommitUI>(groups[1].value(1));
    // Asked of git after all lines have run. It still names the commit made above because the
    // later "again" commit fails. The card may hold a shortened hash, hence the prefix check.
    const QString head = repo.run({u"rev-parse"_qs, u"HEAD"_qs}).trimmed();
    EXPECT_TRUE(head.startsWith(made.hash)) << made.hash.toStdString();
    EXPECT_EQ(made.message, u"Add | file"_qs);

    ASSERT_EQ(groups[2].size(), 4); // three commit cards
    EXPECT_EQ(decoded<EntryType::gitCommitUI>(groups[2][1]).hash, head);
    // The log runs newest first: "Add | file", then the last of the series, then "Commit 2".
    EXPECT_EQ(decoded<EntryType::gitCommitUI>(groups[2][3]).message, u"Commit 2"_qs);

    const auto listed = decoded<EntryType::gitLogUI>(groups[3].value(1));
    // Three commits from the series and the one made by the typed line.
    ASSERT_EQ(listed.commits.size(), 4);
    EXPECT_TRUE(listed.commits[0].isHead);
    EXPECT_EQ(listed.commits[0].message, u"Add | file"_qs);
    EXPECT_EQ(listed.branch, u"main"_qs);

    const auto branches = decoded<EntryType::gitBranchUI>(groups[4].value(1));
    ASSERT_EQ(branches.branches.size(), 2);
    EXPECT_TRUE(branches.branches[0].isCurrent);
    EXPECT_EQ(branches.branches[1].name, u"upstream/main"_qs);
    EXPECT_TRUE(branches.branches[1].isRemote);

    // With --exit-code git returns 1 when there are differences, so a non-zero exit must still
    // give a diff card.
    EXPECT_EQ(groups[5][0].exitCode, 1);
    EXPECT_EQ(decoded<EntryType::gitDiffViewerUI>(groups[5].value(1)).files.size(), 1);

    EXPECT_EQ(groups[6][0].exitCode, 1);
    EXPECT_EQ(groups[6].value(1).type, "output");
    EXPECT_TRUE(groups[6].value(1).content.contains(u"nothing to commit"_qs));

    // The diff lines route without regard to case, and run as git reads them.
    EXPECT_EQ(groups[7][0].exitCode, 0);
    EXPECT_EQ(decoded<EntryType::gitDiffViewerUI>(groups[7].value(1)).files.size(), 1);
    EXPECT_EQ(groups[8][0].exitCode, 0);
    EXPECT_EQ(decoded<EntryType::gitCommitUI>(groups[8].value(1)).message, u"Add | file"_qs);
}

TEST(GitTabctl, InterruptedLogLeavesNoGitBehind)
{
    // Every patch of this history goes through a text conversion that takes a minute.
    GitRepo repo;
    repo.write(u".gitattributes"_qs, "*.slow diff=slow\n");
    repo.write(u"slow.sh"_qs, "#!/bin/sh\nsleep 60\ncat \"$1\"\n");
    // Git starts the script itself, so it needs the execute bit.
    QFile::setPermissions(repo.filePath(u"slow.sh"_qs), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    repo.run({u"config"_qs, u"diff.slow.textconv"_qs, repo.filePath(u"slow.sh"_qs)});
    // The content changes with each commit, so every one of the three has a patch of data.slow to
    // convert.
    for (int i = 0; i < 3; ++i)
        repo.commit(u"Slow %1"_qs.arg(i), {{u"data.slow"_qs, QByteArray::number(i) + '\n'}});

    const auto groups = tabctl(repo.path(), {u"git log -p"_qs}, {u"--interrupt-after"_qs, u"1"_qs});
    ASSERT_EQ(groups.size(), 1);
    // 130 is 128 plus 2, the number of the interrupt signal.
    EXPECT_EQ(groups[0][0].exitCode, 130);
    // Only the tab's own interrupt note: no card from git's late result.
    for (const auto &entry : groups[0].mid(1))
        EXPECT_EQ(entry.type, "output") << entry.content.toStdString();
    // Polled, because processes may still be ending when the transcript is already complete.
    EXPECT_TRUE(waitUntil([&] { return !processWorksIn(repo.path()); }));
}
