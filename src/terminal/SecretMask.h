#pragma once

#include <QString>

namespace Pemrox {

// The mask written in place of a secret in a command line.
inline const QString secretMask = QStringLiteral("••••••");

// The line as it may be stored or shown: a /crypto line keeps its command, its
// file and its mode, but its password becomes the mask. Other lines are
// returned as they are. The transcript, the history and the sticky header use it.
QString maskSecrets(const QString &line);

} // namespace Pemrox
