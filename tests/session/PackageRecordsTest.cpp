/*
 * Checks how package manager and Node records are read from JSON and written back. The Kind
 * constants pair a fixture file with a decode-then-encode function for its record type, and the
 * parameterised suites hand the fixture's text, whole or with one piece replaced, to shared expect
 * helpers. The round trip is the baseline: it shows that the unedited fixtures decode, so a
 * failing edit fails through its own change and a tolerated one can be compared with the fixture.
 * The plain tests look at decoded members, row identity, refused numbers, and absent against empty
 * texts.
 */
#include "session/PackageRecords.h"
#include "session/RecordSlices.h"

#include "RecordFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace Pemrox;

namespace {

using Test::Kind;
using Test::reencoder;
using Test::replaced;

// Holds just the folder name: a call such as fixture("brew-list.json") opens and reads the file
// anew, so no test can disturb the text another one gets.
const Test::FixtureFolder fixture{u"packages"_qs};

// The record type appears only as the template argument. Reencoder is a std::function that hides
// it, which lets Kinds of unrelated record types stand in one Values list and share the helpers.
const Kind brewList{"brew-list.json", reencoder<BrewListData>()};
const Kind brewListEmpty{"brew-list-empty.json", reencoder<BrewListData>()};
const Kind brewProgress{"brew-progress.json", reencoder<BrewProgressData>()};
const Kind brewProgressFailed{"brew-progress-failed.json", reencoder<BrewProgressData>()};
const Kind brewResult{"brew-result.json", reencoder<BrewResultData>()};
const Kind brewResultBare{"brew-result-bare.json", reencoder<BrewResultData>()};
const Kind installStarted{"install-started.json", reencoder<InstallProgressData>()};
const Kind installDone{"install-done.json", reencoder<InstallProgressData>()};
const Kind nodeVersions{"node-versions.json", reencoder<NodeVersionData>()};
const Kind nodeVersionsBare{"node-versions-bare.json", reencoder<NodeVersionData>()};
const Kind nodeDist{"node-dist.json", reencoder<QList<NodeDistVersion>>()};
// A QMap does not remember the order its keys were read in, so the fixture must list its release
// lines in the order the encoder writes them, or the round trip would give a different text.
const Kind nodeSchedule{"node-schedule.json", reencoder<QMap<QString, NodeReleaseSchedule>>()};

using Test::Edit;

using Test::caseName;

class PackageRecordsRoundTrip : public ::testing::TestWithParam<Kind>
{
};

TEST_P(PackageRecordsRoundTrip, DecodeThenEncodeGivesTheSameText)
{
    // The comparison is of text, not of records, so key order, spacing and number form count too:
    // a progress of 1.0 has to come back as 1.0, not as 1.
    Pemrox::Test::expectSameTextAfterReencoding(fixture(GetParam().file), GetParam());
}

// The name generator cuts the file name at its first dot and drops the hyphens, so
// brew-list-empty.json runs as brewlistempty. GoogleTest accepts no hyphens or dots in a test name
// and needs the names to differ within a suite.
INSTANTIATE_TEST_SUITE_P(Fixtures, PackageRecordsRoundTrip,
                         ::testing::Values(brewList, brewListEmpty, brewProgress, brewProgressFailed, brewResult,
                                           brewResultBare, installStarted, installDone, nodeVersions, nodeVersionsBare,
                                           nodeDist, nodeSchedule),
                         Pemrox::Test::fixtureCaseName);

class PackageRecordsFailure : public ::testing::TestWithParam<Edit>
{
};

TEST_P(PackageRecordsFailure, FailsTheWholeRecord)
{
    // An edit replaces the first match only, so its search text must be specific enough to hit the
    // intended place. If the fixture no longer contains that text, replaced() fails the test
    // itself instead of letting an unedited fixture through.
    Pemrox::Test::expectEditFails(fixture(GetParam().kind.file), GetParam());
}

// Covers missing keys, nulls and wrong types, also deep inside lists. An optional field may be
// missing but not of another type: a homepage of {} fails the whole list. A required list must be
// present even when it is empty, as listWithoutCasks shows. In caskWithoutVersion the value moves
// to an unknown key, which does not stand in for the required one. The count 9223372036854775808
// is 2^63, one more than a signed 64-bit integer holds, and notJson merely drops a comma.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageRecordsFailure,
    ::testing::Values(
        Edit{"listWithoutCasks", brewListEmpty, R"("casks":[],)", ""},
        Edit{"listTotalCountFraction", brewList, R"("totalCount":5)", R"("totalCount":5.5)"},
        Edit{"listTotalCountAsText", brewList, R"("totalCount":5)", R"("totalCount":"5")"},
        Edit{"listTotalCountNull", brewListEmpty, R"("totalCount":0)", R"("totalCount":null)"},
        Edit{"packageWithoutIsOutdated", brewList, R"(,"isOutdated":false})", "}"},
        Edit{"packageVersionNull", brewList, R"("version":"1.24.5")", R"("version":null)"},
        Edit{"packageIsOutdatedAsNumber", brewList, R"("isOutdated":true)", R"("isOutdated":1)"},
        Edit{"packageHomepageNotText", brewList, R"("https://git-scm.com")", "{}"},
        Edit{"nullPackage", brewList, R"({"name":"wget")", R"(null,{"name":"wget")"},
        Edit{"caskWithoutVersion", brewList, R"("version":"6.2")", R"("tag":"6.2")"},
        Edit{"casksAsObject", brewListEmpty, R"("casks":[])", R"("casks":{})"},
        Edit{"progressWithoutProgress", brewProgress, R"("progress":0.42,)", ""},
        Edit{"progressAsText", brewProgress, "0.42", R"("0.42")"},
        Edit{"progressCompleteNull", brewProgress, R"("isComplete":false)", R"("isComplete":null)"},
        Edit{"progressErrorAsList", brewProgressFailed,
             R"(,"error":"Error: No available formula with the name \"nosuchformula\".")", R"(,"error":["x"])"},
        Edit{"resultWithoutCleanedSpace", brewResult, R"(,"cleanedSpace":"120.5MB")", ""},
        Edit{"resultWithoutNewFormulae", brewResultBare, R"("newFormulae":[],)", ""},
        Edit{"resultCleanedCountFraction", brewResult, R"("cleanedCount":3)", R"("cleanedCount":3.5)"},
        Edit{"resultCleanedCountBeyond64Bit", brewResult, R"("cleanedCount":3)", R"("cleanedCount":9223372036854775808)"},
        Edit{"resultFormulaNotText", brewResult, R"("uv")", "2"},
        Edit{"upgradedWithoutOldVersion", brewResult, R"("oldVersion":"21.7.3",)", ""},
        Edit{"resultSuccessAsText", brewResultBare, R"("success":false)", R"("success":"false")"},
        Edit{"installWithoutPackageManager", installStarted, R"("packageManager":"npm",)", ""},
        Edit{"installStatusNull", installStarted, R"("Starting...")", "null"},
        Edit{"installSummaryAsNumber", installDone, R"("Successfully installed requests-2.32.3")", "1"},
        Edit{"nodeVersionsNull", nodeVersionsBare, "[]", "null"},
        Edit{"nodeVersionWithoutIsCurrent", nodeVersions, R"(,"isCurrent":true)", ""},
        Edit{"nodeCurrentVersionAsNumber", nodeVersions, R"("v20.12.2",)", "20,"},
        Edit{"distWithoutLts", nodeDist, R"("lts":"Iron",)", ""},
        Edit{"distWithoutFiles", nodeDist, R"(,"files":[]})", "}"},
        Edit{"distFileNotText", nodeDist, R"("headers")", "3"},
        Edit{"distVersionNull", nodeDist, R"("v4.2.0")", "null"},
        Edit{"scheduleWithoutEnd", nodeSchedule, R"(,"end":"2014-07-31")", ""},
        Edit{"scheduleCodenameAsBoolean", nodeSchedule, R"("Jod")", "true"},
        Edit{"scheduleLineNull", nodeSchedule, R"({"start":"2012-06-25","end":"2014-07-31"})", "null"},
        Edit{"notJson", installDone, R"("isComplete":true,)", R"("isComplete":true)"}),
    caseName);

class PackageRecordsLenient : public ::testing::TestWithParam<Edit>
{
};

// Extra keys, nulls in optional fields, another key order and other layouts read
// as the fixture itself, so encoding gives the fixture's text back.
TEST_P(PackageRecordsLenient, ReadsAsTheFixture)
{
    // The result is compared with the unedited fixture, not with the edited text. An extra key
    // must therefore be gone after encoding, and a null optional must have turned into no key at
    // all.
    Pemrox::Test::expectEditReadsAsFixture(fixture(GetParam().kind.file), GetParam());
}

// Numbers may cross between forms when no value is lost: 3.0 is read as the count 3 and written as
// 3, while a progress of 1 is written as 1.0. Keys read in another order are written in the
// record's own order. The spacedLayout replacement is an ordinary string, not a raw one, so its \n
// and \t are real white space between the JSON tokens.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageRecordsLenient,
    ::testing::Values(
        Edit{"extraKeys", brewList, R"("totalCount":5)", R"("totalCount":5,"taps":["homebrew/core"],"id":null)"},
        Edit{"nullDescriptionAndHomepage", brewList, R"("version":"1.24.5",)",
             R"("version":"1.24.5","description":null,"homepage":null,)"},
        Edit{"nullAppName", brewList, R"("version":"6.2")", R"("version":"6.2","appName":null)"},
        Edit{"nullCaveats", brewResultBare, R"("cleanedSpace":"")", R"("cleanedSpace":"","caveats":null)"},
        Edit{"nullError", brewProgress, R"("isComplete":false)", R"("isComplete":false,"error":null)"},
        Edit{"wholeRealCount", brewResult, R"("cleanedCount":3)", R"("cleanedCount":3.0)"},
        Edit{"integerProgress", brewProgressFailed, R"("progress":1.0)", R"("progress":1)"},
        Edit{"keysInOtherOrder", installStarted, R"("command":"npm install lodash","packageManager":"npm")",
             R"("packageManager":"npm","command":"npm install lodash")"},
        Edit{"nullLtsName", nodeVersions, R"("isCurrent":false})", R"("isCurrent":false,"ltsName":null})"},
        Edit{"extraKeysInIndex", nodeDist, R"("lts":true,)", R"("lts":true,"date":"2015-10-12","security":false,)"},
        Edit{"spacedLayout", nodeSchedule, R"("codename":"Jod")", "\n  \"codename\" :\t\"Jod\"\n"}),
    caseName);

} // namespace

