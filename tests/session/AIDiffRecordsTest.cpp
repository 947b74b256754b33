/*
 * Holds the JSON form of diffs and commits to strict rules: decoding and encoding again must give
 * the same text, and one bad value, however deep, must fail the whole record. The samples at the
 * top feed two parameterised suites, one that re-encodes them unchanged and one that makes a
 * single edit and expects a failure. The remaining tests look at the decoded values, the path in
 * an error message, the input that is tolerated, and the keys left out on writing.
 */
#include "session/AIDiffRecords.h"

#include "RecordFixture.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

using Test::reencoder;
using Test::replaced;

// A changed file with two hunks: context, removed and added lines.
const std::string diff =
    R"({"id":"D1A2B3C4-D5E6-4F70-8192-A3B4C5D6E7F8","oldFile":"src/a.swift","newFile":"src/a.swift","title":"src/a.swift",)"
    R"j("hunks":[{"id":"H1","header":"@@ -1,3 +1,4 @@ func main()","lines":[)j"
    R"({"id":"L1","content":"let a = 1","type":"context","oldLineNumber":1,"newLineNumber":1},)"
    R"({"id":"L2","content":"let b = 2","type":"removed","oldLineNumber":2},)"
    R"({"id":"L3","content":"let b = 3","type":"added","newLineNumber":2},)"
    R"({"id":"L4","content":"","type":"added","newLineNumber":3}]},)"
    R"({"id":"H2","header":"@@ -10 +11 @@","lines":[)"
    R"j({"id":"L5","content":"\tprint(\"é\")","type":"context","oldLineNumber":10,"newLineNumber":11}]}]})j";
// A new file: its old side is /dev/null.
const std::string newFileDiff =
    R"({"id":"D2","oldFile":"/dev/null","newFile":"b.txt","title":"b.txt","hunks":[{"id":"H3","header":"@@ -0,0 +1 @@",)"
    R"("lines":[{"id":"L6","content":"hello","type":"added","newLineNumber":1}]}]})";
// The smallest valid diff: id and hunks must be there, while the title and both file names may be
// missing.
const std::string bareDiff = R"({"id":"D3","hunks":[]})";
// Joined from the two diffs above, so it must stay below them: objects at namespace scope in one
// file are initialised in the order they are written. An edit to text that came from either diff
// therefore tests an error deep inside a commit.
const std::string commit =
    R"({"id":"C1","hash":"0123456789abcdef0123456789abcdef01234567","shortHash":"0123456","author":"Ada Lovelace",)"
    R"("authorEmail":"ada@example.com","date":"Mon May 6 10:00:00 2024 +0200","message":"Fix parser\n\nLonger text",)"
    R"("diffs":[)" + diff + "," + newFileDiff +
    R"(],"stats":{"filesChanged":2,"insertions":3,"deletions":1}})";
// Has no stats, which is allowed. The empty authorEmail and the empty diffs list still need their
// keys, as the failure cases show.
const std::string commitJustMade =
    R"({"id":"C2","hash":"abc1234","shortHash":"abc1234","author":"You","authorEmail":"","date":"2024-05-06 10:00:00",)"
    R"("message":"m","diffs":[]})";

using Good = Test::TextCase;

class AIDiffRecordsRoundTrip : public ::testing::TestWithParam<Good>
{
};

// Comparing text also fixes the order of the keys, the way characters are escaped, and that a
// missing optional key stays missing. The first sample has a tab, quotes and an accented letter
// for this purpose.
TEST_P(AIDiffRecordsRoundTrip, DecodeThenEncodeGivesTheSameText)
{
    Pemrox::Test::expectSameTextAfterReencoding(GetParam().text, GetParam().reencode);
}

INSTANTIATE_TEST_SUITE_P(Records, AIDiffRecordsRoundTrip,
                         ::testing::Values(Good{"diff", reencoder<AIDiffData>(), diff},
                                           Good{"newFileDiff", reencoder<AIDiffData>(), newFileDiff},
                                           Good{"diffWithoutHunks", reencoder<AIDiffData>(), bareDiff},
                                           Good{"commitWithTwoDiffs", reencoder<GitCommitData>(), commit},
                                           Good{"commitJustMade", reencoder<GitCommitData>(), commitJustMade}),
                         Test::caseName);

using Bad = Test::TextEdit;

// Carries no state; it only ties this suite to its own kind of parameter.
class AIDiffRecordsFailure : public ::testing::TestWithParam<Bad>
{
};

TEST_P(AIDiffRecordsFailure, FailsTheWholeRecord)
{
    Pemrox::Test::expectEditFails(GetParam());
}

