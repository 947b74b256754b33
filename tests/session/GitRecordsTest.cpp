/*
 * Checks the records for git status, diffs, transfers, clones, branches, logs and generic commands
 * against stored JSON. One suite sends every fixture through decode and encode, one applies an
 * edit that has to make decoding fail, and one applies an edit that must leave no trace in the
 * encoded text. The single tests then fix the details these suites only touch on: the exact
 * one-character enumeration texts, optional keys left out when empty, derived values kept as
 * stored, and the full range of integers.
 */
#include "session/GitRecords.h"

#include "RecordFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace Pemrox;

namespace {

using Test::Kind;
using Test::reencoder;
using Test::replaced;

const Test::FixtureFolder fixture{u"git"_qs};

// Each kind ties a fixture file to one record type. Where a type has two kinds, the second shows
// another state of it, such as a failed transfer or clone with its error text.
const Kind statusKind{"status.json", reencoder<GitStatusData>()};
const Kind cleanStatusKind{"status-clean.json", reencoder<GitStatusData>()};
const Kind diffKind{"diff.json", reencoder<GitDiffViewerData>()};
const Kind transferKind{"transfer.json", reencoder<GitTransferProgressData>()};
const Kind failedTransferKind{"transfer-failed.json", reencoder<GitTransferProgressData>()};
const Kind cloneKind{"clone.json", reencoder<GitCloneData>()};
const Kind failedCloneKind{"clone-failed.json", reencoder<GitCloneData>()};
const Kind branchKind{"branch.json", reencoder<GitBranchData>()};
const Kind logKind{"log.json", reencoder<GitLogData>()};
const Kind genericKind{"generic.json", reencoder<GitGenericCommandData>()};
const Kind genericMessageKind{"generic-message.json", reencoder<GitGenericCommandData>()};

using Test::Edit;

using Test::caseName;

} // namespace

class GitRecordsRoundTrip : public ::testing::TestWithParam<Kind>
{
};

