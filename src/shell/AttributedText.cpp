/*
 * Builds attributed text run by run and turns the attributes of a run into what a view draws.
 * runStyle resolves colours through ansiColorValue and extendedColorValue, then applies inverse,
 * invisible and dim in that order, each working on the colours the step before it left. Colours
 * that stay unset are left to the view.
 */
#include "shell/AttributedText.h"

namespace Pemrox {

QColor ansiColorValue(AnsiColor color)
{
    // The white shades differ in opacity only, so what lies behind the text shows through the
    // weaker ones.
    const auto white = [](double alpha) {
        QColor c = QColor::fromRgb(255, 255, 255);
        c.setAlphaF(float(alpha));
        return c;
    };
    switch (color) {
    case AnsiColor::black: return QColor::fromRgb(0x10, 0x16, 0x22);
    case AnsiColor::red: return QColor::fromRgb(0xF8, 0x71, 0x71);
    case AnsiColor::green: return QColor::fromRgb(0x4A, 0xDE, 0x80);
    case AnsiColor::yellow: return QColor::fromRgb(0xFA, 0xCC, 0x15);
    case AnsiColor::blue: return QColor::fromRgb(0x60, 0xA5, 0xFA);
    case AnsiColor::magenta: return QColor::fromRgb(0xC0, 0x84, 0xFC);
    case AnsiColor::cyan: return QColor::fromRgb(0x22, 0xD3, 0xEE);
    case AnsiColor::white: return white(0.9);
    case AnsiColor::brightBlack: return white(0.6);
    case AnsiColor::brightRed: return QColor::fromRgb(0xEF, 0x44, 0x44);
    case AnsiColor::brightGreen: return QColor::fromRgb(0x22, 0xC5, 0x5E);
    case AnsiColor::brightYellow: return QColor::fromRgb(0xEA, 0xB3, 0x08);
    case AnsiColor::brightBlue: return QColor::fromRgb(0x3B, 0x82, 0xF6);
    case AnsiColor::brightMagenta: return QColor::fromRgb(0xA8, 0x55, 0xF7);
    case AnsiColor::brightCyan: return QColor::fromRgb(0x06, 0xB6, 0xD4);
    case AnsiColor::brightWhite: return white(1.0);
    }
    // Reached only by a value outside the enumeration, which a cast can produce.
    return QColor::fromRgb(0, 0, 0);
}

QColor extendedColorValue(const ExtendedColor &color)
{
    if (color.kind == ExtendedColor::Kind::rgb)
        return QColor::fromRgb(int((color.value >> 16) & 0xFF), int((color.value >> 8) & 0xFF), int(color.value & 0xFF));
    // The mask keeps the index within 0 to 255, which bounds the table lookups below.
    const int index = int(color.value & 0xFF);
    if (index < 16)
        return ansiColorValue(AnsiColor(index));
    if (index < 232) {
        static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
        // The cube index is 36 * red + 6 * green + blue, each 0 to 5. Entry 208 gives 192, so
        // levels 5, 2 and 0: the colour 255, 135, 0.
        const int cube = index - 16;
        return QColor::fromRgb(levels[cube / 36], levels[(cube / 6) % 6], levels[cube % 6]);
    }
    // 24 greys in steps of 10, from 8 at entry 232 to 238 at entry 255.
    const int grey = 8 + 10 * (index - 232);
    return QColor::fromRgb(grey, grey, grey);
}

void AttributedText::append(QStringView piece, const AnsiAttributes &attributes)
{
    // An empty piece would otherwise leave a run of length zero.
    if (piece.isEmpty())
        return;
    if (!runs.empty() && runs.back().attributes == attributes) {
        runs.back().length += piece.size();
    } else {
        // The start is the text length before the append below, which keeps the runs free of gaps.
        runs.push_back({text.size(), piece.size(), attributes});
    }
    text.append(piece);
}

RunStyle runStyle(const AnsiAttributes &attributes, const QColor &primaryTextColor, const QColor &backgroundColor)
{
    RunStyle style;
    if (attributes.foregroundColor)
        style.foreground = ansiColorValue(*attributes.foregroundColor);
    else if (attributes.foregroundExtended)
        style.foreground = extendedColorValue(*attributes.foregroundExtended);
    if (attributes.backgroundColor)
        style.background = ansiColorValue(*attributes.backgroundColor);
    else if (attributes.backgroundExtended)
        style.background = extendedColorValue(*attributes.backgroundExtended);
    if (attributes.isInverse) {
        // Saved before the foreground is overwritten. Red text without a background becomes text
        // in the view's background colour on red.
        const QColor fore = style.foreground.value_or(primaryTextColor);
        // The background colour is optional for the caller and invalid by default, hence the
        // fallback to black.
        style.foreground = style.background ? *style.background : (backgroundColor.isValid() ? backgroundColor : QColor(Qt::black));
        style.background = fore;
    }
    // Follows the inverse step, so inverted invisible text takes the swapped background and stays
    // hidden in it.
    if (attributes.isInvisible)
        style.foreground = style.background ? *style.background : (backgroundColor.isValid() ? backgroundColor : QColor(Qt::transparent));
    if (attributes.isBold) {
        style.font = RunStyle::Font::boldMonospaced;
    } else if (attributes.isDim) {
        QColor faded = style.foreground.value_or(primaryTextColor);
        // Replaces the opacity instead of scaling it: white at 0.9 becomes 0.6.
        faded.setAlphaF(0.6f);
        style.foreground = faded;
    }
    if (attributes.isItalic)
        style.font = RunStyle::Font::italicMonospaced;
    style.underline = attributes.isUnderline;
    style.strikethrough = attributes.isStrikethrough;
    return style;
}

} // namespace Pemrox
