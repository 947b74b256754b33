/*
 * Words type errors, measures the nesting of raw JSON text and lets equal strings decoded on one
 * thread share a QString. Opening a SharedStrings puts it in a thread-local pointer, through which
 * the QString codec finds it; closing it puts the previous one back. Nested ones must therefore
 * close in reverse order, on the thread that opened them.
 */
#include "session/RecordCodec.h"

namespace Pemrox::Codecs {

std::string_view typeName(const Json &json)
{
    switch (json.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a number";
    default:
        return "an unknown value";
    }
}

namespace {
thread_local SharedStrings *openStrings = nullptr;
}

SharedStrings::SharedStrings()
    : m_previous(openStrings)
{
    openStrings = this;
}

SharedStrings::~SharedStrings()
{
    openStrings = m_previous;
}

SharedStrings *SharedStrings::current()
{
    return openStrings;
}

QString SharedStrings::share(const std::string &utf8)
{
    const auto make = [&] { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); };
    if (utf8.empty() || utf8.size() > longest)
        return make();
    const QLatin1StringView text(utf8.data(), qsizetype(utf8.size()));
    // Slots are compared as Latin-1, which matches the UTF-8 bytes only for ASCII.
    if (!QtPrivate::isAscii(text))
        return make();
    if (m_slots.empty())
        m_slots.resize(slots);
    const size_t hash = std::hash<std::string_view>()(std::string_view(utf8));
    // Probes linearly from the low bits of the hash, wrapping at the end of the table. A null text
    // marks a free slot, and as at most half are filled, the loop ends.
    for (size_t i = hash & (slots - 1);; i = (i + 1) & (slots - 1)) {
        Slot &slot = m_slots[i];
        if (slot.text.isNull()) {
            QString made = make();
            if (m_filled < slots / 2) {
                slot = {hash, made};
                ++m_filled;
            }
            return made;
        }
        if (slot.hash == hash && slot.text == text)
            return slot.text;
    }
}

bool nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote doesn't end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // With limit 2, "[[[" returns true at the third bracket, while "[][][]" never gets
            // past depth 1.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

bool wrongType(const Json &json, std::string_view expected, Error &error)
{
    return fail(error, "expected " + std::string(expected) + ", found " + std::string(typeName(json)));
}

} // namespace Pemrox::Codecs
