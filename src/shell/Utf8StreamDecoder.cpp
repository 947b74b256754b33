#include "shell/Utf8StreamDecoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pemrox {

namespace {

// The length of the sequence that a lead byte starts; 0 for a byte that cannot lead.
int sequenceLength(unsigned char byte)
{
    if (byte < 0x80)
        return 1;
    if ((byte & 0xE0) == 0xC0)
        return 2;
    if ((byte & 0xF0) == 0xE0)
        return 3;
    if ((byte & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Where the incomplete character at the end of bytes starts, or bytes.size()
// when the bytes end on a character boundary (or on bytes that are invalid anyway).
qsizetype completePrefixLength(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const int length = sequenceLength(byte);
        return length > back ? size - back : size;
    }
    return size;
}

// Valid UTF-8 straight into UTF-16, ASCII sixteen bytes at a time; false at
// the first byte that is not part of a valid character. Valid text decodes
// one way only, so the result is the one QString::fromUtf8 gives.
bool decodeValid(QByteArrayView bytes, QString &out)
{
    out.resize(bytes.size()); // never more code units than bytes
    char16_t *const base = reinterpret_cast<char16_t *>(out.data());
    char16_t *dst = base;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    const auto continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    while (p != end) {
        if (*p < 0x80) {
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            while (end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                if (_mm_movemask_epi8(v))
                    break;
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 8), _mm_unpackhi_epi8(v, zero));
                p += 16;
                dst += 16;
            }
#endif
            while (p != end && *p < 0x80)
                *dst++ = *p++;
            continue;
        }
        const unsigned lead = *p;
        const qsizetype left = end - p;
        if (lead >= 0xC2 && lead < 0xE0) {
            if (left < 2 || !continuation(p[1]))
                return false;
            *dst++ = char16_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            if (left < 3 || !continuation(p[1]) || !continuation(p[2]))
                return false;
            const char32_t cp = (lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return false; // overlong, or a surrogate
            *dst++ = char16_t(cp);
            p += 3;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3]))
                return false;
            const char32_t cp = (lead & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return false;
            *dst++ = QChar::highSurrogate(cp);
            *dst++ = QChar::lowSurrogate(cp);
            p += 4;
        } else {
            return false;
        }
    }
    out.resize(dst - base);
    return true;
}

// Invalid bytes go to Qt's decoder, whose replacement characters are the
// rule, and so does a piece that starts with a byte order mark (Qt drops it).
QString decodeUtf8(QByteArrayView bytes)
{
    QString text;
    if (bytes.startsWith("\xef\xbb\xbf") || !decodeValid(bytes, text))
        text = QString::fromUtf8(bytes);
    return text;
}

} // namespace

QString Utf8StreamDecoder::decode(QByteArrayView bytes)
{
    if (m_pending.isEmpty()) {
        // The common case: decode straight from the read, keep only a cut tail.
        const qsizetype complete = completePrefixLength(bytes);
        m_pending = bytes.sliced(complete).toByteArray();
        return decodeUtf8(bytes.first(complete));
    }
    m_pending.append(bytes.data(), bytes.size());
    const qsizetype complete = completePrefixLength(m_pending);
    QString text = decodeUtf8(QByteArrayView(m_pending).first(complete));
    m_pending.remove(0, complete);
    return text;
}

QString Utf8StreamDecoder::finish()
{
    QString text = QString::fromUtf8(m_pending);
    m_pending.clear();
    return text;
}

} // namespace Pemrox
