// Colour packing and the attributes of a style, for the style table.
#include "shell/TerminalCells.h"

namespace Pemrox::TerminalInternal {

// Squeezes a colour into one integer and back, so a style's colours can be held as plain numbers
// and expanded into AnsiAttributes on demand: 0 is no colour, 1 to 16 a basic one, larger values a
// flag plus an RGB value or palette index. A basic colour wins over an extended one.
std::uint32_t packColour(const std::optional<AnsiColor> &basic, const std::optional<ExtendedColor> &extended)
{
    if (basic)
        return 1 + std::uint32_t(*basic);
    if (extended)
        return extended->kind == ExtendedColor::Kind::rgb ? rgbColour | (extended->value & 0xFFFFFF)
                                                          : indexedColour | (extended->value & 0xFF);
    return 0;
}

void unpackColour(std::uint32_t packed, std::optional<AnsiColor> &basic, std::optional<ExtendedColor> &extended)
{
    // Neither output is written here, so callers must pass in empty optionals.
    if (packed == 0)
        return;
    // Undoes the offset of 1 that keeps basic colour 0 apart from "none": 8 is packed as 9 and
    // read back as 8.
    if (packed <= 16)
        basic = AnsiColor(packed - 1);
    else if (packed & rgbColour)
        extended = ExtendedColor{ExtendedColor::Kind::rgb, packed & 0xFFFFFF};
    else
        extended = ExtendedColor{ExtendedColor::Kind::indexed, packed & 0xFF};
}

AnsiAttributes attributesOf(const Style &c)
{
    AnsiAttributes a;
    unpackColour(c.fg, a.foregroundColor, a.foregroundExtended);
    unpackColour(c.bg, a.backgroundColor, a.backgroundExtended);
    a.isBold = c.flags & boldFlag;
    a.isDim = c.flags & dimFlag;
    a.isItalic = c.flags & italicFlag;
    a.isUnderline = c.flags & underlineFlag;
    a.isInverse = c.flags & inverseFlag;
    a.isStrikethrough = c.flags & strikeFlag;
    a.isInvisible = c.flags & invisibleFlag;
    return a;
}

} // namespace Pemrox::TerminalInternal
