/*
 * Checks how git's text output is turned into diff and commit records, on short literals and on
 * recorded output kept as fixtures. A table of hunks runs through one parameterised test, which
 * flattens the first hunk to strings so that type, content and both line numbers are compared
 * together. Separate tests then cover whole diffs and the viewer data built from them, followed by
 * the output of show, log and commit. Text in which no commit can be found must give an empty
 * result, not a partly filled one.
 */
#include "git/GitDiffParser.h"

#include "TestSupport.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

using LineType = AIDiffData::DiffLine::LineType;

// EXPECT is used because ASSERT cannot stand in a function that returns a value. If the file
// cannot be opened the text is empty, and the size checks of the calling test fail as well.
QString fixtureText(const QString &name)
{
    QFile file(Test::fixturePath(u"git/data/"_qs + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// A hunk's lines as "<marker><content>|old|new", numbers empty when absent.
QStringList describe(const AIDiffData::DiffHunk &hunk)
{
    QStringList out;
    for (const auto &line : hunk.lines) {
        const QChar marker = line.type == LineType::added ? u'+' : line.type == LineType::removed ? u'-' : u' ';
        out << marker + line.content + u'|' + (line.oldLineNumber ? QString::number(*line.oldLineNumber) : QString())
                + u'|' + (line.newLineNumber ? QString::number(*line.newLineNumber) : QString());
    }
    return out;
}

struct HunkCase
{
    // Becomes part of the test's name in gtest, so it must be unique in the table and made of
    // letters and digits.
    const char *name;
    QString section;
    QStringList lines; // of the first hunk
    // The total in the section. Lines are compared for the first hunk alone.
    int hunks = 1;
};

// clang-format off
const HunkCase hunkCases[] = {
    {"numbersAndNoNewlineMarker",
     u"--- a/f\n+++ b/f\n@@ -10,3 +20,3 @@\n a\n-b\n+c\n\\ No newline at end of file\n d"_qs,
     {u" a|10|20"_qs, u"-b|11|"_qs, u"+c||21"_qs, u" d|12|22"_qs}},
    // Read by its counts: these are a removed SQL comment and an added line, not new file names.
    {"removedSqlCommentStaysRemoved",
     u"--- a/q.sql\n+++ b/q.sql\n@@ -1,2 +1,2 @@\n--- old note\n+++ new note\n keep"_qs,
     {u"--- old note|1|"_qs, u"+++ new note||1"_qs, u" keep|2|2"_qs}},
    {"missingCountsReadAsOne",
     u"--- a/f\n+++ b/f\n@@ -3 +3 @@\n-x\n+y\n trailing text is no hunk line"_qs,
     {u"-x|3|"_qs, u"+y||3"_qs}},
    {"signatureAfterCompleteHunkIsDropped",
     u"--- a/f\n+++ b/f\n@@ -1 +1 @@\n-x\n+y\n-- \n2.39.5\n"_qs,
     {u"-x|1|"_qs, u"+y||1"_qs}},
    {"emptyLineInsideCountsIsContext",
     u"--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n a\n\n c"_qs,
     {u" a|1|1"_qs, u" |2|2"_qs, u" c|3|3"_qs}},
    // Without readable ranges the markers decide, from line 1.
    {"unreadableHeaderUsesMarkers",
     u"--- a/f\n+++ b/f\n@@ bad @@\n x\n-y\n\nother"_qs,
     {u" x|1|1"_qs, u"-y|2|"_qs, u" other|3|2"_qs}},
    {"unreadableHeaderTakesDashesAsNames",
     u"--- a/f\n+++ b/f\n@@ -1,x +1 @@\n--- not a line\n-gone"_qs,
     {u"-gone|1|"_qs}},
    {"hugeNumbersAreUnreadable",
     u"--- a/f\n+++ b/f\n@@ -9999999999999999 +1 @@\n-x"_qs,
     {u"-x|1|"_qs}},
    {"twoHeadersInARowDropTheEmptyHunk",
     u"--- a/f\n+++ b/f\n@@ -1 +1 @@\n@@ -5 +5 @@\n-x\n+y"_qs,
     {u"-x|5|"_qs, u"+y||5"_qs}},
    {"secondHunk",
     u"--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n@@ -9,0 +10,1 @@\n+c"_qs,
     {u"-a|1|"_qs, u"+b||1"_qs}, 2},
};
// clang-format on

class DiffHunks : public ::testing::TestWithParam<HunkCase>
{
};

} // namespace

// Old and new numbers advance separately. For "@@ -10,3 +20,3 @@" the context line a is 10 and 20,
// the removed b takes old 11, the added c takes new 21, and d follows with 12 and 22. The marker
// about the missing newline uses up no number.
TEST_P(DiffHunks, ReadsTheLines)
{
    const auto &c = GetParam();
    const auto diff = parseDiffFileSection(c.section);
    ASSERT_TRUE(diff);
    // Has to hold before the first hunk is read, since an empty list has no element 0.
    ASSERT_EQ(diff->hunks.size(), c.hunks);
    EXPECT_EQ(describe(diff->hunks[0]), c.lines);
}

// Names each case after its table entry, so a failure shows the entry instead of an index.
INSTANTIATE_TEST_SUITE_P(Sections, DiffHunks, ::testing::ValuesIn(hunkCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GitDiffParser, SectionsNamesAndStatuses)
{
    // Five sections follow the noise line: a new file, a binary one, a deleted one, a renamed one
    // and a plain change. Their order fixes the indexes used below, with the binary section
    // missing from the count.
    const QString text = u"noise before the first section\n"
                         u"diff --git a/new.txt b/new.txt\nnew file mode 100644\n--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+hi\n"
                         u"diff --git a/bin b/bin\nBinary files a/bin and b/bin differ\n"
                         u"diff --git a/gone.txt b/gone.txt\n--- a/gone.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-bye\n"
                         u"diff --git a/old b/new\nsimilarity index 90%\n--- a/old\n+++ b/new\n@@ -1,2 +1,2 @@\n-a\n+b\n c\n"
                         u"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -4 +4 @@\n-1\n+2\n"_qs;
    const auto diffs = parseUnifiedDiff(text);
    ASSERT_EQ(diffs.size(), 4); // the binary section has no hunk
    EXPECT_EQ(diffs[0].oldFile, u"/dev/null"_qs);
    EXPECT_EQ(diffs[0].title, u"new.txt"_qs);
    // The new side is /dev/null here, so the title comes from the old name.
    EXPECT_EQ(diffs[1].title, u"gone.txt"_qs);
    EXPECT_NE(diffs[0].id, diffs[1].id);

    // The second argument comes back as isStaged.
    const auto viewer = gitDiffViewer(diffs, true);
    ASSERT_EQ(viewer.files.size(), 4);
    EXPECT_EQ(viewer.files[0].status, GitFileStatus::added);
    EXPECT_EQ(viewer.files[0].path, u"new.txt"_qs);
    EXPECT_EQ(viewer.files[1].status, GitFileStatus::deleted);
    EXPECT_EQ(viewer.files[1].path, u"gone.txt"_qs);
    // This section carries a similarity line and two different names. The old path is filled in
    // here but stays empty for the plain change.
    EXPECT_EQ(viewer.files[2].status, GitFileStatus::renamed);
    EXPECT_EQ(viewer.files[2].oldPath, u"old"_qs);
    EXPECT_EQ(viewer.files[3].status, GitFileStatus::modified);
    EXPECT_FALSE(viewer.files[3].oldPath);
    EXPECT_EQ(viewer.files[3].hunks[0].oldCount, 1); // left out in the header
    // The lines of this hunk are "-a", "+b" and " c", so index 1 is the added one.
    EXPECT_EQ(viewer.files[2].hunks[0].lines[1].type, DiffLineType::addition);
    // The additions are hi, b and 2; the deletions are bye, a and 1.
    EXPECT_EQ(viewer.totalAdditions, 3);
    EXPECT_EQ(viewer.totalDeletions, 3);
    EXPECT_TRUE(viewer.isStaged);

    EXPECT_TRUE(parseUnifiedDiff(QString()).isEmpty());
    // The pair holds the start lines of the old and new side. The count after the comma and the
    // text after the second @@ do not enter it.
    EXPECT_EQ(parseDiffHunkHeader(u"@@ -7,2 +9 @@ fn()"), (std::pair<qint64, qint64>{7, 9}));
    EXPECT_EQ(parseDiffHunkHeader(u"@@ nothing @@"), (std::pair<qint64, qint64>{1, 1}));
    EXPECT_FALSE(diffFilePath(u"/dev/null"_qs, std::nullopt));
}

TEST(GitDiffParser, FormatPatchGivesItsFilesWithoutMailOrSignature)
{
    // Two patches of "git format-patch --stdout -2".
    const auto diffs = parseUnifiedDiff(fixtureText(u"format-patch.txt"_qs));
    // One file per patch. The mail headers and the signature around the patches must not turn into
    // files of their own.
    ASSERT_EQ(diffs.size(), 2);
    for (const auto &diff : diffs) {
        ASSERT_EQ(diff.hunks.size(), 1);
        // The signature and the next mail's From line come right after a patch's last hunk, which
        // is where they could slip in as content.
        for (const auto &line : diff.hunks[0].lines) {
            EXPECT_FALSE(line.content.startsWith(u"2.39")) << line.content.toStdString();
            EXPECT_FALSE(line.content.startsWith(u"From")) << line.content.toStdString();
        }
    }
}

TEST(GitDiffParser, ShowOutputOfOneCommit)
{
    const auto commit = parseGitShowOutput(u"commit 0123456789abcdef0123456789abcdef01234567 (HEAD -> main)\n"
                                           u"Author: Ada Lovelace <ada@example.com>\n"
                                           u"Date:   Sat Mar 1 12:00:00 2025 +0000\n"
                                           u"\n"
                                           u"    Subject line\n"
                                           u"\n"
                                           u"    Body text\n"
                                           u"\n"
                                           u"diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1,2 @@\n-a\n+b\n+c\n"_qs);
    ASSERT_TRUE(commit);
    // The hash keeps everything after the word commit, including the branch names in brackets. The
    // short hash is its first seven characters.
    EXPECT_EQ(commit->hash, u"0123456789abcdef0123456789abcdef01234567 (HEAD -> main)"_qs);
    EXPECT_EQ(commit->shortHash, u"0123456"_qs);
    EXPECT_EQ(commit->author, u"Ada Lovelace"_qs);
    EXPECT_EQ(commit->authorEmail, u"ada@example.com"_qs);
    EXPECT_EQ(commit->date, u"Sat Mar 1 12:00:00 2025 +0000"_qs);
    // The four spaces of indent are removed, and so is the blank line between subject and body.
    EXPECT_EQ(commit->message, u"Subject line\nBody text"_qs);
    ASSERT_EQ(commit->diffs.size(), 1);
    // In order: files changed, insertions, deletions. Here one file with b and c added and a
    // removed.
    EXPECT_EQ(commit->stats, (GitCommitData::GitStats{1, 2, 1}));

    // The angle brackets are in the wrong order and enclose no address, so the whole text stays
    // the author and the address is empty.
    const auto odd = parseGitShowOutput(u"commit abc\nAuthor: a > b < c\nDate: d\n\n    m\n"_qs);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->author, u"a > b < c"_qs);
    EXPECT_TRUE(odd->authorEmail.isEmpty());
    EXPECT_TRUE(odd->diffs.isEmpty());
    EXPECT_EQ(odd->stats, (GitCommitData::GitStats{0, 0, 0}));
    EXPECT_FALSE(parseGitShowOutput(QString()));
    // An author line alone is not enough; without a commit line there is no result.
    EXPECT_FALSE(parseGitShowOutput(u"Author: x\n"_qs));
}

TEST(GitDiffParser, SeveralCommitsSplitAtEachCommitLine)
{
    // Three commits of "git log -p -3", the middle one a merge without a diff.
    const auto commits = parseGitShowCommits(fixtureText(u"log-p-3.txt"_qs));
    ASSERT_EQ(commits.size(), 3);
    EXPECT_EQ(commits[0].message, u"Third change"_qs);
    EXPECT_EQ(commits[1].message, u"Merge branch 'topic'"_qs);
    EXPECT_EQ(commits[2].message, u"Second"_qs);
    EXPECT_EQ(commits[0].diffs.size(), 1);
    // The merge still counts as a commit, and the diff that follows in the text belongs to the
    // commit after it.
    EXPECT_TRUE(commits[1].diffs.isEmpty());
    EXPECT_EQ(commits[2].diffs.size(), 1);
    // No header line of a later commit lands in an earlier commit's hunk.
    EXPECT_NE(commits[0].hash, commits[1].hash);
    EXPECT_NE(commits[1].hash, commits[2].hash);
    // The last hunk of a diff is the one that touches the next commit's header lines, so that is
    // the one searched.
    for (const auto &commit : commits) {
        for (const auto &diff : commit.diffs)
            for (const auto &line : diff.hunks.back().lines)
                EXPECT_FALSE(line.content.contains(u"Author:")) << line.content.toStdString();
    }
}

TEST(GitDiffParser, CommitSummary)
{
    // The summary that git commit prints has no date, so the time is passed in. The fixed offset
    // of minus five hours makes the expected "-0500" independent of the machine's time zone.
    const QDateTime now(QDate(2025, 3, 1), QTime(14, 5, 9), QTimeZone(-5 * 3600));
    const auto root = parseGitCommitOutput(u"[main (root-commit) 2aa7563] first | commit\n"
                                           u" 2 files changed, 3 insertions(+)\n create mode 100644 a\n"_qs,
                                           now);
    ASSERT_TRUE(root);
    // The hash is the last word inside the brackets; the branch and the "(root-commit)" note
    // before it are skipped.
    EXPECT_EQ(root->hash, u"2aa7563"_qs);
    EXPECT_EQ(root->shortHash, u"2aa7563"_qs);
    EXPECT_EQ(root->message, u"first | commit"_qs);
    EXPECT_EQ(root->author, u"You"_qs);
    EXPECT_EQ(root->date, u"2025-03-01 14:05:09 -0500"_qs);
    // No deletions are mentioned in the text, so that number is 0.
    EXPECT_EQ(root->stats, (GitCommitData::GitStats{2, 3, 0}));
    EXPECT_TRUE(root->diffs.isEmpty());

    // Here the part before the hash is two words, and the hash has eight characters, of which the
    // short form keeps seven. The singular "file" and "deletion" must be read as well.
    const auto later = parseGitCommitOutput(u"[detached HEAD 0a1b2c3d] fix\n 1 file changed, 1 deletion(-)\n"_qs, now);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->shortHash, u"0a1b2c3"_qs);
    EXPECT_EQ(later->stats, (GitCommitData::GitStats{1, 0, 1}));

    // The summary has to be on the first line. With other text ahead of it, nothing is returned
    // even though a valid summary follows.
    EXPECT_FALSE(parseGitCommitOutput(u"hook says hi\n[main 2aa7563] x\n"_qs, now));
    EXPECT_FALSE(parseGitCommitOutput(QString(), now));
}
