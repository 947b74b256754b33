/*
 * Checks that the records for folder listings, searches, file views and PDF views survive the trip
 * from JSON to record and back. Stored fixture texts are the reference: unchanged they must come
 * back character for character, with one harmful edit they must fail to decode, and with one
 * harmless edit they must still encode to the original fixture. The single tests after these
 * suites look at decoded values, number limits and records built in code. Each Edit is tied to a
 * Kind, which pairs a fixture file with the function that decodes and encodes its record type.
 */
#include "session/FileRecords.h"

#include "RecordFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace Pemrox;

namespace {

using Test::Kind;
using Test::reencoder;
using Test::replaced;

const Test::FixtureFolder fixture{u"files"_qs};

// Two kinds may share a record type. The empty variants cover lists without items, where the keys
// still have to be written.
const Kind listKind{"list.json", reencoder<FileListData>()};
const Kind emptyListKind{"list-empty.json", reencoder<FileListData>()};
const Kind grepKind{"grep.json", reencoder<GrepResultData>()};
const Kind emptyGrepKind{"grep-none.json", reencoder<GrepResultData>()};
const Kind viewerKind{"viewer.json", reencoder<FileViewerData>()};
const Kind pdfKind{"pdf.json", reencoder<PDFViewerData>()};
const Kind findKind{"find.json", reencoder<FindResultData>()};

using Test::Edit;

using Test::caseName;

} // namespace

class FileRecordsRoundTrip : public ::testing::TestWithParam<Kind>
{
};

