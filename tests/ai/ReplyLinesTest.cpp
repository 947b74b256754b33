/*
 * Checks the steps that turn a server's reply into text, Swift code or an error. Bytes are cut
 * into lines by ReplyLineSplitter, parseStreamLine() takes the text out of one line, and
 * collectReplyText() does the same for a whole body and joins the pieces. extractSwiftCode() then
 * looks for code in finished text, while mapHTTPError() turns a status and body into an AIError.
 * Throughout, an empty optional means "nothing here" and differs from an empty string, which is a
 * real result.
 */
#include "ai/AIError.h"
#include "ai/ReplyLines.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// The name becomes part of the generated test's name, so it must be unique and hold only letters,
// digits and underscores. A null text means the line yields nothing.
struct LineCase
{
    const char *name;
    QString line;
    std::optional<QString> text;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParseStreamLineTest : public ::testing::TestWithParam<LineCase>
{
};

} // namespace

TEST_P(ParseStreamLineTest, YieldsTheLinesText)
{
    EXPECT_EQ(parseStreamLine(GetParam().line), GetParam().text);
}

// The space in "data: " matters: without it "data:[DONE]" passes through as prose. In
// textPartBadJsonStripsQuotes the last backslash escapes the closing quote, so the JSON never
// ends; the fallback strips the outer quotes, turns \n into a line feed and keeps the lone
// backslash.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseStreamLineTest,
    ::testing::Values(
        LineCase{"sseText", uR"(data: {"text":"Hi"})"_qs, u"Hi"_qs},
        LineCase{"sseTextKeepsJsonEscapesOnly", uR"(data: {"text":"a\nb \\n"})"_qs, u"a\nb \\n"_qs},
        LineCase{"sseEmptyText", uR"(data: {"text":""})"_qs, u""_qs},
        LineCase{"sseNumberTextFallsToChoices",
                 uR"(data: {"text":5,"choices":[{"delta":{"content":"delta"}}]})"_qs, u"delta"_qs},
        LineCase{"sseEmptyChoices", uR"(data: {"choices":[]})"_qs, std::nullopt},
        LineCase{"sseChoiceWithoutDelta", uR"(data: {"choices":[{"message":{"content":"x"}}]})"_qs, std::nullopt},
        LineCase{"sseDeltaContentNotString", uR"(data: {"choices":[{"delta":{"content":1}}]})"_qs, std::nullopt},
        LineCase{"sseDone", u"data: [DONE]"_qs, std::nullopt},
        LineCase{"sseNotJson", u"data: hello"_qs, std::nullopt},
        LineCase{"sseJsonArray", u"data: [1]"_qs, std::nullopt},
        LineCase{"doneWithoutSpaceIsText", u"data:[DONE]"_qs, u"data:[DONE]"_qs},
        LineCase{"textPartJsonString", uR"(0:"caf\u00e9\n")"_qs, u"café\n"_qs},
        LineCase{"textPartBadJsonStripsQuotes", uR"(0:"line\nnext\")"_qs, u"line\nnext\\"_qs},
        LineCase{"textPartNumber", u"0:42"_qs, u"42"_qs},
        LineCase{"textPartOneQuote", u"0:\""_qs, u""_qs},
        LineCase{"textPartTwoQuotes", u"0:\"\""_qs, u""_qs},
        LineCase{"textPartUnquotedProse", uR"(0:a\tb)"_qs, u"a\tb"_qs},
        LineCase{"eventLine", u"event: message"_qs, std::nullopt},
        LineCase{"commentLine", u": keep-alive"_qs, std::nullopt},
        LineCase{"emptyLine", u""_qs, std::nullopt},
        LineCase{"idLineIsText", u"id: 7"_qs, u"id: 7"_qs},
        LineCase{"prose", u"Plain words"_qs, u"Plain words"_qs}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UnescapeReplyTextTest, UnicodeEscapesThenBackslashPairs)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {uR"(caf\u00E9)"_qs, u"café"_qs},
        {uR"(\ud83d\ude00)"_qs, uR"(\ud83d\ude00)"_qs}, // a surrogate pair stays as written
        {uR"(a\\nb)"_qs, uR"(a\nb)"_qs},                // two backslashes and n: one backslash and n
        {uR"(\n\t\r\")"_qs, u"\n\t\r\""_qs},
        {uR"(\\u0041)"_qs, uR"(\A)"_qs}, // the \u escape is decoded before the pairs are protected
        {uR"(\u12)"_qs, uR"(\u12)"_qs},
        {u"no escapes"_qs, u"no escapes"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unescapeReplyText(c.in), c.out) << c.in.toStdString();
}

