#include "session/RecordSlices.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

struct Item
{
    QString name;
    qint64 size = 0;
    QStringList tags;

    static constexpr auto fields()
    {
        return std::tuple{field("name", &Item::name), field("size", &Item::size), field("tags", &Item::tags)};
    }
    bool operator==(const Item &) const = default;
};

struct Listing
{
    QString title;
    QList<Item> items;
    QStringList notes;
    std::optional<qint64> total;

    static constexpr auto fields()
    {
        return std::tuple{field("title", &Listing::title), field("items", &Listing::items),
                          field("notes", &Listing::notes), field("total", &Listing::total)};
    }
    bool operator==(const Listing &) const = default;
};

template<class R>
struct Steps
{
    std::vector<std::optional<R>> records;
    std::vector<bool> lasts;
};

template<class R, class Text = QByteArray>
Steps<R> slices(const std::string &text, SliceSizes sizes = {1, 2, 64 * 1024})
{
    Steps<R> steps;
    const auto take = [&](std::optional<R> record, bool last) {
        steps.records.push_back(std::move(record));
        steps.lasts.push_back(last);
        return true;
    };
    if constexpr (std::is_same_v<Text, EntryText>)
        decodeRecordInSlices<R>(EntryText(QString::fromStdString(text)), sizes, take); // kept as UTF-16
    else
        decodeRecordInSlices<R>(QByteArray::fromStdString(text), sizes, take);
    return steps;
}

// Every list of `part` is the start of the same list of `whole`, the rest equal.
bool isStartOf(const Listing &part, const Listing &whole)
{
    return part.title == whole.title && part.total == whole.total && part.items == whole.items.mid(0, part.items.size())
           && part.notes == whole.notes.mid(0, part.notes.size());
}

const std::string items5 = R"({"title":"t","items":[{"name":"a","size":1,"tags":[]},{"name":"b]\"{","size":2,"tags":["x"]},)"
                           R"( {"name":"c","size":3,"tags":["y","z"]} , {"name":"d","size":4,"tags":[]},)"
                           R"({"name":"e\\","size":5,"tags":[]}],"notes":["n1","n2","n3"],"total":9})";

} // namespace

