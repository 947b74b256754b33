#pragma once

#include "tab/BuiltinOutcome.h"

#include <QString>

#include <atomic>
#include <optional>

namespace Pemrox {

class TerminalViewModel;

// The cd and ls built-ins: answered in the tab without a child process. cd
// changes the tab's folder at once (a line that needs the shell's expansion
// runs cd in zsh instead); ls reads the folder on the thread pool and
// appends a file list card. Both complete the run (0, or 1 after a message).
// The file list and find result cards call listDirectory for a folder they open.
void changeDirectory(TerminalViewModel &tab, const CommandRun &run, const QString &line);
void listDirectory(TerminalViewModel &tab, const CommandRun &run, const QString &line);

// The folder a cd line goes to, standardised; nothing is checked.
QString changeDirectoryTarget(const QString &line, const QString &currentPath, const QString &home);
// Whether a cd line needs the shell's own expansion ($VAR, globs, ~user,
// options, two operands): such a line runs cd in zsh and reads back pwd -P.
bool changeDirectoryNeedsShell(const QString &line);
// The message of a cd to target that cannot be done (missing, not a folder,
// no search permission), as zsh words it.
std::optional<QString> changeDirectoryProblem(const QString &target);

// What an ls line shows: a fileListUI card or a message. Reads the file
// system; stops early (with no entries) once cancelled is set.
BuiltinOutcome listDirectoryOutcome(const QString &line, const QString &currentPath, const QString &home,
                                    const std::atomic<bool> *cancelled = nullptr);

// Path standardisation: "." and empty components dropped, ".." resolved.
QString standardizePath(const QString &path);

} // namespace Pemrox
