#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <mutex>
#include <vector>

namespace Pemrox {

// One entry of a listed folder, with its attributes read once.
struct FolderEntry
{
    QString name;
    bool isDirectory = false; // following symbolic links
    qint64 size = 0;
};

// Sorts folders before files, each group by lower-cased name; equal names
// keep their order. Each name is lower-cased once, not per comparison.
template<typename Item, typename Name, typename IsDirectory>
void sortFoldersFirst(Item &items, Name name, IsDirectory isDirectory)
{
    using Element = std::decay_t<decltype(*std::begin(items))>;
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(size_t(std::size(items)));
    qsizetype i = 0;
    for (const auto &item : items)
        keys.emplace_back(name(item).toLower(), i++);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        const bool aDir = isDirectory(items[a.second]);
        const bool bDir = isDirectory(items[b.second]);
        if (aDir != bDir)
            return aDir;
        return a.first < b.first;
    });
    std::vector<Element> sorted;
    sorted.reserve(keys.size());
    for (const auto &key : keys)
        sorted.push_back(std::move(items[key.second]));
    std::move(sorted.begin(), sorted.end(), std::begin(items));
}

using FolderEntries = std::shared_ptr<const std::vector<FolderEntry>>;

// The entries of recently listed folders, kept per folder and modification
// time: a folder is read again only once it has changed. Entries that vanish
// between the listing and their attributes (broken links too) are left out.
// Safe to call from any thread; completion lists off the main thread.
class FolderListingCache final
{
public:
    static constexpr int maxFolders = 8;

    static FolderListingCache &shared();

    // Empty for a folder that does not exist or cannot be read.
    FolderEntries entries(const QString &folder);
    void clear();

private:
    struct Cached
    {
        QDateTime modified;
        FolderEntries entries;
        quint64 used = 0;
    };

    std::mutex m_mutex;
    QHash<QString, Cached> m_folders;
    quint64 m_clock = 0;
};

} // namespace Pemrox