TEST_P(GitRecordsRoundTrip, DecodeThenEncodeGivesTheSameText)
{
    Pemrox::Test::expectSameTextAfterReencoding(fixture(GetParam().file), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GitRecordsRoundTrip,
                         ::testing::Values(statusKind, cleanStatusKind, diffKind, transferKind, failedTransferKind, cloneKind,
                                           failedCloneKind, branchKind, logKind, genericKind, genericMessageKind),
                         Pemrox::Test::fixtureCaseName);

// Takes the same Edit parameter as the lenient suite below, but here decoding has to fail as a
// whole, with no partly filled record.
class GitRecordsFailure : public ::testing::TestWithParam<Edit>
{
};

TEST_P(GitRecordsFailure, FailsTheWholeRecord)
{
    Pemrox::Test::expectEditFails(fixture(GetParam().kind.file), GetParam());
}

// The last value of an Edit is the place of the failure, counted from 0:
// files[0].hunks[0].lines[1].type is the second line of the first hunk. It is empty when the text
// is not a usable JSON object. Optional keys may be missing, but a value of the wrong type still
// fails, as with oldPath false or error ["fatal"]. 9223372036854775808 is 2^63, one above the
// largest 64-bit integer, and 1e19 is beyond it too. In fileNull the null goes in front of the
// second file and becomes files[1]. Removed keys take a comma along, so the JSON stays valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, GitRecordsFailure,
    ::testing::Values(
        Edit{"missingBranch", statusKind, R"("branch":"feature/login",)", "", "branch"},
        Edit{"missingUntrackedList", cleanStatusKind, R"("untracked":[],)", "", "untracked"},
        Edit{"nullAhead", statusKind, R"("ahead":2)", R"("ahead":null)", "ahead"},
        Edit{"nullConflictedList", cleanStatusKind, R"("conflicted":[])", R"("conflicted":null)", "conflicted"},
        Edit{"hasConflictsAsText", statusKind, R"("hasConflicts":true)", R"("hasConflicts":"true")", "hasConflicts"},
        Edit{"untrackedNotText", statusKind, R"("notes.txt")", "7", "untracked[0]"},
        Edit{"nullInUntracked", statusKind, R"("notes.txt")", "null", "untracked[0]"},
        Edit{"changeMissingId", statusKind, R"("id":"2BD71682-2C70-46C2-828F-F5049DB3F9AD",)", "", "unstaged[0].id"},
        Edit{"changeStatusLowerCase", statusKind, R"("status":"D")", R"("status":"d")", "unstaged[0].status"},
        Edit{"changeStatusEmpty", statusKind, R"("status":"D")", R"("status":"")", "unstaged[0].status"},
        Edit{"changeStatusTwoLetters", statusKind, R"("status":"D")", R"("status":"DM")", "unstaged[0].status"},
        Edit{"changeStatusCaseName", statusKind, R"("status":"D")", R"("status":"deleted")", "unstaged[0].status"},
        Edit{"oldPathNotText", statusKind, R"("oldPath":"docs/old guide.md")", R"("oldPath":false)",
             "staged[1].oldPath"},
        Edit{"stagedNotAList", cleanStatusKind, R"("staged":[])", R"("staged":{})", "staged"},
        Edit{"aheadFraction", statusKind, R"("ahead":2)", R"("ahead":2.5)", "ahead"},
        Edit{"aheadBeyond64Bit", statusKind, R"("ahead":2)", R"("ahead":9223372036854775808)", "ahead"},
        Edit{"behindHugeReal", statusKind, R"("behind":1)", R"("behind":1e19)", "behind"},
        Edit{"lineTypeEmpty", diffKind, R"("type":"-")", R"("type":"")", "files[0].hunks[0].lines[1].type"},
        Edit{"lineTypeWord", diffKind, R"("type":"-")", R"("type":"deletion")", "files[0].hunks[0].lines[1].type"},
        Edit{"lineTypeTwoSpaces", diffKind, R"("type":" ")", R"("type":"  ")", "files[0].hunks[0].lines[0].type"},
        Edit{"lineMissingContent", diffKind, R"("content":"}",)", "", "files[0].hunks[0].lines[4].content"},
        Edit{"lineNumberFraction", diffKind, R"("newLineNumber":12)", R"("newLineNumber":12.5)",
             "files[0].hunks[0].lines[3].newLineNumber"},
        Edit{"hunkMissingLines", diffKind, R"(,"lines":[{)", R"(,"rows":[{)", "files[0].hunks[0].lines"},
        Edit{"hunkStartAsText", diffKind, R"("oldStart":10)", R"("oldStart":"10")", "files[0].hunks[0].oldStart"},
        Edit{"fileMissingIsBinary", diffKind, R"(,"isBinary":true)", "", "files[2].isBinary"},
        Edit{"fileStatusUnknown", diffKind, R"("status":"R")", R"("status":"X")", "files[1].status"},
        Edit{"fileNull", diffKind, R"({"id":"820FCF41)", R"(null,{"id":"820FCF41)", "files[1]"},
        Edit{"missingIsStaged", diffKind, R"(,"isStaged":true)", "", "isStaged"},
        Edit{"totalNull", diffKind, R"("totalDeletions":1)", R"("totalDeletions":null)", "totalDeletions"},
        Edit{"transferProgressFraction", transferKind, R"("progress":42)", R"("progress":12.5)", "progress"},
        Edit{"transferMissingPhase", transferKind, R"("phase":"Receiving objects",)", "", "phase"},
        Edit{"transferErrorNotText", failedTransferKind, R"("error":"fatal: could not read from remote repository")",
             R"("error":["fatal"])", "error"},
        Edit{"transferNotAnObject", transferKind, "", R"(["git pull"])", ""},
        Edit{"cloneCompleteAsNumber", failedCloneKind, R"("isComplete":true)", R"("isComplete":1)", "isComplete"},
        Edit{"cloneMissingUrl", cloneKind, R"("url":"https://example.com/team/project.git",)", "", "url"},
        Edit{"cloneNotJson", cloneKind, R"("isComplete":false})", R"("isComplete":false)", ""},
        Edit{"branchMissingIsRemote", branchKind, R"("isRemote":true,)", "", "branches[2].isRemote"},
        Edit{"branchMissingCurrent", branchKind, R"(,"currentBranch":"main")", "", "currentBranch"},
        Edit{"branchCommitNotText", branchKind, R"("lastCommit":"9e8d7c6")", R"("lastCommit":7)", "branches[1].lastCommit"},
        Edit{"logMissingIsHead", logKind, R"(,"isHead":false)", "", "commits[1].isHead"},
        Edit{"logMissingEmail", logKind, R"("email":"ada@example.com",)", "", "commits[0].email"},
        Edit{"logMissingBranch", logKind, R"(,"branch":"main")", "", "branch"},
        Edit{"genericMissingTitle", genericKind, R"("title":"Staged Changes",)", "", "title"},
        Edit{"genericSuccessAsText", genericKind, R"("success":true)", R"("success":"yes")", "success"},
        Edit{"genericFileBadStatus", genericKind, R"("status":"M")", R"("status":"Q")", "files[1].status"}),
    caseName);

class GitRecordsLenient : public ::testing::TestWithParam<Edit>
{
};

// Extra keys, nulls in optional fields, another key order and whole reals all read
// as the fixture itself, so encoding gives the fixture's text back.
TEST_P(GitRecordsLenient, ReadsAsTheFixture)
{
    Pemrox::Test::expectEditReadsAsFixture(fixture(GetParam().kind.file), GetParam());
}

// A null in an optional field reads like a missing key, and encoding then leaves the key out,
// which is why the fixture's text comes back. The unknown "stash" key shows that nested lists and
// objects are skipped as a whole. 40.0 is accepted for the integer progress and is written as 40,
// whereas 12.5 fails in the suite above. Key order and white space in the input have no effect,
// because encoding uses its own fixed layout.
INSTANTIATE_TEST_SUITE_P(
    Cases, GitRecordsLenient,
    ::testing::Values(
        Edit{"extraTopLevelKey", statusKind, R"("ahead":2,)", R"("ahead":2,"stash":[1,{"x":null}],)"},
        Edit{"extraKeyInChange", statusKind, R"("path":"Makefile",)", R"("path":"Makefile","score":0.5,)"},
        Edit{"nullOldPath", statusKind, R"("path":"README.md","status":"D")",
             R"("path":"README.md","status":"D","oldPath":null)"},
        Edit{"nullLineNumber", diffKind, R"("content":"}",)", R"("content":"}","oldLineNumber":null,)"},
        Edit{"nullGenericMessage", genericKind, R"("title":"Staged Changes",)", R"("title":"Staged Changes","message":null,)"},
        Edit{"nullBranchDate", branchKind, R"("lastCommit":"9e8d7c6")", R"("lastCommit":"9e8d7c6","lastCommitDate":null)"},
        Edit{"nullTransferError", transferKind, R"("isComplete":false)", R"("isComplete":false,"error":null)"},
        Edit{"keysInOtherOrder", cloneKind, R"("url":"https://example.com/team/project.git","destination":"project")",
             R"("destination":"project","url":"https://example.com/team/project.git")"},
        Edit{"wholeRealAsInteger", failedCloneKind, R"("progress":40)", R"("progress":40.0)"},
        Edit{"spacedLayout", transferKind, R"("remote":"origin",)", "\n  \"remote\" : \"origin\" ,\n"}),
    caseName);

