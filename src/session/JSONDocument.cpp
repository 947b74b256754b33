/*
 * Reads JSON text into a flat array of small nodes and answers questions from that array and the
 * text together. The constructor parses at once: Parser checks the whole text, and if any of it
 * does not read, the text is kept with no nodes. Nodes hold offsets rather than values, so names,
 * strings and numbers are decoded from the text when they are asked for, and Parse keeps both side
 * by side. The codec carries a document as its text inside a JSON string, and decodeJSONViewRecord
 * is a shorter way for a record that embeds one.
 */
#include "session/JSONDocument.h"

#include "session/AIRecords.h"
#include "session/RecordStrings.h"

#include "platform/CodePointOrder.h"
#include "platform/HexDigit.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

namespace Pemrox {

namespace {

// One value. A scalar's at is where its text starts (a string's quote); a
// container's is its first child's index, its children being next to each
// other. A member's label is where its name's quote is; an item's, its index.
// The rest holds the count of children (of a string: its line feeds, up to
// the most it holds), the label's kind and the value's.
struct NodeData
{
    // What at and label mean depends on the kinds in rest, so check those before using either as
    // an index or an offset.
    quint32 at = 0;
    quint32 label = 0;
    quint32 rest = 0;

    // rest has the kind in bits 0 to 2, the label's kind in bits 3 and 4 and the count in the 27
    // bits above, so a count of 3 is stored as 96. Kind must stay below 8 and Label below 4, or
    // they would spill into their neighbours.
    static constexpr quint32 maxCount = (quint32(1) << 27) - 1;
    JSONDocument::Kind kind() const { return JSONDocument::Kind(rest & 7); }
    JSONDocument::Label labelKind() const { return JSONDocument::Label((rest >> 3) & 3); }
    quint32 count() const { return rest >> 5; }
    // Each setter clears its own bits first and keeps the others, so the three can be called in
    // any order.
    void setKind(JSONDocument::Kind kind) { rest = (rest & ~quint32(7)) | quint32(kind); }
    void setLabelKind(JSONDocument::Label label) { rest = (rest & ~quint32(3 << 3)) | (quint32(label) << 3); }
    void setCount(quint32 count) { rest = (rest & 31) | (count << 5); }
};
static_assert(sizeof(NodeData) == 12);

// Deeper nesting does not read, as with QJsonDocument.
constexpr int maxDepth = 1024;

// Lets the same templates read Latin-1 and UTF-16 text, whichever form the view has.
template<class View>
char16_t unitAt(View text, qsizetype i)
{
    return QChar(text[i]).unicode();
}

bool isSpace(char16_t c)
{
    // The four characters JSON allows between tokens; other Unicode spaces make the text fail.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The end of the number that starts at from.
template<class View>
qsizetype numberEnd(View text, qsizetype from)
{
    const qsizetype n = text.size();
    qsizetype p = from;
    const auto digits = [&] {
        while (p < n && isDigit(unitAt(text, p)))
            ++p;
    };
    if (p < n && unitAt(text, p) == u'-')
        ++p;
    // A leading 0 ends the whole part: "01" stops after the 0, and the container then fails on the
    // 1, which is neither a comma nor its closing bracket.
    if (p < n && unitAt(text, p) == u'0')
        ++p;
    else
        digits();
    if (p < n && unitAt(text, p) == u'.') {
        ++p;
        digits();
    }
    if (p < n && (unitAt(text, p) == u'e' || unitAt(text, p) == u'E')) {
        ++p;
        if (p < n && (unitAt(text, p) == u'+' || unitAt(text, p) == u'-'))
            ++p;
        // This only measures. "1e" ends after the e although no digit follows, and numberValue
        // refuses it.
        digits();
    }
    return p;
}

// The value of a number's text; none when it is no number, or beyond a
// double's range (too big, or so small that it reads as 0).
template<class View>
std::optional<double> numberValue(View text, qsizetype from, qsizetype to)
{
    // numberEnd moves over nothing when no number starts there, as at a stray letter or a closing
    // bracket.
    if (from == to)
        return std::nullopt;
    // A whole number of up to 15 digits is exact as it is.
    const bool negative = unitAt(text, from) == u'-';
    // Fifteen digits stay below 2^53, so neither the qint64 nor the double loses anything. A lone
    // minus fails the second test and goes on to strtod_l, which refuses it.
    if (to - from - qsizetype(negative) <= 15 && to - from > qsizetype(negative)) {
        qint64 whole = 0;
        qsizetype i = from + qsizetype(negative);
        for (; i < to && isDigit(unitAt(text, i)); ++i)
            whole = whole * 10 + (unitAt(text, i) - u'0');
        // The sign is applied to the double, so "-0" gives negative zero. Text with a point or an
        // exponent stops the loop early and falls through.
        if (i == to)
            return negative ? -double(whole) : double(whole);
    }
    char small[64];
    std::string large;
    char *chars = small;
    // Up to 63 characters fit in the local buffer with their closing zero; longer numbers take the
    // string.
    if (to - from >= qsizetype(sizeof small)) {
        large.resize(std::size_t(to - from));
        chars = large.data();
    }
    bool nonZero = false;
    bool exponent = false;
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = unitAt(text, i);
        exponent = exponent || c == u'e' || c == u'E';
        // Digits of the exponent do not count: "0e5" is a true zero, while "1e-400" has a nonzero
        // digit and still reads as 0, so it is refused below.
        nonZero = nonZero || (!exponent && c >= u'1' && c <= u'9');
        // The narrowing loses nothing, as numberEnd passes only ASCII digits, signs, the point and
        // e or E.
        chars[i - from] = char(c);
    }
    chars[to - from] = 0;
    // Made once and kept. Plain strtod follows the process's locale and could expect a comma as
    // the decimal point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double value = strtod_l(chars, &end, cLocale);
    // The conversion has to use up the whole range; stopping early means that the text is no
    // number.
    if (end != chars + (to - from) || std::isinf(value) || (value == 0 && nonZero))
        return std::nullopt;
    return value;
}

// The end of the string whose quote is at from (after its closing quote), or
// -1; feeds counts its line feeds.
template<class View>
qsizetype stringEnd(View text, qsizetype from, qsizetype *feeds = nullptr)
{
    const qsizetype n = text.size();
    qsizetype p = from + 1;
    qsizetype lineFeeds = 0;
    while (p < n) {
        const char16_t c = unitAt(text, p);
        if (c == u'"') {
            // Written only when the closing quote is found, so a caller's value is left alone on
            // failure.
            if (feeds)
                *feeds = lineFeeds;
            return p + 1;
        }
        if (c != u'\\') {
            // A raw line feed is accepted inside a string and counts like an escaped one.
            lineFeeds += c == u'\n';
            ++p;
            continue;
        }
        if (p + 1 >= n)
            return -1;
        // An escaped letter is ASCII, or a lone surrogate (a '?' in UTF-8).
        if (const char16_t e = unitAt(text, p + 1);
            e >= 0x80
            && (!QChar::isSurrogate(e)
                || (QChar::isHighSurrogate(e) && p + 2 < n && QChar::isLowSurrogate(unitAt(text, p + 2)))))
            return -1;
        // Two units are skipped together, so that an escaped quote does not end the string and an
        // escaped backslash does not escape what follows it.
        if (unitAt(text, p + 1) != u'u') {
            lineFeeds += unitAt(text, p + 1) == u'n' || unitAt(text, p + 1) == u'\n'; // \ then a line feed is one
            p += 2;
            continue;
        }
        // All four hex digits must lie inside the text; the last is at p + 5.
        if (p + 5 >= n)
            return -1;
        int unit = 0;
        for (qsizetype i = p + 2; i < p + 6; ++i) {
            const int digit = hexDigitValue(unitAt(text, i));
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        lineFeeds += unit == u'\n';
        p += 6;
    }
    return -1;
}

// Calls unit(c) for each UTF-16 unit of the string whose quote is at from,
// unescaped; a lone surrogate of the text itself reads as '?', as QJsonDocument
// reads it after UTF-8.
template<class View, class Unit>
void unescape(View text, qsizetype from, Unit unit)
{
    // Meant for a string that stringEnd has accepted. It reports no errors: a bad hex digit would
    // count as 0 and a missing closing quote would end at the text's end.
    qsizetype p = from + 1;
    const qsizetype n = text.size();
    while (p < n) {
        const char16_t c = unitAt(text, p);
        if (c == u'"')
            return;
        if (c == u'\\' && p + 1 < n) {
            const char16_t e = unitAt(text, p + 1);
            p += 2;
            switch (e) {
            case u'b': unit(u'\b'); break;
            case u'f': unit(u'\f'); break;
            case u'n': unit(u'\n'); break;
            case u'r': unit(u'\r'); break;
            case u't': unit(u'\t'); break;
            case u'u': {
                char16_t value = 0;
                for (qsizetype i = p; i < std::min(p + 4, n); ++i)
                    value = char16_t(value * 16 + std::max(0, hexDigitValue(unitAt(text, i))));
                p += 4;
                unit(value);
                break;
            }
            default: unit(QChar::isSurrogate(e) ? u'?' : e); break; // \" \\ \/ and any other letter as itself
            }
            continue;
        }
        ++p;
        // A proper pair is handed over whole, so that neither half is taken for a lone surrogate.
        if (QChar::isHighSurrogate(c) && p < n && QChar::isLowSurrogate(unitAt(text, p))) {
            unit(c);
            unit(unitAt(text, p));
            ++p;
        } else {
            unit(QChar::isSurrogate(c) ? u'?' : c);
        }
    }
}

// Appends the unescaped string to out, copying it in one piece when nothing in it needs changing.
template<class View>
void appendString(View text, qsizetype from, QString &out)
{
    const qsizetype end = stringEnd(text, from);
    bool plain = end > from;
    for (qsizetype i = from + 1; plain && i < end - 1; ++i) {
        const char16_t c = unitAt(text, i);
        // Any surrogate takes the slow way, since telling a pair from a lone one is left to
        // unescape.
        plain = c != u'\\' && !QChar::isSurrogate(c);
    }
    if (plain) {
        // Without the two quotes: a string at 0 that ends at 5 has 3 units, from 1 on.
        out.append(text.sliced(from + 1, end - from - 2));
        return;
    }
    unescape(text, from, [&](char16_t c) { out.append(QChar(c)); });
}

// Reads by recursive descent. A finished value waits in m_pending until its container closes; then
// all the container's children move to m_nodes together, which makes them neighbours. For
// [1,[2,3]] the root's place is 0, the 2 and 3 go to 1 and 2, and the 1 and the inner array to 3
// and 4. So inner children come before outer ones, and the root's at is 3.
template<class View>
class Parser
{
public:
    Parser(View text, std::vector<NodeData> &nodes)
        : m_text(text)
        , m_nodes(nodes)
    {
    }

    bool document()
    {
        // Offsets are kept in 32 bits, so a longer text is refused before anything is read.
        if (m_text.size() > qsizetype(std::numeric_limits<quint32>::max()) - 1)
            return false;
        // A byte order mark is skipped here only, at the very start.
        if (peek() == 0xFEFF)
            ++m_pos;
        skipSpace();
        const int c = peek();
        // A bare string, number or word at the top is no document here.
        if (c != u'{' && c != u'[')
            return false;
        // Reserved first so that the root is node 0, though it is known last; container leaves it
        // in m_pending.
        m_nodes.emplace_back(); // the root's place
        if (!container(c == u'{', 1))
            return false;
        skipSpace();
        // Anything but space after the root fails the whole text.
        if (m_pos != m_text.size())
            return false;
        m_nodes.front() = m_pending.back();
        return true;
    }

private:
    // The -1 at the end equals no UTF-16 unit, so callers can compare without checking the
    // position.
    int peek() const { return m_pos < m_text.size() ? int(unitAt(m_text, m_pos)) : -1; }
    void skipSpace()
    {
        while (m_pos < m_text.size() && isSpace(unitAt(m_text, m_pos)))
            ++m_pos;
    }

    bool value(int depth)
    {
        const int c = peek();
        // The root is at depth 1 and each container inside adds one, so 1024 levels read and the
        // next fails. The limit also bounds the recursion.
        if (c == u'{' || c == u'[')
            return container(c == u'{', depth + 1);
        NodeData node;
        node.at = quint32(m_pos);
        if (c == u'"') {
            qsizetype feeds = 0;
            const qsizetype end = stringEnd(m_text, m_pos, &feeds);
            if (end < 0)
                return false;
            m_pos = end;
            node.setKind(JSONDocument::Kind::string);
            // Capped, as the count has 27 bits; lineFeeds counts again when it finds the cap.
            node.setCount(quint32(std::min<qsizetype>(feeds, NodeData::maxCount)));
        } else if (c == u't' || c == u'f' || c == u'n') {
            // The first letter picks the word and the loop checks the rest. Letters after it, as
            // in "trueX", fail in the container.
            const QLatin1StringView word = c == u't' ? QLatin1StringView("true")
                                                     : (c == u'f' ? QLatin1StringView("false") : QLatin1StringView("null"));
            if (m_text.size() - m_pos < word.size())
                return false;
            for (qsizetype i = 0; i < word.size(); ++i) {
                if (unitAt(m_text, m_pos + i) != char16_t(word[i].unicode()))
                    return false;
            }
            m_pos += word.size();
            node.setKind(c == u'n' ? JSONDocument::Kind::null : JSONDocument::Kind::boolean);
        } else {
            const qsizetype end = numberEnd(m_text, m_pos);
            // The value itself is dropped. Checking it now means that number can later convert the
            // same stretch of text.
            if (!numberValue(m_text, m_pos, end))
                return false;
            m_pos = end;
            node.setKind(JSONDocument::Kind::number);
        }
        m_pending.push_back(node);
        return true;
    }

    bool container(bool object, int depth)
    {
        if (depth > maxDepth)
            return false;
        ++m_pos;
        // What lies below mark belongs to the containers around this one and must stay untouched.
        const std::size_t mark = m_pending.size();
        const char16_t close = object ? u'}' : u']';
        skipSpace();
        if (peek() == close) {
            ++m_pos;
        } else {
            for (;;) {
                quint32 nameAt = 0;
                if (object) {
                    if (peek() != u'"')
                        return false;
                    nameAt = quint32(m_pos);
                    const qsizetype end = stringEnd(m_text, m_pos);
                    if (end < 0)
                        return false;
                    m_pos = end;
                    skipSpace();
                    if (peek() != u':')
                        return false;
                    ++m_pos;
                    skipSpace();
                }
                if (!value(depth))
                    return false;
                NodeData &child = m_pending.back();
                // The label is set here because value does not know what it is read into. A nested
                // container has already taken its own children off, so back() is the child itself.
                child.setLabelKind(object ? JSONDocument::Label::member : JSONDocument::Label::item);
                // With mark at 5 and 7 values waiting, the newest item has index 1.
                child.label = object ? nameAt : quint32(m_pending.size() - 1 - mark);
                skipSpace();
                const int c = peek();
                if (c == u',') {
                    ++m_pos;
                    skipSpace();
                    // A comma must be followed by another member or value, so "[1,]" fails.
                    continue;
                }
                if (c != close)
                    return false;
                ++m_pos;
                break;
            }
        }
        // Before the count is taken, since repeated names drop out here.
        if (object)
            orderMembers(mark);
        if (m_pending.size() - mark > NodeData::maxCount)
            return false;
        NodeData node;
        node.setKind(object ? JSONDocument::Kind::object : JSONDocument::Kind::array);
        // The children are about to be appended, so the first one's index is the present size.
        node.at = quint32(m_nodes.size());
        node.setCount(quint32(m_pending.size() - mark));
        m_nodes.insert(m_nodes.end(), m_pending.begin() + qsizetype(mark), m_pending.end());
        // The children make way for their container, which is now a single value of the one around
        // it.
        m_pending.resize(mark);
        m_pending.push_back(node);
        return true;
    }

    // A name with no escape and only ASCII: its text is its key.
    bool isPlainName(qsizetype at, qsizetype &end) const
    {
        // The name was accepted when it was read, so end is valid here.
        end = stringEnd(m_text, at);
        for (qsizetype i = at + 1; i < end - 1; ++i) {
            const char16_t c = unitAt(m_text, i);
            if (c == u'\\' || c >= 0x80)
                return false;
        }
        return true;
    }

    // The members from mark on, sorted by name and each name once (its last value).
    void orderMembers(std::size_t mark)
    {
        const std::size_t count = m_pending.size() - mark;
        if (count < 2)
            return;
        // Plain names already in strict order (the common case) stay as they are.
        bool ordered = true;
        qsizetype previousFrom = 0, previousTo = 0;
        for (std::size_t i = mark; i < m_pending.size() && ordered; ++i) {
            qsizetype end = 0;
            const qsizetype at = m_pending[i].label;
            // Strictly less, so a repeated name also leaves the fast way: {"a":1,"a":2} compares
            // as 0 and goes on to be merged below.
            ordered = isPlainName(at, end) && (i == mark || comparePlain(previousFrom, previousTo, at + 1, end - 1) < 0);
            previousFrom = at + 1;
            previousTo = end - 1;
        }
        if (ordered)
            return;
        struct Member
        {
            QString key;
            QString name;
            NodeData node;
        };
        std::vector<Member> members;
        members.reserve(count);
        for (std::size_t i = mark; i < m_pending.size(); ++i) {
            // Copies the node, as m_pending is cut back and refilled from these. Moving a node is
            // harmless to its children, which it finds by index in m_nodes.
            Member member{{}, {}, m_pending[i]};
            appendString(m_text, m_pending[i].label, member.name);
            member.key = orderKey(member.name);
            members.push_back(std::move(member));
        }
        // The sort has to be stable: values of the same name keep their order in the text, so the
        // last of a run is the latest.
        std::stable_sort(members.begin(), members.end(), [](const Member &a, const Member &b) {
            const int byKey = compareOrderKeys(a.key, b.key);
            return byKey != 0 ? byKey < 0 : compareOrderKeys(a.name, b.name) < 0;
        });
        m_pending.resize(mark);
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Children of a dropped value stay in m_nodes with nothing pointing to them, so
            // nodeCount can exceed the nodes reachable from the root.
            if (i + 1 < members.size() && members[i + 1].name == members[i].name)
                continue; // the later value of the same name wins
            m_pending.push_back(members[i].node);
        }
    }

    int comparePlain(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1) const
    {
        const qsizetype n = std::min(a1 - a0, b1 - b0);
        for (qsizetype i = 0; i < n; ++i) {
            const int d = int(unitAt(m_text, a0 + i)) - int(unitAt(m_text, b0 + i));
            if (d != 0)
                return d;
        }
        // When one name begins the other, the shorter comes first: "ab" before "abc". Only the
        // sign of the result matters.
        return int((a1 - a0) - (b1 - b0) > 0) - int((a1 - a0) - (b1 - b0) < 0);
    }

    View m_text;
    qsizetype m_pos = 0;
    std::vector<NodeData> &m_nodes;
    std::vector<NodeData> m_pending; // values read whose container is still open
};

} // namespace

// The text and the nodes that point into it, built together and shared as const, so the offsets
// stay right.
struct JSONDocument::Parse
{
    EntryText text;
    std::vector<NodeData> nodes; // empty: no tree

