// The JSON tree read from a record's text: it reads what QJsonDocument reads,
// with the same values, members in name order and a repeated name's last value.

#include "session/AIRecords.h"
#include "session/JSONDocument.h"

#include "platform/CodePointOrder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// QJsonDocument's reading, members stable-sorted by their composed names.
std::optional<QJsonValue> reference(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The type test makes a bare value such as 42 a failure here even if fromJson reports no error
    // for it.
    if (error.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray()))
        return std::nullopt;
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// Walks both trees in step from the root down. The path so far is passed along in where, such as
// the text followed by [0].a, and is printed with a failure. An ASSERT ends just the current call,
// so a wrong kind stops this subtree while the callers go on with its siblings.
void expectSame(const JSONDocument &document, JSONDocument::Node node, const QJsonValue &value, const QString &where)
{
    const auto at = where.toStdString();
    switch (value.type()) {
    case QJsonValue::Bool:
        ASSERT_EQ(document.kind(node), JSONDocument::Kind::boolean) << at;
        EXPECT_EQ(document.boolean(node), value.toBool()) << at;
        break;
    case QJsonValue::Double:
        ASSERT_EQ(document.kind(node), JSONDocument::Kind::number) << at;
        // The doubles are compared with ==, so a difference in the last digit fails, but -0 and 0
        // count as the same.
        EXPECT_EQ(document.number(node), value.toDouble()) << at;
        break;
    case QJsonValue::String:
        ASSERT_EQ(document.kind(node), JSONDocument::Kind::string) << at;
        EXPECT_EQ(document.string(node), value.toString()) << at;
        EXPECT_EQ(document.lineFeeds(node), value.toString().count(u'\n')) << at;
        break;
    case QJsonValue::Null:
        ASSERT_EQ(document.kind(node), JSONDocument::Kind::null) << at;
        break;
    case QJsonValue::Array: {
        ASSERT_EQ(document.kind(node), JSONDocument::Kind::array) << at;
        const QJsonArray array = value.toArray();
        // The count has to match before the loop, which asks the document for a child at each
        // index of the Qt array.
        ASSERT_EQ(document.childCount(node), array.size()) << at;
        for (qsizetype i = 0; i < array.size(); ++i) {
            const JSONDocument::Node child = document.child(node, i);
            EXPECT_EQ(document.label(child), JSONDocument::Label::item) << at;
            EXPECT_EQ(document.itemIndex(child), i) << at;
            expectSame(document, child, array.at(i), where + u'[' + QString::number(i) + u']');
        }
        break;
    }
    case QJsonValue::Object: {
        ASSERT_EQ(document.kind(node), JSONDocument::Kind::object) << at;
        const QJsonObject object = value.toObject();
        QStringList names = object.keys();
        // Names whose order keys compare equal stay in the order keys() gave them. A sort that is
        // not stable could swap them, and the comparison by index below would then fail on a
        // correct document.
        std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return compareOrderKeys(orderKey(a), orderKey(b)) < 0;
        });
        // The Qt object holds one entry per name, so {"a":1,"a":2} expects a single child, with
        // the value 2.
        ASSERT_EQ(document.childCount(node), names.size()) << at;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const JSONDocument::Node child = document.child(node, i);
            EXPECT_EQ(document.label(child), JSONDocument::Label::member) << at;
            EXPECT_EQ(document.name(child), names[i]) << at;
            // The value is looked up by name, since the sorted position need not be the position
            // inside the Qt object.
            expectSame(document, child, object.value(names[i]), where + u'.' + names[i]);
        }
        break;
    }
    default:
        FAIL() << at;
    }
}

// Read as UTF-16 and, where it can be, as Latin-1: both as QJsonDocument reads it.
void expectReadAsQt(const QString &text)
{
    const auto expected = reference(text);
    std::vector<JSONDocument> documents{JSONDocument(EntryText(text))};
    if (EntryText::compact(text).isLatin1())
        documents.emplace_back(EntryText::compact(text));
    for (const JSONDocument &document : documents) {
        ASSERT_EQ(document.isTree(), expected.has_value()) << text.toStdString();
        EXPECT_EQ(document.text(), text);
        // A refused text is checked no further than isTree and its kept text.
        if (expected)
            expectSame(document, JSONDocument::root, *expected, text);
    }
}

} // namespace

