/*
 * Checks the records for encryption progress and results, saved videos and permission requests
 * against JSON fixture files. Each file is paired with the reencoder of its record type, and those
 * pairs feed three parameterized suites: unchanged texts must survive decoding and encoding, some
 * edits must fail, and others must still read like the original. The tests after them build or
 * change records in code to check status texts, duration formatting, date form and row identity.
 * Many edits quote pieces of the fixtures literally, so a change to a fixture file may require
 * changing the cases here as well.
 */
#include "session/CryptoRecords.h"

#include "RecordFixture.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace Pemrox;

namespace {

using Test::Kind;
using Test::reencoder;
using Test::replaced;

// Calling this object with a file name gives the text of that file from the crypto folder.
const Test::FixtureFolder fixture{u"crypto"_qs};

// The same reencoder serves two files where a record has contrasting states, such as a run in
// progress and one that is just starting.
const Kind progress{"progress.json", reencoder<CryptoProgressData>()};
const Kind progressFirst{"progress-first.json", reencoder<CryptoProgressData>()};
const Kind result{"result.json", reencoder<CryptoResultData>()};
const Kind resultBare{"result-bare.json", reencoder<CryptoResultData>()};
const Kind video{"video-saved.json", reencoder<VideoSavedData>()};
const Kind videoFallback{"video-saved-fallback.json", reencoder<VideoSavedData>()};
const Kind permissions{"permissions.json", reencoder<PermissionRequestData>()};
const Kind permissionsEmpty{"permissions-empty.json", reencoder<PermissionRequestData>()};

using Test::Edit;

using Test::caseName;

class CryptoRecordsRoundTrip : public ::testing::TestWithParam<Kind>
{
};

// The fixtures must already be in the exact form the encoder writes, including key order and
// number form such as 0.0. A reformatted file would fail even if its values were the same.
TEST_P(CryptoRecordsRoundTrip, DecodeThenEncodeGivesTheSameText)
{
    Pemrox::Test::expectSameTextAfterReencoding(fixture(GetParam().file), GetParam());
}

// These cases are named from their files, which needs its own naming function: gtest takes only
// letters, digits and underscores, so a name like progress-first.json cannot be used as it stands.
INSTANTIATE_TEST_SUITE_P(Fixtures, CryptoRecordsRoundTrip,
                         ::testing::Values(progress, progressFirst, result, resultBare, video, videoFallback, permissions,
                                           permissionsEmpty),
                         Pemrox::Test::fixtureCaseName);

class CryptoRecordsFailure : public ::testing::TestWithParam<Edit>
{
};

// The fixture is loaded through the kind stored in the edit, so text and record type cannot get
// mixed up within a case.
TEST_P(CryptoRecordsFailure, FailsTheWholeRecord)
{
    Pemrox::Test::expectEditFails(fixture(GetParam().kind.file), GetParam());
}

// The date cases show how narrow the accepted form is. 736259400 is the same moment counted from
// 2001, and 14:30+02:00 is the same moment in another zone, yet both fail, as do fractions of a
// second and a bare date. February 30 must fail too, not roll over into March. Enumeration texts
// are matched by case. Removed keys take their comma with them, so the JSON stays valid and the
// missing key is what fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, CryptoRecordsFailure,
    ::testing::Values(
        Edit{"progressStatusUnknown", progress, R"("encrypting")", R"("paused")"},
        Edit{"progressStatusWrongCase", progress, R"("encrypting")", R"("Encrypting")"},
        Edit{"progressStatusAsNumber", progress, R"("encrypting")", "2"},
        Edit{"progressStatusNull", progressFirst, R"("preparing")", "null"},
        Edit{"progressWithoutStatus", progress, R"(,"status":"encrypting")", ""},
        Edit{"progressWithoutId", progress, R"("id":"9F2B6C1D-3E4A-4B5C-8D7E-6F5A4B3C2D1E",)", ""},
        Edit{"progressTotalFilesFraction", progress, R"("totalFiles":12)", R"("totalFiles":12.5)"},
        Edit{"progressProcessedAsText", progress, R"("processedFiles":5)", R"("processedFiles":"5")"},
        Edit{"progressCurrentFileNull", progress, R"("Projects/src/main.cpp")", "null"},
        Edit{"progressIsFolderAsNumber", progressFirst, R"("isFolder":false)", R"("isFolder":0)"},
        Edit{"progressFractionAsText", progress, "0.4166666666666667", R"("42%")"},
        Edit{"resultWithoutOutputPath", resultBare, R"("outputPath":"",)", ""},
        Edit{"resultSuccessNull", result, R"("success":true)", R"("success":null)"},
        Edit{"resultFileHashAsNumber", result, R"("3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b")", "42"},
        Edit{"resultMessageAsList", resultBare, R"("Folder decrypted")", R"(["Folder decrypted"])"},
        Edit{"videoCreatedAtAsNumber", video, R"("2024-05-01T12:30:00Z")", "736259400"},
        Edit{"videoCreatedAtWithFraction", video, R"("2024-05-01T12:30:00Z")", R"("2024-05-01T12:30:00.250Z")"},
        Edit{"videoCreatedAtWithOffset", video, R"("2024-05-01T12:30:00Z")", R"("2024-05-01T14:30:00+02:00")"},
        Edit{"videoCreatedAtDateOnly", video, R"("2024-05-01T12:30:00Z")", R"("2024-05-01")"},
        Edit{"videoCreatedAtImpossibleDay", video, R"("2024-05-01T12:30:00Z")", R"("2024-02-30T12:30:00Z")"},
        Edit{"videoCreatedAtNull", video, R"("2024-05-01T12:30:00Z")", "null"},
        Edit{"videoWithoutCreatedAt", video, R"(,"createdAt":"2024-05-01T12:30:00Z")", ""},
        Edit{"videoFileSizeFraction", video, R"("fileSize":48213007)", R"("fileSize":48213007.5)"},
        Edit{"videoFileSizeAsText", videoFallback, R"("fileSize":0)", R"("fileSize":"0")"},
        Edit{"videoDurationNull", video, "3725.9", "null"},
        Edit{"videoWithoutResolution", videoFallback, R"("resolution":"3840x2160",)", ""},
        Edit{"permissionTypeUnknown", permissions, R"("type":"camera")", R"("type":"location")"},
        Edit{"permissionTypeWrongCase", permissions, R"("type":"camera")", R"("type":"Camera")"},
        Edit{"permissionWithoutIcon", permissions, R"(,"icon":"mic")", ""},
        Edit{"permissionStatusNull", permissions, R"("status":"denied")", R"("status":null)"},
        Edit{"nullPermission", permissionsEmpty, "[]", "[null]"},
        Edit{"permissionsNull", permissionsEmpty, "[]", "null"},
        Edit{"permissionsAsObject", permissionsEmpty, "[]", "{}"},
        Edit{"withoutWorkspacePath", permissionsEmpty, R"("workspacePath":"/",)", ""}),
    caseName);