TEST(PackageRecords, OptionalFieldsAbsentWhenMissingOrNull)
{
    const auto list = decodeRecord<BrewListData>(fixture("brew-list.json"));
    ASSERT_TRUE(list);
    // The size is asserted, not just expected, because the indexing below is valid only when the
    // three packages are there.
    ASSERT_EQ(list->packages.size(), 3);
    EXPECT_EQ(list->packages[0].homepage, u"https://git-scm.com"_qs);
    EXPECT_FALSE(list->packages[1].description);
    EXPECT_FALSE(list->packages[1].homepage);
    EXPECT_EQ(list->packages[2].description, u"Play, record, convert, and stream audio and vidéo"_qs);
    ASSERT_EQ(list->casks.size(), 2);
    EXPECT_EQ(list->casks[0].appName, u"Visual Studio Code.app"_qs);
    EXPECT_FALSE(list->casks[1].appName);

    // One record shows both ways of being absent: description is null and homepage has no key, and
    // the two must decode alike.
    const auto nulls = decodeRecord<BrewInstalledPackage>(
        std::string_view(R"({"name":"jq","version":"1.7.1","description":null,"isOutdated":false})"));
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->description);
    EXPECT_FALSE(nulls->homepage);

    const auto schedule = decodeRecord<QMap<QString, NodeReleaseSchedule>>(fixture("node-schedule.json"));
    ASSERT_TRUE(schedule);
    // value() returns a default record for a key that is not in the map. The check of start
    // catches that case; without it, the three absent optionals would also pass if the v0.8 line
    // had been lost.
    const auto old = schedule->value(u"v0.8"_qs);
    EXPECT_EQ(old.start, u"2012-06-25"_qs);
    EXPECT_FALSE(old.lts);
    EXPECT_FALSE(old.maintenance);
    EXPECT_FALSE(old.codename);
    EXPECT_EQ(schedule->value(u"v22"_qs).codename, u"Jod"_qs);
}

