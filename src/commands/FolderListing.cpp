/*
 * Returns a folder's entries from memory while its modification time is unchanged, and reads the
 * disk otherwise. The lookup and the store each take the mutex, but the read between them runs
 * without it, so a slow disk does not block other callers. Two threads may therefore read the same
 * folder at once, and the later store wins. Callers share a constant vector, which outlives
 * eviction and clear().
 */
#include "commands/FolderListing.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace Pemrox {

namespace {

// A folder changed this recently may change again within the same tick of
// its modification time, so its listing is not trusted a second time.
constexpr qint64 settleMs = 2000;

std::vector<FolderEntry> readFolder(const QString &folder)
{
    std::vector<FolderEntry> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (!info.exists())
            continue;
        const bool isDirectory = info.isDir();
        entries.push_back(FolderEntry{info.fileName(), isDirectory, isDirectory ? 0 : info.size()});
    }
    return entries;
}

} // namespace

FolderListingCache &FolderListingCache::shared()
{
    static FolderListingCache cache;
    return cache;
}

FolderEntries FolderListingCache::entries(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return std::make_shared<const std::vector<FolderEntry>>();
    const QDateTime modified = info.lastModified();
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_folders.find(folder);
        if (found != m_folders.end() && found->modified == modified) {
            found->used = ++m_clock;
            return found->entries;
        }
    }
    auto entries = std::make_shared<const std::vector<FolderEntry>>(readFolder(folder));
    // A folder changed 500 ms ago is returned but not kept. The time was taken before the read, so
    // a change during the read makes the next lookup miss.
    if (!modified.isValid() || modified.msecsTo(QDateTime::currentDateTimeUtc()) < settleMs)
        return entries;
    std::lock_guard lock(m_mutex);
    // Storing a folder that is already kept needs no room; a ninth folder pushes out the least
    // recently used one.
    if (m_folders.size() >= maxFolders && !m_folders.contains(folder)) {
        const auto oldest = std::min_element(m_folders.begin(), m_folders.end(),
                                             [](const Cached &a, const Cached &b) { return a.used < b.used; });
        m_folders.erase(oldest);
    }
    m_folders.insert(folder, Cached{modified, entries, ++m_clock});
    return entries;
}

void FolderListingCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_folders.clear();
}

} // namespace Pemrox