class CryptoRecordsLenient : public ::testing::TestWithParam<Edit>
{
};

// The counterpart to the failure suite: these edits change the text but not its meaning, so the
// record must match the one from the untouched fixture.
TEST_P(CryptoRecordsLenient, ReadsAsTheFixture)
{
    Pemrox::Test::expectEditReadsAsFixture(fixture(GetParam().kind.file), GetParam());
}

// A count may be spelled 12.0 because its value is whole, while 12.5 fails in the suite above. A
// null fileHash equals an absent one since that field is optional; a null in a required field is
// an error. Unknown keys are also ignored inside list items, not just at the top level.
INSTANTIATE_TEST_SUITE_P(
    Cases, CryptoRecordsLenient,
    ::testing::Values(
        Edit{"extraKeys", progress, R"("status":"encrypting")", R"("status":"encrypting","eta":12,"paused":null)"},
        Edit{"nullFileHash", resultBare, R"("message":"Folder decrypted")", R"("message":"Folder decrypted","fileHash":null)"},
        Edit{"wholeRealCount", progress, R"("totalFiles":12)", R"("totalFiles":12.0)"},
        Edit{"integerFraction", progressFirst, R"("progress":0.0)", R"("progress":0)"},
        Edit{"extraKeyInItem", permissions, R"("icon":"keyboard")", R"("icon":"keyboard","granted":false)"},
        Edit{"keysInOtherOrder", video, R"("fileSize":48213007,"duration":3725.9)", R"("duration":3725.9,"fileSize":48213007)"}),
    caseName);

} // namespace

