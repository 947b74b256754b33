/*
 * Checks the records behind the interactive git views: rebase, rebase base, conflict, blame and
 * commit messages. Each fixture is first decoded and encoded through the record type of its entry
 * type and must give the same text. The second test edits single values to fix which texts an
 * enumeration accepts and which keys may be left out.
 */
#include "session/PayloadRecords.h"

#include "RecordFixture.h"

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

const Test::FixtureFolder fixture{u"git"_qs};

} // namespace

TEST(GitInteractiveRecords, FixturesReadAndWriteTheSameText)
{
    for (const auto &kind : {Kind{"rebase.json", reencoder<PayloadRecordOf<EntryType::gitRebaseUI>>()},
                             Kind{"rebaseBase.json", reencoder<PayloadRecordOf<EntryType::gitRebaseBaseUI>>()},
                             Kind{"conflict.json", reencoder<PayloadRecordOf<EntryType::gitConflictUI>>()},
                             Kind{"blameBrowser.json", reencoder<PayloadRecordOf<EntryType::gitBlameBrowserUI>>()},
                             Kind{"commitMessages.json", reencoder<PayloadRecordOf<EntryType::gitCommitMessageUI>>()}})
        expectSameTextAfterReencoding(fixture(kind.file), kind);
}

TEST(GitInteractiveRecords, EnumerationsAndOptionalKeys)
{
    const auto rebase = decodeRecord<GitRebaseEditorData>(fixture("rebase.json"));
    ASSERT_TRUE(rebase);
    EXPECT_EQ(rebase->entries.at(1).action, RebaseAction::fixup);
    // A word outside the enumeration fails the whole record; it is not replaced by a default
    // action.
    EXPECT_FALSE(decodeRecord<GitRebaseEditorData>(replaced(fixture("rebase.json"), R"("fixup")", R"("squish")")));

    const auto conflict = decodeRecord<GitConflictData>(fixture("conflict.json"));
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->chunks.at(1).type, ConflictChunkType::incoming);
    EXPECT_TRUE(conflict->chunks.at(1).isSelected);

    // A null or missing scope is no scope, and writes no key.
    const auto messages = decodeRecord<GitCommitMessageData>(replaced(fixture("commitMessages.json"), R"("auth")", "null"));
    ASSERT_TRUE(messages);
    EXPECT_FALSE(messages->messages.at(0).scope);
    // The search runs over the whole encoded message, so the fixture's first message must not
    // contain the word "scope" in its own text either.
    EXPECT_EQ(encodeRecord(messages->messages.at(0))->contains(u"scope"), false);
    // full and workingDirectory are required.
    EXPECT_FALSE(decodeRecord<GitCommitMessageData>(replaced(fixture("commitMessages.json"), R"(,"full":"fix: handle empty input")", "")));
    EXPECT_FALSE(decodeRecord<GitCommitMessageData>(replaced(fixture("commitMessages.json"), R"(,"workingDirectory":"/work/repo")", "")));
    // Other keys of the reply object are ignored.
    EXPECT_TRUE(decodeRecord<CommitMessageSuggestions>(std::string_view(R"({"note":1,"messages":[]})")));
}
