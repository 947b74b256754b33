#pragma once

#include <QString>

namespace Pemrox {

// Writes one diagnostic line of the system to standard output ("✅ ...",
// "[CommandExecutor] ..."), with its line break, flushed at once so that it
// keeps its order with a child's output. Developer logging goes through the
// categories of platform/Logging.h instead.
void printDiagnostic(const QString &line);
// The same for a value printed as a quoted, escaped text literal ("a\"b").
void printQuotedDiagnostic(const QString &value);

} // namespace Pemrox
