/*
 * Tests a record id that is kept either as a UUID's bytes or as plain text, and must read, write,
 * compare and hash as its text either way. A table of stored JSON strings drives one parameterized
 * test, which decodes an entry as an id and again as a QString, then uses the QString as the
 * expected result. Plain tests after it cover comparison, hashing, freshly made ids and JSON that
 * is not a string.
 */
#include "session/GitRecords.h"
#include "session/RecordCodec.h"

#include <QSet>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace Pemrox;

namespace Pemrox {
// Must stay in the namespace of RecordId: googletest finds PrintTo by argument-dependent lookup
// and uses it to show the id's text when a check fails.
void PrintTo(const RecordId &id, std::ostream *out)
{
    *out << id.toString().toStdString();
}
} // namespace Pemrox

namespace {

struct IdCase
{
    const char *name;
    std::string_view json; // the id as stored, a JSON string
    // True just for 36 characters of hex digits with hyphens after 8, 12, 16 and 20 digits, in
    // upper, lower or mixed case. The entry with é in 36 bytes has only 35 characters, so a test
    // of the byte length alone would take it for a UUID.
    bool packed;           // kept as a UUID's bytes
};

const IdCase idCases[] = {
    {"upperUuid", R"("C0143C36-6689-4401-A866-C408A1FF52D6")", true},
    {"lowerUuid", R"("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")", true},
    {"mixedCaseUuid", R"("e621E1f8-C36c-495A-93fC-0c247A3e6E5f")", true},
    {"digitsOnlyUuid", R"("00000000-0000-4000-8000-000000000042")", true},
    {"noHyphens", R"("E621E1F8C36C495A93FC0C247A3E6E5F")", false},
    {"braced", R"("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")", false},
    {"hyphenMoved", R"("E621E1F-8C36C-495A-93FC-0C247A3E6E5F")", false},
    {"notHex", R"("G621E1F8-C36C-495A-93FC-0C247A3E6E5F")", false},
    {"oneShort", R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5")", false},
    {"oneLong", R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F0")", false},
    {"nonAsciiDigit", R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5\u00e9")", false}, // 36 characters
    {"nonAsciiIn36Bytes", R"("E621E1F8-C36C-495A-93FC-0C247A3E6Eé")", false},
    {"fullWidthDigits", "\"\xEF\xBC\x90\xEF\xBC\x91\"", false},
    {"empty", R"("")", false},
    {"plainText", R"("line-7")", false},
    {"nonAscii", R"("données/é — 名前")", false},
    {"byteOrderMark", "\"\xEF\xBB\xBF" R"(id")", false},
    {"escapes", R"("a\"b\\c\n")", false},
};

class RecordIdCases : public ::testing::TestWithParam<IdCase>
{
};

// An id reads and writes back as the text it came as, whatever form it has.
TEST_P(RecordIdCases, WritesBackTheTextItCameAs)
{
    const IdCase &c = GetParam();
    std::string error;
    const auto id = decodeRecord<RecordId>(c.json, &error);
    ASSERT_TRUE(id) << error;
    EXPECT_EQ(id->isUuid(), c.packed);
    const auto text = decodeRecord<QString>(c.json);
    ASSERT_TRUE(text);
    EXPECT_EQ(encodeRecord(*id), encodeRecord(*text));
    EXPECT_EQ(id->toString(), *text);
    EXPECT_EQ(id->toString().isEmpty(), id->isEmpty());
    EXPECT_TRUE(*id == *text);
    EXPECT_EQ(RecordId(*text), *id);
    EXPECT_EQ(QString(*id), *text);

    // The same id built from its text, copied, moved and assigned.
    RecordId copy = *id;
    EXPECT_EQ(copy, *id);
    RecordId moved = std::move(copy);
    EXPECT_EQ(moved, *id);
    RecordId assigned(u"other"_qs);
    assigned = moved;
    EXPECT_EQ(assigned, *id);
    // Gives the target a UUID first, so that for the text cases the move assignment has to replace
    // one form with the other.
    assigned = RecordId(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_qs);
    assigned = std::move(moved);
    EXPECT_EQ(encodeRecord(assigned), encodeRecord(*text));
}

INSTANTIATE_TEST_SUITE_P(Ids, RecordIdCases, ::testing::ValuesIn(idCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RecordId, ComparesAsItsText)
{
    const QString upper = u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_qs;
    const RecordId id(upper);
    EXPECT_TRUE(id == upper);
    EXPECT_TRUE(upper == id);
    EXPECT_FALSE(id == upper.toLower()); // another text, though the same UUID
    EXPECT_NE(id, RecordId(upper.toLower()));
    EXPECT_NE(id, RecordId(u"E621E1F8-C36C-495A-93FC-0C247A3E6E50"_qs));
    EXPECT_FALSE(id == u"E621E1F8"_qs);
    EXPECT_NE(RecordId(u"line-7"_qs), RecordId(u"line-8"_qs));
    // A default id, one from a null QString and one from an empty QString are equal, so they must
    // also share a hash; the set lookup below relies on that.
    EXPECT_EQ(RecordId(), RecordId(QString()));
    EXPECT_EQ(RecordId(), RecordId(u""_qs));
    EXPECT_TRUE(RecordId() == QString());
    EXPECT_NE(RecordId(), id);

    // Equal ids hash alike, however they were made.
    const QSet<RecordId> ids{id, RecordId(u"line-7"_qs), RecordId()};
    EXPECT_TRUE(ids.contains(*decodeRecord<RecordId>(std::string_view(R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"))));
    // The text is joined at run time, so the lookup has to work on the characters and not on a
    // shared literal.
    EXPECT_TRUE(ids.contains(RecordId(u"line-"_qs + u'7')));
    EXPECT_TRUE(ids.contains(RecordId(u""_qs)));
    EXPECT_FALSE(ids.contains(RecordId(upper.toLower())));

    const RecordId fresh = RecordId::newUuid();
    EXPECT_TRUE(fresh.isUuid());
    EXPECT_TRUE(isUuidText(fresh.toString()));
    // New ids are in upper case. As comparison respects case, a lowered copy of one would be a
    // different id.
    EXPECT_EQ(fresh.toString(), fresh.toString().toUpper());
    EXPECT_NE(fresh, RecordId::newUuid());
}

TEST(RecordId, RefusesWhatIsNotText)
{
    for (const std::string_view json : {"7", "null", "[]", R"({"id":"x"})", "true"})
        EXPECT_FALSE(decodeRecord<RecordId>(json)) << json;
    std::string error;
    // The error starts with the key of the field that failed, then names the expected and the
    // found type.
    EXPECT_FALSE(decodeRecord<GitFileChange>(std::string_view(R"({"id":12,"path":"a","status":"M"})"), &error));
    EXPECT_EQ(error, "id: expected a string, found an integer");
}

} // namespace
