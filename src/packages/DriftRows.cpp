/*
 * Turns npm's outdated entries into display rows, in the map's order by package name, and sorts
 * recently changed files.
 */
#include "packages/DriftRows.h"

#include <algorithm>

namespace Pemrox {

QList<DependencyDriftItem> makeDependencyDriftItems(const QMap<QString, NpmOutdatedEntry> &entries)
{
    QList<DependencyDriftItem> rows;
    rows.reserve(entries.size());
    const QString none = u"-"_qs;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const NpmOutdatedEntry &entry = it.value();
        rows.push_back({it.key(), entry.current.value_or(none), entry.wanted.value_or(none),
                        entry.latest.value_or(none), entry.type.value_or(u"dependencies"_qs)});
    }
    return rows;
}

void sortRecentFilesByDate(QList<RecentFile> &files)
{
    // std::sort needs a strict ordering: with >= in place of >, two equal dates would each come
    // before the other.
    std::sort(files.begin(), files.end(), [](const RecentFile &a, const RecentFile &b) { return a.second > b.second; });
}

} // namespace Pemrox