TEST(CryptoRecords, StatusTextByStepAndDirection)
{
    using S = CryptoProgressData::CryptoProgressStatus;
    // Each row holds the text for encrypting, then the one for decrypting. Only preparing and
    // completed differ by direction. The encrypting and decrypting steps name themselves, so
    // S::encrypting reads "Encrypting..." even when isEncrypt is false.
    const std::vector<std::tuple<S, QString, QString>> table{
        {S::preparing, u"Preparing encryption..."_qs, u"Preparing decryption..."_qs},
        {S::processing, u"Processing files..."_qs, u"Processing files..."_qs},
        {S::encrypting, u"Encrypting..."_qs, u"Encrypting..."_qs},
        {S::decrypting, u"Decrypting..."_qs, u"Decrypting..."_qs},
        {S::finalizing, u"Finalizing..."_qs, u"Finalizing..."_qs},
        {S::completed, u"Encryption complete"_qs, u"Decryption complete"_qs},
        {S::failed, u"Operation failed"_qs, u"Operation failed"_qs}};
    CryptoProgressData record;
    for (const auto &[status, encrypting, decrypting] : table) {
        record.status = status;
        record.isEncrypt = true;
        // Streaming the status text names the failing row, which the loop alone would not reveal.
        EXPECT_EQ(record.statusText(), encrypting) << enumText(status);
        record.isEncrypt = false;
        EXPECT_EQ(record.statusText(), decrypting) << enumText(status);
    }
}

TEST(CryptoRecords, StatusIsWrittenAsItsText)
{
    using S = CryptoProgressData::CryptoProgressStatus;
    const std::vector<std::pair<S, std::string_view>> texts{
        {S::preparing, "preparing"},   {S::processing, "processing"}, {S::encrypting, "encrypting"},
        {S::decrypting, "decrypting"}, {S::finalizing, "finalizing"}, {S::completed, "completed"},
        {S::failed, "failed"}};
    for (const auto &[status, text] : texts) {
        EXPECT_EQ(enumText(status), text);
        // Checking both directions against one table keeps the written and the accepted spelling
        // of a status from drifting apart.
        EXPECT_EQ(enumFromText<S>(text), status);
    }
    const CryptoProgressData record{u"A"_qs, true, false, u"f"_qs, 1, 0, u"f"_qs, 0.5, S::encrypting};
    // The _qs suffix on the last piece applies to the whole joined literal.
    EXPECT_EQ(encodeRecord(record),
              uR"({"id":"A","isEncrypt":true,"isFolder":false,"fileName":"f","totalFiles":1,"processedFiles":0,)"
              uR"("currentFile":"f","progress":0.5,"status":"encrypting"})"_qs);
    // QSet needs both equality and a hash for the enumeration. The repeated value collapses, so
    // three entries leave two.
    const QSet<S> seen{S::failed, S::failed, S::completed};
    EXPECT_EQ(seen.size(), 2);
}

TEST(CryptoRecords, FormattedDurationHasNoHoursPart)
{
    // Fractions are cut, not rounded: 59.9 stays 0:59. Minutes run on past 59, so 3725.9 becomes
    // 3725 seconds, which is 62 * 60 + 5 and reads 62:05. The last row saturates at the qint64
    // maximum, 9223372036854775807, which is 153722867280912930 minutes and 7 seconds.
    const std::vector<std::pair<double, QString>> table{
        {0, u"0:00"_qs},         {59.9, u"0:59"_qs},     {60, u"1:00"_qs},
        {3725.9, u"62:05"_qs},   {600.5, u"10:00"_qs},   {0.999, u"0:00"_qs},
        // beyond the formula's range: not finite reads as zero, huge values saturate
        {std::numeric_limits<double>::quiet_NaN(), u"0:00"_qs},
        {std::numeric_limits<double>::infinity(), u"0:00"_qs},
        {1e300, u"153722867280912930:07"_qs}};
    VideoSavedData record;
    for (const auto &[duration, text] : table) {
        record.duration = duration;
        EXPECT_EQ(record.formattedDuration(), text) << duration;
    }
}

