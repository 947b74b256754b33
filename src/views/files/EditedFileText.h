#pragma once

#include <QString>

namespace Pemrox {

// A file's text as the editor holds it, and back. The editor ends a line at
// \r\n, \r, \n, U+2029, U+FDD0 and U+FDD1 alike and gives every line end back
// as one \n; the card hides a leading byte-order mark.

// fileText without its byte-order mark, each line end one \n.
QString editorTextOf(QStringView fileText);

// The file text after the edit that turned editorTextOf(fileText) into
// edited: every line the user did not touch keeps its characters and its own
// line end, the byte-order mark stays, and a new line ends as the file's
// lines do (its first \r\n, \n or \r; \n in a file without one).
QString fileTextAfterEdit(QStringView fileText, QStringView edited);

} // namespace Pemrox
