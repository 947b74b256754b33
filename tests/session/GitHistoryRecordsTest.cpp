/*
 * Checks the stash list and commit graph records against stored JSON. The round trip finds each
 * record type through its entry type, so that pairing is tested along with the text. The other
 * tests decode the records directly, to tell a missing optional key from an empty one and to see
 * required keys fail the record.
 */
#include "session/PayloadRecords.h"

#include "RecordFixture.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

const Test::FixtureFolder fixture{u"git"_qs};

} // namespace

TEST(GitHistoryRecords, FixturesReadAndWriteTheSameText)
{
    for (const auto &kind : {Pemrox::Test::Kind{"stash.json", Pemrox::Test::reencoder<PayloadRecordOf<EntryType::gitStashUI>>()},
                             Pemrox::Test::Kind{"graph.json", Pemrox::Test::reencoder<PayloadRecordOf<EntryType::gitGraphUI>>()}})
        Pemrox::Test::expectSameTextAfterReencoding(fixture(kind.file), kind);
}

TEST(GitHistoryRecords, OptionalKeysMayBeMissing)
{
    const auto stash = decodeRecord<GitStashData>(fixture("stash.json"));
    ASSERT_TRUE(stash);
    ASSERT_EQ(stash->stashes.size(), 2);
    EXPECT_EQ(stash->stashes[0].hash, u"4f1e0c9a2b7d8e6f5a4b3c2d1e0f9a8b7c6d5e4f"_qs);
    EXPECT_FALSE(stash->stashes[1].hash); // a list written before the hash was recorded
    EXPECT_EQ(stash->stashes[1].branch, u"notes"_qs);

    const auto graph = decodeRecord<GitGraphData>(fixture("graph.json"));
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->commits.size(), 3);
    EXPECT_EQ(graph->commits[0].refs, u"HEAD -> main, origin/main"_qs);
    EXPECT_FALSE(graph->commits[1].refs); // graph-only row
    // One backslash between the bar and two spaces; the trailing spaces are part of the row and
    // must not be trimmed.
    EXPECT_EQ(graph->commits[1].graphLine, u"|\\  "_qs);
    // A null QString equals an empty one, but an optional without a value equals neither, so this
    // already needs the key to be present.
    EXPECT_EQ(graph->commits[2].refs, QString()); // present and empty
    EXPECT_TRUE(graph->commits[2].refs);
}

TEST(GitHistoryRecords, RequiredKeysFailTheRecord)
{
    // Renaming the key leaves valid JSON with an unknown key and no date, so only the missing date
    // can be the cause.
    EXPECT_FALSE(decodeRecord<GitStashData>(Pemrox::Test::replaced(fixture("stash.json"), R"("date":"3 days ago")", R"("when":"3 days ago")")));
    EXPECT_FALSE(decodeRecord<GitGraphData>(Pemrox::Test::replaced(fixture("graph.json"), R"(,"graphLine":"| * ")", "")));
    EXPECT_FALSE(decodeRecord<GitStashData>(std::string_view(R"({"stashes":null})")));
}