TEST(CryptoRecords, CreatedAtIsIsoTextInUtc)
{
    const auto saved = decodeRecord<VideoSavedData>(fixture("video-saved.json"));
    ASSERT_TRUE(saved);
    // The text in the file is taken as UTC, so this number does not depend on the time zone of the
    // machine.
    EXPECT_EQ(saved->createdAt.secondsSince1970(), 1714566600.0);
    EXPECT_EQ(saved->fileSize, 48213007);
    EXPECT_EQ(saved->formattedDuration(), u"62:05"_qs);

    // the default date form (a number) is not what this record reads or writes
    VideoSavedData record = *saved;
    // Date counts seconds from 2001, so this is three quarters of a second after its start. The
    // written form has whole seconds only, and the fraction is lost on the way out.
    record.createdAt = Date{0.75};
    const auto text = encodeRecord(record);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->endsWith(uR"("createdAt":"2001-01-01T00:00:00Z"})"_qs)) << text->toStdString();
    // The date set above is still encodable, so the infinite duration alone makes the whole record
    // fail.
    record.duration = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encodeRecord(record));
}

TEST(CryptoRecords, ResultWithoutFileHash)
{
    const auto bare = decodeRecord<CryptoResultData>(fixture("result-bare.json"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->fileHash);
    // An empty outputPath is a value and must be present in the text. Leaving out the key fails,
    // unlike fileHash, which may be missing.
    EXPECT_TRUE(bare->outputPath.isEmpty());
    EXPECT_EQ(encodeRecord(*bare)->indexOf(u"fileHash"_qs), -1);
}

TEST(CryptoRecords, PermissionCardOfFourStandardRows)
{
    using T = PermissionRequestType;
    // standard() receives just the type and the status, and fills in the remaining texts of the
    // row itself. Comparing with the fixture therefore pins those built-in texts as well as the
    // row order. The status is free text, not an enumeration, so "not determined" with its space
    // is fine.
    const PermissionRequestData card{u"/home/user/project"_qs,
                                     {PermissionStatusItem::standard(T::screenRecording, u"authorized"_qs),
                                      PermissionStatusItem::standard(T::camera, u"denied"_qs),
                                      PermissionStatusItem::standard(T::microphone, u"not determined"_qs),
                                      PermissionStatusItem::standard(T::accessibility, u"unknown"_qs)}};
    EXPECT_EQ(encodeRecord(card), QString::fromStdString(fixture("permissions.json")));

    const auto empty = decodeRecord<PermissionRequestData>(fixture("permissions-empty.json"));
    ASSERT_TRUE(empty);
    // An empty list is a valid card. A null in its place is not, as the failure cases show.
    EXPECT_TRUE(empty->permissions.isEmpty());
}

TEST(CryptoRecords, PermissionRowIdentityIsItsTypeText)
{
    using T = PermissionRequestType;
    // The two rows share nothing but their type, so equal ids show that status and the other texts
    // play no part. Two rows of the same type in one card would have the same id.
    const PermissionStatusItem a{T::camera, u"authorized"_qs, u"a"_qs, u"camera"_qs};
    const PermissionStatusItem b{T::camera, u"denied"_qs, u"b"_qs, u"video"_qs};
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a.id(), u"camera"_qs);
    EXPECT_NE(a.id(), PermissionStatusItem::standard(T::screenRecording, {}).id());
    // The id is the text of the enumeration value, including its capital R, and not a label made
    // for display.
    EXPECT_EQ(PermissionStatusItem::standard(T::screenRecording, {}).id(), u"screenRecording"_qs);
    const QSet<T> kinds{T::microphone, T::microphone, T::accessibility};
    EXPECT_EQ(kinds.size(), 2);
}
