#pragma once

#include <cstdint>

namespace Pemrox {

namespace Internal {
constexpr char32_t tabulatedCodePoints = 0x20000;
// The widths of the first two planes (every script in use and the emoji),
// computed from the same rules when the program is built (generate/).
extern const std::int8_t columnWidths[tabulatedCodePoints];
int computeColumnWidth(char32_t codePoint);
} // namespace Internal

// Terminal columns a code point takes: 2 for East Asian wide and emoji
// presentation characters, 0 for marks, joiners and other characters that
// extend the character before them, -1 for controls that are not shown, 1
// otherwise. Used by TerminalBuffer to lay non-ASCII text out in cells.
inline int terminalColumnWidth(char32_t codePoint)
{
    return codePoint < Internal::tabulatedCodePoints ? Internal::columnWidths[codePoint]
                                                     : Internal::computeColumnWidth(codePoint);
}

} // namespace Pemrox
