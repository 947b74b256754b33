#include "packages/DependencyManager.h"

#include "packages/PackageRun.h"
#include "shell/ShellEnvironmentCache.h"

#include <QPointer>

namespace Pemrox {

struct DependencyManager::Update
{
    QString line;
    QString folder;
    std::optional<QString> followUp;
    QPointer<QObject> guard;
    UpdateDone done;
    ShellEnvironmentCache *cache;
    std::function<void()> started;
};

DependencyManager::DependencyManager(QObject *parent)
    : QObject(parent)
{
}

DependencyManager &DependencyManager::shared()
{
    static DependencyManager *manager = new DependencyManager;
    return *manager;
}

void DependencyManager::runDependencyUpdate(const QString &line, const QString &folder,
                                            const std::optional<QString> &followUp, QObject *guard, UpdateDone done,
                                            ShellEnvironmentCache *cache, std::function<void()> started)
{
    m_queue.push_back(std::make_shared<Update>(
        Update{line, folder, followUp, guard, std::move(done), cache ? cache : &ShellEnvironmentCache::shared(),
                                      std::move(started)}));
    pump();
}

void DependencyManager::pump()
{
    // Index-based and restarted after every start: a line that cannot start
    // finishes at once and pumps again from inside.
    while (m_running < maxConcurrentUpdates) {
        qsizetype next = -1;
        for (qsizetype i = 0; i < m_queue.size() && next < 0; ++i) {
            if (!m_queue.at(i)->guard || !m_busyFolders.contains(m_queue.at(i)->folder))
                next = i;
        }
        if (next < 0)
            return;
        const std::shared_ptr<Update> update = m_queue.takeAt(next);
        if (!update->guard) // its tab is gone
            continue;
        ++m_running;
        m_busyFolders.insert(update->folder);
        if (update->started)
            update->started();
        startShellLine(*update->cache, update->line, update->folder, this, {},
                       [this, update](const ProcessResult &result) {
                           if (result.exitCode != 0 || !update->followUp || !update->guard) {
                               finish(update, result.exitCode, std::nullopt);
                               return;
                           }
                           startShellLine(*update->cache, *update->followUp, update->folder, this, {},
                                          [this, update](const ProcessResult &reread) {
                                              finish(update, 0, reread.combined);
                                          });
                       });
    }
}

void DependencyManager::finish(const std::shared_ptr<Update> &update, std::int32_t exitCode,
                               const std::optional<QString> &out)
{
    --m_running;
    m_busyFolders.remove(update->folder);
    if (update->guard)
        update->done(exitCode, out);
    pump();
}

} // namespace Pemrox