// Each yielded piece gets a line feed, the last one too. "a\n\nevent: x\nb\n" splits into a, an
// empty piece, the event line, b and a final empty piece; the event line adds nothing, which
// leaves "a\n\nb\n\n".
TEST(CollectReplyTextTest, JoinsLineTextsWithLineFeeds)
{
    EXPECT_EQ(collectReplyText(u"data: {\"text\":\"A\"}\ndata: {\"text\":\"B\"}"_qs), u"A\nB\n"_qs);
    EXPECT_EQ(collectReplyText(u"one line"_qs), u"one line\n"_qs);
    // Empty pieces give a line feed; lines that yield nothing give none.
    EXPECT_EQ(collectReplyText(u"a\n\nevent: x\nb\n"_qs), u"a\n\nb\n\n"_qs);
    // A carriage return stays with its piece.
    EXPECT_EQ(collectReplyText(u"a\r\nb"_qs), u"a\r\nb\n"_qs);
    // Nothing yielded at all: the body as it came.
    EXPECT_EQ(collectReplyText(u"data: [DONE]"_qs), u"data: [DONE]"_qs);
    // An empty body counts as one empty piece and gives a line feed, although parseStreamLine()
    // yields nothing for an empty line.
    EXPECT_EQ(collectReplyText(QString()), u"\n"_qs);
}

TEST(ExtractSwiftCodeTest, MarkersBeforeFences)
{
    // Once a marked block is found the fenced one is ignored. Both marked blocks are trimmed and
    // joined with a blank line.
    const QString both = u"intro\n__SWIFT_CODE_START__\n  print(1)\n__SWIFT_CODE_END__\n"
                         "```swift\nignored()\n```\n__SWIFT_CODE_START__ print(2) __SWIFT_CODE_END__"_qs;
    EXPECT_EQ(extractSwiftCode(both), u"print(1)\n\nprint(2)"_qs);

    // The language tag is matched without regard to case or surrounding spaces, and the python
    // block is skipped.
    const QString fences = u"```swift\nlet a = 1\n```\ntext\n``` Swift \nlet b = 2\n```\n```python\nx\n```"_qs;
    EXPECT_EQ(extractSwiftCode(fences), u"let a = 1\n\nlet b = 2"_qs);

    // A blank block still counts as found, so the result is an empty string and not a null
    // optional.
    EXPECT_EQ(extractSwiftCode(u"__SWIFT_CODE_START__ \n __SWIFT_CODE_END__"_qs), u""_qs);
    // A fence only opens code when a line break follows its tag.
    EXPECT_EQ(extractSwiftCode(u"no code ```swift without a line break```"_qs), std::nullopt);
    EXPECT_EQ(extractSwiftCode(QString()), std::nullopt);

    // Near misses before the markers, and starts too close to the end.
    EXPECT_EQ(extractSwiftCode(u"_ __SWIFT_CODE_STAR __SWIFT_CODE_START__print(3)__SWIFT_CODE_END__"_qs), u"print(3)"_qs);
    // One backtick, two backticks and a wrong tag come first, so the search has to go on after a
    // partial match.
    EXPECT_EQ(extractSwiftCode(u"` `` ``swift ```swift\nlet c = 3\n```"_qs), u"let c = 3"_qs);
    // The text ends inside a start marker, which must count as no match and must not be read past
    // the end.
    EXPECT_EQ(extractSwiftCode(u"text __SWIFT_CODE_START"_qs), std::nullopt);
    EXPECT_EQ(extractSwiftCode(u"text ``"_qs), std::nullopt);
}

TEST(ReplyLineSplitterTest, EveryCutGivesTheSameLines)
{
    // Holds two-byte and four-byte characters, a CR LF ending, an empty line and a last line
    // without an ending, so some cuts fall inside a character or between CR and LF.
    const QByteArray body = "data: {\"text\":\"Gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80\"}\r\n\nevent: e\n0:\"x\"\nlast";
    ReplyLineSplitter whole;
    QList<QByteArray> expected = whole.feed(body);
    // The body doesn't end in a line feed, so finish() has "last" to give and may be dereferenced.
    expected.append(*whole.finish());
    // The CR before a line feed is dropped, and the empty line is kept as an empty item.
    ASSERT_EQ(expected, (QList<QByteArray>{"data: {\"text\":\"Gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80\"}", "",
                                           "event: e", "0:\"x\"", "last"}));
    // Both ends are included, so an empty first or last feed is tried as well.
    for (qsizetype first = 0; first <= body.size(); ++first) {
        // Starting at the first cut also tries an empty middle feed; the step of 3 keeps the
        // number of pairs down.
        for (qsizetype second = first; second <= body.size(); second += 3) {
            ReplyLineSplitter splitter;
            QList<QByteArray> lines = splitter.feed(body.first(first));
            lines += splitter.feed(body.sliced(first, second - first));
            lines += splitter.feed(body.sliced(second));
            if (auto rest = splitter.finish())
                lines.append(*rest);
            ASSERT_EQ(lines, expected) << "cut at " << first << " and " << second;
        }
    }
    ReplyLineSplitter ending;
    EXPECT_EQ(ending.feed("a\n"), QList<QByteArray>{"a"});
    // After a closing line feed nothing is left over, so finish() must not add an empty line.
    EXPECT_EQ(ending.finish(), std::nullopt);
}