TEST(PackageRecords, CaskWithoutAppNameWritesNoKey)
{
    // The initialisers follow the member order: name, version, description, appName. An absent
    // optional takes its key and its comma along, so the bare cask is written with two keys.
    const BrewInstalledCask cask{u"iterm2"_qs, u"3.5.0"_qs, u"Terminal emulator"_qs, std::nullopt};
    EXPECT_EQ(encodeRecord(cask), uR"({"name":"iterm2","version":"3.5.0","description":"Terminal emulator"})"_qs);
    const BrewInstalledCask bare{u"x"_qs, u"1"_qs, std::nullopt, std::nullopt};
    EXPECT_EQ(encodeRecord(bare), uR"({"name":"x","version":"1"})"_qs);
}

TEST(PackageRecords, ValuesAreTakenAsStored)
{
    // the count is the writer's, not the list lengths; an integer progress is a real
    const auto list = decodeRecord<BrewListData>(replaced(fixture("brew-list.json"), R"("totalCount":5)", R"("totalCount":99)"));
    ASSERT_TRUE(list);
    // The fixture has three packages and two casks, so a count worked out from the lists would be
    // 5; the 99 shows that the stored number is kept.
    EXPECT_EQ(list->totalCount, 99);

    const auto install = decodeRecord<InstallProgressData>(
        replaced(fixture("install-done.json"), R"("progress":1.0)", R"("progress":1)"));
    ASSERT_TRUE(install);
    EXPECT_EQ(install->progress, 1.0);

    // Progress is optional in an install record, unlike in a brew progress record, where the
    // failure cases refuse a missing one. Absent must stay absent and not become 0, so the encoded
    // text may not contain the key either.
    const auto noProgress = decodeRecord<InstallProgressData>(replaced(fixture("install-started.json"), R"("progress":0.05,)", ""));
    ASSERT_TRUE(noProgress);
    EXPECT_FALSE(noProgress->progress);
    EXPECT_EQ(encodeRecord(*noProgress)->indexOf(u"progress"_qs), -1);
}

