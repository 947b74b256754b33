#pragma once

#include <QString>

namespace Pemrox {

// One single-quoted shell word whose value is exactly text: quotes, $,
// backticks, blanks and line feeds inside it stay text.
QString shellQuote(const QString &text);

} // namespace Pemrox