    explicit Parse(EntryText from)
        : text(std::move(from))
    {
        const bool read = text.visit([&](auto view) { return Parser<decltype(view)>(view, nodes).document(); });
        // A failed parse may have added nodes before it stopped; they must go, because isTree
        // takes any node as success.
        if (!read)
            nodes = {};
        else
            nodes.shrink_to_fit();
    }
};

namespace {

// One parse shared by the documents without text, which saves building one for each. Empty text
// has no root, so it has no tree.
const std::shared_ptr<const JSONDocument::Parse> &emptyParse()
{
    static const auto empty = std::make_shared<const JSONDocument::Parse>(EntryText());
    return empty;
}

} // namespace

JSONDocument::JSONDocument()
    : m_data(emptyParse())
{
}

JSONDocument::JSONDocument(const QString &text)
    : JSONDocument(EntryText::compact(text))
{
}

// Parses the whole text here, so the cost is paid even if only the text is used later. Text that
// does not read is no error; ask isTree.
JSONDocument::JSONDocument(EntryText text)
    : m_data(text.isEmpty() ? emptyParse() : std::make_shared<const Parse>(std::move(text)))
{
}

const EntryText &JSONDocument::text() const
{
    return m_data->text;
}

bool JSONDocument::isTree() const
{
    return !m_data->nodes.empty();
}

qsizetype JSONDocument::nodeCount() const
{
    return qsizetype(m_data->nodes.size());
}

JSONDocument::Kind JSONDocument::kind(Node node) const
{
    // Node numbers are not checked, here or in the functions below; they must come from this
    // document, and one without a tree has none.
    return m_data->nodes[node].kind();
}

qsizetype JSONDocument::childCount(Node node) const
{
    // In a string's node the count means line feeds, so it must not be given out as children.
    return isContainer(node) ? m_data->nodes[node].count() : 0;
}

JSONDocument::Node JSONDocument::child(Node node, qsizetype index) const
{
    // Needs a container and an index below childCount; a scalar's at is a place in the text, not a
    // node.
    return Node(m_data->nodes[node].at + index);
}

JSONDocument::Label JSONDocument::label(Node node) const
{
    return m_data->nodes[node].labelKind();
}

qsizetype JSONDocument::itemIndex(Node node) const
{
    // For an item only; a member's label is the place of its name.
    return m_data->nodes[node].label;
}

QString JSONDocument::name(Node node) const
{
    QString out;
    appendName(node, out);
    return out;
}

void JSONDocument::appendName(Node node, QString &out) const
{
    // An item has no name, and out is then left as it was.
    if (label(node) == Label::member)
        text().visit([&](auto view) { appendString(view, m_data->nodes[node].label, out); });
}

bool JSONDocument::boolean(Node node) const
{
    // The parser has checked the word, so its first letter tells true from false. Other kinds give
    // false.
    return kind(node) == Kind::boolean && text().at(m_data->nodes[node].at) == u't';
}

double JSONDocument::number(Node node) const
{
    if (kind(node) != Kind::number)
        return 0;
    const qsizetype at = m_data->nodes[node].at;
    // Converted from the text at each call, so keep the result if it is needed often.
    return text().visit([&](auto view) { return numberValue(view, at, numberEnd(view, at)).value_or(0); });
}

QString JSONDocument::string(Node node) const
{
    QString out;
    if (kind(node) == Kind::string)
        text().visit([&](auto view) { appendString(view, m_data->nodes[node].at, out); });
    return out;
}

qsizetype JSONDocument::lineFeeds(Node node) const
{
    if (kind(node) != Kind::string)
        return 0;
    // A count at the cap may stand for more, so the string is scanned again for the real number.
    if (m_data->nodes[node].count() < NodeData::maxCount)
        return m_data->nodes[node].count();
    qsizetype feeds = 0;
    text().visit([&](auto view) { stringEnd(view, m_data->nodes[node].at, &feeds); });
    return feeds;
}

bool Codec<JSONDocument>::encode(const JSONDocument &document, Json &out)
{
    // The text as it was given, not rebuilt from the nodes, so spacing, member order and repeated
    // names survive.
    out = document.text().toStdString();
    return true;
}

bool Codec<JSONDocument>::decode(const Json &in, JSONDocument &out, Codecs::Error &error)
{
    if (!in.is_string())
        return Codecs::wrongType(in, "a string", error);
    const auto &utf8 = in.get_ref<const std::string &>();
    // ASCII bytes are the same in UTF-8 and Latin-1 and can be taken directly. A letter such as é
    // is two bytes in UTF-8 and has to go through QString.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; })) {
        out = JSONDocument(EntryText::fromLatin1(QByteArray(utf8.data(), qsizetype(utf8.size()))));
        return true;
    }
    QString text;
    if (!Codec<QString>::decode(in, text, error))
        return false;
    // Succeeds for text that is not valid JSON too; the document then has no tree.
    out = JSONDocument(EntryText::compact(text));
    return true;
}

