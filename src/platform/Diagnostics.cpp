#include "platform/Diagnostics.h"

#include <QDebug>

#include <cstdio>

namespace Pemrox {

void printDiagnostic(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void printQuotedDiagnostic(const QString &value)
{
    QString quoted;
    QDebug(&quoted).quote() << value;
    printDiagnostic(quoted.trimmed());
}

} // namespace Pemrox
