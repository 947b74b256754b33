#pragma once

// Paths as text, without touching the file system (QtCore only).

#include <QString>

namespace Pemrox {

// The path without trailing "/" (a lone "/" stays).
QString withoutTrailingSlashes(QString path);

// The last component of a path, trailing "/" dropped first: "src/ma/" gives
// "ma", "/" gives "/".
QString lastPathComponent(const QString &path);

// The path without its last component, trailing "/" dropped first: "src/ma"
// gives "src", "/usr" and "/" give "/", "notes.txt" gives "".
QString deletingLastPathComponent(const QString &path);

} // namespace Pemrox