namespace {

// Where the "json" member's string is in a record: the record's text is an
// object of string members, each name without escapes and "json" once.
std::optional<std::pair<qsizetype, qsizetype>> jsonMember(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype p = 0;
    const auto skipSpace = [&] {
        while (p < n && isSpace(text[p].unicode()))
            ++p;
    };
    skipSpace();
    if (p >= n || text[p] != u'{')
        return std::nullopt;
    ++p;
    std::optional<std::pair<qsizetype, qsizetype>> found;
    for (;;) {
        skipSpace();
        if (p >= n || text[p] != u'"')
            return std::nullopt;
        const qsizetype nameEnd = text.indexOf(u'"', p + 1);
        // The quote found may be an escaped one, but then the piece before it holds a backslash
        // and is refused.
        if (nameEnd < 0 || text.sliced(p + 1, nameEnd - p - 1).contains(u'\\'))
            return std::nullopt;
        const bool isJson = text.sliced(p + 1, nameEnd - p - 1) == u"json";
        p = nameEnd + 1;
        skipSpace();
        if (p >= n || text[p] != u':')
            return std::nullopt;
        ++p;
        skipSpace();
        if (p >= n || text[p] != u'"')
            return std::nullopt;
        bool latin1 = false;
        qsizetype length = 0;
        const qsizetype end = strictStringEnd(text, p, latin1, length);
        // A second "json" is refused, so that the record's own reader settles which one counts.
        if (end < 0 || (isJson && found))
            return std::nullopt;
        // From the opening quote to just after the closing one.
        if (isJson)
            found = std::pair{p, end};
        p = end;
        skipSpace();
        if (p < n && text[p] == u',') {
            ++p;
            continue;
        }
        if (p >= n || text[p] != u'}')
            return std::nullopt;
        ++p;
        skipSpace();
        // Also none when the object reads to its end but has no "json" member.
        return p == n ? found : std::nullopt;
    }
}

} // namespace

