/*
 * Tests the workspace context record against a stored JSON fixture. The tests decode it and check
 * the values, the ids derived from them and the text written back. For other inputs they replace
 * one piece of the fixture, so a failure can be traced to that single change.
 */
#include "session/WorkspaceRecords.h"

#include "RecordFixture.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

std::string fixture()
{
    return Pemrox::Test::recordFixture(u"workspace"_qs, "context.json");
}

std::optional<WorkspaceContextData> decoded(const std::string &text, std::string *error = nullptr)
{
    return decodeRecord<WorkspaceContextData>(std::string_view(text), error);
}

} // namespace

TEST(WorkspaceRecordsTest, RoundTripAndIdentities)
{
    const auto record = decoded(fixture());
    ASSERT_TRUE(record);
    const std::string again = encodeRecord(*record)->toStdString();
    // A whole number held as a double may be written without its fraction, so 1.0 and 1 are both
    // accepted for progress; the rest must match exactly.
    EXPECT_TRUE(again == fixture() || again == Pemrox::Test::replaced(fixture(), "\"progress\":1.0", "\"progress\":1")) << again;
    ASSERT_EQ(record->todos.size(), 2);
    EXPECT_EQ(record->todos[0].id(), u"src/app.js:12"_qs);
    EXPECT_EQ(record->todos[1].id(), u"notes.txt:0"_qs) << "a line that was no number is 0";
    EXPECT_FALSE(record->todos[1].author);
    EXPECT_EQ(record->recentFiles[0].id(), u"/p/src"_qs);
    // The time texts are kept as they are.
    EXPECT_EQ(record->collectedAt, u"2026-03-05 14:07"_qs);
    EXPECT_EQ(record->recentFiles[0].modifiedAt, u"Mar 5 14:07"_qs);
}

TEST(WorkspaceRecordsTest, AbsentAndNullAuthorReadAlike)
{
    const auto absent = decoded(fixture());
    const auto null = decoded(Pemrox::Test::replaced(fixture(), R"("tag":"HACK"})", R"("tag":"HACK","author":null})"));
    ASSERT_TRUE(absent && null);
    EXPECT_EQ(*absent, *null);
    // Encoding leaves the key out.
    EXPECT_FALSE(encodeRecord(null->todos[1])->contains(u"author"_qs));
}

TEST(WorkspaceRecordsTest, UnreadablePayloads)
{
    const struct
    {
        const char *name;
        std::string from, to, failsAt;
    } cases[] = {
        {"no gitStatus", R"("gitStatus":{"branch":"main","ahead":2,"behind":1,"staged":1,"unstaged":1,"untracked":1,"statusLines":["MM a.txt","?? b.txt"]},)",
         "", "gitStatus"},
        {"totalFiles as text", R"("totalFiles":42)", R"("totalFiles":"42")", "totalFiles"},
        {"author as a number", R"("author":"Ann Example")", R"("author":7)", "todos[0].author"},
        {"no status", R"(,"status":"Ready")", "", "status"},
        {"line as text", R"("line":12)", R"("line":"12")", "todos[0].line"},
        {"not JSON", R"("status":"Ready"})", R"("status":"Ready")", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(decoded(Pemrox::Test::replaced(fixture(), c.from, c.to), &error));
        if (!c.failsAt.empty()) {
            // Searching backwards from position 0 tests for a prefix. The added colon makes the
            // path end there, so "status" does not also accept a longer key that begins with it.
            EXPECT_EQ(error.rfind(c.failsAt + ": ", 0), 0u) << error;
        }
    }
    // Keys that are not listed are ignored.
    EXPECT_TRUE(decoded(Pemrox::Test::replaced(fixture(), R"("status":"Ready")", R"("status":"Ready","extra":[1])")));
}
