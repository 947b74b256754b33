#pragma once

#include <QString>

namespace Pemrox {

// A fresh random UUID in its 36-character upper-case hyphenated text form.
QString newUuidText();

// True when text is a UUID in hyphenated form (either letter case).
bool isUuidText(const QString &text);

} // namespace Pemrox
