#pragma once

// What tells one process from a later one with the same id: its start time
// since boot (from /proc/PID/stat) and its command (/proc/PID/comm).

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Pemrox {

struct ProcessIdentity
{
    qint64 pid = 0;
    quint64 startTime = 0; // clock ticks since boot
    QString command;       // the short name the kernel keeps

    bool operator==(const ProcessIdentity &) const = default;
};

// Nothing when no process has that id (or /proc cannot tell).
std::optional<ProcessIdentity> processIdentity(qint64 pid);

// The fields of a /proc/PID/stat text: the name between the first "(" and the
// last ")", and the start time (field 22); nothing for a text of another shape.
std::optional<ProcessIdentity> parseProcessStat(qint64 pid, QByteArrayView stat);

} // namespace Pemrox