// The steps grow, the last says so, and it is exactly what a whole decode gives,
// for texts that decode and texts that do not; every step has the fields
// other than the lists as the whole record has them. Each text is read with
// its end taken alone (a short budget: its lists count as long) and as a
// short text.
TEST(RecordSlicesTest, EndsWithWhatAWholeDecodeGives)
{
    const std::vector<std::string> texts{
        items5,
        R"({"title":"t","items":[],"notes":[]})",
        R"(  {"notes":["a"],"total":1,"items":[{"name":"a","size":1,"tags":[]}],"title":"late"}  )",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]}],"notes":[],"extra":{"items":[1,2]}})",
        // An escaped key, and a list key twice: decoded whole.
        R"({"title":"t","it\u0065ms":[{"name":"a","size":1,"tags":[]}],"notes":[]})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]}],"items":[],"notes":[]})",
        // Texts that do not decode: a bad item late, a missing list, a list that is not one,
        // commas wrong, trailing text, an object in place of a list, a bad other field.
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]},{"name":"b","size":"2","tags":[]}],"notes":[]})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]},null],"notes":[]})",
        R"({"title":"t","notes":[]})",
        R"({"title":"t","items":{},"notes":[]})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]},],"notes":[]})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]} {"name":"b","size":1,"tags":[]}],"notes":[]})",
        R"({"title":"t","items":[],"notes":[]} x)",
        R"({"title":"t","items":[],"notes":[])",
        R"({"title":7,"items":[{"name":"a","size":1,"tags":[]}],"notes":[]})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]}],"notes":["ok",tru]})",
        R"([{"title":"t"}])",
        "",
        // Read from the end: escapes in the last strings, a short list there, more than
        // lists between the lists, an object, a field that must be there only in the middle.
        R"({"items":[{"name":"a","size":1,"tags":[]},{"name":"b","size":2,"tags":[]}],"notes":["x\\\"]"],"title":"q\"]\\","total":2})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]},{"name":"b","size":2,"tags":[]}],"extra":[1,2,3,4,5,6,7,8],"notes":["a"],"total":3})",
        R"({"x":{"a":[1]},"title":"t","items":[{"name":"a","size":1,"tags":[]}],"notes":["aaaaaaaaaaaaaaaaaaaa"],"total":1})",
        R"({"items":[{"name":"a","size":1,"tags":[]}],"title":"t","notes":["aaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbbbbb"]})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]}],"notes":["aaaaaaaaaaaaaaaaaaaa"],"total":1,"notes":[]})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]}],"total":1,"notes":["aaaaaaaaaaaaaaaaaaaa"]]})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]}],"notes":["aaaaaaaaaaaaaaaaaaaa"],"total":})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]}]],"notes":["aaaaaaaaaaaaaaaaaaaa"],"total":1})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]},"notes":["aaaaaaaaaaaaaaaaaaaa"],"total":1})",
        R"({"title":"t","items":[{"name":"a","size":1,"tags":[]}],"notes":["aaaaaaaaaaaaaaaaaaaa"],"total":1,})",
        // Beyond Latin-1, read as UTF-16.
        "{\"title\":\"\u65e5\u672c \xe6\x97\xa5\",\"items\":[{\"name\":\"\xe2\x82\xac\",\"size\":1,\"tags\":[\"\xf0\x9f\x98\x80\"]},"
        "{\"name\":\"b\",\"size\":2,\"tags\":[]}],\"notes\":[\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\"],\"total\":4}",
    };
    for (const std::string &text : texts) {
      for (const size_t budget : {size_t(4), size_t(20), size_t(64 * 1024)}) {
        SCOPED_TRACE(text + " " + std::to_string(budget));
        const std::optional<Listing> whole = decodeRecord<Listing>(text);
        const Steps<Listing> steps = slices<Listing>(text, {1, 2, budget});
        ASSERT_FALSE(steps.records.empty());
        EXPECT_EQ(steps.records.back(), whole);
        EXPECT_TRUE(steps.lasts.back());
        const Steps<Listing> wide = slices<Listing, EntryText>(text, {1, 2, budget});
        EXPECT_EQ(wide.records, steps.records);
        EXPECT_EQ(wide.lasts, steps.lasts);
        for (size_t i = 0; i + 1 < steps.records.size(); ++i) {
            EXPECT_FALSE(steps.lasts[i]);
            ASSERT_TRUE(steps.records[i]);
            if (whole)
                EXPECT_TRUE(isStartOf(*steps.records[i], *whole));
        }
      }
    }
}

// A long text is read only as far as each step needs: its first step comes
// with the fields after the list however far on a fault lies; the fault
// fails the last step.
TEST(RecordSlicesTest, FirstStepsComeBeforeTheTextIsRead)
{
    std::string text = R"({"title":"t","items":[)";
    for (int i = 0; i < 1000; ++i)
        text += (i ? "," : "") + std::string(R"({"name":"n","size":)") + std::to_string(i) + R"(,"tags":[]})";
    text += R"(],"notes":["a","b"],"total":7})";
    const std::optional<Listing> whole = decodeRecord<Listing>(text);
    ASSERT_TRUE(whole);
    Steps<Listing> steps = slices<Listing>(text, {100, 400, 256});
    ASSERT_GE(steps.records.size(), 3u);
    EXPECT_EQ(steps.records.front()->items.size(), 100);
    EXPECT_EQ(steps.records.front()->total, 7);
    EXPECT_EQ(steps.records.front()->notes, whole->notes);
    EXPECT_EQ(steps.records.back(), whole);

    std::string broken = text;
    broken.insert(broken.find(R"("size":900)"), "]");
    steps = slices<Listing>(broken, {100, 400, 256});
    ASSERT_GE(steps.records.size(), 2u);
    EXPECT_EQ(steps.records.front()->items.size(), 100);
    EXPECT_FALSE(steps.records.back());
    EXPECT_TRUE(steps.lasts.back());
}