TEST(PackageRecords, RealsThatAreNotFiniteCannotBeEncoded)
{
    // JSON has no number for NaN or infinity, so encoding must return nothing instead of a text
    // that could not be read back. The same record encodes once its progress is 0.5, which shows
    // that the number was the sole obstacle.
    BrewProgressData progress{u"brew update"_qs, u"Starting..."_qs, std::numeric_limits<double>::quiet_NaN(), false, {}};
    EXPECT_FALSE(encodeRecord(progress));
    progress.progress = 0.5;
    EXPECT_TRUE(encodeRecord(progress));

    InstallProgressData install{u"yarn add x"_qs, u"yarn"_qs, u"Starting..."_qs, std::numeric_limits<double>::infinity(), false, {}};
    EXPECT_FALSE(encodeRecord(install));
    // An absent progress leaves no number to write, so the rest of the install record encodes.
    install.progress.reset();
    EXPECT_TRUE(encodeRecord(install));
}

struct LtsCase
{
    const char *name;
    // Pasted unchanged into the element's JSON, so it must be a complete JSON value: a text needs
    // its own quotes.
    std::string json;
    LTSValue value;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of
    // the raw bytes of the struct.
    friend void PrintTo(const LtsCase &c, std::ostream *os) { *os << c.name; }
};

class PackageRecordsLts : public ::testing::TestWithParam<LtsCase>
{
};

