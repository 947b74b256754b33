#pragma once

#include <QString>

namespace Pemrox {

// The symbol name of a file or folder's icon: folders by their whole name
// (".git", "src", "tests", ...), files by their extension, lower-cased.
// Used by the ls card, the file cards and the @ path suggestions.
QString fileIconName(const QString &name, bool isDirectory);

// The extension of a file name as the platform's path functions give it: the
// text after the last dot of the last component, empty for ".zshrc" or "Makefile".
QString pathExtension(const QString &name);

} // namespace Pemrox