TEST(RecordSlicesTest, StepsDoubleUpToTheMostAndRunThroughEveryList)
{
    std::string text = R"({"title":"t","items":[)";
    for (int i = 0; i < 20; ++i)
        text += (i ? "," : "") + std::string(R"({"name":"n","size":)") + std::to_string(i) + R"(,"tags":[]})";
    text += R"(],"notes":["a","b","c"]})";
    const Steps<Listing> steps = slices<Listing>(text, {2, 8});
    std::vector<qsizetype> counts;
    for (const auto &record : steps.records)
        counts.push_back(record->items.size() + record->notes.size());
    EXPECT_EQ(counts, (std::vector<qsizetype>{2, 6, 14, 22, 23}));
    EXPECT_EQ(steps.records.back(), decodeRecord<Listing>(text));
}

TEST(RecordSlicesTest, ListRecordsAndDepth)
{
    const std::string list = R"([ {"name":"a","size":1,"tags":[]}, {"name":"b","size":2,"tags":["[{"]} ])";
    EXPECT_EQ(slices<QList<Item>>(list).records.size(), 2u);
    EXPECT_EQ(slices<QList<Item>>(list).records.back(), decodeRecord<QList<Item>>(list));
    EXPECT_EQ(slices<QList<Item>>("[]").records.back(), decodeRecord<QList<Item>>(std::string("[]")));
    EXPECT_FALSE(slices<QList<Item>>(R"({"name":"a"})").records.back());

    // Nesting at the limit decodes, one more does not, however it is split.
    const auto nested = [](int depth) {
        return R"({"title":"t","items":[],"notes":[],"deep":)" + std::string(size_t(depth - 1), '[')
               + std::string(size_t(depth - 1), ']') + "}";
    };
    for (int depth : {Codecs::maxNesting, Codecs::maxNesting + 1}) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(slices<Listing>(nested(depth)).records.back(), decodeRecord<Listing>(nested(depth)));
    }
    EXPECT_TRUE(decodeRecord<Listing>(nested(Codecs::maxNesting)));
}

TEST(RecordSlicesTest, StopsWhenTheReceiverSaysSo)
{
    int calls = 0;
    decodeRecordInSlices<Listing>(QByteArray::fromStdString(items5), {1, 1}, [&](std::optional<Listing>, bool) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}

// Equal short texts of the items are kept once; a long one is kept as it comes.
TEST(RecordSlicesTest, ItemsShareTheirRepeatedTexts)
{
    const std::string longName(100, 'x');
    std::string text = R"({"title":"t","items":[)";
    for (int i = 0; i < 40; ++i)
        text += (i ? "," : "") + std::string(R"({"name":")") + (i % 2 ? longName : "main") + R"(","size":1,"tags":["t)"
                + std::to_string(i) + R"("]})";
    text += R"(],"notes":[],"total":1})";
    const Steps<Listing> steps = slices<Listing>(text, {4, 8, 256});
    ASSERT_TRUE(steps.records.back());
    const QList<Item> &items = steps.records.back()->items;
    ASSERT_EQ(items.size(), 40);
    EXPECT_EQ(items[0].name, QStringLiteral("main"));
    EXPECT_EQ(items[0].name.constData(), items[38].name.constData());
    EXPECT_EQ(items[1].name, QString::fromStdString(longName));
    EXPECT_NE(items[1].name.constData(), items[3].name.constData());
    EXPECT_NE(items[0].tags[0], items[2].tags[0]);
    EXPECT_EQ(steps.records.back(), decodeRecord<Listing>(text));
}
