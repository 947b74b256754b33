/*
 * Feeds git's short status text to the parsers and checks the lists and paths they return. One
 * parser builds a full status from the header and the two-letter file lines, while two smaller
 * listings read the same lines by looser rules, for instance keeping a rename as one text. Names
 * in double quotes are decoded by the path helpers, whose own rules are tested last.
 */
#include "git/GitPaths.h"
#include "git/GitStatusParser.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// One status text with what its header should give. Rows that leave out the distances expect 0.
// The name ends at the three dots before the upstream, so the single dot in release-1.2 stays.
// With two headers the later branch wins, but a distance it doesn't mention remains: "ahead 1"
// then "behind 4" gives 1 and 4.
struct HeaderCase
{
    const char *name;
    QString text;
    QString branch;
    qint64 ahead = 0;
    qint64 behind = 0;
};

// clang-format off
const HeaderCase headerCases[] = {
    {"upstreamBoth", u"## main...origin/main [ahead 2, behind 1]\n"_qs, u"main"_qs, 2, 1},
    {"behindOnly", u"## main...origin/main [behind 3]\n"_qs, u"main"_qs, 0, 3},
    {"noUpstream", u"## main\n"_qs, u"main"_qs},
    {"dotsInName", u"## release-1.2...origin/release-1.2\n"_qs, u"release-1.2"_qs},
    {"noCommitsYet", u"## No commits yet on main\n"_qs, u"main"_qs},
    {"initialCommit", u"## Initial commit on trunk\n"_qs, u"trunk"_qs},
    {"noCommitsWithUpstream", u"## No commits yet on main...origin/main [gone]\n"_qs, u"main"_qs},
    {"detached", u"## HEAD (no branch)\n"_qs, u"HEAD"_qs},
    {"noHeader", u" M a.txt\n"_qs, u"unknown"_qs},
    {"empty", u""_qs, u"unknown"_qs},
    {"laterHeaderWins", u"## one [ahead 1]\n## two [behind 4]\n"_qs, u"two"_qs, 1, 4},
};
// clang-format on

class StatusHeader : public ::testing::TestWithParam<HeaderCase>
{
};

} // namespace

TEST_P(StatusHeader, ReadsBranchAndDistance)
{
    const auto &c = GetParam();
    const auto status = parseGitStatusPorcelain(c.text);
    EXPECT_EQ(status.branch, c.branch);
    EXPECT_EQ(status.ahead, c.ahead);
    EXPECT_EQ(status.behind, c.behind);
}