TEST_P(FileRecordsRoundTrip, DecodeThenEncodeGivesTheSameText)
{
    Pemrox::Test::expectSameTextAfterReencoding(fixture(GetParam().file), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FileRecordsRoundTrip,
                         ::testing::Values(listKind, emptyListKind, grepKind, emptyGrepKind, viewerKind, pdfKind,
                                           findKind),
                         Pemrox::Test::fixtureCaseName);

// A suite type of its own lets these cases use the same Edit parameter as the lenient suite below
// while expecting the opposite outcome.
class FileRecordsFailure : public ::testing::TestWithParam<Edit>
{
};

TEST_P(FileRecordsFailure, FailsTheWholeRecord)
{
    Pemrox::Test::expectEditFails(fixture(GetParam().kind.file), GetParam());
}

// An Edit gives a case name, the kind, the text to find, its replacement and the place of the
// broken value, which is empty when the JSON as a whole is unusable. A removed key takes one
// neighbouring comma with it, so that the rest stays valid JSON and only the missing key can cause
// the failure. In itemNull the null is put in front of the second item and so becomes files[1].
// The exit code 4294967296 is 2^32, which would turn into the fixture's 0 if it were cut to 32
// bits. findResultsNull renames the old list to "r", an unknown key.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileRecordsFailure,
    ::testing::Values(
        Edit{"listMissingShowHidden", listKind, R"(,"showHidden":true)", "", "showHidden"},
        Edit{"listNullPath", emptyListKind, R"("currentPath":"/tmp/empty")", R"("currentPath":null)", "currentPath"},
        Edit{"listFilesNotAList", emptyListKind, R"("files":[])", R"("files":"")", "files"},
        Edit{"itemMissingIcon", listKind, R"(,"icon":"folder.fill")", "", "files[0].icon"},
        Edit{"itemHiddenAsNumber", listKind, R"("isHidden":true)", R"("isHidden":1)", "files[0].isHidden"},
        Edit{"itemSizeFraction", listKind, R"("size":4096)", R"("size":4096.5)", "files[0].size"},
        Edit{"itemSizeBeyond64Bit", listKind, R"("size":9007199254740993)", R"("size":9223372036854775808)",
             "files[1].size"},
        Edit{"itemDateAsText", listKind, R"("modifiedDate":737000000.125)", R"("modifiedDate":"2024-05-01T12:30:00Z")",
             "files[0].modifiedDate"},
        Edit{"itemDateNull", listKind, R"("modifiedDate":-40000000.5)", R"("modifiedDate":null)",
             "files[1].modifiedDate"},
        Edit{"itemNull", listKind, R"({"id":"3E3A4022)", R"(null,{"id":"3E3A4022)", "files[1]"},
        Edit{"grepMissingMatchRanges", grepKind, R"(,"matchRanges":[])", "", "results[0].matchRanges"},
        Edit{"grepRangeLengthNull", grepKind, R"("length":4)", R"("length":null)", "results[1].matchRanges[0].length"},
        Edit{"grepRangeStartFraction", grepKind, R"("start":1)", R"("start":0.5)", "results[1].matchRanges[0].start"},
        Edit{"grepLineNumberAsText", grepKind, R"("lineNumber":12)", R"("lineNumber":"12")", "results[0].lineNumber"},
        Edit{"grepMissingPattern", grepKind, R"("pattern":"TODO",)", "", "pattern"},
        Edit{"grepExitCodeBeyond32Bit", grepKind, R"("exitCode":0)", R"("exitCode":4294967296)", "exitCode"},
        Edit{"grepExitCodeJustAbove32Bit", grepKind, R"("exitCode":0)", R"("exitCode":2147483648)", "exitCode"},
        Edit{"grepExitCodeJustBelow32Bit", grepKind, R"("exitCode":0)", R"("exitCode":-2147483649)", "exitCode"},
        Edit{"grepExitCodeFraction", emptyGrepKind, R"("exitCode":1)", R"("exitCode":1.5)", "exitCode"},
        Edit{"grepTotalAsBoolean", emptyGrepKind, R"("totalMatches":0)", R"("totalMatches":false)", "totalMatches"},
        Edit{"viewerMissingContent", viewerKind, R"("content":"# Title\n\nline \"two\"\n",)", "", "content"},
        Edit{"viewerReadOnlyAsText", viewerKind, R"("isReadOnly":true)", R"("isReadOnly":"yes")", "isReadOnly"},
        Edit{"viewerDateAsText", viewerKind, R"("modifiedDate":736981234.567891)", R"("modifiedDate":"736981234")",
             "modifiedDate"},
        Edit{"viewerLineCountFraction", viewerKind, R"("lineCount":4)", R"("lineCount":4.25)", "lineCount"},
        Edit{"viewerMissingExtension", viewerKind, R"(,"fileExtension":"md")", "", "fileExtension"},
        Edit{"pdfMissingPageCount", pdfKind, R"("pageCount":12,)", "", "pageCount"},
        Edit{"pdfSizeNull", pdfKind, R"("fileSize":48213)", R"("fileSize":null)", "fileSize"},
        Edit{"pdfNotAnObject", pdfKind, "", "12", ""},
        Edit{"pdfNotJson", pdfKind, R"(737000000.125})", R"(737000000.125,})", ""},
        Edit{"findMissingTotal", findKind, R"(,"totalCount":2)", "", "totalCount"},
        Edit{"findItemDirectoryAsText", findKind, R"("isDirectory":true)", R"("isDirectory":"true")",
             "results[0].isDirectory"},
        Edit{"findItemMissingName", findKind, R"("name":"app.log",)", "", "results[1].name"},
        Edit{"findItemDateAsObject", findKind, R"("modifiedDate":0.0)", R"("modifiedDate":{"seconds":0})",
             "results[0].modifiedDate"},
        Edit{"findResultsNull", findKind, R"("results":[)", R"("results":null,"r":[)", "results"}),
    caseName);

class FileRecordsLenient : public ::testing::TestWithParam<Edit>
{
};

// Extra keys, another key order and whole numbers written as reals read as the
// fixture itself, so encoding gives the fixture's text back.
TEST_P(FileRecordsLenient, ReadsAsTheFixture)
{
    Pemrox::Test::expectEditReadsAsFixture(fixture(GetParam().kind.file), GetParam());
}

// These edits name no place, since nothing may fail. A real is accepted for an integer field when
// it is whole: 1.0 reads as exit code 1 and is written as 1, while 1.5 is refused above. The date
// goes the other way, from -31622400 back to -31622400.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileRecordsLenient,
    ::testing::Values(
        Edit{"extraKeyInItem", listKind, R"("icon":"doc.text")", R"("icon":"doc.text","permissions":"rw-r--r--")"},
        Edit{"extraKeyInRange", grepKind, R"("length":4)", R"("length":4,"unit":null)"},
        Edit{"extraTopLevelKey", pdfKind, R"("pageCount":12,)", R"("pageCount":12,"title":{"a":[1]},)"},
        Edit{"keysInOtherOrder", emptyGrepKind, R"("totalMatches":0,"searchedFiles":0)",
             R"("searchedFiles":0,"totalMatches":0)"},
        Edit{"wholeRealExitCode", emptyGrepKind, R"("exitCode":1)", R"("exitCode":1.0)"},
        Edit{"integerDate", findKind, R"("modifiedDate":-31622400.0)", R"("modifiedDate":-31622400)"}),
    caseName);

TEST(FileRecords, DatesAreSecondsSince2001)
{
    const auto find = decodeRecord<FindResultData>(fixture("find.json"));
    // An assertion that ends the test is needed here, because the lines below dereference the
    // result, which is empty after a failed decode.
    ASSERT_TRUE(find);
    ASSERT_EQ(find->results.size(), 2);
    EXPECT_EQ(find->results[0].modifiedDate.toIso8601(), u"2001-01-01T00:00:00Z"_qs);
    // The fixture holds -31622400 seconds, which is 366 days of 86400 seconds: 2000 was a leap
    // year, so this lands exactly on its first day.
    EXPECT_EQ(find->results[1].modifiedDate.toIso8601(), u"2000-01-01T00:00:00Z"_qs);

    const auto list = decodeRecord<FileListData>(fixture("list.json"));
    ASSERT_TRUE(list);
    const auto &old = list->files[1].modifiedDate;
    EXPECT_DOUBLE_EQ(old.secondsSince2001, -40000000.5);
    // 40000000.5 seconds are almost 463 days, which reaches back past all of 2000 into September
    // 1999.
    EXPECT_EQ(old.toDateTime().date().year(), 1999);
    EXPECT_DOUBLE_EQ(list->files[0].modifiedDate.secondsSince2001, 737000000.125);
}

TEST(FileRecords, FixturesReadTheirValues)
{
    const auto list = decodeRecord<FileListData>(fixture("list.json"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->currentPath, u"/home/ada/project"_qs);
    EXPECT_TRUE(list->showHidden);
    EXPECT_TRUE(list->files[0].isDirectory);
    EXPECT_TRUE(list->files[0].isHidden);
    EXPECT_EQ(list->files[1].name, u"Überblick notes.md"_qs);
    // This is 2^53 + 1. Read through a double it would come back as 9007199254740992.
    EXPECT_EQ(list->files[1].size, 9007199254740993); // beyond a double's exact range

    const auto grep = decodeRecord<GrepResultData>(fixture("grep.json"));
    ASSERT_TRUE(grep);
    EXPECT_EQ(grep->command, u"grep -rn \"TODO\" src"_qs);
    EXPECT_EQ(grep->totalMatches, 2);
    EXPECT_EQ(grep->searchedFiles, 1);
    EXPECT_EQ(grep->exitCode, 0);
    EXPECT_TRUE(grep->results[0].matchRanges.isEmpty());
    EXPECT_EQ(grep->results[1].matchRanges, (QList<GrepMatch::MatchRange>{{1, 4}}));
    EXPECT_EQ(grep->results[1].lineContent, u"\tTODO(ü)"_qs);

    const auto viewer = decodeRecord<FileViewerData>(fixture("viewer.json"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->content, u"# Title\n\nline \"two\"\n"_qs);
    EXPECT_EQ(viewer->lineCount, 4);
    EXPECT_TRUE(viewer->isReadOnly);
    EXPECT_EQ(viewer->fileExtension, u"md"_qs);
}

TEST(FileRecords, EmptyResultsStillCarryEveryKey)
{
    // The values follow the member order of the record: files, currentPath, showHidden. The
    // comparison is on the whole text, so key order and spacing count as well.
    const FileListData emptyFolder{{}, u"/tmp/empty"_qs, false};
    EXPECT_EQ(encodeRecord(emptyFolder)->toStdString(), fixture("list-empty.json"));

    // The last value is the exit code; grep returns 1 when no line was selected.
    const GrepResultData nothing{u"grep missing notes.txt"_qs, u"missing"_qs, {}, 0, 0, 1};
    EXPECT_EQ(encodeRecord(nothing)->toStdString(), fixture("grep-none.json"));

    const PDFViewerData damaged{u"2F5649D8-CB29-455B-9BDA-93ECF202435C"_qs, u"/tmp/bad.pdf"_qs, u"bad.pdf"_qs, 3, 0,
                                Date{-0.5}};
    const auto text = encodeRecord(damaged);
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeRecord<PDFViewerData>(*text), damaged);
}

TEST(FileRecords, ExitCodeTakesThe32BitRange)
{
    // The two ends of the range are accepted, while the failure cases above go one step past each
    // of them.
    for (const char *value : {"2147483647", "-2147483648", "2"}) {
        const auto text = replaced(fixture("grep-none.json"), R"("exitCode":1)", std::string(R"("exitCode":)") + value);
        std::string error;
        const auto record = decodeRecord<GrepResultData>(text, &error);
        ASSERT_TRUE(record) << value << ": " << error;
        EXPECT_EQ(encodeRecord(*record)->toStdString(), text);
    }
}

TEST(FileRecords, NonFiniteDateCannotBeEncoded)
{
    FindResultItem item{u"id"_qs, u"/a"_qs, u"a"_qs, false, 0, Date{std::numeric_limits<double>::infinity()}};
    EXPECT_FALSE(encodeRecord(item));
    // JSON has no number for infinity. One such item inside the list makes the whole enclosing
    // record fail, so no shortened list is written.
    EXPECT_FALSE(encodeRecord(FindResultData{u"find /a"_qs, u"/a"_qs, {item}, 1}));
}

TEST(FileRecords, ATextKeepsALeadingByteOrderMarkThroughJson)
{
    FileViewerData data;
    data.id = u"ID"_qs;
    // U+FEFF at the start of a text is easily taken for an encoding mark and dropped in a UTF-8
    // conversion. Here it is content and has to survive, as does the carriage return.
    data.content = u"\uFEFFname=value\r\n"_qs;
    const auto json = encodeRecord(data);
    ASSERT_TRUE(json);
    const auto back = decodeRecord<FileViewerData>(*json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->content, data.content);
}
