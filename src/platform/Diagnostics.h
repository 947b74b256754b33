#pragma once

#include <QLoggingCategory>
#include <QString>

namespace Pemrox {

// Writes one diagnostic line of the system ("✅ ...", "[CommandExecutor] ...")
// as an info message of a folder's logging category (platform/Logging.h):
// off by default, shown on standard error with, for example,
// QT_LOGGING_RULES="pemrox.shell.info=true". Standard output stays the
// program's own.
using LoggingCategory = const QLoggingCategory &(*)();
void printDiagnostic(LoggingCategory category, const QString &line);
// The same for a value written as a quoted, escaped text literal ("a\"b").
void printQuotedDiagnostic(LoggingCategory category, const QString &value);

} // namespace Pemrox
