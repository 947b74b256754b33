#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Pemrox {

class ShellEnvironmentCache;

// The developer tools of the machine, and the queue of dependency updates
// that every tab's Quick Update All shares. One object on the main thread,
// made on first use.
class DependencyManager final : public QObject
{
    Q_OBJECT

public:
    static DependencyManager &shared();

    // Outcome of one queued update: the update's exit code, and the output of
    // the follow-up line when the update succeeded and one was given.
    using UpdateDone = std::function<void(std::int32_t exitCode, const std::optional<QString> &followUpOutput)>;

    // Queues an update line for a folder. At most maxConcurrentUpdates lines
    // run at once across all folders, and one folder never runs two at once;
    // the follow-up (a re-read of the report) runs in the same turn, so it
    // sees the folder as the update left it. started runs when the line starts. done runs once, on the main
    // thread; not at all when guard is gone by then.
    void runDependencyUpdate(const QString &line, const QString &folder, const std::optional<QString> &followUp,
                             QObject *guard, UpdateDone done, ShellEnvironmentCache *cache = nullptr,
                             std::function<void()> started = {});

    static constexpr int maxConcurrentUpdates = 3;
    int runningUpdates() const { return m_running; }

    explicit DependencyManager(QObject *parent = nullptr);

private:
    struct Update;
    void pump();
    void finish(const std::shared_ptr<Update> &update, std::int32_t exitCode, const std::optional<QString> &out);

    QList<std::shared_ptr<Update>> m_queue;
    QSet<QString> m_busyFolders;
    int m_running = 0;
};

} // namespace Pemrox