// The row names become test names, which may hold only letters and digits and must be unique.
INSTANTIATE_TEST_SUITE_P(Lines, StatusHeader, ::testing::ValuesIn(headerCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GitStatusParser, SortsFileLinesByTheirTwoLetters)
{
    // The first letter is the staged side and the second the work tree, so MM lands in both lists.
    // The pairs for unmerged files go to the conflicts alone, and the single "x" is too short for
    // a file line and is dropped.
    const auto status = parseGitStatusPorcelain(u"## main\n"
                                                u"MM both.txt\n"
                                                u"R  old.txt -> new.txt\n"
                                                u"RM was.txt -> now.txt\n"
                                                u"A  added.txt\n"
                                                u"D  gone.txt\n"
                                                u" D removed.txt\n"
                                                u"T  typed.txt\n"
                                                u"UU u.txt\nAA a.txt\nDD d.txt\nAU au.txt\nUD ud.txt\n"
                                                u"?? build/\n"
                                                u"!! ignored.txt\n"
                                                u"x\n"_qs);
    // Each change is written as path, colon and status letter, plus "<" and the old path for a
    // staged rename, so one comparison covers order and content.
    QStringList staged, unstaged;
    for (const auto &c : status.staged)
        staged << QString(c.path + u':' + QString::fromLatin1(enumText(c.status).data(), 1)
                          + (c.oldPath ? u"<"_qs + *c.oldPath : QString()));
    for (const auto &c : status.unstaged)
        unstaged << QString(c.path + u':' + QString::fromLatin1(enumText(c.status).data(), 1));
    // A type change (T) reads as modified. The ignored file appears on both sides because both its
    // letters are set.
    EXPECT_EQ(staged, (QStringList{u"both.txt:M"_qs, u"new.txt:R<old.txt"_qs, u"now.txt:R<was.txt"_qs,
                                   u"added.txt:A"_qs, u"gone.txt:D"_qs, u"typed.txt:M"_qs, u"ignored.txt:!"_qs}));
    // The work-tree side keeps a rename's whole text.
    EXPECT_EQ(unstaged, (QStringList{u"both.txt:M"_qs, u"was.txt -> now.txt:M"_qs, u"removed.txt:D"_qs,
                                     u"ignored.txt:!"_qs}));
    EXPECT_EQ(status.conflicted, (QStringList{u"u.txt"_qs, u"a.txt"_qs, u"d.txt"_qs, u"au.txt"_qs, u"ud.txt"_qs}));
    EXPECT_TRUE(status.hasConflicts);
    EXPECT_EQ(status.untracked, QStringList{u"build/"_qs});
    // both.txt is in both lists, and the two entries need different ids to be told apart.
    EXPECT_NE(status.staged[0].id, status.unstaged[0].id);
    EXPECT_FALSE(status.staged[0].oldPath);
}

TEST(GitStatusParser, QuotedNamesReadAsTheNamesThemselves)
{
    // The octal escapes are bytes, not characters: \303\274 together are the UTF-8 form of ü, so
    // they must be gathered before decoding. In the second rename the arrow inside the quotes
    // belongs to the new name and doesn't split it.
    const auto status = parseGitStatusPorcelain(u"?? \"with blank.txt\"\n"
                                                u"?? \"say \\\"hi\\\".txt\"\n"
                                                u"?? \"\\303\\274n\\303\\257.txt\"\n"
                                                u"?? ünï.txt\n"
                                                u"?? -leading\n"
                                                u"R  \"old name\" -> \"new name\"\n"
                                                u"R  plain -> \"a -> b\"\n"
                                                u"UU \"both sides.txt\"\n"_qs);
    EXPECT_EQ(status.untracked, (QStringList{u"with blank.txt"_qs, u"say \"hi\".txt"_qs, u"ünï.txt"_qs,
                                             u"ünï.txt"_qs, u"-leading"_qs}));
    ASSERT_EQ(status.staged.size(), 2);
    EXPECT_EQ(status.staged[0].path, u"new name"_qs);
    EXPECT_EQ(status.staged[0].oldPath, u"old name"_qs);
    EXPECT_EQ(status.staged[1].path, u"a -> b"_qs);
    EXPECT_EQ(status.staged[1].oldPath, u"plain"_qs);
    EXPECT_EQ(status.conflicted, QStringList{u"both sides.txt"_qs});
}

TEST(GitStatusParser, EmptyTextAndUnknownLetters)
{
    const auto empty = parseGitStatusPorcelain(QString());
    EXPECT_TRUE(empty.staged.isEmpty() && empty.unstaged.isEmpty() && empty.untracked.isEmpty());
    EXPECT_FALSE(empty.hasConflicts);
    // A letter without a meaning of its own, even a blank or a digit, counts as modified.
    for (const QChar letter : {u'M', u'T', u'X', u' ', u'1'})
        EXPECT_EQ(gitFileStatus(letter), GitFileStatus::modified) << letter.toLatin1();
    EXPECT_EQ(gitFileStatus(u'?'), GitFileStatus::untracked);
    EXPECT_EQ(gitFileStatus(u'!'), GitFileStatus::ignored);
    EXPECT_EQ(gitFileStatus(u'U'), GitFileStatus::conflicted);
}

TEST(GitStatusParser, ListingsForTheEverydayVerbs)
{
    // Unlike the full status, these listings keep "a -> b" as one path and count UU and AA on both
    // sides as well as among the conflicts. The untracked file is in none of them.
    const QString text = u"M  staged.txt\n"
                         u" M worktree.txt\n"
                         u"MM both.txt\n"
                         u"R  a -> b\n"
                         u"?? new.txt\n"
                         u"UU c.txt\nAA d.txt\nA  e.txt\n"_qs;
    QStringList staged, worktree, conflicts;
    for (const auto &c : porcelainChanges(text, true))
        staged << c.path;
    for (const auto &c : porcelainChanges(text, false))
        worktree << c.path;
    for (const auto &c : porcelainConflicts(text)) {
        conflicts << c.path;
        EXPECT_EQ(c.status, GitFileStatus::conflicted);
    }
    EXPECT_EQ(staged, (QStringList{u"staged.txt"_qs, u"both.txt"_qs, u"a -> b"_qs, u"c.txt"_qs, u"d.txt"_qs, u"e.txt"_qs}));
    EXPECT_EQ(worktree, (QStringList{u"worktree.txt"_qs, u"both.txt"_qs, u"c.txt"_qs, u"d.txt"_qs}));
    EXPECT_EQ(conflicts, (QStringList{u"c.txt"_qs, u"d.txt"_qs}));
}

TEST(GitPaths, QuotedWords)
{
    struct Case
    {
        QString text;
        std::optional<QString> path;
        // Counts the characters read from the source, quotes included, so a caller knows where the
        // rest begins. It stays 0 for rows that must fail, where it isn't compared.
        qsizetype length = 0;
    };
    // "a b" with its quotes takes 5 characters and leaves " rest" unread. The two octal escapes
    // take 8, with quotes 10, and give one é. A missing end quote, an unknown escape, an octal
    // escape of two digits and text without an opening quote all yield nothing.
    const Case cases[] = {
        {u"\"a b\" rest"_qs, u"a b"_qs, 5},
        {u"\"tab\\there\""_qs, u"tab\there"_qs, 11},
        {u"\"\\\\\\\"\""_qs, u"\\\""_qs, 6},
        {u"\"\\303\\251\""_qs, u"é"_qs, 10},
        {u"\"unterminated"_qs, std::nullopt},
        {u"\"bad \\q\""_qs, std::nullopt},
        {u"\"short \\30\""_qs, std::nullopt},
        {u"plain"_qs, std::nullopt},
        {u""_qs, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto read = readQuotedPath(c.text);
        EXPECT_EQ(read.has_value(), c.path.has_value()) << c.text.toStdString();
        // The check above doesn't stop the test, so both values are tested before they are read.
        if (read && c.path) {
            EXPECT_EQ(read->path, *c.path);
            EXPECT_EQ(read->length, c.length) << c.text.toStdString();
        }
    }
    // The quoted word must span the whole text; with " b" after it, the text comes back unchanged.
    EXPECT_EQ(unquotePath(u"\"a\" b"_qs), u"\"a\" b"_qs);
    // The a/ or b/ prefix goes, and so does the tab git puts after a name with blanks. /dev/null
    // and other prefixes such as c/ stay whole.
    EXPECT_EQ(diffHeaderName(u"b/with blank.txt\t"_qs), u"with blank.txt"_qs);
    EXPECT_EQ(diffHeaderName(u"\"a/say \\\"hi\\\"\""_qs), u"say \"hi\""_qs);
    EXPECT_EQ(diffHeaderName(u"/dev/null"_qs), u"/dev/null"_qs);
    EXPECT_EQ(diffHeaderName(u"c/x"_qs), u"c/x"_qs);
}
