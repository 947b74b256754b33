// UTF-8 batches to UTF-16 for the terminal buffer.
#include "shell/TerminalUtf8.h"

namespace Pemrox::TerminalInternal {

// Turns n bytes of UTF-8 into UTF-16 in one pass, with k counting the bytes read and written the
// units stored. Each round of the outer loop copies a run of ASCII, decodes multi-byte characters
// in bulk while four bytes can be read, and leaves what the bulk loop refused, or the last few
// bytes, to the one-at-a-time checks. Those consume at least one byte, so every round makes
// progress. No character yields more units than it has bytes, so written never passes k.
qsizetype decodeUtf8(const unsigned char *src, qsizetype n, char16_t *dst)
{
    qsizetype k = 0;
    qsizetype written = 0;
    while (k < n) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (n - k >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + k));
            // A set bit marks a byte of 0x80 or more. Nothing of the block is consumed then; the
            // byte loop below copies the ASCII in front of it.
            if (_mm_movemask_epi8(v))
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + written), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + written + 8), _mm_unpackhi_epi8(v, zero));
            k += 16;
            written += 16;
        }
#endif
        while (k < n && src[k] < 0x80)
            dst[written++] = src[k++];
        if (k == n)
            break;
        // Valid characters four bytes ahead of the end, without a branch on their length.
        while (n - k >= 4 && src[k] >= 0x80) {
            static constexpr std::uint8_t lengths[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 3, 3, 4, 0};
            static constexpr std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
            const std::uint32_t b0 = src[k], b1 = src[k + 1], b2 = src[k + 2], b3 = src[k + 3];
            // The top five bits pick the length: 0xE2 >> 3 is 28, which gives 3. Continuation
            // bytes and 0xF8 upwards give 0.
            const int length = lengths[b0 >> 3];
            if (length == 0)
                break;
            const std::uint32_t c1 = b1 & 0x3F, c2 = b2 & 0x3F, c3 = b3 & 0x3F;
            // All three readings, one kept by mask: no branch to mispredict on mixed text.
            const std::uint32_t two = 0u - std::uint32_t(length == 2), three = 0u - std::uint32_t(length == 3);
            const std::uint32_t four = 0u - std::uint32_t(length == 4);
            const std::uint32_t cp = (((b0 & 0x1F) << 6 | c1) & two) | (((b0 & 0x0F) << 12 | c1 << 6 | c2) & three)
                                     | (((b0 & 0x07) << 18 | c1 << 12 | c2 << 6 | c3) & four);
            const std::uint32_t tails = std::uint32_t((b1 & 0xC0) == 0x80) | std::uint32_t((b2 & 0xC0) == 0x80) << 1
                                        | std::uint32_t((b3 & 0xC0) == 0x80) << 2;
            // One bit per continuation byte of this length: 3 gives binary 11, so b3, which
            // belongs to the next character, is not checked.
            const std::uint32_t needed = (1u << (length - 1)) - 1;
            // Overlong forms fail on the minimum: C0 80 gives 0, below 0x80. The mask catches D800
            // to DFFF in one comparison.
            if ((tails & needed) != needed || cp < smallest[length] || cp > 0x10FFFF || (cp & 0xFFFFF800u) == 0xD800)
                break;
            const bool astral = cp >= 0x10000;
            dst[written] = astral ? QChar::highSurrogate(cp) : char16_t(cp);
            // Stored for every length; after a one-unit character, written moves by 1 and the next
            // unit overwrites this one.
            dst[written + 1] = QChar::lowSurrogate(cp); // room: see the resize above
            written += 1 + astral;
            k += length;
        }
        if (k == n || src[k] < 0x80)
            continue;
        const unsigned char lead = src[k];
        // Near the end, or not valid: one character at a time.
        if (lead >= 0xC2 && lead < 0xE0 && k + 1 < n && (src[k + 1] & 0xC0) == 0x80) {
            dst[written++] = char16_t((lead & 0x1F) << 6 | (src[k + 1] & 0x3F));
            k += 2;
            continue;
        }
        if (lead >= 0xE0 && lead < 0xF0 && k + 2 < n && (src[k + 1] & 0xC0) == 0x80 && (src[k + 2] & 0xC0) == 0x80) {
            const char16_t cp = char16_t((lead & 0x0F) << 12 | (src[k + 1] & 0x3F) << 6 | (src[k + 2] & 0x3F));
            if (cp >= 0x800 && !QChar::isSurrogate(cp)) {
                dst[written++] = cp;
                k += 3;
                continue;
            }
        }
        if (lead >= 0xF0 && lead < 0xF5 && k + 3 < n && (src[k + 1] & 0xC0) == 0x80 && (src[k + 2] & 0xC0) == 0x80
            && (src[k + 3] & 0xC0) == 0x80) {
            const char32_t cp = char32_t(lead & 0x07) << 18 | char32_t(src[k + 1] & 0x3F) << 12
                                | char32_t(src[k + 2] & 0x3F) << 6 | char32_t(src[k + 3] & 0x3F);
            if (cp >= 0x10000 && cp < 0x110000) {
                dst[written++] = QChar::highSurrogate(cp);
                dst[written++] = QChar::lowSurrogate(cp);
                k += 4;
                continue;
            }
        }
        // E2 82 41 gives FFFD, FFFD, 'A': the stray 82 is looked at again as a lead and fails too.
        dst[written++] = 0xFFFD; // not a valid character: one replacement per byte
        ++k;
    }
    return written;
}

} // namespace Pemrox::TerminalInternal