TEST(JSONDocumentTest, ReadsWhatQJsonDocumentReads)
{
    const QString cases[] = {
        uR"({"a":1,"a":2,"b":{"a":3,"a":[4]}})"_qs, uR"({"b":1,"a":2,"B":3,"é":4,"é":5,"10":6,"9":7})"_qs,
        uR"({"\u00e9":1,"é":2,"\u0041":3,"A":4,"":5,"\"q":6})"_qs,
        u"[1e400]"_qs, u"[-1e400]"_qs, u"[1e-400]"_qs, u"[4.9e-324]"_qs, u"[1.7976931348623157e308]"_qs,
        u"[1.8e308]"_qs, u"[0e-400]"_qs, u"[-0e999]"_qs, u"[01]"_qs, u"[00]"_qs, u"[-01]"_qs, u"[1.]"_qs,
        u"[.5]"_qs, u"[-.5]"_qs, u"[.]"_qs, u"[.e5]"_qs, u"[-]"_qs, u"[-e5]"_qs, u"[+1]"_qs, u"[1e]"_qs,
        u"[1e+]"_qs, u"[1.e5]"_qs, u"[1E+2]"_qs, u"[-0]"_qs, u"[-0.0]"_qs, u"[1.2.3]"_qs, u"[0x10]"_qs,
        u"[9223372036854775807]"_qs, u"[9223372036854775808]"_qs, u"[-9223372036854775809]"_qs,
        u"[12345678901234567890]"_qs, u"[123456789012345678901234567890e-40]"_qs,
        u"[\"a\tb\"]"_qs, u"[\"a\nb\\nc\\u000Ad\"]"_qs, u"[\"\\ud800\"]"_qs, u"[\"\\ud83d\\ude00\"]"_qs,
        u"[\"\\x\\U0041\\/\\b\\f\\r\\t\\\\\"]"_qs, u"[\"\\u12\"]"_qs, u"[\"\\uZZZZ\"]"_qs, u"[\"\\u00zz\"]"_qs,
        u"[\"a"_qs, u"[\"a\\"_qs, u"[\"\x01\x7f\"]"_qs, u"[\"a"_qs + QChar(0) + u"b\"]"_qs, u"[1]"_qs + QChar(0),
        u"[1,]"_qs, u"{\"a\":1,}"_qs, u"[,1]"_qs, u"[1,,2]"_qs, u"{,}"_qs, u"{\"a\" 1}"_qs, u"{1:2}"_qs,
        u"{\"a\":}"_qs, u"{\"a\":1 \"b\":2}"_qs, u"[truex]"_qs, u"[true false]"_qs, u"[tru]"_qs, u"[nul"_qs,
        u"[true , false,null ]"_qs, u" [1] "_qs, u"[\r\n\t1]\r\n\t "_qs, u"[ \f 1]"_qs, u"[\v1]"_qs,
        u"[1] x"_qs, u"[]"_qs, u"{}"_qs, u"[ ]"_qs, u"{ }"_qs, u""_qs, u"   "_qs, u"42"_qs, u"\"text\""_qs,
        u"null"_qs, u"\uFEFF[1]"_qs, u"\uFEFF"_qs, u" \uFEFF[]"_qs, u"[1]\uFEFF"_qs, u"[\"é ü\"]"_qs,
        // Lone surrogates of the text read as '?', as after UTF-8; pairs stay.
        u"[\""_qs + QChar(0xD800) + u"\"]"_qs, u"[\""_qs + QChar(0xDC00) + QChar(0xD800) + u"x\"]"_qs,
        u"[\"\U0001F600\"]"_qs, u"{\""_qs + QChar(0xD800) + u"\":1,\"?\":2}"_qs, u"["_qs + QChar(0xD800) + u"]"_qs,
    };
    for (const QString &text : cases)
        expectReadAsQt(text);

    // Nesting: QJsonDocument reads 1,024 levels, not more.
    for (const int depth : {1024, 1025}) {
        // Both shapes are tried. At depth 2 the texts would be [[]] and {"a":{"a":1}}: the
        // innermost array may be empty, while the innermost object needs a value for its name.
        expectReadAsQt(QString(depth, u'[') + QString(depth, u']'));
        expectReadAsQt(QString(u"{\"a\":"_qs).repeated(depth) + u'1' + QString(depth, u'}'));
    }
}

