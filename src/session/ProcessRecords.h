#pragma once

// The process records: one process or socket line as the process tools report
// it (ProcessInformation, never stored), and the row of a process-list card
// (ProcessDisplayItem). A processListUI entry holds the JSON array of rows.

#include "platform/Uuid.h"
#include "session/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

namespace Pemrox {

// One line of ps or lsof. The lsof columns fill the optional fields.
struct ProcessInformation
{
    QString pid;
    QString name;
    double cpuUsage = 0;
    qint64 memoryMB = 0;
    QStringList ports;
    std::optional<QString> user;
    std::optional<QString> fd;
    std::optional<QString> type;
    std::optional<QString> node;
    std::optional<QString> connectionInfo;
    // Clock ticks since boot when the process started: with pid and name, what
    // tells it from a later process that got the same id.
    std::optional<qint64> startTime;

    bool operator==(const ProcessInformation &) const = default;
};

// One row of a process or connection list.
struct ProcessDisplayItem
{
    QString id;
    QString pid;
    QString name;
    double cpuUsage = 0;
    qint64 memoryMB = 0;
    std::optional<QString> user;
    std::optional<QString> fd;
    std::optional<QString> type;
    std::optional<QString> node;
    std::optional<QString> connectionInfo;
    std::optional<QStringList> ports; // absent rather than empty
    std::optional<qint64> startTime;  // as in ProcessInformation

    // The row of a process record: id is pid + "-" + the connection text (a
    // fresh UUID when there is none); ports only when there are some.
    static ProcessDisplayItem fromProcess(const ProcessInformation &process)
    {
        ProcessDisplayItem item;
        item.id = process.pid + u'-' + process.connectionInfo.value_or(newUuidText());
        item.pid = process.pid;
        item.name = process.name;
        item.cpuUsage = process.cpuUsage;
        item.memoryMB = process.memoryMB;
        item.user = process.user;
        item.fd = process.fd;
        item.type = process.type;
        item.node = process.node;
        item.connectionInfo = process.connectionInfo;
        if (!process.ports.isEmpty())
            item.ports = process.ports;
        item.startTime = process.startTime;
        return item;
    }

    static constexpr auto fields()
    {
        return std::tuple{field("id", &ProcessDisplayItem::id),
                          field("pid", &ProcessDisplayItem::pid),
                          field("name", &ProcessDisplayItem::name),
                          field("cpuUsage", &ProcessDisplayItem::cpuUsage),
                          field("memoryMB", &ProcessDisplayItem::memoryMB),
                          field("user", &ProcessDisplayItem::user),
                          field("fd", &ProcessDisplayItem::fd),
                          field("type", &ProcessDisplayItem::type),
                          field("node", &ProcessDisplayItem::node),
                          field("connectionInfo", &ProcessDisplayItem::connectionInfo),
                          field("ports", &ProcessDisplayItem::ports),
                          field("startTime", &ProcessDisplayItem::startTime)};
    }
    bool operator==(const ProcessDisplayItem &) const = default;
};

// The machine snapshot of one /system command (a systemInfoUI entry); the
// byte counts are plain integers. Every key is required.
struct SystemDisplayInfo
{
    QString hostname;
    QString osVersion;
    QString cpuModel;
    qint64 cpuCores = 0;
    double cpuUsage = 0;
    quint64 memoryTotal = 0;
    quint64 memoryUsed = 0;
    quint64 memoryFree = 0;
    quint64 diskTotal = 0;
    quint64 diskUsed = 0;
    quint64 diskFree = 0;

    static constexpr auto fields()
    {
        return std::tuple{field("hostname", &SystemDisplayInfo::hostname),
                          field("osVersion", &SystemDisplayInfo::osVersion),
                          field("cpuModel", &SystemDisplayInfo::cpuModel),
                          field("cpuCores", &SystemDisplayInfo::cpuCores),
                          field("cpuUsage", &SystemDisplayInfo::cpuUsage),
                          field("memoryTotal", &SystemDisplayInfo::memoryTotal),
                          field("memoryUsed", &SystemDisplayInfo::memoryUsed),
                          field("memoryFree", &SystemDisplayInfo::memoryFree),
                          field("diskTotal", &SystemDisplayInfo::diskTotal),
                          field("diskUsed", &SystemDisplayInfo::diskUsed),
                          field("diskFree", &SystemDisplayInfo::diskFree)};
    }
    bool operator==(const SystemDisplayInfo &) const = default;
};

} // namespace Pemrox
