#pragma once

#include "platform/Date.h"
#include "session/DriftRecords.h"
#include "session/RecordCodec.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <tuple>
#include <utility>

namespace Pemrox {

// One package of the object that "npm outdated --json" prints.
struct NpmOutdatedEntry
{
    std::optional<QString> current;
    std::optional<QString> wanted;
    std::optional<QString> latest;
    std::optional<QString> type;

    static constexpr auto fields()
    {
        return std::tuple{field("current", &NpmOutdatedEntry::current), field("wanted", &NpmOutdatedEntry::wanted),
                          field("latest", &NpmOutdatedEntry::latest), field("type", &NpmOutdatedEntry::type)};
    }
    bool operator==(const NpmOutdatedEntry &) const = default;
};

// One row per package: "-" for a missing version, "dependencies" for a missing type.
QList<DependencyDriftItem> makeDependencyDriftItems(const QMap<QString, NpmOutdatedEntry> &entries);

// A recently changed file of the workspace scan: its name and modification date.
using RecentFile = std::pair<QString, Date>;

// Newest first; files of equal dates keep no particular order.
void sortRecentFilesByDate(QList<RecentFile> &files);

} // namespace Pemrox