// Decodes a record without passing its embedded document through the general reader: the document
// is cut out, the rest decoded, and the document unescaped straight into its own buffer. Records
// that jsonMember does not recognise are decoded whole.
std::optional<AIJSONViewData> decodeJSONViewRecord(const QString &json)
{
    const QStringView text(json);
    const auto member = jsonMember(text);
    if (!member)
        return decodeRecord<AIJSONViewData>(json);
    // The other members through the record's reader, the document's text here.
    QString rest = text.first(member->first).toString();
    // An empty string takes the document's place, so the record keeps its shape: {"json":"[1]"}
    // becomes {"json":""}.
    rest += u"\"\"";
    rest += text.sliced(member->second);
    auto record = decodeRecord<AIJSONViewData>(rest);
    if (!record)
        return std::nullopt;
    bool latin1 = false;
    qsizetype length = 0;
    // Scanned again for the unescaped length and whether it fits Latin-1, which jsonMember does
    // not return.
    strictStringEnd(text, member->first, latin1, length);
    if (latin1) {
        // Left uninitialized because unescapeStrict fills it, so length must be exactly what it
        // writes.
        QByteArray bytes(length, Qt::Uninitialized);
        unescapeStrict(text, member->first, bytes.data());
        record->json = JSONDocument(EntryText::fromLatin1(std::move(bytes)));
    } else {
        QString wide(length, Qt::Uninitialized);
        unescapeStrict(text, member->first, reinterpret_cast<char16_t *>(wide.data()));
        // The scan has already ruled out Latin-1, so compacting is not tried.
        record->json = JSONDocument(EntryText(std::move(wide)));
    }
    return record;
}

} // namespace Pemrox
