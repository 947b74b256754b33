/*
 * Tests the JSON form of two update records: the version feed and the data shown for an available
 * update. They are decoded from literal JSON and encoded back to exact text, which pins the
 * snake_case keys, their order and the handling of optional fields. An absent optional writes no
 * key, while a missing required key fails the decode.
 */
#include "session/UpdateRecords.h"

#include <gtest/gtest.h>

using namespace Pemrox;

TEST(VersionInfoTest, DecodesFeedWithSnakeCaseKeysAndIgnoresUnknownKeys)
{
    const auto info = decodeRecord<VersionInfo>(std::string_view(
        R"({"version":"1.4.2","download_url":"https://x/a.zip","release_notes":"Fixes",)"
        R"("min_os_version":"14.0","published_at":"2024-05-01","sha256":"ab","signature":"c2ln","extra":1})"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, u"1.4.2"_qs);
    EXPECT_EQ(info->downloadUrl, u"https://x/a.zip"_qs);
    EXPECT_EQ(info->releaseNotes, u"Fixes"_qs);
    EXPECT_EQ(info->minOSVersion, u"14.0"_qs);
    EXPECT_EQ(info->publishedAt, u"2024-05-01"_qs);
    EXPECT_EQ(info->sha256, u"ab"_qs);
    EXPECT_EQ(info->signature, u"c2ln"_qs);
}

TEST(VersionInfoTest, NullOptionalsAreAbsentAndAbsentOnesWriteNoKey)
{
    const auto info = decodeRecord<VersionInfo>(std::string_view(
        R"({"version":"2","download_url":"u","release_notes":null})"));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->releaseNotes);
    // The null read for release_notes is not written back as null; only the two required keys
    // remain.
    EXPECT_EQ(encodeRecord(*info), u"{\"version\":\"2\",\"download_url\":\"u\"}"_qs);
}

TEST(VersionInfoTest, MissingOrWrongTypedRequiredKeyFails)
{
    // Covers either required key missing, a number in place of a string, an array in place of an
    // object, and text that does not parse.
    for (const char *json : {R"({"version":"1"})", R"({"download_url":"u"})", R"({"version":1,"download_url":"u"})",
                             R"([])", "not json"}) {
        // Declared inside the loop, so a message left by one case cannot satisfy the check of the
        // next.
        std::string error;
        EXPECT_FALSE(decodeRecord<VersionInfo>(std::string_view(json), &error)) << json;
        EXPECT_FALSE(error.empty()) << json;
    }
}

TEST(UpdateAvailableDataTest, RoundTripsWithSnakeCaseKeys)
{
    const UpdateAvailableData data{u"1.0.0"_qs, u"1.1.0"_qs, u"Notes é"_qs, u"https://x/a.zip"_qs, u"2024"_qs};
    const auto text = encodeRecord(data);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              uR"({"current_version":"1.0.0","latest_version":"1.1.0","release_notes":"Notes é",)"
              uR"("download_url":"https://x/a.zip","published_at":"2024"})"_qs);
    EXPECT_EQ(decodeRecord<UpdateAvailableData>(*text), data);
}

TEST(UpdateAvailableDataTest, AbsentPublishedAtLeavesKeyOutAndReleaseNotesIsRequired)
{
    // A null QString in a required field is written as an empty string, whereas the empty optional
    // date leaves its key out.
    UpdateAvailableData data{u"1"_qs, u"2"_qs, QString(), u"u"_qs, std::nullopt};
    EXPECT_EQ(encodeRecord(data),
              u"{\"current_version\":\"1\",\"latest_version\":\"2\",\"release_notes\":\"\",\"download_url\":\"u\"}"_qs);
    // Leaving release_notes out is therefore not the same as an empty text: without the key the
    // record does not decode.
    EXPECT_FALSE(decodeRecord<UpdateAvailableData>(
        std::string_view(R"({"current_version":"1","latest_version":"2","download_url":"u"})")));
}
