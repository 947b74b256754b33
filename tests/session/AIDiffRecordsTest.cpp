#include "session/AIDiffRecords.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

using Recode = std::optional<QString> (*)(std::string_view, std::string *);

template<class R>
std::optional<QString> recode(std::string_view json, std::string *error)
{
    const auto record = decodeRecord<R>(json, error);
    if (!record)
        return std::nullopt;
    return encodeRecord(*record);
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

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
const std::string bareDiff = R"({"id":"D3","hunks":[]})";
const std::string commit =
    R"({"id":"C1","hash":"0123456789abcdef0123456789abcdef01234567","shortHash":"0123456","author":"Ada Lovelace",)"
    R"("authorEmail":"ada@example.com","date":"Mon May 6 10:00:00 2024 +0200","message":"Fix parser\n\nLonger text",)"
    R"("diffs":[)" + diff + "," + newFileDiff +
    R"(],"stats":{"filesChanged":2,"insertions":3,"deletions":1}})";
const std::string commitJustMade =
    R"({"id":"C2","hash":"abc1234","shortHash":"abc1234","author":"You","authorEmail":"","date":"2024-05-06 10:00:00",)"
    R"("message":"m","diffs":[]})";

struct Good
{
    const char *name;
    Recode recode;
    const std::string *json;
    friend void PrintTo(const Good &c, std::ostream *os) { *os << c.name; }
};

class AIDiffRecordsRoundTrip : public ::testing::TestWithParam<Good>
{
};

TEST_P(AIDiffRecordsRoundTrip, DecodeThenEncodeGivesTheSameText)
{
    const auto &c = GetParam();
    std::string why;
    const auto text = c.recode(*c.json, &why);
    ASSERT_TRUE(text) << why;
    EXPECT_EQ(text->toStdString(), *c.json);
}

INSTANTIATE_TEST_SUITE_P(Records, AIDiffRecordsRoundTrip,
                         ::testing::Values(Good{"diff", recode<AIDiffData>, &diff},
                                           Good{"newFileDiff", recode<AIDiffData>, &newFileDiff},
                                           Good{"diffWithoutHunks", recode<AIDiffData>, &bareDiff},
                                           Good{"commitWithTwoDiffs", recode<GitCommitData>, &commit},
                                           Good{"commitJustMade", recode<GitCommitData>, &commitJustMade}),
                         [](const auto &info) { return std::string(info.param.name); });

struct Bad
{
    const char *name;
    Recode recode;
    const std::string *base;
    std::string from;
    std::string to;
    friend void PrintTo(const Bad &c, std::ostream *os) { *os << c.name; }
};

class AIDiffRecordsFailure : public ::testing::TestWithParam<Bad>
{
};

TEST_P(AIDiffRecordsFailure, FailsTheWholeRecord)
{
    const auto &c = GetParam();
    std::string why;
    EXPECT_FALSE(c.recode(replaced(*c.base, c.from, c.to), &why));
    EXPECT_FALSE(why.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AIDiffRecordsFailure,
    ::testing::Values(
        Bad{"lineTypeWrongCase", recode<AIDiffData>, &diff, R"("type":"added")", R"("type":"Added")"},
        Bad{"lineTypeMarker", recode<AIDiffData>, &diff, R"("type":"removed")", R"("type":"+")"},
        Bad{"lineTypeNull", recode<AIDiffData>, &diff, R"("type":"context")", R"("type":null)"},
        Bad{"lineNumberFraction", recode<AIDiffData>, &diff, R"("newLineNumber":11)", R"("newLineNumber":12.5)"},
        Bad{"lineNumberAsText", recode<AIDiffData>, &diff, R"("oldLineNumber":2)", R"("oldLineNumber":"2")"},
        Bad{"lineNumberOutOfRange", recode<AIDiffData>, &diff, R"("oldLineNumber":2)", R"("oldLineNumber":1e19)"},
        Bad{"lineWithoutId", recode<AIDiffData>, &diff, R"("id":"L4",)", ""},
        Bad{"lineContentNull", recode<AIDiffData>, &diff, R"("content":"let a = 1")", R"("content":null)"},
        Bad{"nullLine", recode<AIDiffData>, &newFileDiff, R"({"id":"L6","content":"hello","type":"added","newLineNumber":1})", "null"},
        Bad{"hunkWithoutLines", recode<AIDiffData>, &newFileDiff, R"(,"lines":[{"id":"L6","content":"hello","type":"added","newLineNumber":1}])", ""},
        Bad{"hunkWithoutHeader", recode<AIDiffData>, &diff, R"("header":"@@ -10 +11 @@",)", ""},
        Bad{"hunkWithoutId", recode<AIDiffData>, &diff, R"("id":"H2",)", ""},
        Bad{"diffWithoutHunks", recode<AIDiffData>, &bareDiff, R"(,"hunks":[])", ""},
        Bad{"diffHunksNull", recode<AIDiffData>, &bareDiff, "[]", "null"},
        Bad{"diffHunksAsObject", recode<AIDiffData>, &bareDiff, "[]", "{}"},
        Bad{"diffWithoutId", recode<AIDiffData>, &bareDiff, R"("id":"D3",)", ""},
        Bad{"diffTitleWrongType", recode<AIDiffData>, &newFileDiff, R"("title":"b.txt")", R"("title":false)"},
        Bad{"badLineFailsCommit", recode<GitCommitData>, &commit, R"("type":"added","newLineNumber":1})", R"("type":"Added","newLineNumber":1})"},
        Bad{"badHunkFailsCommit", recode<GitCommitData>, &commit, R"("id":"H3",)", ""},
        Bad{"commitWithoutDiffs", recode<GitCommitData>, &commitJustMade, R"(,"diffs":[])", ""},
        Bad{"commitNullDiff", recode<GitCommitData>, &commitJustMade, R"("diffs":[])", R"("diffs":[null])"},
        Bad{"commitWithoutAuthorEmail", recode<GitCommitData>, &commitJustMade, R"("authorEmail":"",)", ""},
        Bad{"commitHashNull", recode<GitCommitData>, &commitJustMade, R"("abc1234")", "null"},
        Bad{"statsWithoutDeletions", recode<GitCommitData>, &commit, R"(,"deletions":1)", ""},
        Bad{"statsFraction", recode<GitCommitData>, &commit, R"("insertions":3)", R"("insertions":3.5)"},
        Bad{"statsAsList", recode<GitCommitData>, &commit, R"({"filesChanged":2,"insertions":3,"deletions":1})", "[2,3,1]"},
        Bad{"commitAsList", recode<GitCommitData>, &commitJustMade, commitJustMade, "[" + commitJustMade + "]"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST(AIDiffRecords, OneBadLineIsReportedWhereItIs)
{
    std::string why;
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
    EXPECT_EQ(lines[1].oldLineNumber, 2);
    EXPECT_FALSE(lines[1].newLineNumber);
    EXPECT_EQ(lines[2].type, T::added);
    EXPECT_FALSE(lines[2].oldLineNumber);
    EXPECT_EQ(d->hunks[1].lines[0].content, u"\tprint(\"é\")"_qs);

    const auto c = decodeRecord<GitCommitData>(commit);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->diffs.size(), 2);
    EXPECT_EQ(c->diffs[0], *d);
    EXPECT_EQ(c->diffs[1].oldFile, u"/dev/null"_qs);
    EXPECT_EQ(c->stats, (GitCommitData::GitStats{2, 3, 1}));

    const auto bare = decodeRecord<AIDiffData>(bareDiff);
    ASSERT_TRUE(bare);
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
    EXPECT_EQ(encodeRecord(*noStats)->toStdString(), commitJustMade);

    const auto extra = decodeRecord<AIDiffData>(replaced(newFileDiff, R"("title":"b.txt")", R"("title":null,"binary":true,"mode":"100644")"));
    ASSERT_TRUE(extra);
    EXPECT_FALSE(extra->title);
    EXPECT_EQ(extra->newFile, u"b.txt"_qs);
}

TEST(AIDiffRecords, SidesALineDoesNotHaveWriteNoKey)
{
    using T = AIDiffData::DiffLine::LineType;
    const AIDiffData::DiffHunk hunk{u"H"_qs,
                                    u"@@ -1 +1 @@"_qs,
                                    {{u"A"_qs, u"new"_qs, T::added, std::nullopt, 1}, {u"R"_qs, u"old"_qs, T::removed, 1, std::nullopt}}};
    const auto text = encodeRecord(AIDiffData{u"D"_qs, std::nullopt, std::nullopt, std::nullopt, {hunk}});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toStdString(),
              R"({"id":"D","hunks":[{"id":"H","header":"@@ -1 +1 @@","lines":[)"
              R"({"id":"A","content":"new","type":"added","newLineNumber":1},)"
              R"({"id":"R","content":"old","type":"removed","oldLineNumber":1}]}]})");
    EXPECT_EQ(decodeRecord<AIDiffData>(*text)->hunks.at(0), hunk);

    const GitCommitData made{u"C"_qs, u"abc1234"_qs, u"abc1234"_qs, u"You"_qs, {}, u"d"_qs, u"m"_qs, {}, std::nullopt};
    EXPECT_EQ(encodeRecord(made)->toStdString(),
              R"({"id":"C","hash":"abc1234","shortHash":"abc1234","author":"You","authorEmail":"","date":"d","message":"m","diffs":[]})");
}
