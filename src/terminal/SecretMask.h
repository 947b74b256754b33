#pragma once

#include <QString>

namespace Pemrox {

// The mask written in place of a secret in a command line.
inline const QString secretMask = QStringLiteral("••••••");

// The line as it may be stored or shown: wherever a /crypto command stands in
// it (alone, or after &&, ||, ;, | or any other separator), the password, its
// second word after "/crypto", becomes the mask. Words are split at blanks and
// tabs, as the command splits them. Other lines are returned as they are.
// Every copy of a submitted line goes through it: the transcript's command
// entry, the command history, the sticky header and what is shown of a run.
QString maskSecrets(const QString &line);

} // namespace Pemrox