TEST(JSONDocumentTest, EditedDocumentsReadAsQJsonDocumentReadsThem)
{
    // Random edits of small documents, from characters that matter to JSON.
    const QString seeds[] = {
        uR"({"name":"item 1","size":12,"tags":["a","b"],"ok":true,"none":null,"n":-1.5e3})"_qs,
        uR"([{"k":"v\n\"q\"","é":[1,2,{"x":0.25}]},[],{},"\u0041\ud83d\ude00"])"_qs,
    };
    const QString alphabet = u"{}[]\",:.-+eE0159tfnrul\\ \t\n\r/xuAé\u0101\x01"_qs + QChar(0xD800);
    // The fixed seed gives the same series of texts on each run, so a failure can be repeated.
    QRandomGenerator random(56);
    for (int round = 0; round < 20000; ++round) {
        QString text = seeds[round % 2];
        const int edits = 1 + int(random.bounded(3));
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size. An insert then appends, a removal changes nothing,
            // and the overwrite below is skipped, so a round can end with fewer real changes than
            // edits.
            const qsizetype at = random.bounded(int(text.size()) + 1);
            const QChar c = alphabet[random.bounded(int(alphabet.size()))];
            switch (random.bounded(3)) {
            case 0:
                text.insert(at, c);
                break;
            case 1:
                text.remove(at, 1);
                break;
            default:
                if (at < text.size())
                    text[at] = c;
            }
        }
        expectReadAsQt(text);
        // An ASSERT inside the helpers returns from the helper alone, so the loop looks for
        // failures itself and stops after the first text that has one.
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(JSONDocumentTest, RecordTextStaysAsWritten)
{
    // The record's text is kept as it was written; a leading byte-order mark stays.
    for (const std::string &json : {std::string(R"({"a": [1, 2]})"), std::string("\xEF\xBB\xBF[\"é\"]")}) {
        JSONDocument document;
        Codecs::Error error;
        ASSERT_TRUE(Codec<JSONDocument>::decode(Json(json), document, error));
        EXPECT_EQ(document.text().toUtf8().toStdString(), json);
        EXPECT_TRUE(document.isTree());
        Json out;
        ASSERT_TRUE(Codec<JSONDocument>::encode(document, out));
        // The encoded value is a JSON string holding the whole document, so get returns the very
        // bytes that went in, the blanks of {"a": [1, 2]} included.
        EXPECT_EQ(out.get<std::string>(), json);
    }
    JSONDocument document;
    Codecs::Error error;
    // The document is stored as a string, so an object in its place is refused although it is JSON
    // itself.
    EXPECT_FALSE(Codec<JSONDocument>::decode(Json::object(), document, error));
}

TEST(JSONDocumentTest, RecordReadAsTheRecordReaderReadsIt)
{
    // The fast read of the document's string gives what the record's reader gives, or defers to it.
    const QString cases[] = {
        uR"({"id":"J","json":"{\"a\":[1,2]}","title":"T"})"_qs,
        uR"( { "id" : "J" , "json" : "[\"x\\ny\",\"\u00e9\",\"\ud83d\ude00\",\"\/\b\f\r\t\u0000\"]" } )"_qs,
        u"{\"id\":\"J\",\"json\":\"[\\\"\u0101\u00e9\\\"]\"}"_qs,
        uR"({"id":"J","json":"[1]","title":null})"_qs, uR"({"id":"J","json":"[1]","extra":{"k":[1]}})"_qs,
        uR"({"id":"J","json":"[1]","json":"[2]"})"_qs, uR"({"id":"J","json":{"a":1}})"_qs,
        uR"({"i\u0064":"J","json":"[1]"})"_qs, uR"({"id":"J","js\u006fn":"[1]"})"_qs, uR"({"id":"J"})"_qs,
        uR"({"id":"J","json":"\x"})"_qs, u"{\"id\":\"J\",\"json\":\"a\tb\"}"_qs, uR"({"id":"J","json":"\ud800"})"_qs,
        uR"({"id":"J","json":"\udc00"})"_qs, uR"({"id":"J","json":"\ud800\u0041"})"_qs, uR"({"id":"J","json":"\u12"})"_qs,
        uR"({"id":7,"json":"[1]"})"_qs, uR"({"id":"J","json":"[1]"} x)"_qs, uR"({"id":"J","json":"[1]",})"_qs,
        uR"({"id":"J","json":"[1])"_qs, uR"([])"_qs, u""_qs,
        u"{\"id\":\"J\",\"json\":\"\uFEFF[1]\"}"_qs, u"{\"id\":\"J\",\"json\":\""_qs + QChar(0xD800) + u"\"}"_qs,
    };
    for (const QString &text : cases) {
        const auto fast = decodeJSONViewRecord(text);
        const auto whole = decodeRecord<AIJSONViewData>(text);
        // A refusal by one reader has to be a refusal by the other, and neither result may be
        // dereferenced before that is known.
        ASSERT_EQ(fast.has_value(), whole.has_value()) << text.toStdString();
        if (fast) {
            EXPECT_EQ(*fast, *whole) << text.toStdString();
            // Compared on its own, so that the test does not rest on the records' equality
            // covering it.
            EXPECT_EQ(fast->json.isTree(), whole->json.isTree()) << text.toStdString();
        }
    }
}
