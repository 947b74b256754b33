/*
 * Keeps a sorted list of command names and filters it by prefix on request. A refresh collects the
 * folders on the calling thread, hands them to a worker that touches no member data, and posts the
 * finished names back to the object's own thread. The cache, its time stamp and the refreshing
 * flag therefore change together on that thread and need no lock. The time stamp is taken when the
 * names arrive, not when the scan starts.
 */
#include "commands/CommandCompletionService.h"

#include "platform/AfterStart.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace Pemrox {

CommandCompletionService::CommandCompletionService(QStringList fixedFolders, Clock clock, QObject *parent)
    : QObject(parent)
    , m_fixedFolders(std::move(fixedFolders))
    , m_clock(clock ? std::move(clock) : Clock(&Date::now))
{
    m_scanPool.setMaxThreadCount(1);
    // The scan runs at the start and now and then: its thread does not wait 30 s for the next.
    m_scanPool.setExpiryTimeout(2000);
    // The guarded pointer turns the callback into a no-op if the object is gone by the time it
    // runs.
    afterStart([self = QPointer(this)] {
        if (self)
            self->refreshCache();
    });
}

CommandCompletionService::~CommandCompletionService()
{
    // The worker uses this object as the target of its queued call, so it has to finish while the
    // object still exists. A call already posted by then is discarded with the object.
    m_scanPool.waitForDone();
}

CommandCompletionService &CommandCompletionService::shared()
{
    static CommandCompletionService *instance = new CommandCompletionService;
    return *instance;
}

QStringList CommandCompletionService::defaultSearchFolders()
{
    return {u"/usr/bin"_qs,      u"/bin"_qs,           u"/usr/sbin"_qs,          u"/sbin"_qs,
            u"/usr/local/bin"_qs, u"/opt/homebrew/bin"_qs, u"/opt/homebrew/sbin"_qs, u"/usr/local/opt/node/bin"_qs};
}

QStringList CommandCompletionService::builtinCommands()
{
    return {u"cd"_qs,   u"pwd"_qs,   u"echo"_qs, u"export"_qs, u"alias"_qs, u"unalias"_qs, u"source"_qs,
            u"history"_qs, u"jobs"_qs, u"fg"_qs,   u"bg"_qs,     u"kill"_qs,  u"exit"_qs,    u"clear"_qs,
            u"which"_qs, u"whereis"_qs, u"type"_qs, u"set"_qs,  u"unset"_qs, u"eval"_qs};
}

QStringList CommandCompletionService::commandCompletions(const QString &prefix)
{
    const Date now = m_clock();
    // A refresh only starts here; the answer below still comes from the old cache, which is empty
    // before the first scan ends. With a stamp of 1000 s, a request at 1300 s starts nothing and
    // one at 1301 s does.
    if (!m_lastCacheUpdate || now.secondsSince2001 - m_lastCacheUpdate->secondsSince2001 > cacheDuration)
        refreshCache();

    const QString lower = prefix.toLower();
    QStringList matches;
    for (const QString &name : m_cachedCommands) {
        if (name.toLower().startsWith(lower))
            matches << name;
    }
    std::sort(matches.begin(), matches.end());
    // Cut after sorting, so the alphabetically first matches remain.
    if (matches.size() > maxCompletions)
        matches.resize(maxCompletions);
    return matches;
}

void CommandCompletionService::refreshCache()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const QStringList folders = searchDirectories();
    m_scanPool.start([this, folders] {
        QStringList names = scanCommands(folders);
        QMetaObject::invokeMethod(
            this,
            [this, names = std::move(names)] {
                m_cachedCommands = names;
                m_lastCacheUpdate = m_clock();
                m_refreshing = false;
                Q_EMIT cacheRefreshed();
            },
            Qt::QueuedConnection);
    });
}

QStringList CommandCompletionService::searchDirectories() const
{
    QStringList folders = m_fixedFolders;
    // PATH may hold empty entries, as in "/bin::/sbin"; scanCommands skips them.
    if (qEnvironmentVariableIsSet("PATH"))
        folders += qEnvironmentVariable("PATH").split(u':');
    const QDir nodeVersions(QDir::homePath() + u"/.nvm/versions/node"_qs);
    if (nodeVersions.exists()) {
        const QStringList versions =
            nodeVersions.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString &version : versions)
            folders << nodeVersions.filePath(version) + u"/bin"_qs;
    }
    folders.removeDuplicates();
    return folders;
}

QStringList CommandCompletionService::scanCommands(const QStringList &folders)
{
    QSet<QString> names;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::NoSort);
        for (const QString &name : entries) {
            // Leaves out versioned names and data files: "python3.11" is dropped, "build.sh"
            // stays. The suffix test is case-sensitive.
            if (name.contains(u'.') && !name.endsWith(u".sh"))
                continue;
            // Regular executable files only (following links): a folder, or a
            // link to one such as /usr/bin/X11, is not a command.
            const QFileInfo info(dir.filePath(name));
            if (info.isFile() && info.isExecutable())
                names.insert(name);
        }
    }
    // The set merges a built-in with an executable of the same name, so "echo" is listed once.
    for (const QString &name : builtinCommands())
        names.insert(name);
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace Pemrox
