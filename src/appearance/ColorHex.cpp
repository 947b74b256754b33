/*
 * Converts between QColor and hex text. fromHex trims the text, lets scanHex read one number from
 * it and picks the channel layout by the trimmed length; toHex rounds each channel to a byte and
 * writes alpha first when the colour is not opaque.
 */
#include "appearance/ColorHex.h"

#include "platform/HexDigit.h"

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

bool isAlphanumeric(QChar c)
{
    return c.isLetterOrNumber();
}

// The leading hexadecimal number of the text (an optional 0x first); 0 when
// the text does not start with one. Saturates instead of overflowing.
quint64 scanHex(QStringView text)
{
    qsizetype i = 0;
    // The prefix is skipped only when a hex digit follows it; otherwise the scan reads the 0 and
    // stops at the x.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && hexDigitValue(text[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            break;
        // Another shift by four bits would push set bits out of the top, so the result sticks at
        // the maximum.
        if (value > (~quint64(0) >> 4))
            return ~quint64(0);
        value = (value << 4) | quint64(digit);
    }
    return value;
}

int byteOf(double component)
{
    // Rounds to the nearest byte, so 0.5 becomes 128; the clamp covers components outside 0 to 1.
    return int(std::lround(std::clamp(component, 0.0, 1.0) * 255.0));
}

} // namespace

QColor ColorHex::fromHex(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !isAlphanumeric(text[begin]))
        ++begin;
    while (end > begin && !isAlphanumeric(text[end - 1]))
        --end;
    const QStringView digits = text.mid(begin, end - begin);
    const quint64 value = scanHex(digits);

    int a = 255, r = 0, g = 0, b = 0;
    switch (digits.size()) {
    case 8:
        a = int((value >> 24) & 0xFF);
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    case 6:
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    case 3:
        // Multiplying by 17 repeats the digit: 0xA becomes 170, which is 0xAA, so F80 reads as
        // 255, 136, 0.
        r = int(((value >> 8) & 0xF) * 17);
        g = int(((value >> 4) & 0xF) * 17);
        b = int((value & 0xF) * 17);
        break;
    default:
        break;
    }
    return QColor::fromRgb(r, g, b, a);
}

QString ColorHex::toHex(const QColor &color)
{
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::black);
    const int r = byteOf(rgb.redF());
    const int g = byteOf(rgb.greenF());
    const int b = byteOf(rgb.blueF());
    const auto hex2 = [](int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); };
    // An alpha byte of 254 is about 0.996 and still gets eight digits; 255 gives six.
    if (rgb.alphaF() < 0.999)
        return hex2(byteOf(rgb.alphaF())) + hex2(r) + hex2(g) + hex2(b);
    return hex2(r) + hex2(g) + hex2(b);
}

} // namespace Pemrox
