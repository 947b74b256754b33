/*
 * Tests the record codec on small local types instead of application records. Inner and Sample
 * list their keys and members in fields(), and Shade gets its texts through an EnumTexts
 * specialisation; decoding and encoding both work from these descriptions. One good JSON text is
 * the baseline: it must round trip unchanged, and the failure, leniency and error path tests edit
 * it piece by piece. The remaining tests cover numbers that JSON cannot hold, lists at the top
 * level and the nesting limit.
 */
#include "session/RecordCodec.h"

#include "RecordFixture.h"

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::replaced;

namespace {

enum class Shade { light, dark };

struct Inner
{
    QString name;
    std::optional<qint64> size;
    std::vector<Inner> children; // std::vector: QList's == needs a complete element type

    // The order in this tuple is the order in which the keys are written, so moving an entry
    // changes the encoded text. A member left out of it would be neither read nor written.
    static constexpr auto fields()
    {
        return std::tuple{field("name", &Inner::name), field("size", &Inner::size), field("children", &Inner::children)};
    }
    bool operator==(const Inner &) const = default;
};

struct Sample
{
    QString id;
    bool flag = false;
    qint64 count = 0;
    qint32 code = 0;
    double ratio = 0;
    Shade shade = Shade::light;
    Date when;
    Date unixWhen;
    Date isoWhen;
    QStringList words;
    Inner inner;
    std::optional<QString> note;
    std::optional<double> progress;

    static constexpr auto fields()
    {
        // The key need not match the member: code is stored as exit_code. The three dates share
        // one type but not one form: when uses the default, seconds since 2001, while the codec
        // arguments select Unix seconds and ISO 8601 text.
        return std::tuple{field("id", &Sample::id),
                          field("flag", &Sample::flag),
                          field("count", &Sample::count),
                          field("exit_code", &Sample::code),
                          field("ratio", &Sample::ratio),
                          field("shade", &Sample::shade),
                          field("when", &Sample::when),
                          field<UnixDateCodec>("unixWhen", &Sample::unixWhen),
                          field<IsoDateCodec>("isoWhen", &Sample::isoWhen),
                          field("words", &Sample::words),
                          field("inner", &Sample::inner),
                          field("note", &Sample::note),
                          field("progress", &Sample::progress)};
    }
    bool operator==(const Sample &) const = default;
};

} // namespace

// A specialisation cannot be declared inside the unnamed namespace, which is why that is closed
// here and reopened below. It must also come before the first use that decodes or encodes a Shade.
template<>
struct Pemrox::EnumTexts<Shade>
{
    static constexpr std::pair<Shade, std::string_view> cases[] = {{Shade::light, "light"}, {Shade::dark, "dark"}};
};

namespace {

// The keys follow the order of Sample::fields(), and progress and the root's size are left out, so
// that encoding can give this very text back. The count is 2^53 + 1, which a double would round to
// 9007199254740992; it shows that integers do not pass through a real. The failure cases search
// for pieces of this text, so a change here may need changes there.
const std::string good =
    R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","flag":true,"count":9007199254740993,"exit_code":-2,)"
    R"("ratio":0.25,"shade":"dark","when":-86400.5,"unixWhen":0.0,"isoWhen":"2024-05-01T12:30:00Z",)"
    R"("words":["a","é"],"inner":{"name":"root","children":[{"name":"leaf","size":12,"children":[]}]},)"
    R"("note":"n"})";

} // namespace

TEST(RecordCodec, GoodRecordRoundTripsByteForByte)
{
    std::string error;
    const auto record = decodeRecord<Sample>(good, &error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->count, 9007199254740993);
    EXPECT_EQ(record->shade, Shade::dark);
    EXPECT_DOUBLE_EQ(record->when.secondsSince2001, -86400.5);
    // Zero Unix seconds is the start of 1970, so a mix-up with the default form would show up as
    // 2001.
    EXPECT_EQ(record->unixWhen.toIso8601(), u"1970-01-01T00:00:00Z"_qs);
    EXPECT_EQ(record->isoWhen.toIso8601(), u"2024-05-01T12:30:00Z"_qs);
    EXPECT_EQ(record->words.at(1), u"é"_qs);
    EXPECT_FALSE(record->progress);
    EXPECT_EQ(record->inner.children.at(0).size, 12);
    EXPECT_FALSE(record->inner.size);
    EXPECT_EQ(encodeRecord(*record)->toStdString(), good);
}

struct BadCase
{
    const char *name;
    std::string from;
    std::string to;
    friend void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }
};

class RecordCodecFailure : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(RecordCodecFailure, FailsTheWholeRecord)
{
    const auto &c = GetParam();
    std::string error;
    // Besides failing, the decode must fill the error text, though its wording is left open here.
    EXPECT_FALSE(decodeRecord<Sample>(replaced(good, c.from, c.to), &error));
    EXPECT_FALSE(error.empty());
}

