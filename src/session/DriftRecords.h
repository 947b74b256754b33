/*
 * Defines a tree of plain values whose root, DependencyDriftData, holds the outdated dependencies
 * and, optionally, the progress of updating them. Each record names its keys in fields(), and the
 * specialization at the end ties the root to its entry type. Nested records are held by value or
 * in lists and carry no links back, so a copy of the root stands on its own.
 */
#pragma once

// The dependency drift entry: the report of the outdated check and the state
// of its bulk update, rewritten in place while both run.

#include "session/PayloadRecords.h"
#include "session/RecordCodec.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace Pemrox {

// One outdated dependency; updateType is npm's dependency kind.
struct DependencyDriftItem
{
    QString name;
    QString current;
    QString wanted;
    QString latest;
    QString updateType;

    // The key texts are independent of the member names: renaming a member leaves the keys alone,
    // while a new member stays out of this list until it is added here.
    static constexpr auto fields()
    {
        return std::tuple{field("name", &DependencyDriftItem::name), field("current", &DependencyDriftItem::current),
                          field("wanted", &DependencyDriftItem::wanted), field("latest", &DependencyDriftItem::latest),
                          field("updateType", &DependencyDriftItem::updateType)};
    }
    bool operator==(const DependencyDriftItem &) const = default;
};

enum class DependencyUpdateStatus { pending, running, success, failed };

template<>
struct EnumTexts<DependencyUpdateStatus>
{
    // Enumerator names do not exist at run time, so a status added to the enum needs its own pair
    // here.
    static constexpr std::pair<DependencyUpdateStatus, std::string_view> cases[] = {
        {DependencyUpdateStatus::pending, "pending"},
        {DependencyUpdateStatus::running, "running"},
        {DependencyUpdateStatus::success, "success"},
        {DependencyUpdateStatus::failed, "failed"}};
};

// One package's place in the bulk update. It is matched to a report item by nothing but its name,
// as it holds no index or pointer.
struct DependencyUpdatePackageStatus
{
    QString name;
    DependencyUpdateStatus status = DependencyUpdateStatus::pending;

    static constexpr auto fields()
    {
        return std::tuple{field("name", &DependencyUpdatePackageStatus::name),
                          field("status", &DependencyUpdatePackageStatus::status)};
    }
    bool operator==(const DependencyUpdatePackageStatus &) const = default;
};

// The state of a bulk update; completed counts finished packages, failed or not.
struct DependencyUpdateProgress
{
    QList<DependencyUpdatePackageStatus> packages;
    // Stored, not computed from packages, so code that moves a package to success or failed has to
    // raise this as well. With one success, one failed and one running, completed is 2 and total
    // 3.
    qint64 completed = 0;
    qint64 total = 0;
    QString statusMessage;

    static constexpr auto fields()
    {
        return std::tuple{field("packages", &DependencyUpdateProgress::packages),
                          field("completed", &DependencyUpdateProgress::completed),
                          field("total", &DependencyUpdateProgress::total),
                          field("statusMessage", &DependencyUpdateProgress::statusMessage)};
    }
    bool operator==(const DependencyUpdateProgress &) const = default;
};

struct DependencyDriftData
{
    QString source;
    QString projectPath;
    QString command;
    // "yyyy-MM-dd HH:mm", local time.
    QString generatedAt;
    QList<DependencyDriftItem> items;
    double progress = 0;
    // Free text for the whole entry, unlike the enum that each package carries.
    QString status;
    QString packageManager;
    // Absent is different from a present state with no packages: only the former means that no
    // update state was recorded.
    std::optional<DependencyUpdateProgress> updateState;
    // Why the check stopped before its report (Ctrl+C); absent otherwise.
    std::optional<QString> error;

    static constexpr auto fields()
    {
        return std::tuple{field("source", &DependencyDriftData::source),
                          field("projectPath", &DependencyDriftData::projectPath),
                          field("command", &DependencyDriftData::command),
                          field("generatedAt", &DependencyDriftData::generatedAt),
                          field("items", &DependencyDriftData::items),
                          field("progress", &DependencyDriftData::progress),
                          field("status", &DependencyDriftData::status),
                          field("packageManager", &DependencyDriftData::packageManager),
                          field("updateState", &DependencyDriftData::updateState),
                          field("error", &DependencyDriftData::error)};
    }
    // Compares member by member: the same items in another order, or a slightly different
    // progress, make two reports unequal.
    bool operator==(const DependencyDriftData &) const = default;
};

template<>
struct PayloadRecord<EntryType::dependencyDriftUI>
{
    using type = DependencyDriftData;
};

} // namespace Pemrox
