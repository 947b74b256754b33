// The terminal buffer's UTF-8 decoder: whole batches to UTF-16 (one U+FFFD
// for each byte that does not start a valid character), and one character
// at a time for the byte path that writes cells straight from the bytes.
// Private to src/shell.
#pragma once

#include <QChar>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pemrox::TerminalInternal {

// UTF-8 to UTF-16, ASCII straight and the rest through a decoder; a byte
// that does not start a valid character becomes one U+FFFD. dst has room
// for n + 1 units; the units written.
qsizetype decodeUtf8(const unsigned char *src, qsizetype n, char16_t *dst);

// What a byte tells as the first of a UTF-8 character: its length, the
// shift that brings its bytes to the bottom of a big-endian word, the range
// of second bytes that make it valid (no overlong form, surrogate or code
// point beyond U+10FFFF), continuation bits its third and fourth bytes must
// have, and the lead's marker bit left in the code point by the masks below.
struct Utf8Lead
{
    std::uint8_t length = 1;
    std::uint8_t shift = 0;
    std::uint16_t secondLow = 0x100; // none: no byte is this high
    std::uint16_t secondSpan = 0;
    std::uint16_t tailMask = 0;
    std::uint32_t marker = 0;
    std::uint32_t keyMask = 0xFF; // the character's bytes in a little-endian word (the lead alone when not valid)
};

inline constexpr std::array<Utf8Lead, 256> utf8Leads = [] {
    std::array<Utf8Lead, 256> leads;
    // Every entry set here: GCC 12 left the member initialisers out of the constant.
    for (Utf8Lead &lead : leads)
        lead = Utf8Lead{1, 0, 0x100, 0, 0, 0, 0xFF};
    const auto set = [&](int from, int to, std::uint8_t length, std::uint16_t low, std::uint16_t high) {
        for (int b = from; b <= to; ++b) {
            Utf8Lead &lead = leads[std::size_t(b)];
            lead.length = length;
            lead.shift = std::uint8_t(8 * (4 - length));
            lead.secondLow = low;
            lead.secondSpan = std::uint16_t(high - low);
            lead.tailMask = length == 4 ? 0xC0C0 : length == 3 ? 0x00C0 : 0;
            lead.marker = length == 3 ? 0x20000 : 0; // 1110xxxx: bit 5 lands in bit 17
            lead.keyMask = std::uint32_t(0xFFFFFFFFull >> (8 * (4 - length)));
        }
    };
    set(0xC2, 0xDF, 2, 0x80, 0xBF);
    set(0xE0, 0xE0, 3, 0xA0, 0xBF);
    set(0xE1, 0xEC, 3, 0x80, 0xBF);
    set(0xED, 0xED, 3, 0x80, 0x9F);
    set(0xEE, 0xEF, 3, 0x80, 0xBF);
    set(0xF0, 0xF0, 4, 0x90, 0xBF);
    set(0xF1, 0xF3, 4, 0x80, 0xBF);
    set(0xF4, 0xF4, 4, 0x80, 0x8F);
    return leads;
}();

// The valid multi-byte character at bytes (four of them readable): its
// length, or 0 for bytes that do not start one.
[[gnu::always_inline]] inline int decodeValidUtf8(const unsigned char *bytes, char32_t &codePoint)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    word = __builtin_bswap32(word);
    const Utf8Lead &lead = utf8Leads[bytes[0]];
    const std::uint32_t w = word >> lead.shift;
    codePoint = ((w & 0x3F) | ((w >> 2) & 0xFC0) | ((w >> 4) & 0x3F000) | ((w >> 6) & 0x1C0000)) - lead.marker;
    const std::uint32_t second = (word >> 16) & 0xFF;
    const bool valid = (second - lead.secondLow <= lead.secondSpan) & ((w & lead.tailMask) == (lead.tailMask & 0x8080));
    return valid ? lead.length : 0;
}

// The bytes of the character at bytes (four of them readable) as one word:
// equal words are equal characters, and a byte that does not start a valid
// character gives the byte alone.
[[gnu::always_inline]] inline std::uint32_t utf8Key(const unsigned char *bytes, const Utf8Lead &lead)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    return word & lead.keyMask;
}

// The character at bytes (size of them left), decoded as decodeUtf8 does:
// its length, or 1 with U+FFFD for a byte that does not start a valid one.
[[gnu::always_inline]] inline int decodeUtf8Character(const unsigned char *bytes, qsizetype size, char32_t &codePoint)
{
    const std::uint32_t b0 = bytes[0];
    if (size >= 4) {
        const int length = decodeValidUtf8(bytes, codePoint);
        codePoint = length ? codePoint : 0xFFFD;
        return length ? length : 1;
    }
    char16_t units[5];
    const auto count = std::min<qsizetype>(size, b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2);
    const qsizetype written = decodeUtf8(bytes, count, units);
    // Valid: the bytes make one character.
    if (count >= 2 && (written == 1 || (written == 2 && QChar::isHighSurrogate(units[0])))) {
        codePoint = written == 2 ? QChar::surrogateToUcs4(units[0], units[1]) : units[0];
        return int(count);
    }
    codePoint = 0xFFFD;
    return 1;
}

// The end of the run of ASCII bytes from begin on.
inline qsizetype asciiRunEnd(const unsigned char *bytes, qsizetype begin, qsizetype size)
{
    qsizetype k = begin;
#if defined(__SSE2__)
    for (; size - k >= 16; k += 16) {
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + k))));
        if (mask)
            return k + __builtin_ctz(mask);
    }
#endif
    while (k < size && bytes[k] < 0x80)
        ++k;
    return k;
}

} // namespace Pemrox::TerminalInternal
