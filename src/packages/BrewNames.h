#pragma once

#include <QString>
#include <QStringList>

namespace Pemrox {

// The Homebrew name grammar: a formula, cask or tap-qualified name made of
// ASCII letters, digits and "@+._-", not starting with "-", with at most two
// "/" between non-empty parts ("user/tap/name"). Every name that came from
// output or a record is checked with it before it reaches a brew line.
bool isValidBrewName(const QString &name);

// The names as one text of shell words, each quoted, separated by blanks.
// Only for names that passed isValidBrewName.
QString quotedBrewNames(const QStringList &names);

} // namespace Pemrox