TEST(MapHTTPErrorTest, StatusAndBodyDecide)
{
    // Expected to come back whole as the message: the body is not parsed for its "error" field.
    const QByteArray json = R"({"error":"bad"})";
    // 401, 403, 429 and 500 to 599 are decided by the status alone. The other statuses take the
    // body as the message, even an empty one, and become unknown when the body is missing or, as
    // with the bytes ff fe, not valid UTF-8.
    const struct
    {
        int status;
        std::optional<QByteArray> body;
        AIError error;
        QString text;
    } cases[] = {
        {401, "x", AIError::of(AIError::Kind::unauthorized), u"Unauthorized access - please login again"_qs},
        {403, "x", AIError::of(AIError::Kind::forbidden), u"Access denied"_qs},
        {429, "x", AIError::of(AIError::Kind::rateLimited), u"Too many requests - please wait"_qs},
        {500, "x", AIError::serverError(500), u"Server error: 500"_qs},
        {503, std::nullopt, AIError::serverError(503), u"Server error: 503"_qs},
        {599, "x", AIError::serverError(599), u"Server error: 599"_qs},
        {600, "late", AIError::apiError(u"late"_qs), u"API error: late"_qs},
        {600, std::nullopt, AIError::unknown(600), u"Unknown error: 600"_qs},
        {404, QByteArray(""), AIError::apiError(u""_qs), u"API error: "_qs},
        {400, json, AIError::apiError(QString::fromUtf8(json)), u"API error: "_qs + QString::fromUtf8(json)},
        {430, "\xff\xfe", AIError::unknown(430), u"Unknown error: 430"_qs},
        {499, std::nullopt, AIError::unknown(499), u"Unknown error: 499"_qs},
    };
    for (const auto &c : cases) {
        const AIError error = mapHTTPError(c.status, c.body);
        EXPECT_EQ(error, c.error) << c.status;
        EXPECT_EQ(error.description(), c.text) << c.status;
    }
}

TEST(AIErrorTest, FixedTexts)
{
    using K = AIError::Kind;
    EXPECT_EQ(AIError::of(K::notAuthenticated).description(), u"You need to login to use this feature"_qs);
    EXPECT_EQ(AIError::of(K::noToken).description(), u"Session expired, please login again"_qs);
    EXPECT_EQ(AIError::of(K::invalidURL).description(), u"Invalid API URL"_qs);
    EXPECT_EQ(AIError::of(K::invalidResponse).description(), u"Invalid server response"_qs);
    EXPECT_EQ(AIError::of(K::decodeFailed).description(), u"Failed to process response"_qs);
}

// The byte reading gives what the text reading of the decoded line gives.
TEST(ParseStreamLineBytesTest, AgreesWithTheTextReading)
{
    // These include lines that a direct byte reading could easily treat differently: a character
    // cut short, an unescaped quote or tab inside the string, and a space after the closing brace.
    // The text reading supplies the expected value, so this test pins agreement and not the value
    // itself.
    const QList<QByteArray> lines = {
        "data: {\"text\":\"plain words\"}",
        "data: {\"text\":\"\"}",
        "data: {\"text\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}",
        "data: {\"text\":\"cut \xe2\x82\"}",
        "data: {\"text\":\"line\\nbreak \\\"quoted\\\"\"}",
        "data: {\"text\":\"a\"b\"}",
        "data: {\"text\":\"tab\there\"}",
        "data: {\"text\":\"x\"} ",
        "data: {\"choices\":[{\"delta\":{\"content\":\"delta\"}}]}",
        "data: [DONE]",
        "0:\"zero \\u00e9\"",
        "event: message",
        "bare text",
        "",
    };
    for (const QByteArray &line : lines)
        EXPECT_EQ(parseStreamLine(QByteArrayView(line)), parseStreamLine(QString::fromUtf8(line))) << line.constData();
}
