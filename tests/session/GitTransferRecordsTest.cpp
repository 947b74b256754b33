/*
 * Checks that stored git pull and push records decode and encode back to the same text, and that
 * decoding refuses a record when a required key is gone or null. The round trip runs once per
 * fixture, each paired with the re-encoder of its record type. The refusals start from the same
 * fixtures with one piece of text cut out or changed.
 */
#include "session/GitTransferRecords.h"

#include "RecordFixture.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

using Test::Kind;
using Test::reencoder;
using Test::replaced;

const Test::FixtureFolder fixture{u"git"_qs};

const Kind pullKind{"pull.json", reencoder<GitPullData>()};
const Kind failedPullKind{"pull-failed.json", reencoder<GitPullData>()};
const Kind pushKind{"push.json", reencoder<GitPushData>()};

} // namespace

class GitTransferRecordsRoundTrip : public ::testing::TestWithParam<Kind>
{
};

TEST_P(GitTransferRecordsRoundTrip, DecodeThenEncodeGivesTheSameText)
{
    Pemrox::Test::expectSameTextAfterReencoding(fixture(GetParam().file), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GitTransferRecordsRoundTrip, ::testing::Values(pullKind, failedPullKind, pushKind),
                         Pemrox::Test::fixtureCaseName);

TEST(GitTransferRecords, RequiredKeys)
{
    // The summary may be absent; the names and every push key may not.
    const auto noSummary = decodeRecord<GitPullData>(fixture("pull-failed.json"));
    ASSERT_TRUE(noSummary);
    EXPECT_FALSE(noSummary->summary);
    std::string error;
    // The comma goes with the key, so the text stays valid JSON and the refusal comes from the
    // missing key.
    EXPECT_FALSE(decodeRecord<GitPullData>(replaced(fixture("pull.json"), ",\"branch\":\"main\"", ""), &error));
    EXPECT_FALSE(decodeRecord<GitPushData>(replaced(fixture("push.json"), ",\"executedCommand\":\"git push --progress\"", "")));
    EXPECT_FALSE(decodeRecord<GitPushData>(replaced(fixture("push.json"), "\"ahead\":1", "\"ahead\":null")));
    EXPECT_FALSE(decodeRecord<GitPushData>(replaced(fixture("push.json"), ",\"message\":\"Fix the parser\"", "")));
}
