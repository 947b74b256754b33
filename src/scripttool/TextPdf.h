#pragma once

#include <QString>

namespace Pemrox {

// A text PDF of US Letter pages (612 × 792 points, margins of 50): the title
// in bold 14 pt on the first page only, then the lines in 11 pt, 14 points
// apart (an empty line 12), neither wrapped nor clipped; a page ends when the
// next line would start below the bottom margin. An empty text still gives
// one page with the title. False when the file cannot be written.
bool writeTextPdf(const QString &path, const QString &text, const QString &title);

inline const QString defaultPdfTitle = QStringLiteral("Pemrox AI Document");

} // namespace Pemrox
