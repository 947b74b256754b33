/*
 * Finds where the items of JSON arrays lie in a text by following quotes, brackets and commas
 * alone, so that they can be cut out and decoded a few at a time. There are two ways: scanLists
 * goes through a whole UTF-8 text and returns the span of each wanted list, while ListScanner
 * reads an object's two ends in start() and then walks the lists between them in next(), which is
 * of use only after start() gave Start::sliced. Both share the forward skipping helpers, and both
 * give up on a shape they don't expect rather than guess, leaving the caller to decode another
 * way. Positions count units of the view passed in, which is not copied and must outlive the
 * scanner.
 */
#include "session/RecordSlices.h"

#include <QStringView>

#include <cstring>

namespace Pemrox::Codecs {

// A piece must not begin or end inside a surrogate pair, as each piece is converted on its own.
// The scanner keeps to this by cutting next to brackets, quotes, commas and other ASCII
// characters.
void appendUtf8(std::string &out, std::u16string_view piece)
{
    const QByteArray utf8 = QStringView(piece.data(), qsizetype(piece.size())).toUtf8();
    out.append(utf8.constData(), size_t(utf8.size()));
}

namespace {

// Equal to the npos that the header gives m_close and m_list at first, so those compare equal to
// none until they are set.
constexpr size_t none = std::string_view::npos;

template<class Char>
using View = std::basic_string_view<Char>;

template<class Char>
bool isSpace(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

template<class Char>
size_t skipSpace(View<Char> text, size_t i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

// The first c in [from, to), or none.
size_t findChar(std::string_view text, char c, size_t from, size_t to)
{
    // The length is unsigned, so from must not be past to; an empty range finds nothing. The
    // result counts from the start of text, not from from.
    const void *found = std::memchr(text.data() + from, c, to - from);
    return found ? size_t(static_cast<const char *>(found) - text.data()) : none;
}
size_t findChar(std::u16string_view text, char c, size_t from, size_t to)
{
    const qsizetype found = QStringView(text.data() + from, qsizetype(to - from)).indexOf(QChar(c));
    return found < 0 ? none : from + size_t(found);
}

// The last c before end, or none.
size_t findCharBack(std::string_view text, char c, size_t end)
{
    const void *found = memrchr(text.data(), c, end);
    return found ? size_t(static_cast<const char *>(found) - text.data()) : none;
}
size_t findCharBack(std::u16string_view text, char c, size_t end)
{
    // An end of 0 is answered here without a search, since there is nothing before it to look
    // through.
    const qsizetype found = end ? QStringView(text.data(), qsizetype(end)).lastIndexOf(QChar(c)) : -1;
    return found < 0 ? none : size_t(found);
}

// From the opening quote to after the closing one; none when the text ends first.
template<class Char>
size_t skipString(View<Char> text, size_t i)
{
    // In "a\"b" with the opening quote at 0, the first quote found is at 3 and the backslash at 2,
    // so i becomes 3 and the loop moves it to 4. The next quote, at 5, has no backslash in [4, 5),
    // and the result is 6.
    for (++i; i < text.size(); ++i) {
        // Runs of plain characters go at once.
        const size_t quote = findChar(text, '"', i, text.size());
        if (quote == none)
            return none;
        const size_t escape = findChar(text, '\\', i, quote);
        if (escape == none)
            return quote + 1;
        i = escape + 1; // the escaped character is skipped
    }
    return none;
}

// One value from i (not checked beyond its brackets: the parser reads it
// later) to just after it; none when the text ends first or the value nests
// deeper than the limit, depth being how many brackets hold the value.
template<class Char>
size_t skipValue(View<Char> text, size_t i, int depth)
{
    if (i >= text.size())
        return none;
    const Char c = text[i];
    if (c == '"')
        return skipString(text, i);
    if (c != '[' && c != '{') {
        // A number or word runs up to a space or a delimiter. An empty one gives none, which is
        // what refuses a missing value such as the one after the comma in [1,].
        const size_t start = i;
        while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}'
               && text[i] != ':')
            ++i;
        return i > start ? i : none;
    }
    // Both kinds of bracket share one count, so a '[' closed by a '}' passes here and is left for
    // the parser to refuse.
    int open = 0;
    for (; i < text.size(); ++i) {
        switch (text[i]) {
        case '"':
            i = skipString(text, i);
            if (i == none)
                return none;
            // skipString stops just after the closing quote and the loop adds one more; without
            // this step a bracket right after a string would be missed.
            --i;
            break;
        case '[':
        case '{':
            // The limit counts the brackets around the value as well as its own: with depth 2, the
            // value's outer bracket is level 3.
            if (depth + ++open > maxNesting)
                return none;
            break;
        case ']':
        case '}':
            if (--open == 0)
                return i + 1;
            break;
        default:
            break;
        }
    }
    return none;
}

// The items of the array at i, depth being the array's own level.
std::optional<ListSpan> scanArray(std::string_view text, size_t i, int depth, size_t *after)
{
    // The array's own bracket is checked here because skipValue is called only on the items, with
    // this level as the depth that holds them.
    if (depth > maxNesting)
        return std::nullopt;
    ListSpan span;
    span.open = i;
    i = skipSpace(text, i + 1);
    // An empty array is accepted only right after its '['. After a comma a ']' reaches skipValue,
    // which refuses it.
    if (i < text.size() && text[i] == ']') {
        span.close = i;
        *after = i + 1;
        return span;
    }
    while (true) {
        const size_t end = skipValue(text, i, depth);
        if (end == none)
            return std::nullopt;
        // Spaces around an item stay outside its span: [1, 22] starting at 0 gives [1, 2) and [4,
        // 6), with close 6 and *after 7.
        span.items.emplace_back(i, end);
        i = skipSpace(text, end);
        if (i >= text.size())
            return std::nullopt;
        if (text[i] == ']') {
            span.close = i;
            *after = i + 1;
            return span;
        }
        if (text[i] != ',')
            return std::nullopt;
        i = skipSpace(text, i + 1);
    }
}

} // namespace

std::optional<std::vector<ListSpan>> scanLists(std::string_view text, bool topLevelList,
                                               const std::vector<std::string_view> &keys)
{
    size_t i = skipSpace(text, 0);
    if (i >= text.size())
        return std::nullopt;
    std::vector<ListSpan> spans;
    if (topLevelList) {
        if (text[i] != '[')
            return std::nullopt;
        size_t after = 0;
        auto span = scanArray(text, i, 1, &after);
        if (!span || skipSpace(text, after) != text.size())
            return std::nullopt;
        spans.push_back(std::move(*span));
        return spans;
    }
    if (text[i] != '{')
        return std::nullopt;
    // There is one span per key, in the order of keys and not of the text, so a span's index is
    // also the list's number. A key that isn't met keeps its 0, 0 span.
    spans.resize(keys.size());
    std::vector<bool> seen(keys.size(), false);
    i = skipSpace(text, i + 1);
    if (i < text.size() && text[i] == '}') {
        i = skipSpace(text, i + 1);
    } else {
        while (true) {
            if (i >= text.size() || text[i] != '"')
                return std::nullopt;
            const size_t keyEnd = skipString(text, i);
            if (keyEnd == none)
                return std::nullopt;
            // keyEnd is one past the closing quote, so two quotes come off the length: "ab" at 0
            // ends at 4 and leaves 2 characters.
            const std::string_view key = text.substr(i + 1, keyEnd - i - 2);
            if (key.find('\\') != std::string_view::npos)
                return std::nullopt; // compared only as written
            i = skipSpace(text, keyEnd);
            if (i >= text.size() || text[i] != ':')
                return std::nullopt;
            i = skipSpace(text, i + 1);
            const auto listed = std::find(keys.begin(), keys.end(), key);
            if (listed != keys.end()) {
                const size_t n = size_t(listed - keys.begin());
                if (seen[n])
                    return std::nullopt; // the parser keeps the last one
                seen[n] = true;
            }
            // A wanted key whose value is not an array is skipped like any other and its span
            // stays empty, so withEmptyLists keeps the value in the text and the record's decode
            // judges it.
            if (listed != keys.end() && i < text.size() && text[i] == '[') {
                size_t after = 0;
                auto span = scanArray(text, i, 2, &after);
                if (!span)
                    return std::nullopt;
                spans[size_t(listed - keys.begin())] = std::move(*span);
                i = after;
            } else {
                i = skipValue(text, i, 1);
                if (i == none)
                    return std::nullopt;
            }
            i = skipSpace(text, i);
            if (i >= text.size())
                return std::nullopt;
            if (text[i] == '}') {
                i = skipSpace(text, i + 1);
                break;
            }
            if (text[i] != ',')
                return std::nullopt;
            i = skipSpace(text, i + 1);
        }
    }
    // Both ways out of the object have already skipped the spaces after its '}', so whatever is
    // left is extra text.
    if (i != text.size())
        return std::nullopt;
    return spans;
}

namespace {

template<class Char>
size_t skipSpaceBack(View<Char> text, size_t end)
{
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    return end;
}

// The opening quote of the string whose closing quote is at close: the
// nearest quote before it that no odd run of backslashes escapes.
template<class Char>
size_t stringStartBack(View<Char> text, size_t close)
{
    // In "a\"b" with close at 5, the quote at 3 has one backslash before it and is passed over;
    // the one at 0 has none and is the start. close must really be a closing quote, which holds
    // because strings are paired off from the end of the text.
    size_t i = close;
    while (i > 0) {
        const size_t quote = findCharBack(text, '"', i);
        if (quote == none)
            return none;
        size_t slashes = 0;
        while (quote > slashes && text[quote - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return quote;
        i = quote;
    }
    return none;
}

// Where the value that ends at last (its last character) begins, read
// backwards; none when unsure, and `big` when it is an array longer than
// budget (it is not read through).
template<class Char>
size_t valueStartBack(View<Char> text, size_t last, size_t budget, bool *big)
{
    const Char c = text[last];
    if (c == '"')
        return last > 0 ? stringStartBack(text, last) : none;
    if (c != ']' && c != '}') {
        size_t i = last + 1;
        while (i > 0 && !isSpace(text[i - 1]) && text[i - 1] != ',' && text[i - 1] != ':' && text[i - 1] != '['
               && text[i - 1] != '{')
            --i;
        return i <= last ? i : none;
    }
    int open = 0;
    for (size_t i = last + 1; i-- > 0;) {
        // Only an array can be the long list the tail follows. An object over the budget leaves
        // *big unset, and start() then asks for a full scan.
        if (last - i > budget) {
            *big = c == ']';
            return none;
        }
        switch (text[i]) {
        case '"':
            i = stringStartBack(text, i);
            if (i == none)
                return none;
            break;
        case ']':
        case '}':
            ++open;
            break;
        case '[':
        case '{':
            if (--open == 0)
                return i;
            break;
        default:
            break;
        }
    }
    return none;
}

} // namespace

template<class Char>
ListScanner<Char>::ListScanner(View text, bool topLevelList, std::vector<FieldKey> fields, size_t tailBudget)
    : m_text(text)
    , m_topLevelList(topLevelList)
    , m_fields(std::move(fields))
    , m_tailBudget(tailBudget)
{
    // m_keys keeps the order of the fields, so an index into it is the list number that next()
    // reports. The keys are views, so the strings behind them must outlive the scanner.
    for (const FieldKey &field : m_fields) {
        if (field.list)
            m_keys.push_back(field.key);
    }
    m_seen.assign(m_keys.size(), false);
}

// A key of the text as a field's key (plain ASCII).
template<class Char>
bool sameKey(View<Char> key, std::string_view field)
{
    return key.size() == field.size() && std::equal(key.begin(), key.end(), field.begin(), [](Char a, char b) {
               return a == Char(uchar(b));
           });
}

// Counts all fields and serves the order checks in start(); listIndex counts the lists alone, so
// the two results must not be mixed.
template<class Char>
size_t ListScanner<Char>::fieldIndex(View key) const
{
    const auto found = std::find_if(m_fields.begin(), m_fields.end(), [&](const FieldKey &f) { return sameKey(key, f.key); });
    return found == m_fields.end() ? none : size_t(found - m_fields.begin());
}

template<class Char>
size_t ListScanner<Char>::listIndex(View key) const
{
    const auto found = std::find_if(m_keys.begin(), m_keys.end(), [&](std::string_view k) { return sameKey(key, k); });
    return found == m_keys.end() ? none : size_t(found - m_keys.begin());
}

// The key at i and the colon after it; i is then at the value.
template<class Char>
bool ListScanner<Char>::readKey(size_t &i, View &key) const
{
    // When this returns false i may already have moved, so callers give up instead of trying again
    // from there.
    if (i >= m_text.size() || m_text[i] != '"')
        return false;
    const size_t end = skipString(m_text, i);
    if (end == none)
        return false;
    key = m_text.substr(i + 1, end - i - 2);
    if (key.find(Char('\\')) != View::npos)
        return false; // compared only as written
    i = skipSpace(m_text, end);
    if (i >= m_text.size() || m_text[i] != ':')
        return false;
    i = skipSpace(m_text, i + 1);
    return true;
}

// Call this once per scanner: m_seen, m_head and m_pendingLists are only added to. For an object
// it reads the tail backwards, then the head forwards, checks that the two fit the fields, and
// last builds m_head and the position where next() begins.
template<class Char>
typename ListScanner<Char>::Start ListScanner<Char>::start()
{
    const View text = m_text;
    size_t i = skipSpace(text, 0);
    if (m_topLevelList) {
        if (i >= text.size() || text[i] != '[')
            return Start::whole;
        // A text that is itself a list has no tail to read, so m_close stays none and next() finds
        // the end on its own. Its items are held by one bracket, hence depth 1.
        m_list = 0;
        m_pos = i + 1;
        m_depth = 1;
        m_first = true;
        return Start::sliced;
    }
    if (i >= text.size() || text[i] != '{')
        return Start::whole;

    // The members after the last long list, read from the end: those are
    // what the first step needs besides the list's first items.
    const size_t last = skipSpaceBack(text, text.size());
    if (last == 0 || text[last - 1] != '}')
        return Start::scanned;
    // Filled from the last member to the first, so the order check further down goes through it in
    // reverse.
    std::vector<View> tailKeys;
    size_t close = none; // the ']' of the long list the tail follows
    for (size_t end = last - 1;;) {
        const size_t valueEnd = skipSpaceBack(text, end);
        if (valueEnd == 0 || text[valueEnd - 1] == '{' || text[valueEnd - 1] == ',')
            return Start::scanned;
        bool big = false;
        const size_t value = valueStartBack(text, valueEnd - 1, m_tailBudget, &big);
        // The array's key is not known yet, nor whether it is one of the lists. next() settles
        // that when it gets there from the front.
        if (big) {
            close = valueEnd - 1;
            break;
        }
        if (value == none)
            return Start::scanned;
        const size_t colon = skipSpaceBack(text, value);
        if (colon == 0 || text[colon - 1] != ':')
            return Start::scanned;
        const size_t keyEnd = skipSpaceBack(text, colon - 1);
        if (keyEnd < 2 || text[keyEnd - 1] != '"')
            return Start::scanned;
        const size_t keyStart = stringStartBack(text, keyEnd - 1);
        if (keyStart == none)
            return Start::scanned;
        const View key = text.substr(keyStart + 1, keyEnd - keyStart - 2);
        if (key.find(Char('\\')) != View::npos)
            return Start::whole;
        tailKeys.push_back(key);
        const size_t before = skipSpaceBack(text, keyStart);
        if (before == 0 || text[before - 1] != ',')
            return Start::scanned; // the whole object is short: read it all
        end = before - 1;
    }

    // The members before the first list, read from the start.
    std::vector<View> headKeys;
    i = skipSpace(text, i + 1);
    size_t first = none;
    while (true) {
        View key;
        // Getting as far as close means that no list opened before the long array ended, so the
        // two ends don't fit together.
        if (i >= close || !readKey(i, key))
            return Start::scanned;
        const size_t n = listIndex(key);
        if (n != none && i < text.size() && text[i] == '[') {
            first = n;
            break;
        }
        // A list key that holds something other than an array stays in the head text. Marking it
        // seen keeps an empty list from being written for it too.
        if (n != none) {
            if (m_seen[n])
                return Start::whole;
            m_seen[n] = true;
        }
        headKeys.push_back(key);
        i = skipValue(text, i, 1);
        if (i == none || i >= close)
            return Start::scanned;
        i = skipSpace(text, i);
        if (i >= close || text[i] != ',')
            return Start::scanned;
        i = skipSpace(text, i + 1);
    }
    const size_t open = i;
    for (const View key : tailKeys) {
        if (const size_t n = listIndex(key); n != none) {
            if (m_seen[n] || n == first)
                return Start::whole;
            m_seen[n] = true; // short: decoded with the rest
        }
    }
    if (m_seen[first])
        return Start::whole;
    m_seen[first] = true;
    // The text must keep the fields' order, and no field other than a list
    // may lie between the first list and the tail (where it would be unread
    // in the first steps); else it is read through first.
    const size_t firstField = size_t(
        std::find_if(m_fields.begin(), m_fields.end(), [&](const FieldKey &f) { return f.key == m_keys[first]; })
        - m_fields.begin());
    // order is the lowest field index still allowed. With fields n, a, b at 0, 1, 2, reading n
    // sets it to 1; a second n has index 0 and fails, so a repeated field is caught as well as a
    // misplaced one.
    size_t order = 0;
    const auto inOrder = [&](View key) {
        const size_t index = fieldIndex(key);
        if (index == none)
            return true; // not read
        if (index < order)
            return false;
        order = index + 1;
        return true;
    };
    if (!std::all_of(headKeys.begin(), headKeys.end(), inOrder) || order > firstField)
        return Start::scanned;
    order = firstField + 1;
    if (!std::all_of(tailKeys.rbegin(), tailKeys.rend(), inOrder))
        return Start::scanned;
    // Keys that are no field give none, the largest size_t, so min passes over them. With no known
    // key in the tail, every field after the first list must be a list.
    size_t tailField = m_fields.size();
    for (const View key : tailKeys)
        tailField = std::min(tailField, fieldIndex(key));
    for (size_t index = firstField + 1; index < tailField; ++index) {
        if (!m_fields[index].list)
            return Start::scanned;
    }

    // The record without the lists' items: the lists not met yet are in
    // the middle (checked as the text is read) and start empty.
    m_head.reserve(open + 1 + (text.size() - close) + 64);
    // For {"n":1,"a":[…],"c":[…],"b":2} with lists a and c, where c is the long one, the head
    // becomes {"n":1,"a":[],"c":[],"b":2}.
    appendUtf8(m_head, text.substr(0, open + 1));
    m_head += ']';
    for (size_t n = 0; n < m_keys.size(); ++n) {
        if (!m_seen[n]) {
            m_head += ",\"";
            m_head.append(m_keys[n]);
            m_head += "\":[]";
            // The head now claims that this list is there. next() has to meet it before the end,
            // or it reports a mismatch.
            m_pendingLists.push_back(n);
        }
    }
    appendUtf8(m_head, text.substr(close + 1));
    m_close = close;
    m_list = first;
    m_pos = open + 1;
    m_depth = 2;
    m_first = true;
    return Start::sliced;
}

// One call returns neighbouring items of a single list and keeps its place in m_pos, m_list and
// m_first. most must be at least 1, or the call returns without moving on. The count can be 0
// along with Next::done, when the last list is empty.
template<class Char>
typename ListScanner<Char>::Next ListScanner<Char>::next(size_t most, Items &items)
{
    const View text = m_text;
    items = {};
    items.list = m_list;
    while (true) {
        if (m_list == none) {
            // Between lists: the next member must be a list not met yet.
            size_t i = skipSpace(text, m_pos);
            if (i >= m_close || text[i] != ',')
                return Next::mismatch;
            i = skipSpace(text, i + 1);
            View key;
            if (!readKey(i, key) || i >= m_close || text[i] != '[')
                return Next::mismatch;
            const size_t n = listIndex(key);
            // Pending holds only lists not met so far, so this refuses a key that is no list (n is
            // none) as well as a list that comes a second time.
            const auto pending = std::find(m_pendingLists.begin(), m_pendingLists.end(), n);
            if (pending == m_pendingLists.end())
                return Next::mismatch;
            m_pendingLists.erase(pending);
            m_list = n;
            m_pos = i + 1;
            m_first = true;
            // Items of the list before are already gathered and a call carries one list only, so
            // they go out now; the list just opened waits for the next call.
            if (items.count > 0)
                return Next::items;
            items.list = n;
        }
        bool closed = false;
        while (items.count < most) {
            size_t i = skipSpace(text, m_pos);
            if (m_first && i < text.size() && text[i] == ']') {
                m_pos = i;
                closed = true;
                break;
            }
            m_first = false;
            const size_t end = skipValue(text, i, m_depth);
            // An item that runs past the ']' found from the end shows that the two readings
            // disagree about the text.
            if (end == none || (m_close != none && end > m_close))
                return Next::mismatch;
            // The range covers the commas between the items too. With most 2, [1, 22,3] gives
            // begin 1, end 6 and count 2, which is the text 1, 22; m_pos is then 7, at the 3.
            if (items.count++ == 0)
                items.begin = i;
            items.end = end;
            i = skipSpace(text, end);
            if (i < text.size() && text[i] == ']') {
                m_pos = i;
                closed = true;
                break;
            }
            if (i >= text.size() || text[i] != ',')
                return Next::mismatch;
            m_pos = i + 1;
        }
        if (!closed)
            return Next::items;
        // The list ends at m_pos.
        const size_t close = m_pos;
        m_pos = close + 1;
        m_first = true;
        if (m_topLevelList) {
            if (skipSpace(text, m_pos) != text.size())
                return Next::mismatch;
            return Next::done;
        }
        // This is the ']' the tail follows, and the tail is already decoded with the head, so
        // reading stops here. A list still pending was not in the text after all.
        if (close == m_close)
            return m_pendingLists.empty() ? Next::done : Next::mismatch;
        if (close > m_close)
            return Next::mismatch;
        m_list = none;
        // With room left, the loop goes on to the next member, so a bad one is noticed before
        // these items are handed out.
        if (items.count == most)
            return Next::items;
    }
}

// The member templates are defined in this source file, so these two are the only character types
// that other sources can link against.
template class ListScanner<char>;
template class ListScanner<char16_t>;

std::string withEmptyLists(std::string_view text, const std::vector<ListSpan> &spans)
{
    // Spans come in key order, but the copying below needs text order. Those at 0, 0 stand for
    // lists that aren't in the text and are left out.
    std::vector<const ListSpan *> ordered;
    for (const ListSpan &span : spans) {
        if (span.close > span.open)
            ordered.push_back(&span);
    }
    std::sort(ordered.begin(), ordered.end(), [](const ListSpan *a, const ListSpan *b) { return a->open < b->open; });
    std::string head;
    size_t from = 0;
    for (const ListSpan *span : ordered) {
        // Copies through the '[' and goes on from the ']': in {"a":[1,2],"b":3} the span is 5 to
        // 9, so [0, 6) and then everything from 9 give {"a":[],"b":3}.
        head.append(text.substr(from, span->open + 1 - from));
        from = span->close;
    }
    head.append(text.substr(from));
    return head;
}

} // namespace Pemrox::Codecs
