/*
 * Checks the AI record types against JSON texts held in this file. Most constants are spelled
 * exactly as the encoder writes them, so one text serves both as input and as expected output. The
 * first parameterized suite decodes each text and encodes it again, and the second makes one edit
 * to a text and expects decoding to fail. The plain tests at the end cover what those two cannot
 * show: tolerated input, the decoded values themselves, records built in code, and the wording of
 * an error. The constants are shared and const, so an edit to one can affect cases in both suites.
 */
#include "session/AIRecords.h"

#include "RecordFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Pemrox;

namespace {

using Test::reencoder;
using Test::replaced;

// Every optional field present, lists of several elements, non-ASCII text.
const std::string table =
    R"({"id":"6F1C2A4E-0D3B-4C5A-9E8F-1A2B3C4D5E6F","headers":["Name","Size"],)"
    R"("rows":[["a.txt","12"],["b"],[],["c","3","extra"]],"title":"Files é 📁","sortable":true})";
// An absent title leaves no key, while an empty id and empty lists are still written. The encoder
// must keep "absent" and "empty" apart for this text to survive.
const std::string tableBare = R"({"id":"","headers":[],"rows":[],"sortable":false})";
const std::string progress =
    R"({"id":"0E9B6D52-7A41-4F0C-8B3E-5D2C1A9F8E7D","message":"Downloading","progress":0.25,"status":"running"})";
const std::string progressBare = R"({"id":"0E9B6D52-7A41-4F0C-8B3E-5D2C1A9F8E7D","message":"","status":"failed"})";
// Neither side clamps progress to 0..1: -1.5 has to come back as -1.5. Code that draws a bar from
// this value cannot rely on the range.
const std::string progressOver = R"({"id":"A","message":"m","progress":-1.5,"status":"completed"})";
const std::string notification =
    R"({"id":"5C3A1E2B-9D8F-4A6B-8C7D-6E5F4A3B2C1D","title":"Build","body":"Done in 3 s","type":"error"})";
// The raw literal keeps \" and \n as two characters each, so these are JSON escapes and not C++
// ones. The encoder has to produce the same short escapes for the texts to match.
const std::string codeBlock =
    R"({"id":"1B2C3D4E-5F60-4718-9A0B-C1D2E3F40516","code":"print(\"hi\")\n\texit(0)\n","language":"swift",)"
    R"("filename":"main.swift","lineNumbers":true})";
const std::string codeBlockBare = R"({"id":"X","code":"","language":"","lineNumbers":false})";
// Every node carries a children list, even a plain file, where it is empty; size is the optional
// part. The last size is 2^63 - 1, the largest qint64. A double cannot hold it exactly, so a round
// trip that went through a real number would change the digits.
const std::string fileTree =
    R"({"id":"7D6C5B4A-3928-4170-9F8E-7D6C5B4A3928","root":{"id":"N1","name":"project","isDirectory":true,"children":[)"
    R"({"id":"N2","name":"main.swift","isDirectory":false,"children":[],"size":1024},)"
    R"({"id":"N3","name":"empty","isDirectory":true,"children":[]},)"
    R"({"id":"N4","name":"src","isDirectory":true,"children":[)"
    R"({"id":"N5","name":"big.bin","isDirectory":false,"children":[],"size":9223372036854775807}]}]},"title":"Tree"})";
const std::string fileTreeBare = R"({"id":"T","root":{"id":"N1","name":"a","isDirectory":false,"children":[]}})";
const std::string collapse =
    R"({"id":"2A3B4C5D-6E7F-4801-9234-56789ABCDEF0","summary":"Details","content":"line 1\nline 2"})";
const std::string executionOutput =
    R"({"id":"3C4D5E6F-7081-4923-A456-789ABCDEF012","output":"\u001b[31mred\u001b[0m\r\n","command":"swift run"})";
const std::string executionOutputBare = R"({"id":"E","output":""})";
const std::string audio =
    R"({"id":"4D5E6F70-8192-4A34-B567-89ABCDEF0123","audioPath":"/tmp/a b.m4a","title":"Song","artist":"Band","duration":12.5})";
const std::string audioBare = R"({"id":"A","audioPath":""})";
// The fraction .25 is exact in binary, so the timestamp can be compared as text without a rounding
// digit appearing at the end.
const std::string error =
    R"({"id":"5E6F7081-92A3-4B45-C678-9ABCDEF01234","title":"Code Execution Error","summary":"exit 1",)"
    R"("details":"error: x\n","timestamp":1714566600.25})";
// A maxHeight of -1 is accepted and written back unchanged: the record checks that the number is
// whole, not that it makes sense as a size.
const std::string imagePreview =
    R"({"id":"6F708192-A3B4-4C56-D789-ABCDEF012345","imagePath":"/tmp/p.png","title":"Plot","caption":"Figure 1",)"
    R"("maxWidth":640,"maxHeight":-1})";
// Slashes, & and = must come back unescaped. An encoder that wrote \/ would give equivalent JSON
// but fail here.
const std::string imagePreviewBare = R"({"id":"I","imagePath":"https://example.com/p.png?x=1&y=2"})";
const std::string jsonView =
    R"({"id":"708192A3-B4C5-4D67-E89A-BCDEF0123456","json":"{\"a\":[1,2],\"b\":null}","title":"Config"})";
// The json field is plain text to the record. It is not parsed while decoding, so even text that
// is not JSON is kept as it is.
const std::string jsonViewBare = R"({"id":"J","json":"not json at all"})";

using Good = Test::TextCase;

class AIRecordsRoundTrip : public ::testing::TestWithParam<Good>
{
};

// Comparing texts instead of records also pins key order, escapes and number form, which a
// comparison of decoded values would miss.
TEST_P(AIRecordsRoundTrip, DecodeThenEncodeGivesTheSameText)
{
    Pemrox::Test::expectSameTextAfterReencoding(GetParam().text, GetParam().reencode);
}

// A type with optional fields usually has a full text and a bare one, so both the written and the
// omitted form of its keys are covered. The reencoder fixes the record type for each case, which
// lets one suite hold many unrelated types.
INSTANTIATE_TEST_SUITE_P(Records, AIRecordsRoundTrip,
                         ::testing::Values(Good{"table", reencoder<AITableData>(), table},
                                           Good{"tableBare", reencoder<AITableData>(), tableBare},
                                           Good{"progress", reencoder<AIProgressData>(), progress},
                                           Good{"progressBare", reencoder<AIProgressData>(), progressBare},
                                           Good{"progressOutsideZeroToOne", reencoder<AIProgressData>(), progressOver},
                                           Good{"notification", reencoder<AINotificationData>(), notification},
                                           Good{"codeBlock", reencoder<AICodeBlockData>(), codeBlock},
                                           Good{"codeBlockBare", reencoder<AICodeBlockData>(), codeBlockBare},
                                           Good{"fileTree", reencoder<AIFileTreeData>(), fileTree},
                                           Good{"fileTreeBare", reencoder<AIFileTreeData>(), fileTreeBare},
                                           Good{"collapse", reencoder<AICollapseData>(), collapse},
                                           Good{"executionOutput", reencoder<AIExecutionOutputData>(), executionOutput},
                                           Good{"executionOutputBare", reencoder<AIExecutionOutputData>(), executionOutputBare},
                                           Good{"audio", reencoder<AIAudioPlayerData>(), audio},
                                           Good{"audioBare", reencoder<AIAudioPlayerData>(), audioBare},
                                           Good{"error", reencoder<AIErrorData>(), error},
                                           Good{"imagePreview", reencoder<AIImagePreviewData>(), imagePreview},
                                           Good{"imagePreviewBare", reencoder<AIImagePreviewData>(), imagePreviewBare},
                                           Good{"jsonView", reencoder<AIJSONViewData>(), jsonView},
                                           Good{"jsonViewBare", reencoder<AIJSONViewData>(), jsonViewBare}),
                         Test::caseName);

using Bad = Test::TextEdit;

class AIRecordsFailure : public ::testing::TestWithParam<Bad>
{
};

// One bad field anywhere must fail the decode as a whole; no partly filled record or default value
// may come out.
TEST_P(AIRecordsFailure, FailsTheWholeRecord)
{
    Pemrox::Test::expectEditFails(GetParam());
}

// Each case gives the base text, the part to replace and its replacement. Removals take a
// neighbouring comma along, so the remaining text is still valid JSON and the failure comes from
// the missing key, not from the syntax. In deepNodeWithoutChildren the size becomes 1, a valid
// value, which leaves the missing children as the sole reason to fail. nodeSizeOutOfRange uses
// 2^63, one more than qint64 can hold. Only truncatedJson breaks the syntax itself, by ending
// inside a string. The base texts are passed by address, so they must outlive the cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, AIRecordsFailure,
    ::testing::Values(
        Bad{"tableWithoutSortable", reencoder<AITableData>(), &table, R"(,"sortable":true)", ""},
        Bad{"tableWithoutId", reencoder<AITableData>(), &table, R"("id":"6F1C2A4E-0D3B-4C5A-9E8F-1A2B3C4D5E6F",)", ""},
        Bad{"tableNullHeaders", reencoder<AITableData>(), &table, R"(["Name","Size"])", "null"},
        Bad{"tableHeadersAsText", reencoder<AITableData>(), &table, R"(["Name","Size"])", R"("Name")"},
        Bad{"tableNumberCell", reencoder<AITableData>(), &table, R"(["a.txt","12"])", R"(["a.txt",12])"},
        Bad{"tableNullRow", reencoder<AITableData>(), &table, R"(["b"])", "null"},
        Bad{"tableTitleWrongType", reencoder<AITableData>(), &table, R"("Files é 📁")", "[]"},
        Bad{"tableSortableAsText", reencoder<AITableData>(), &table, R"("sortable":true)", R"("sortable":"true")"},
        Bad{"progressWithoutStatus", reencoder<AIProgressData>(), &progress, R"(,"status":"running")", ""},
        Bad{"progressStatusWrongCase", reencoder<AIProgressData>(), &progress, R"("running")", R"("Running")"},
        Bad{"progressStatusUnknown", reencoder<AIProgressData>(), &progress, R"("running")", R"("paused")"},
        Bad{"progressStatusPadded", reencoder<AIProgressData>(), &progress, R"("running")", R"(" running")"},
        Bad{"progressAsText", reencoder<AIProgressData>(), &progress, "0.25", R"("0.25")"},
        Bad{"progressNullMessage", reencoder<AIProgressData>(), &progress, R"("Downloading")", "null"},
        Bad{"notificationTypeWrongCase", reencoder<AINotificationData>(), &notification, R"("error")", R"("Error")"},
        Bad{"notificationWithoutType", reencoder<AINotificationData>(), &notification, R"(,"type":"error")", ""},
        Bad{"codeBlockLineNumbersAsNumber", reencoder<AICodeBlockData>(), &codeBlock, R"("lineNumbers":true)", R"("lineNumbers":1)"},
        Bad{"codeBlockWithoutLanguage", reencoder<AICodeBlockData>(), &codeBlock, R"("language":"swift",)", ""},
        Bad{"fileNodeWithoutChildren", reencoder<AIFileTreeData>(), &fileTree, R"("children":[],"size":1024)", R"("size":1024)"},
        Bad{"deepNodeWithoutChildren", reencoder<AIFileTreeData>(), &fileTree, R"("children":[],"size":9223372036854775807)", R"("size":1)"},
        Bad{"nodeSizeFraction", reencoder<AIFileTreeData>(), &fileTree, R"("size":1024)", R"("size":1.5)"},
        Bad{"nodeSizeOutOfRange", reencoder<AIFileTreeData>(), &fileTree, "9223372036854775807", "9223372036854775808"},
        Bad{"nodeSizeAsText", reencoder<AIFileTreeData>(), &fileTree, R"("size":1024)", R"("size":"1024")"},
        Bad{"nodeWithoutId", reencoder<AIFileTreeData>(), &fileTree, R"("id":"N3",)", ""},
        Bad{"nullChild", reencoder<AIFileTreeData>(), &fileTree, R"({"id":"N3","name":"empty","isDirectory":true,"children":[]})", "null"},
        Bad{"rootNull", reencoder<AIFileTreeData>(), &fileTreeBare, R"({"id":"N1","name":"a","isDirectory":false,"children":[]})", "null"},
        Bad{"rootAsList", reencoder<AIFileTreeData>(), &fileTreeBare, R"({"id":"N1","name":"a","isDirectory":false,"children":[]})", "[]"},
        Bad{"collapseWithoutContent", reencoder<AICollapseData>(), &collapse, R"(,"content":"line 1\nline 2")", ""},
        Bad{"outputNull", reencoder<AIExecutionOutputData>(), &executionOutput, R"("\u001b[31mred\u001b[0m\r\n")", "null"},
        Bad{"audioDurationAsText", reencoder<AIAudioPlayerData>(), &audio, "12.5", R"("12.5")"},
        Bad{"errorTimestampAsText", reencoder<AIErrorData>(), &error, "1714566600.25", R"("2024-05-01T12:30:00Z")"},
        Bad{"errorTimestampNull", reencoder<AIErrorData>(), &error, "1714566600.25", "null"},
        Bad{"errorWithoutTimestamp", reencoder<AIErrorData>(), &error, R"(,"timestamp":1714566600.25)", ""},
        Bad{"imageMaxWidthFraction", reencoder<AIImagePreviewData>(), &imagePreview, "640", "640.5"},
        Bad{"imageMaxHeightAsText", reencoder<AIImagePreviewData>(), &imagePreview, R"("maxHeight":-1)", R"("maxHeight":"400")"},
        Bad{"jsonViewJsonAsObject", reencoder<AIJSONViewData>(), &jsonView, R"("{\"a\":[1,2],\"b\":null}")", R"({"a":[1,2]})"},
        Bad{"topLevelList", reencoder<AICollapseData>(), &collapse, collapse, "[" + collapse + "]"},
        Bad{"topLevelNull", reencoder<AICollapseData>(), &collapse, collapse, "null"},
        Bad{"truncatedJson", reencoder<AICollapseData>(), &collapse, R"("line 1\nline 2"})", R"("line 1)"}),
    Test::caseName);

} // namespace

TEST(AIRecords, LenientWhereTheRulesAllow)
{
    // extra keys are ignored; a null optional is absent; a whole number is a real
    const auto extra = decodeRecord<AITableData>(replaced(table, R"("sortable":true)", R"("sortable":true,"extra":{"x":[1]},"Title":1)"));
    ASSERT_TRUE(extra);
    // Encoding gives the original text back, so the unknown keys were dropped. "Title" counts as
    // unknown too: keys are matched by case, and its number neither replaces the real title nor
    // causes a type error.
    EXPECT_EQ(encodeRecord(*extra)->toStdString(), table);

    const auto nullProgress = decodeRecord<AIProgressData>(replaced(progress, "0.25", "null"));
    ASSERT_TRUE(nullProgress);
    EXPECT_FALSE(nullProgress->progress);
    // The null is not written back. The closing quote in the search ties it to the end of a key or
    // text, and nothing else in this record ends in that word.
    EXPECT_EQ(encodeRecord(*nullProgress)->toStdString().find("progress\""), std::string::npos);

    // Here 1 is read as 1.0. The reverse does not hold for whole-number fields, where a fraction
    // such as 640.5 fails the record.
    const auto wholeProgress = decodeRecord<AIProgressData>(replaced(progress, "0.25", "1"));
    ASSERT_TRUE(wholeProgress);
    EXPECT_EQ(wholeProgress->progress, 1.0);

    const auto nullFilename = decodeRecord<AICodeBlockData>(replaced(codeBlock, R"("main.swift")", "null"));
    ASSERT_TRUE(nullFilename);
    EXPECT_FALSE(nullFilename->filename);
}

TEST(AIRecords, DecodedValuesMatchTheText)
{
    const auto tree = decodeRecord<AIFileTreeData>(fileTree);
    ASSERT_TRUE(tree);
    // This has to be an assertion that stops the test, because the lines below index into the
    // list.
    ASSERT_EQ(tree->root.children.size(), 3u);
    EXPECT_EQ(tree->root.children[0].size, 1024);
    EXPECT_FALSE(tree->root.children[1].size);
    // Equality with the qint64 maximum shows that the digits were read as an integer. Through a
    // double, the value would have been rounded up to 2^63.
    EXPECT_EQ(tree->root.children[2].children.at(0).size, std::numeric_limits<qint64>::max());
    EXPECT_EQ(tree->title, u"Tree"_qs);

    const auto t = decodeRecord<AITableData>(table);
    ASSERT_TRUE(t);
    // Rows keep their own lengths, here 2, 1, 0 and 3 cells against two headers. They are neither
    // padded nor cut, and the empty row stays in place, so code that indexes cells by column must
    // check the length first.
    EXPECT_EQ(t->rows.toList(), (QList<QStringList>{{u"a.txt"_qs, u"12"_qs}, {u"b"_qs}, {}, {u"c"_qs, u"3"_qs, u"extra"_qs}}));
    EXPECT_EQ(t->title, u"Files é 📁"_qs);

    const auto out = decodeRecord<AIExecutionOutputData>(executionOutput);
    ASSERT_TRUE(out);
    // The JSON escapes have become real characters here. In the C++ literal, \x1b ends at the
    // bracket because that is not a hex digit.
    EXPECT_EQ(out->output, u"\x1b[31mred\x1b[0m\r\n"_qs);
}

TEST(AIRecords, EnumerationsReadExactlyTheirTexts)
{
    using S = AIProgressData::ProgressStatus;
    const std::pair<const char *, S> statuses[] = {{"running", S::running}, {"completed", S::completed}, {"failed", S::failed}};
    for (const auto &[text, status] : statuses) {
        // Only the bare word is replaced, so the quotes around it in the base text stay and the
        // result is still a JSON string.
        const auto record = decodeRecord<AIProgressData>(replaced(progress, "running", text));
        ASSERT_TRUE(record) << text;
        EXPECT_EQ(record->status, status);
    }
    using N = AINotificationData::NotificationType;
    const std::pair<const char *, N> types[] = {{"info", N::info}, {"success", N::success}, {"warning", N::warning}, {"error", N::error}};
    for (const auto &[text, type] : types) {
        // The edit includes the key, so it can only hit the type field, whatever the title or body
        // says.
        const auto record = decodeRecord<AINotificationData>(replaced(notification, R"("type":"error")", std::string(R"("type":")") + text + "\""));
        ASSERT_TRUE(record) << text;
        EXPECT_EQ(record->type, type);
    }
}

TEST(AIRecords, AbsentOptionalsWriteNoKey)
{
    // The initializer follows the declared field order, so nullopt stands for filename. Reordering
    // the fields would change what this record means.
    const AICodeBlockData block{u"ID"_qs, u"x"_qs, u"sh"_qs, std::nullopt, true};
    EXPECT_EQ(encodeRecord(block)->toStdString(), R"({"id":"ID","code":"x","language":"sh","lineNumbers":true})");

    // With three absent values in a row, 300 lands in maxHeight. The expected text confirms that
    // none of the skipped fields shifted it or left a null behind.
    const AIImagePreviewData image{u"ID"_qs, u"p"_qs, std::nullopt, std::nullopt, std::nullopt, 300};
    EXPECT_EQ(encodeRecord(image)->toStdString(), R"({"id":"ID","imagePath":"p","maxHeight":300})");
}

TEST(AIRecords, ErrorTimestampIsSecondsSince1970BothWays)
{
    // Zero tells the two epochs apart: read as seconds since 2001, it would give a date 31 years
    // later.
    const auto epoch = decodeRecord<AIErrorData>(replaced(error, "1714566600.25", "0"));
    ASSERT_TRUE(epoch);
    EXPECT_EQ(epoch->timestamp.toIso8601(), u"1970-01-01T00:00:00Z"_qs);

    // In memory this moment is 736259400 seconds since 2001. Adding the 978307200 seconds between
    // 1970 and 2001 gives the 1714566600 expected below, written with .0 because the field is a
    // real.
    const AIErrorData built{u"ID"_qs, u"Code Execution Error"_qs, u"s"_qs, u"d"_qs, *Date::fromIso8601(u"2024-05-01T12:30:00Z"_qs)};
    const auto text = encodeRecord(built);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toStdString(),
              R"({"id":"ID","title":"Code Execution Error","summary":"s","details":"d","timestamp":1714566600.0})");
    EXPECT_EQ(decodeRecord<AIErrorData>(*text), built);

    // a moment written now reads back as the same moment (to the last bit of the
    // 1970 form, which has one bit less than the in-memory 2001 form today)
    const auto now = AIErrorData{u"ID"_qs, {}, {}, {}, Date::now()};
    const auto back = decodeRecord<AIErrorData>(*encodeRecord(now));
    ASSERT_TRUE(back);
    // Near 1.7e9, neighbouring doubles are 2^-22 apart, about 2.4e-7 seconds. Converting to the
    // 1970 form and back can therefore lose a fraction of a microsecond, which the tolerance of
    // 1e-6 allows and an exact comparison would not.
    EXPECT_NEAR(back->timestamp.secondsSince2001, now.timestamp.secondsSince2001, 1e-6);
}

TEST(AIRecords, NonFiniteRealsCannotBeEncoded)
{
    // JSON has no notation for these values, so the encoder returns no text at all instead of
    // writing null or leaving the key out. Callers have to check the result before using it.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(encodeRecord(AIProgressData{u"ID"_qs, u"m"_qs, bad, AIProgressData::ProgressStatus::running}));
        EXPECT_FALSE(encodeRecord(AIAudioPlayerData{u"ID"_qs, u"a"_qs, std::nullopt, std::nullopt, bad}));
    }
}

TEST(AIRecords, FailureNamesThePathIntoTheTree)
{
    std::string why;
    // The edit hits the size of N5, which sits in N4, the third child of the root. Indexes in the
    // path count from zero, hence children[2].children[0].
    EXPECT_FALSE(decodeRecord<AIFileTreeData>(replaced(fileTree, "9223372036854775807", "1.5"), &why));
    EXPECT_EQ(why, "root.children[2].children[0].size: expected a whole number");
}