// The numbers lie just past their limits: 2147483648 is 2^31 and 9223372036854775808 is 2^63, one
// more than the signed types hold. Enum texts are case-sensitive, so "Dark" is unknown. A nested
// record follows the same rules: the leaf's empty children list may not be dropped. The last two
// whole-text cases search for all of good and so replace it entirely. In invalidUtf8 the byte C3
// opens a two-byte character, but a quote follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCodecFailure,
    ::testing::Values(BadCase{"missingRequired", R"("flag":true,)", ""},
                      BadCase{"nullRequired", R"("flag":true)", R"("flag":null)"},
                      BadCase{"wrongType", R"("flag":true)", R"("flag":"true")"},
                      BadCase{"unknownCase", R"("shade":"dark")", R"("shade":"Dark")"},
                      BadCase{"fractionInInteger", R"("count":9007199254740993)", R"("count":1.5)"},
                      BadCase{"int32OutOfRange", R"("exit_code":-2)", R"("exit_code":2147483648)"},
                      BadCase{"int64OutOfRange", R"("count":9007199254740993)", R"("count":9223372036854775808)"},
                      BadCase{"dateAsText", R"("when":-86400.5)", R"("when":"2001-01-01")"},
                      BadCase{"isoDateAsNumber", R"("isoWhen":"2024-05-01T12:30:00Z")", R"("isoWhen":0)"},
                      BadCase{"isoDateWithFraction", R"(12:30:00Z)", R"(12:30:00.5Z)"},
                      BadCase{"wrongTypeInList", R"(["a","é"])", R"(["a",1])"},
                      BadCase{"nullInList", R"(["a","é"])", R"(["a",null])"},
                      BadCase{"nestedMissingKey", R"("size":12,"children":[])", R"("size":12)"},
                      BadCase{"nestedFraction", R"("size":12)", R"("size":1.5)"},
                      BadCase{"optionalWrongType", R"("note":"n")", R"("note":3)"},
                      BadCase{"notAnObject", good, "[1,2]"},
                      BadCase{"notJson", good, "{\"id\":"},
                      BadCase{"invalidUtf8", R"("note":"n")", "\"note\":\"\xC3\""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RecordCodec, LenientWhereTheRulesAllow)
{
    // an extra key is ignored, a null optional is absent, a whole float is an integer
    auto text = replaced(good, R"("note":"n")", R"("note":null,"extra":{"x":1},"progress":1)");
    // This is a second edit on the already edited text, so one decode covers all the tolerated
    // forms; -2.0 has no fraction and fits the 32-bit code.
    text = replaced(text, R"("exit_code":-2)", R"("exit_code":-2.0)");
    const auto record = decodeRecord<Sample>(text);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->note);
    EXPECT_EQ(record->code, -2);
    EXPECT_EQ(record->progress, 1.0);
}

TEST(RecordCodec, ErrorNamesThePath)
{
    std::string error;
    EXPECT_FALSE(decodeRecord<Sample>(replaced(good, R"("size":12)", R"("size":"12")"), &error));
    // Keys are joined by dots and list positions stand in brackets from 0, so the path leads
    // through inner to its first child.
    EXPECT_EQ(error, "inner.children[0].size: expected an integer, found a string");
}

TEST(RecordCodec, NonFiniteRealCannotBeEncoded)
{
    auto record = *decodeRecord<Sample>(good);
    record.progress = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(encodeRecord(record));
    record.progress = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encodeRecord(record));
    // Just progress changes between the three encodes, so the last success shows that the
    // non-finite number caused the refusals. As an absent optional it is simply not written.
    record.progress.reset();
    EXPECT_TRUE(encodeRecord(record));
}

TEST(RecordCodec, TopLevelListsOfRecords)
{
    // The second element has no size, so its key is missing from the text, while the empty
    // children lists are written as [].
    const QList<Inner> list{{u"a"_qs, 1, {}}, {u"b"_qs, std::nullopt, {}}};
    const auto text = encodeRecord(list);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toStdString(), R"([{"name":"a","size":1,"children":[]},{"name":"b","children":[]}])");
    EXPECT_EQ(decodeRecord<QList<Inner>>(*text), list);
}

TEST(RecordCodec, RefusesDocumentsNestedTooDeeply)
{
    // Inner records nested through their children, a given number of levels deep.
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += R"({"name":"n","children":[)";
        text += R"({"name":"leaf","children":[]})";
        for (int i = 0; i < levels; ++i)
            text += "]}";
        return text;
    };
    // Each level of Inner is two (object and list): 200 levels stay under the limit.
    const auto deep = decodeRecord<Inner>(nested(200));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->children.front().name, u"n"_qs);

    // The second text is not an Inner at all, yet the expected error is the nesting one, not a
    // type mismatch. The limit must therefore win over the type check, and the message names no
    // path.
    for (const std::string &text : {nested(50'000), std::string(50'000, '[') + std::string(50'000, ']')}) {
        std::string error;
        EXPECT_FALSE(decodeRecord<Inner>(text, &error));
        EXPECT_EQ(error, "nested too deeply");
    }

    // Brackets inside strings, escaped quotes included, are text.
    const std::string brackets(2000, '[');
    // The name begins with an escaped quote. A bracket count that took it for the end of the
    // string would see 2000 open lists and refuse the text.
    const auto named = decodeRecord<Inner>(R"({"name":"\")" + brackets + R"(","children":[]})");
    ASSERT_TRUE(named);
    // One quote and 2000 brackets; the backslash is not part of the decoded name.
    EXPECT_EQ(named->name.size(), 2001);
}
