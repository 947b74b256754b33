#pragma once

#include "session/ProcessRecords.h"
#include "session/Suggestion.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Pemrox {

class ProcessMonitor;

// The last path component of a process name ("/usr/sbin/sshd" -> "sshd"), the
// whole name when it has no "/".
QString shortProcessName(const QString &name);

// The popup rows of a process-list row: kill, force kill, kill all of its
// short name, one "Kill Port" per port, "Kill All Ports" for two or more,
// and "Cancel".
QList<Suggestion> processActionRows(const ProcessDisplayItem &item);

// The popup rows for a process found by id: "Kill Process", "Kill All" when
// instances (of the same name) are two or more, "Force Kill". With the start
// time the process was found with, as every kill row of a listed process has,
// its kill rows signal only that process.
QList<Suggestion> killActionRows(const QString &pid, const QString &name, qsizetype instances,
                                 std::optional<qint64> startTime = std::nullopt);

// The action of a processAction row's value: the word before the first ":"
// and the rest; none unless both are there.
struct ProcessAction
{
    QString word;
    QString argument;
};
std::optional<ProcessAction> parseProcessAction(const QString &value);

// Runs an action word ("kill", "forcekill", "killall", "killport",
// "killallports") on the monitor and gives its one transcript line ("✓ ..."
// or "✗ ..."); none for another word. An argument that is not a process id
// or a port signals nothing and says so. done is dropped when receiver goes.
void executeProcessAction(ProcessMonitor &monitor, const ProcessAction &action, QObject *receiver,
                          std::function<void(const std::optional<QString> &line)> done);

} // namespace Pemrox
