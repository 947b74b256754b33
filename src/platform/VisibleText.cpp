/*
 * Rebuilds a text one code point at a time, copying ordinary characters and putting a visible mark
 * in place of those that would act on the display.
 */
#include "platform/VisibleText.h"

#include <QList>

namespace Pemrox {

namespace {

bool isDirectionMark(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString visibleText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    // Code points keep surrogate pairs whole. Escape, 0x1B, becomes the control picture 0x241B,
    // and 0x200E becomes <U+200E>.
    for (char32_t c : text.toUcs4()) {
        if (c == u'\t')
            shown += QChar(c);
        else if (c == u'\n')
            shown += QChar(u'⏎');
        else if (c < 0x20)
            shown += QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if ((c >= 0x80 && c < 0xA0) || isDirectionMark(c) || c == 0x2028 || c == 0x2029 || c == 0xFEFF)
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QChar(u'0')).toUpper();
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

} // namespace Pemrox
