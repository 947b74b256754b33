/*
 * Writes diagnostics through Qt's info logging, plain or quoted.
 */
#include "platform/Diagnostics.h"

#include <QDebug>

namespace Pemrox {

void printDiagnostic(LoggingCategory category, const QString &line)
{
    qCInfo(category).noquote() << line;
}

void printQuotedDiagnostic(LoggingCategory category, const QString &value)
{
    // Avoids building the quoted text when the category is off.
    if (!category().isInfoEnabled())
        return;
    QString quoted;
    QDebug(&quoted).quote() << value;
    printDiagnostic(category, quoted.trimmed());
}

} // namespace Pemrox
