#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

namespace Pemrox {

// Colours as hex text, the form colour overrides are stored in. Both
// directions are pure; fromHex never fails (odd input gives opaque black).
struct ColorHex final
{
    // Strips non-alphanumerics at both ends, then reads 8 digits as AARRGGBB,
    // 6 as RRGGBB, 3 as RGB (each digit doubled); any other length is black.
    static QColor fromHex(QStringView text);

    // Six upper-case digits RRGGBB when opaque (alpha >= 0.999), else eight
    // digits AARRGGBB; never a leading number sign.
    static QString toHex(const QColor &color);
};

} // namespace Pemrox
