/*
 * Walks a JSON string once, from its opening quote to its closing one, checking each character
 * while counting what it will unescape to. Nothing is written here: the caller learns the end, the
 * length and whether one byte a character is enough, and can then size a buffer. unescapeStrict
 * makes no bounds or digit checks, so it must run only on a string this walk accepted.
 */
#include "session/RecordStrings.h"

namespace Pemrox {

qsizetype strictStringEnd(QStringView text, qsizetype from, bool &latin1, qsizetype &length)
{
    latin1 = true;
    length = 0;
    const qsizetype n = text.size();
    qsizetype p = from + 1;
    const auto hex4 = [&](qsizetype at) -> int {
        if (at + 4 > n)
            return -1;
        int value = 0;
        for (qsizetype i = at; i < at + 4; ++i) {
            const int digit = hexDigitValue(text[i].unicode());
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    };
    while (p < n) {
        const char16_t c = text[p].unicode();
        if (c == u'"')
            return p + 1;
        if (c < 0x20)
            return -1;
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || p + 1 >= n || !QChar::isLowSurrogate(text[p + 1].unicode()))
                return -1;
            latin1 = false;
            length += 2;
            p += 2;
            continue;
        }
        if (c != u'\\') {
            latin1 = latin1 && c < 0x100;
            ++length;
            ++p;
            continue;
        }
        if (p + 1 >= n)
            return -1;
        const char16_t e = text[p + 1].unicode();
        if (e != u'u') {
            if (!QStringView(u"\"\\/bfnrt").contains(QChar(e)))
                return -1;
            ++length;
            p += 2;
            continue;
        }
        // Needs all four digits inside the text. A low surrogate here has no high one before it,
        // so the string is refused.
        const int unit = hex4(p + 2);
        if (unit < 0 || QChar::isLowSurrogate(char16_t(unit)))
            return -1;
        if (QChar::isHighSurrogate(char16_t(unit))) {
            if (p + 7 >= n || text[p + 6] != u'\\' || text[p + 7] != u'u')
                return -1;
            const int low = hex4(p + 8);
            if (low < 0 || !QChar::isLowSurrogate(char16_t(low)))
                return -1;
            latin1 = false;
            length += 2;
            p += 12;
            continue;
        }
        latin1 = latin1 && unit < 0x100;
        ++length;
        p += 6;
    }
    return -1;
}

} // namespace Pemrox