TEST_P(PackageRecordsLts, DecodesInsideAReleaseIndexElement)
{
    // The version and files keys are required, so the value is wrapped in an otherwise complete
    // element; a failure to decode then points to lts.
    const auto element = decodeRecord<NodeDistVersion>(R"({"version":"v20.0.0","lts":)" + GetParam().json + R"(,"files":[]})");
    ASSERT_TRUE(element);
    EXPECT_EQ(element->lts, GetParam().value);
}

// Booleans and texts keep their value, and an empty text stays a text. Other JSON values read as
// false without failing the record, and the number 1 is no exception: it does not become true.
// This tolerance is for the value alone, as distWithoutLts shows that a missing lts key still
// fails.
INSTANTIATE_TEST_SUITE_P(Cases, PackageRecordsLts,
                         ::testing::Values(LtsCase{"false", "false", LTSValue::boolean(false)},
                                           LtsCase{"true", "true", LTSValue::boolean(true)},
                                           LtsCase{"name", R"("Iron")", LTSValue::string(u"Iron"_qs)},
                                           LtsCase{"emptyName", R"("")", LTSValue::string(u""_qs)},
                                           LtsCase{"number", "1", LTSValue::boolean(false)},
                                           LtsCase{"real", "2.5", LTSValue::boolean(false)},
                                           LtsCase{"null", "null", LTSValue::boolean(false)},
                                           LtsCase{"object", R"({"name":"Iron"})", LTSValue::boolean(false)},
                                           LtsCase{"list", R"(["Iron"])", LTSValue::boolean(false)}),
                         caseName);

TEST(PackageRecords, LtsValueIsWrittenAsTheBareValue)
{
    // The value stands alone, with no object around it, and a default-constructed one is written
    // like boolean(false).
    EXPECT_EQ(encodeRecord(LTSValue::boolean(false)), u"false"_qs);
    EXPECT_EQ(encodeRecord(LTSValue::boolean(true)), u"true"_qs);
    EXPECT_EQ(encodeRecord(LTSValue::string(u"Hydrogen"_qs)), u"\"Hydrogen\""_qs);
    EXPECT_EQ(encodeRecord(LTSValue{}), u"false"_qs);

    EXPECT_EQ(LTSValue::boolean(true).kind(), LTSValue::Kind::boolean);
    EXPECT_EQ(LTSValue::boolean(true).booleanValue(), true);
    EXPECT_FALSE(LTSValue::boolean(true).stringValue());
    EXPECT_EQ(LTSValue::string(u"Iron"_qs).stringValue(), u"Iron"_qs);
    EXPECT_FALSE(LTSValue::string(u"Iron"_qs).booleanValue());
    // The kind takes part in the comparison: the text "true" and the boolean true differ, just as
    // they are written with and without quotes.
    EXPECT_NE(LTSValue::string(u"true"_qs), LTSValue::boolean(true));
}

TEST(PackageRecords, RowIdentityIsTheNamingField)
{
    // Same name, different version, description and outdated flag: the ids agree while the records
    // differ. Code that needs to notice a changed row must compare whole records, not ids.
    const BrewInstalledPackage a{u"git"_qs, u"2.44.0"_qs, {}, {}, true};
    const BrewInstalledPackage b{u"git"_qs, u"2.45.1"_qs, u"d"_qs, {}, false};
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), u"git"_qs);
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the initialiser at its commas into several macro arguments.
    EXPECT_EQ((BrewInstalledCask{u"firefox"_qs, u"1"_qs, {}, {}}.id()), u"firefox"_qs);
    EXPECT_EQ((BrewPackage{u"node"_qs, u"21"_qs, u"22"_qs}.id()), u"node"_qs);
    EXPECT_EQ((NodeVersion{u"v20.12.2"_qs, true, false, true, {}}.id()), u"v20.12.2"_qs);
}