TEST(GitRecords, EnumerationTextsAreExactAndOneCharacter)
{
    // Each pair is checked in both directions, so a text used for two statuses or a swapped pair
    // would show up. A status added to the enumeration needs its own pair here to be covered.
    const std::vector<std::pair<GitFileStatus, std::string_view>> statuses{
        {GitFileStatus::added, "A"},   {GitFileStatus::modified, "M"}, {GitFileStatus::deleted, "D"},
        {GitFileStatus::renamed, "R"}, {GitFileStatus::copied, "C"},   {GitFileStatus::untracked, "?"},
        {GitFileStatus::ignored, "!"}, {GitFileStatus::conflicted, "U"}};
    for (const auto &[status, text] : statuses) {
        EXPECT_EQ(enumText(status), text);
        EXPECT_EQ(enumFromText<GitFileStatus>(text), status);
    }
    // The text for a context line is a single space, so trimming the value before the lookup would
    // break it.
    const std::vector<std::pair<DiffLineType, std::string_view>> lineTypes{
        {DiffLineType::context, " "},
        {DiffLineType::addition, "+"},
        {DiffLineType::deletion, "-"},
        {DiffLineType::header, "@"}};
    for (const auto &[type, text] : lineTypes) {
        EXPECT_EQ(enumText(type), text);
        EXPECT_EQ(enumFromText<DiffLineType>(text), type);
    }
    // The lookup takes the exact text: no change of case, no trimming, no first letter of a longer
    // text and no names of the enumerators.
    for (const char *text : {"a", "m", "u", "", "MM", " M", "A ", "added"})
        EXPECT_FALSE(enumFromText<GitFileStatus>(std::string_view(text))) << '"' << text << '"';
    // One space is valid but two are not, and a tab does not count as a space.
    for (const char *text : {"", "  ", "\t", "context", "++", "@@"})
        EXPECT_FALSE(enumFromText<DiffLineType>(std::string_view(text))) << '"' << text << '"';
    // The lookup takes a QString as well as a string view.
    EXPECT_EQ(enumFromText<GitFileStatus>(u"?"_qs), GitFileStatus::untracked);

    // both serve as hash keys
    const QSet<GitFileStatus> seen{GitFileStatus::added, GitFileStatus::added, GitFileStatus::ignored};
    EXPECT_EQ(seen.size(), 2);
    const QSet<DiffLineType> kinds{DiffLineType::context, DiffLineType::header};
    EXPECT_TRUE(kinds.contains(DiffLineType::header));
    EXPECT_FALSE(kinds.contains(DiffLineType::addition));
}