// Each row names a sample, a fragment of it and the replacement, so a failure has one cause. Where
// a key is removed, the fragment includes one comma, before or after it, which keeps the rest
// valid JSON: the record fails for the missing key and not for broken syntax. In
// "lineNumberOutOfRange" the value 1e19 is larger than the greatest signed 64-bit integer, about
// 9.2e18. Samples are passed by address, so they have to outlive the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, AIDiffRecordsFailure,
    ::testing::Values(
        Bad{"lineTypeWrongCase", reencoder<AIDiffData>(), &diff, R"("type":"added")", R"("type":"Added")"},
        Bad{"lineTypeMarker", reencoder<AIDiffData>(), &diff, R"("type":"removed")", R"("type":"+")"},
        Bad{"lineTypeNull", reencoder<AIDiffData>(), &diff, R"("type":"context")", R"("type":null)"},
        Bad{"lineNumberFraction", reencoder<AIDiffData>(), &diff, R"("newLineNumber":11)", R"("newLineNumber":12.5)"},
        Bad{"lineNumberAsText", reencoder<AIDiffData>(), &diff, R"("oldLineNumber":2)", R"("oldLineNumber":"2")"},
        Bad{"lineNumberOutOfRange", reencoder<AIDiffData>(), &diff, R"("oldLineNumber":2)", R"("oldLineNumber":1e19)"},
        Bad{"lineWithoutId", reencoder<AIDiffData>(), &diff, R"("id":"L4",)", ""},
        Bad{"lineContentNull", reencoder<AIDiffData>(), &diff, R"("content":"let a = 1")", R"("content":null)"},
        Bad{"nullLine", reencoder<AIDiffData>(), &newFileDiff, R"({"id":"L6","content":"hello","type":"added","newLineNumber":1})", "null"},
        Bad{"hunkWithoutLines", reencoder<AIDiffData>(), &newFileDiff, R"(,"lines":[{"id":"L6","content":"hello","type":"added","newLineNumber":1}])", ""},
        Bad{"hunkWithoutHeader", reencoder<AIDiffData>(), &diff, R"("header":"@@ -10 +11 @@",)", ""},
        Bad{"hunkWithoutId", reencoder<AIDiffData>(), &diff, R"("id":"H2",)", ""},
        Bad{"diffWithoutHunks", reencoder<AIDiffData>(), &bareDiff, R"(,"hunks":[])", ""},
        Bad{"diffHunksNull", reencoder<AIDiffData>(), &bareDiff, "[]", "null"},
        Bad{"diffHunksAsObject", reencoder<AIDiffData>(), &bareDiff, "[]", "{}"},
        Bad{"diffWithoutId", reencoder<AIDiffData>(), &bareDiff, R"("id":"D3",)", ""},
        Bad{"diffTitleWrongType", reencoder<AIDiffData>(), &newFileDiff, R"("title":"b.txt")", R"("title":false)"},
        Bad{"badLineFailsCommit", reencoder<GitCommitData>(), &commit, R"("type":"added","newLineNumber":1})", R"("type":"Added","newLineNumber":1})"},
        Bad{"badHunkFailsCommit", reencoder<GitCommitData>(), &commit, R"("id":"H3",)", ""},
        Bad{"commitWithoutDiffs", reencoder<GitCommitData>(), &commitJustMade, R"(,"diffs":[])", ""},
        Bad{"commitNullDiff", reencoder<GitCommitData>(), &commitJustMade, R"("diffs":[])", R"("diffs":[null])"},
        Bad{"commitWithoutAuthorEmail", reencoder<GitCommitData>(), &commitJustMade, R"("authorEmail":"",)", ""},
        Bad{"commitHashNull", reencoder<GitCommitData>(), &commitJustMade, R"("abc1234")", "null"},
        Bad{"statsWithoutDeletions", reencoder<GitCommitData>(), &commit, R"(,"deletions":1)", ""},
        Bad{"statsFraction", reencoder<GitCommitData>(), &commit, R"("insertions":3)", R"("insertions":3.5)"},
        Bad{"statsAsList", reencoder<GitCommitData>(), &commit, R"({"filesChanged":2,"insertions":3,"deletions":1})", "[2,3,1]"},
        Bad{"commitAsList", reencoder<GitCommitData>(), &commitJustMade, commitJustMade, "[" + commitJustMade + "]"}),
    Test::caseName);

} // namespace

TEST(AIDiffRecords, OneBadLineIsReportedWhereItIs)
{
    std::string why;
    // In the commit only line L6 is an added line with the new number 1. It is the first line of
    // the first hunk of the second diff, and counting from zero gives diffs[1].hunks[0].lines[0].
    EXPECT_FALSE(decodeRecord<GitCommitData>(replaced(commit, R"("type":"added","newLineNumber":1})", R"("type":"+","newLineNumber":1})"), &why));
    EXPECT_EQ(why, R"(diffs[1].hunks[0].lines[0].type: unknown case "+")");
}

