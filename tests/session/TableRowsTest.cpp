// The compact rows of a table read and write the JSON a list of string lists
// does, refuse what it refuses with the same error, and decode in slices.
#include "session/AIRecords.h"
#include "session/RecordSlices.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

using Lists = QList<QStringList>;

} // namespace

// The list of string lists serves as the reference: each text is decoded both ways and the results
// are compared as lists, as JSON and cell by cell. The texts include no rows, empty rows, rows of
// unequal length and a row that leaves Latin-1 partway.
TEST(TableRows, ReadAndWriteWhatAListOfListsDoes)
{
    const std::string texts[] = {
        R"([])",
        R"([[]])",
        R"([[],[""],["a"],[]])",
        R"([["a.txt","12"],["b"],[],["c","3","extra"]])",
        R"([["é","日本","📁 x"],["\u0000","tab\there"]])", // Latin-1 until the second cell
        R"([["café","ñ\u00ff"],["plain"]])",
        "[[\"\xEF\xBB\xBFlead\",\"mid\xEF\xBB\xBF\"],[\"\xEF\xBB\xBF\xEF\xBB\xBF\"]]", // byte-order marks are text
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        const auto lists = decodeRecord<Lists>(text);
        const auto rows = decodeRecord<TableRows>(text);
        ASSERT_TRUE(lists && rows);
        EXPECT_EQ(rows->toList(), *lists);
        // Rows read from JSON must equal rows built from the lists, whichever way they were
        // filled.
        EXPECT_EQ(*rows, TableRows(*lists));
        EXPECT_EQ(encodeRecord(*rows), encodeRecord(*lists));
        ASSERT_EQ(rows->size(), lists->size());
        for (qsizetype row = 0; row < rows->size(); ++row) {
            ASSERT_EQ(rows->cellCount(row), lists->at(row).size());
            // Rows may differ in length, so the bound is the row's own cell count. Asking for the
            // cell just past it gives an empty text, not the first cell of the next row.
            for (qsizetype column = 0; column < rows->cellCount(row); ++column)
                EXPECT_EQ(rows->cell(row, column), lists->at(row).at(column));
            EXPECT_TRUE(rows->cell(row, rows->cellCount(row)).isEmpty()) << "past the row's end";
        }
    }
}

// The expected error is taken from the list decoder and not written out, so the two decoders
// cannot drift apart in wording or in the position they report.
TEST(TableRows, RefuseWhatAListOfListsRefusesWithItsError)
{
    const std::string texts[] = {
        R"({})", R"("a")", R"([null])", R"([["a"],"b"])", R"([["a"],{}])", R"([["a",null]])",
        R"([["a"],["b",1]])", R"([["a"],["b",["c"]]])", R"([[true]])",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        std::string listsError;
        std::string rowsError;
        EXPECT_FALSE(decodeRecord<Lists>(text, &listsError));
        EXPECT_FALSE(decodeRecord<TableRows>(text, &rowsError));
        EXPECT_EQ(rowsError, listsError);
    }
    // A failed row leaves the rows before it whole, also one that was not Latin-1.
    TableRows rows{{u"kept"_qs}};
    Codecs::Error error;
    // Row ["b"] is complete and stays; the next row fails at 2, so its cell "c" has to be taken
    // back. Rows appended before a failure are therefore not undone.
    EXPECT_FALSE(rows.appendJson(Json::parse(R"([["b"],["c",2]])"), error));
    EXPECT_EQ(rows.toList(), (Lists{{u"kept"_qs}, {u"b"_qs}}));
    // Here the failing row has already brought in text beyond Latin-1. The result must still equal
    // a table that never held it, and the append below must work afterwards.
    EXPECT_FALSE(rows.appendJson(Json::parse(R"([["日本",2]])"), error));
    EXPECT_EQ(rows, (TableRows{{u"kept"_qs}, {u"b"_qs}}));
    rows.append({u"日本"_qs});
    EXPECT_EQ(rows.toList(), (Lists{{u"kept"_qs}, {u"b"_qs}, {u"日本"_qs}}));
}

// A long table comes in slices: each step the first rows, the last the
// whole record; a text that turns out bad gives nothing, as a whole decode.
TEST(TableRows, DecodeInSlicesEndsWithTheWholeRecord)
{
    // Every seventh row is empty, starting with row 0, and the é and ✓ make the UTF-8 text longer
    // than its count of characters, so offsets in bytes and in characters differ.
    AITableData table{u"T"_qs, {u"name"_qs, u"size"_qs}, {}, u"Files ✓"_qs, true};
    for (int i = 0; i < 3000; ++i)
        table.rows.append(i % 7 ? QStringList{u"file %1 é"_qs.arg(i), QString::number(i)} : QStringList{});
    const QString text = *encodeRecord(table);
    for (const bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16);
        std::vector<AITableData> steps;
        const auto take = [&](std::optional<AITableData> record, bool) {
            EXPECT_TRUE(record);
            if (record)
                steps.push_back(*record);
            return true;
        };
        // The same table is read once as UTF-16 and once as UTF-8; both must pass the same checks.
        if (utf16)
            decodeRecordInSlices<AITableData>(EntryText(text), SliceSizes{16, 512, 1024}, take);
        else
            decodeRecordInSlices<AITableData>(text.toUtf8(), SliceSizes{16, 512, 1024}, take);
        // Even at 512 rows a step, 3000 rows need six steps, so fewer than four would mean the
        // table was not really sliced.
        ASSERT_GT(steps.size(), 3u);
        EXPECT_EQ(steps.back(), table);
        const Lists whole = table.rows.toList();
        for (const AITableData &step : steps) {
            EXPECT_EQ(step.title, table.title);
            EXPECT_EQ(step.rows.toList(), whole.mid(0, step.rows.size()));
        }
    }
    // Takes the quotes off the last row's second cell, making it a number. The search includes
    // both quotes, so it cannot match the name "file 2999 é", and the fault lies at the far end of
    // the rows.
    const std::string bad = text.toStdString().replace(text.toStdString().rfind(R"("2999")"), 6, "2999");
    std::vector<bool> decoded;
    decodeRecordInSlices<AITableData>(QByteArray::fromStdString(bad), SliceSizes{16, 512, 1024},
                                      [&](std::optional<AITableData> record, bool last) {
                                          // Earlier steps may well carry records, since the fault
                                          // comes late. Only the last call is noted: there must be
                                          // exactly one, without a record.
                                          if (last)
                                              decoded.push_back(record.has_value());
                                          return true;
                                      });
    EXPECT_EQ(decoded, std::vector<bool>{false});
}
