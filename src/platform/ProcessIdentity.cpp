/*
 * Identifies a process from its stat text in /proc: processIdentity reads the text, and
 * parseProcessStat cuts out the name and start time or returns nothing.
 */
#include "platform/ProcessIdentity.h"

#include <QFile>
#include <QList>

namespace Pemrox {

std::optional<ProcessIdentity> parseProcessStat(qint64 pid, QByteArrayView stat)
{
    const qsizetype open = stat.indexOf('(');
    // The name may hold spaces and parentheses itself, so the last one ends it: "7 (a) b) S 1"
    // gives the name "a) b".
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 > stat.size())
        return std::nullopt;
    // After the name: the state is field 3, the start time field 22.
    const QList<QByteArray> fields = stat.sliced(close + 2).toByteArray().split(' ');
    // Field 3 sits at index 0, so field 22 sits at index 19.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    ProcessIdentity identity;
    identity.pid = pid;
    identity.startTime = start;
    identity.command = QString::fromUtf8(stat.sliced(open + 1, close - open - 1));
    return identity;
}

std::optional<ProcessIdentity> processIdentity(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile file(u"/proc/%1/stat"_qs.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseProcessStat(pid, file.read(4096));
}

} // namespace Pemrox