TEST(GitRecords, StatusFixtureReadsItsValues)
{
    const auto record = decodeRecord<GitStatusData>(fixture("status.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->branch, u"feature/login"_qs);
    EXPECT_EQ(record->ahead, 2);
    EXPECT_EQ(record->behind, 1);
    ASSERT_EQ(record->staged.size(), 3);
    EXPECT_EQ(record->staged[1].status, GitFileStatus::renamed);
    // Only the renamed file carries an old path; the entry before it has none, and that reads as
    // no value and not as an empty text.
    EXPECT_EQ(record->staged[1].oldPath, u"docs/old guide.md"_qs);
    EXPECT_FALSE(record->staged[0].oldPath);
    EXPECT_EQ(record->unstaged[0].status, GitFileStatus::deleted);
    // The outer parentheses keep the macro from splitting the list at its comma. The second path
    // also shows that names outside ASCII are kept.
    EXPECT_EQ(record->untracked, (QStringList{u"notes.txt"_qs, u"données/é.md"_qs}));
    EXPECT_EQ(record->conflicted, QStringList{u"merge.txt"_qs});
}

TEST(GitRecords, FileChangeWithoutOldPathWritesThreeKeys)
{
    // The last initializer leaves oldPath without a value, so its key is not written at all, not
    // even as null. The comparison with the full text also fixes the order id, path, status.
    const GitFileChange change{u"C0143C36-6689-4401-A866-C408A1FF52D6"_qs, u"a.txt"_qs, GitFileStatus::untracked, {}};
    EXPECT_EQ(encodeRecord(change)->toStdString(),
              R"({"id":"C0143C36-6689-4401-A866-C408A1FF52D6","path":"a.txt","status":"?"})");
    // Here the key is present but null, which has to read the same as if it were missing.
    const auto ignored =
        decodeRecord<GitFileChange>(std::string_view(R"({"id":"x","path":"b","status":"!","oldPath":null})"));
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->status, GitFileStatus::ignored);
    EXPECT_FALSE(ignored->oldPath);
}

TEST(GitRecords, CleanStatusCarriesAllEightKeys)
{
    // The values follow the member order: branch, ahead, behind, three lists, hasConflicts and
    // then one last list. Empty lists are still written as [], since a missing list fails the
    // decode.
    const GitStatusData clean{u"main"_qs, 0, 0, {}, {}, {}, false, {}};
    EXPECT_EQ(encodeRecord(clean)->toStdString(), fixture("status-clean.json"));
}

TEST(GitRecords, DiffLinesKeepOnlyTheirLineNumbers)
{
    const auto record = decodeRecord<GitDiffViewerData>(fixture("diff.json"));
    ASSERT_TRUE(record);
    ASSERT_EQ(record->files.size(), 3);
    const auto &lines = record->files[0].hunks[0].lines;
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].type, DiffLineType::context);
    // The leading spaces belong to the source line. The marker of the diff is held in type and is
    // not repeated at the front of the content.
    EXPECT_EQ(lines[0].content, u"    int x = 1;"_qs);
    EXPECT_EQ(lines[1].type, DiffLineType::deletion);
    EXPECT_EQ(lines[1].oldLineNumber, 11);
    EXPECT_FALSE(lines[1].newLineNumber);
    EXPECT_EQ(lines[2].type, DiffLineType::addition);
    EXPECT_EQ(lines[2].content, u"\treturn \"new\";"_qs);
    EXPECT_FALSE(lines[2].oldLineNumber);
    EXPECT_EQ(lines[2].newLineNumber, 11);

    // The old line number comes first and has no value, the new one is 7. Only the second may
    // appear as a key in the text.
    const GitDiffLine added{u"id"_qs, DiffLineType::addition, u"x"_qs, std::nullopt, 7};
    const auto text = encodeRecord(added)->toStdString();
    EXPECT_EQ(text, R"({"id":"id","type":"+","content":"x","newLineNumber":7})");
    // Equality after the trip back shows that the absent number stays absent and does not turn
    // into 0.
    EXPECT_EQ(decodeRecord<GitDiffLine>(text), added);

    // a renamed file keeps its old name; a deleted one has none
    EXPECT_EQ(record->files[1].status, GitFileStatus::renamed);
    EXPECT_EQ(record->files[1].oldPath, u"lib/old_name.c"_qs);
    EXPECT_EQ(record->files[2].status, GitFileStatus::deleted);
    EXPECT_EQ(record->files[2].path, u"assets/logo.png"_qs);
    EXPECT_FALSE(record->files[2].oldPath);
    EXPECT_TRUE(record->files[2].isBinary);
    EXPECT_TRUE(record->isStaged);
}

