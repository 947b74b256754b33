#pragma once

#include <QString>

namespace Pemrox {

// text with every control character, line break and direction-changing
// character shown as a visible mark (control pictures, "⏎" for a line break,
// <U+XXXX> for the others); tabs stay. Outside text goes through it before it
// is shown in a dialog or printed, so neither can be made to show something
// other than the text, and no escape byte reaches a terminal.
QString visibleText(const QString &text);

} // namespace Pemrox