TEST(AIDiffRecords, DecodedValuesMatchTheText)
{
    const auto d = decodeRecord<AIDiffData>(diff);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->hunks.size(), 2);
    const auto &lines = d->hunks[0].lines;
    ASSERT_EQ(lines.size(), 4);
    using T = AIDiffData::DiffLine::LineType;
    EXPECT_EQ(lines[0].type, T::context);
    EXPECT_EQ(lines[1].type, T::removed);
    // A removed line exists only on the old side and an added one only on the new side; the number
    // for the other side is empty, not zero.
    EXPECT_EQ(lines[1].oldLineNumber, 2);
    EXPECT_FALSE(lines[1].newLineNumber);
    EXPECT_EQ(lines[2].type, T::added);
    EXPECT_FALSE(lines[2].oldLineNumber);
    // The escapes in the sample have become a real tab and real quotes.
    EXPECT_EQ(d->hunks[1].lines[0].content, u"\tprint(\"é\")"_qs);

    const auto c = decodeRecord<GitCommitData>(commit);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->diffs.size(), 2);
    // A diff inside a commit decodes to the same value as it does on its own.
    EXPECT_EQ(c->diffs[0], *d);
    EXPECT_EQ(c->diffs[1].oldFile, u"/dev/null"_qs);
    // In the order files changed, insertions, deletions.
    EXPECT_EQ(c->stats, (GitCommitData::GitStats{2, 3, 1}));

    const auto bare = decodeRecord<AIDiffData>(bareDiff);
    ASSERT_TRUE(bare);
    // Missing keys give empty optionals, which differ from empty strings.
    EXPECT_FALSE(bare->title);
    EXPECT_FALSE(bare->oldFile);
    EXPECT_TRUE(bare->hunks.isEmpty());
}

TEST(AIDiffRecords, LenientWhereTheRulesAllow)
{
    // a null optional is absent and writes no key; extra keys are ignored
    const auto noStats = decodeRecord<GitCommitData>(replaced(commitJustMade, R"("diffs":[])", R"("diffs":[],"stats":null)"));
    ASSERT_TRUE(noStats);
    EXPECT_FALSE(noStats->stats);
    // The null is not written back, so the text equals the sample from before the edit.
    EXPECT_EQ(encodeRecord(*noStats)->toStdString(), commitJustMade);

    // One edit tests both rules: a null title, and two keys that the record does not know.
    const auto extra = decodeRecord<AIDiffData>(replaced(newFileDiff, R"("title":"b.txt")", R"("title":null,"binary":true,"mode":"100644")"));
    ASSERT_TRUE(extra);
    EXPECT_FALSE(extra->title);
    EXPECT_EQ(extra->newFile, u"b.txt"_qs);
}

TEST(AIDiffRecords, SidesALineDoesNotHaveWriteNoKey)
{
    using T = AIDiffData::DiffLine::LineType;
    // The two numbers at the end of each line are the old and the new one: the added line has only
    // the new number, the removed line only the old.
    const AIDiffData::DiffHunk hunk{u"H"_qs,
                                    u"@@ -1 +1 @@"_qs,
                                    {{u"A"_qs, u"new"_qs, T::added, std::nullopt, 1}, {u"R"_qs, u"old"_qs, T::removed, 1, std::nullopt}}};
    const auto text = encodeRecord(AIDiffData{u"D"_qs, std::nullopt, std::nullopt, std::nullopt, {hunk}});
    ASSERT_TRUE(text);
    // No null appears in the text: the absent title, file names and line numbers leave no trace.
    EXPECT_EQ(text->toStdString(),
              R"({"id":"D","hunks":[{"id":"H","header":"@@ -1 +1 @@","lines":[)"
              R"({"id":"A","content":"new","type":"added","newLineNumber":1},)"
              R"({"id":"R","content":"old","type":"removed","oldLineNumber":1}]}]})");
    // Reading the text back gives an equal hunk, so leaving out the keys loses nothing.
    EXPECT_EQ(decodeRecord<AIDiffData>(*text)->hunks.at(0), hunk);

    // An empty value and an absent one are written differently: the empty email becomes "" and the
    // empty list [], while the missing stats write no key.
    const GitCommitData made{u"C"_qs, u"abc1234"_qs, u"abc1234"_qs, u"You"_qs, {}, u"d"_qs, u"m"_qs, {}, std::nullopt};
    EXPECT_EQ(encodeRecord(made)->toStdString(),
              R"({"id":"C","hash":"abc1234","shortHash":"abc1234","author":"You","authorEmail":"","date":"d","message":"m","diffs":[]})");
}
