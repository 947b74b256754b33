#pragma once

#include <QString>
#include <QStringList>

namespace Pemrox {

// The first operand of a cat-like line after its command word and options, as
// the shell would pass it (quotes and escapes undone). Empty when the line does
// not start with commandWord or has no operand.
QString firstFileArgument(const QString &line, const QString &commandWord);

// The words after commandWord, split as the shell splits them (shellWords).
QStringList tokenizeCommandArguments(const QString &line, const QString &commandWord);

// The first file operand of a sed line (after the script or -e/-f values).
QString sedFileArgument(const QString &line);

// True when a sed line edits its files (-i, -i.bak, -ni, --in-place).
bool sedEditsInPlace(const QString &line);

// Each backslash dropped and the character after it kept; a backslash at the
// very end stays.
QString unescapeShellPathText(const QString &path);

// "~" alone or "~/..." with the home folder in place of the tilde; any other
// text unchanged (a later "~" is part of a name).
QString expandLeadingTilde(const QString &path, const QString &home);

// The words of a command line as a POSIX shell splits them: single quotes keep
// everything, double quotes group, a backslash escapes outside single quotes.
QStringList shellWords(const QString &line);

} // namespace Pemrox
