/*
 * Checks how git's commit and branch listings turn into records. Fields are read by position
 * between unit separators, so a pipe in a name or subject is ordinary text. Which commit or branch
 * is current isn't read from the rows: the caller passes it in and it is compared with each one.
 * The argument test fixes the field order that the branch parser relies on.
 */
#include "git/GitLogParser.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// Fields joined by the unit separator, as the listings print them.
QString fields(const QStringList &parts)
{
    return parts.join(QChar(0x1f));
}

} // namespace

TEST(GitLogParser, CommitsByPositionWithTheHeadMarked)
{
    // The first row has exactly seven fields. The second has eight, and the surplus goes back into
    // the subject with its separator. The third has six and is dropped, as are the blank lines.
    const QString text = fields({u"h1"_qs, u"s1"_qs, u"Ada | L"_qs, u"a@x"_qs, u"2025-03-01"_qs, u"2 days ago"_qs,
                                 u"Fix a | b"_qs})
        + u'\n' + fields({u"h2"_qs, u"s2"_qs, u"Bo"_qs, u"b@x"_qs, u"d"_qs, u"r"_qs, u"with"_qs, u"separator"_qs})
        + u'\n' + fields({u"h3"_qs, u"s3"_qs, u"too"_qs, u"few"_qs, u"fields"_qs, u"here"_qs}) + u"\n\n"_qs;
    const auto commits = parseGitLog(text, u"h2"_qs);
    ASSERT_EQ(commits.size(), 2);
    EXPECT_EQ(commits[0], (GitCommitInfo{u"h1"_qs, u"s1"_qs, u"Ada | L"_qs, u"a@x"_qs, u"2025-03-01"_qs,
                                         u"2 days ago"_qs, u"Fix a | b"_qs, false}));
    EXPECT_EQ(commits[1].message, u"with"_qs + QChar(0x1f) + u"separator"_qs);
    EXPECT_TRUE(commits[1].isHead);
    EXPECT_TRUE(parseGitLog(QString(), u"h1"_qs).isEmpty());
}

TEST(GitLogParser, BranchListingArguments)
{
    // Git prints %1f as the separator byte itself. The format goes last, after -a or -r if typed.
    const QString format = u"--format=%(refname)%1f%(objectname:short)%1f%(committerdate:relative)"_qs;
    EXPECT_EQ(gitBranchArguments(u"git branch"_qs), (QStringList{u"branch"_qs, format}));
    EXPECT_EQ(gitBranchArguments(u" git branch -a"_qs), (QStringList{u"branch"_qs, u"-a"_qs, format}));
    EXPECT_EQ(gitBranchArguments(u"git branch -r"_qs), (QStringList{u"branch"_qs, u"-r"_qs, format}));
}

TEST(GitLogParser, BranchesLocalAndRemoteByRefName)
{
    // The ref prefix decides between local and remote, so refs/heads/upstream/main is local
    // despite its slash. The ref name is trimmed but the other fields keep their blanks, and a
    // fourth field is ignored. Text without a prefix, such as the detached HEAD, is kept whole as
    // the name. The blank row is skipped, which leaves seven of eight.
    const QString text = fields({u"refs/heads/main"_qs, u"abc1234"_qs, u"2 days ago"_qs}) + u'\n'
        + fields({u"refs/heads/upstream/main"_qs, u"abc1234"_qs}) + u'\n'
        + fields({u"  refs/heads/spaced\t"_qs, u" keep "_qs, u" spaces "_qs, u"extra"_qs}) + u'\n'
        + fields({u"refs/remotes/origin/main"_qs, u"def5678"_qs, u"1 week ago"_qs}) + u'\n'
        + fields({u"refs/remotes/upstream/main"_qs, u"def5678"_qs, u"1 week ago"_qs}) + u'\n'
        + u"(HEAD detached at abc1234)"_qs + u'\n' + u" \t"_qs + u'\n' + u"refs/heads/a|b"_qs + u'\n';
    const auto branches = parseGitBranches(text, u"main"_qs);
    ASSERT_EQ(branches.size(), 7);
    EXPECT_EQ(branches[0], (GitBranchInfo{u"main"_qs, true, false, u"abc1234"_qs, u"2 days ago"_qs}));
    // The row ends after the hash, so the date is absent rather than empty.
    EXPECT_EQ(branches[1], (GitBranchInfo{u"upstream/main"_qs, false, false, u"abc1234"_qs, std::nullopt}));
    EXPECT_EQ(branches[2], (GitBranchInfo{u"spaced"_qs, false, false, u" keep "_qs, u" spaces "_qs}));
    EXPECT_EQ(branches[3], (GitBranchInfo{u"origin/main"_qs, false, true, u"def5678"_qs, u"1 week ago"_qs}));
    EXPECT_EQ(branches[4].name, u"upstream/main"_qs);
    EXPECT_TRUE(branches[4].isRemote);
    EXPECT_EQ(branches[5], (GitBranchInfo{u"(HEAD detached at abc1234)"_qs, false, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(branches[6].name, u"a|b"_qs);

    // A detached HEAD names no current branch.
    for (const auto &branch : parseGitBranches(text, QString()))
        EXPECT_FALSE(branch.isCurrent);
}
