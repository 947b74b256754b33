#include "session/RecordSlices.h"

#include <cstring>

namespace Pemrox::Codecs {

namespace {

constexpr size_t none = std::string_view::npos;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t skipSpace(std::string_view text, size_t i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

// From the opening quote to after the closing one; none when the text ends first.
size_t skipString(std::string_view text, size_t i)
{
    const char *data = text.data();
    for (++i; i < text.size(); ++i) {
        // Runs of plain characters go at once.
        const void *stop = std::memchr(data + i, '"', text.size() - i);
        if (!stop)
            return none;
        const size_t quote = size_t(static_cast<const char *>(stop) - data);
        const void *escape = std::memchr(data + i, '\\', quote - i);
        if (!escape)
            return quote + 1;
        i = size_t(static_cast<const char *>(escape) - data) + 1; // the escaped character is skipped
    }
    return none;
}

// One value from i (not checked beyond its brackets: the parser reads it
// later) to just after it; none when the text ends first or the value nests
// deeper than the limit, depth being how many brackets hold the value.
size_t skipValue(std::string_view text, size_t i, int depth)
{
    if (i >= text.size())
        return none;
    const char c = text[i];
    if (c == '"')
        return skipString(text, i);
    if (c != '[' && c != '{') {
        const size_t start = i;
        while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}'
               && text[i] != ':')
            ++i;
        return i > start ? i : none;
    }
    int open = 0;
    for (; i < text.size(); ++i) {
        switch (text[i]) {
        case '"':
            i = skipString(text, i);
            if (i == none)
                return none;
            --i;
            break;
        case '[':
        case '{':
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
    if (depth > maxNesting)
        return std::nullopt;
    ListSpan span;
    span.open = i;
    i = skipSpace(text, i + 1);
    if (i < text.size() && text[i] == ']') {
        span.close = i;
        *after = i + 1;
        return span;
    }
    while (true) {
        const size_t end = skipValue(text, i, depth);
        if (end == none)
            return std::nullopt;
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
    if (i != text.size())
        return std::nullopt;
    return spans;
}

std::string withEmptyLists(std::string_view text, const std::vector<ListSpan> &spans)
{
    std::vector<const ListSpan *> ordered;
    for (const ListSpan &span : spans) {
        if (span.close > span.open)
            ordered.push_back(&span);
    }
    std::sort(ordered.begin(), ordered.end(), [](const ListSpan *a, const ListSpan *b) { return a->open < b->open; });
    std::string head;
    size_t from = 0;
    for (const ListSpan *span : ordered) {
        head.append(text.substr(from, span->open + 1 - from));
        from = span->close;
    }
    head.append(text.substr(from));
    return head;
}

} // namespace Pemrox::Codecs