// A formula's and a cask's optional texts: absent, null, empty and given stay
// apart through a whole decode, a long one (whose short texts are shared) and
// one in slices, and each writes back what it read (null: no key).
TEST(PackageRecords, OptionalTextsKeepAbsentEmptyAndGivenApart)
{
    // The json and written columns differ in the null case alone, since a null is read as absent
    // and then written as no key.
    const struct
    {
        const char *json; // the description's key and value
        const char *written;
        bool present;
        QString text;
    } cases[] = {
        {"", "", false, {}},
        {R"(,"description":null)", "", false, {}},
        {R"(,"description":"")", R"(,"description":"")", true, u""_qs},
        {R"(,"description":"jq")", R"(,"description":"jq")", true, u"jq"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const std::string item = std::string(R"({"name":"a","version":"1")") + c.json + R"(,"isOutdated":false})";
        const std::string written = std::string(R"({"name":"a","version":"1")") + c.written + R"(,"isOutdated":false})";
        const std::string cask = std::string(R"({"name":"a","version":"1")") + c.json + "}";
        // Long enough for shared texts and for more than one slice.
        std::string items;
        for (int i = 0; i < 2000; ++i)
            items += (i ? "," : "") + item;
        // With no description an item is 45 characters long, so the 2000 items and their commas
        // come to about 92,000. The totalCount of 1 need not match, as the count is taken as
        // stored.
        const std::string list = R"({"packages":[)" + items + R"(],"casks":[)" + cask + R"(],"totalCount":1})";

        const auto one = decodeRecord<BrewInstalledPackage>(std::string_view(item));
        ASSERT_TRUE(one);
        // Both checks are needed: a null QString equals an empty one, so the text alone could not
        // tell absent from empty. The fallback "none" differs from the texts in the table.
        EXPECT_EQ(one->description.has_value(), c.present);
        EXPECT_EQ(one->description.value_or(u"none"_qs), c.present ? c.text : u"none"_qs);
        EXPECT_EQ(encodeRecord(*one), QString::fromStdString(written));
        // Equality must keep the states apart as well. An absent description equals just the first
        // record, an empty one just the second, and "jq" neither.
        EXPECT_EQ(*one == (BrewInstalledPackage{u"a"_qs, u"1"_qs, std::nullopt, {}, false}), !c.present);
        EXPECT_EQ(*one == (BrewInstalledPackage{u"a"_qs, u"1"_qs, u""_qs, {}, false}), c.present && c.text.isEmpty());

        const auto whole = decodeRecord<BrewListData>(std::string_view(list));
        ASSERT_TRUE(whole);
        std::optional<BrewListData> sliced;
        // The callback keeps only the record that comes with last set. It writes to a local
        // variable that is checked right after the call, so the test relies on the last call
        // happening before decodeRecordInSlices returns.
        decodeRecordInSlices<BrewListData>(QByteArray::fromStdString(list), {100, 400},
                                           [&](std::optional<BrewListData> record, bool last) {
                                               if (last)
                                                   sliced = std::move(record);
                                               return true;
                                           });
        ASSERT_TRUE(sliced);
        // Both ways of decoding must give items equal to the one decoded alone, so sharing texts
        // or cutting the input into slices may not change a value. The last package and the cask
        // after it lie far behind the start of the input.
        for (const BrewListData &data : {*whole, *sliced}) {
            ASSERT_EQ(data.packages.size(), 2000);
            EXPECT_EQ(data.packages.constLast(), *one);
            EXPECT_EQ(data.packages.constFirst().description.has_value(), c.present);
            ASSERT_EQ(data.casks.size(), 1);
            EXPECT_EQ(data.casks.constFirst().description.has_value(), c.present);
            EXPECT_EQ(data.casks.constFirst().description.value_or(u"none"_qs), c.present ? c.text : u"none"_qs);
        }
        EXPECT_EQ(*sliced, *whole);
    }

    // Set from an optional: a given null text is an empty one, not an absent one.
    BrewInstalledPackage set;
    // The outer optional decides presence: one that holds a null QString is given and is written
    // as "", while an empty optional leaves homepage without a key.
    set.description = std::optional<QString>(QString());
    set.homepage = std::optional<QString>();
    EXPECT_TRUE(set.description);
    EXPECT_FALSE(set.homepage);
    EXPECT_EQ(encodeRecord(set), uR"({"name":"","version":"","description":"","isOutdated":false})"_qs);
}