TEST(GitRecords, DerivedFieldsAreTakenAsStored)
{
    // hasConflicts without conflicted files, and totals that are not the sums
    const auto status = decodeRecord<GitStatusData>(replaced(fixture("status.json"), R"(["merge.txt"])", "[]"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->hasConflicts);
    EXPECT_TRUE(status->conflicted.isEmpty());

    auto text = replaced(fixture("diff.json"), R"("totalAdditions":2)", R"("totalAdditions":99)");
    // The second edit is applied to the result of the first, so one decode sees both changed
    // totals. The negative count shows that no lower bound is enforced.
    text = replaced(text, R"("totalDeletions":1)", R"("totalDeletions":-3)");
    const auto diff = decodeRecord<GitDiffViewerData>(text);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->totalAdditions, 99);
    EXPECT_EQ(diff->totalDeletions, -3);
    // Comparing with the edited text, not with the fixture, also rules out totals being worked out
    // again while encoding.
    EXPECT_EQ(encodeRecord(*diff)->toStdString(), text);
}

TEST(GitRecords, FailedCloneKeepsItsProgress)
{
    const auto record = decodeRecord<GitCloneData>(fixture("clone-failed.json"));
    ASSERT_TRUE(record);
    // A finished clone does not have to stand at 100: progress stays where the failure left it,
    // with isComplete true and the error set.
    EXPECT_EQ(record->progress, 40);
    EXPECT_EQ(record->status, u"Failed"_qs);
    EXPECT_EQ(record->phase, u"Error"_qs);
    EXPECT_TRUE(record->isComplete);
    ASSERT_TRUE(record->error);
    EXPECT_TRUE(record->error->endsWith(u"128)"_qs));

    // In a clone without a failure the error key is absent, which reads as no value. That is how
    // the two states are told apart here.
    const auto first = decodeRecord<GitCloneData>(fixture("clone.json"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->error);
}

TEST(GitRecords, IntegersUseTheWhole64BitRange)
{
    // The first two values are the ends of the range, 2^63 - 1 and -2^63. Going through a double
    // would round the first up to 2^63, so the digits have to be read as an integer. The value -1
    // shows that progress is not held to a percentage.
    for (const char *value : {"9223372036854775807", "-9223372036854775808", "-1"}) {
        const auto text = replaced(fixture("transfer.json"), R"("progress":42)", std::string(R"("progress":)") + value);
        std::string error;
        const auto record = decodeRecord<GitTransferProgressData>(text, &error);
        ASSERT_TRUE(record) << value << ": " << error;
        // The text written back must show the same digits, so a value that was clamped or rounded
        // on the way would be noticed.
        EXPECT_EQ(encodeRecord(*record)->toStdString(), text);
    }
}
