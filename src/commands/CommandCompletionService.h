#pragma once

#include "platform/Date.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace Pemrox {

// The command names offered for the first word of a shell line: executable
// regular files in the usual binary folders, the PATH folders and the bin
// folders of node versions under ~/.nvm, plus twenty shell built-ins. Requests
// are answered from a sorted cache; a request that finds the cache missing or
// older than 300 s starts a refresh, which scans the folders on a worker thread
// and swaps the cache on the main thread, so typing never waits for a scan.
// The app uses shared(); tests construct their own with their own folders.
class CommandCompletionService final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<Date()>;

    static inline constexpr double cacheDuration = 300;
    static inline constexpr int maxCompletions = 20;

    explicit CommandCompletionService(QStringList fixedFolders = defaultSearchFolders(), Clock clock = {},
                                      QObject *parent = nullptr);
    // Waits for a scan still running.
    ~CommandCompletionService() override;

    static CommandCompletionService &shared();
    static QStringList defaultSearchFolders();
    static QStringList builtinCommands();

    // At most 20 cached names starting with the prefix (any letter case), sorted.
    QStringList commandCompletions(const QString &prefix);
    // Starts a scan unless one is running; the cache changes when it ends.
    void refreshCache();
    // The fixed folders, the PATH folders and the node bin folders, without duplicates.
    QStringList searchDirectories() const;

    const QStringList &cachedCommands() const { return m_cachedCommands; }
    std::optional<Date> lastCacheUpdate() const { return m_lastCacheUpdate; }
    bool isRefreshing() const { return m_refreshing; }

    // The scan itself: the names of a refresh, sorted; runs on any thread.
    static QStringList scanCommands(const QStringList &folders);

Q_SIGNALS:
    void cacheRefreshed();

private:
    QStringList m_fixedFolders;
    Clock m_clock;
    QStringList m_cachedCommands;
    std::optional<Date> m_lastCacheUpdate;
    bool m_refreshing = false;
    QThreadPool m_scanPool;
};

} // namespace Pemrox
