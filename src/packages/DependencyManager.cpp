/*
 * Checks which developer tools answer on this machine, installs missing essential ones after
 * consent, and separately runs queued package update lines. A set-up is a chain of callbacks:
 * installMissingTools checks and asks, then performInstallation moves one step further each time
 * the previous step reports back, even when that step failed. runTool starts the commands of this
 * half, and the shared SetUp record tells late answers whether they still count. The update half
 * is a queue: pump starts lines while a slot and a folder are free, and finish releases both and
 * pumps again. Neither half locks its state, so calls belong on one thread.
 */
#include "packages/DependencyManager.h"

#include "packages/HomebrewPin.h"
#include "packages/PackageRun.h"
#include "platform/AfterStart.h"
#include "platform/CheckedDownload.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "shell/ProcessRunner.h"
#include "shell/ShellEnvironmentCache.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace Pemrox {

using namespace Qt::StringLiterals;

namespace {

// While this setting reads false, installMissingTools returns before it checks or asks anything.
const QString executeScriptsKey = u"permission.executeScripts"_s;
// pkexec: the user dismissed the dialog or was refused (126), or no agent
// could ask (127).
constexpr int pkexecRefused = 126;
// runTool also reports this status itself when pkexec is not installed, so both cases take the
// same path in the callers.
constexpr int pkexecNoAgent = 127;

// Only meaningful for a command that ran through pkexec: an unprivileged program may exit with 126
// or 127 for reasons of its own, so installTool tests requiresSudo first.
bool isPkexecRefusal(const ProcessResult &result)
{
    return result.exitCode == pkexecRefused || result.exitCode == pkexecNoAgent;
}

// The text is trimmed before the split, so a final newline does not count as a line: "Reading\nE:
// failed\n" gives "E: failed". Blank text gives an empty string.
QString lastLine(const QString &text)
{
    const QStringList lines = text.trimmed().split(u'\n');
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

} // namespace

// Without a pinned commit scriptURL stays empty, and installHomebrew then reports a failure
// instead of downloading. The hash is lowered to match the form that ToolSetUpOptions asks for.
ToolSetUpOptions standardToolOptions()
{
    ToolSetUpOptions options;
    const QString commit = QStringLiteral(PEMROX_HOMEBREW_INSTALL_COMMIT).trimmed();
    const QString host = UserDefaults::standard().stringValue(homebrewScriptHostKey, defaultHomebrewScriptHost);
    if (!commit.isEmpty())
        options.scriptURL = host + u"/Homebrew/install/"_s + commit + u"/install.sh"_s;
    options.scriptSha256 = QByteArrayLiteral(PEMROX_HOMEBREW_INSTALL_SHA256).trimmed().toLower();
    return options;
}

// One set-up, from its check to its end; cancelling marks it and the
// manager drops it, so every late answer sees it is no longer current.
struct DependencyManager::SetUp
{
    // Callbacks hold the record by shared pointer, so they can still read this after the manager
    // has reset m_setUp.
    bool cancelled = false;
    // A refused pkexec is not asked again in the same set-up.
    bool authenticationRefused = false;
    // The manager is the download's parent; this pointer only lets cancelInstallation reach it and
    // turns null if the object is deleted first.
    QPointer<CheckedDownload> download;
};

// One queued update line with all it needs until finish. It is shared between the queue and the
// callbacks of its running line, so it outlives its removal from the queue.
struct DependencyManager::Update
{
    QString line;
    QString folder;
    // When none, the turn ends with the update itself and done receives no output.
    std::optional<QString> followUp;
    QPointer<QObject> guard;
    UpdateDone done;
    // Not null, since runDependencyUpdate puts in the shared cache for a null argument. It is not
    // owned and must live until the line and its follow-up have ended.
    ShellEnvironmentCache *cache;
    std::function<void()> started;
};

// Default options carry no script address and no hash, so a manager made this way can check tools
// but does not download Homebrew.
DependencyManager::DependencyManager(QObject *parent)
    : DependencyManager(ToolSetUpOptions{}, parent)
{
}

DependencyManager::DependencyManager(ToolSetUpOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

namespace {
// Set while shared() makes the object, so sharedIfMade() can look without making one.
DependencyManager *sharedManager = nullptr;
}

// The object is made once and not deleted, so no destructor runs at exit while other static
// objects are going away.
DependencyManager &DependencyManager::shared()
{
    static DependencyManager *manager = [] {
        auto *made = new DependencyManager(standardToolOptions());
        sharedManager = made;
        // The set fills shortly after first use, once the first window is up.
        afterStart([made] { QTimer::singleShot(0, made, [made] { made->checkInstalledTools(); }); });
        return made;
    }();
    return *manager;
}

DependencyManager *DependencyManager::sharedIfMade()
{
    return sharedManager;
}

namespace {

// The -y is needed because runTool detaches the command from the terminal, where nobody could
// answer a question.
QStringList aptInstall(const QString &package)
{
    return {u"apt-get"_s, u"install"_s, u"-y"_s, package};
}

QStringList brewInstall(const QString &formula)
{
    return {u"brew"_s, u"install"_s, formula};
}

// Returns a list holding one command, so that alternatives can be joined with +, as essentialTools
// does for the two places of brew.
QList<QStringList> versionCheck(const QString &program, const QString &option = u"--version"_s)
{
    return {{program, option}};
}

} // namespace

// The order is part of the installation: performInstallation takes the first entry for Homebrew
// and walks the others by index. Bun must come after it, because its install command is a brew
// command.
QList<DevTool> DependencyManager::essentialTools() const
{
    QList<DevTool> tools;
    // Homebrew in its prefix, or any brew on the search path.
    tools << DevTool{u"brew"_s, versionCheck(brewExecutable()) + versionCheck(u"brew"_s), QStringList(),
                     u"Homebrew"_s, u"Package manager for Linux"_s, false};
    tools << DevTool{u"node"_s, versionCheck(u"node"_s), aptInstall(u"nodejs"_s), u"Node.js"_s,
                     u"JavaScript runtime"_s, true};
    tools << DevTool{u"bun"_s, versionCheck(u"bun"_s), brewInstall(u"oven-sh/bun/bun"_s), u"Bun"_s,
                     u"Fast JavaScript runtime"_s, false};
    tools << DevTool{u"python3"_s, versionCheck(u"python3"_s), aptInstall(u"python3"_s), u"Python 3"_s,
                     u"Programming language"_s, true};
    return tools;
}

QList<DevTool> DependencyManager::optionalTools() const
{
    // Only checked, never installed. Debian 12's ImageMagick 6 has no magick.
    QList<DevTool> tools;
    tools << DevTool{u"cwebp"_s, versionCheck(u"cwebp"_s, u"-version"_s), aptInstall(u"webp"_s),
                     u"WebP converter"_s, QString(), true};
    tools << DevTool{u"avifenc"_s, versionCheck(u"avifenc"_s), aptInstall(u"libavif-bin"_s), u"AVIF converter"_s,
                     QString(), true};
    tools << DevTool{u"magick"_s, versionCheck(u"magick"_s), brewInstall(u"imagemagick"_s), u"ImageMagick"_s,
                     QString(), false};
    return tools;
}

// The result contains a slash, so runTool uses it as it stands and does not search for it.
QString DependencyManager::brewExecutable() const
{
    return m_options.brewPrefix + u"/bin/brew"_s;
}

// Built anew on each call, so a login environment that finishes loading later is used from the
// next command on. With the default prefix the path begins
// "/home/linuxbrew/.linuxbrew/bin:/usr/bin:/bin:", so a brew-installed program wins over a system
// one of the same name.
QString DependencyManager::searchPath() const
{
    QString rest = m_options.searchPath;
    if (rest.isEmpty()) {
        ShellEnvironmentCache &cache =
            m_options.environment ? *m_options.environment : ShellEnvironmentCache::shared();
        const EnvironmentMap environment = cache.isLoaded() ? cache.environment() : cache.defaultEnvironment();
        rest = u"/usr/bin:/bin:/usr/sbin:/sbin:"_s + environment.value(u"PATH"_s);
    }
    return m_options.brewPrefix + u"/bin:"_s + rest;
}

// Runs one argument list without a shell and hands the outcome to done. {"brew", "install", "x"}
// becomes program brew with two arguments; with privileged set, {"apt-get", "install", "-y",
// "nodejs"} stays whole and becomes the arguments of pkexec. The list must not be empty, which is
// why Homebrew, whose installCommand is empty, has to go through installHomebrew.
void DependencyManager::runTool(const QStringList &arguments, bool privileged,
                                const QMap<QString, QString> &environment,
                                std::function<void(const ProcessResult &)> done)
{
    const QString path = searchPath();
    ProcessRequest request;
    request.arguments = arguments;
    request.program = privileged ? u"pkexec"_s : request.arguments.takeFirst();
    // Looked up on the search path only, never the app's own PATH.
    if (!request.program.contains(u'/'))
        request.program = QStandardPaths::findExecutable(request.program, path.split(u':', Qt::SkipEmptyParts));
    if (request.program.isEmpty()) {
        // No pkexec: nobody can ask for the password, as without an agent.
        const QString message = (privileged ? u"pkexec"_s : arguments.value(0)) + u" not found"_s;
        const int status = privileged ? pkexecNoAgent : -1;
        // Answering through the event loop keeps done from running inside the caller, and with
        // this as context the answer is dropped if the manager is destroyed first.
        QTimer::singleShot(0, this, [done = std::move(done), message, status] {
            done(ProcessResult{{}, message, message, status});
        });
        return;
    }
    request.extraEnvironment = environment;
    // pkexec finds its program on the PATH it gets: only the system's
    // folders, never the user-writable brew prefix, for what runs as root.
    request.extraEnvironment.insert(u"PATH"_s, privileged ? u"/usr/sbin:/usr/bin:/sbin:/bin"_s : path);
    request.workingDirectory = QDir::homePath();
    request.detachFromTerminal = true;
    ShellEnvironmentCache &cache = m_options.environment ? *m_options.environment : ShellEnvironmentCache::shared();
    auto *runner = new ProcessRunner(cache, this);
    // The runner is calling this function itself, so it may only be deleted later, once control
    // has left it.
    runner->start(request, {}, [runner, done = std::move(done)](const ProcessResult &result) {
        runner->deleteLater();
        done(result);
    });
}

// The position of one check run, as tool index and command index. Hits gather in found, so
// m_installed keeps the previous complete answer until the run ends.
struct DependencyManager::ToolCheck
{
    QList<DevTool> tools;
    qsizetype tool = 0;
    qsizetype command = 0;
    QSet<QString> found;
    std::function<void()> done;
};

// Every call walks a ToolCheck of its own, so overlapping runs do not disturb each other's
// position.
void DependencyManager::checkInstalledTools(std::function<void()> done)
{
    continueCheck(std::make_shared<ToolCheck>(ToolCheck{essentialTools() + optionalTools(), 0, 0, {}, std::move(done)}));
}

// Runs the command at the current position, then moves on from its answer. For brew at (0, 0), a
// failure leads to (0, 1), while a success goes straight to node at (1, 0). A failure of the last
// alternative also moves to the next tool, leaving this one out of found. With four essential and
// three optional tools the run ends at index 7.
void DependencyManager::continueCheck(const std::shared_ptr<ToolCheck> &check)
{
    if (check->tool == check->tools.size()) {
        m_installed = check->found;
        Q_EMIT changed();
        if (check->done)
            check->done();
        return;
    }
    const DevTool &tool = check->tools.at(check->tool);
    runTool(tool.checkCommands.at(check->command), false, {}, [this, check](const ProcessResult &result) {
        const DevTool &tool = check->tools.at(check->tool);
        if (result.exitCode == 0)
            check->found.insert(tool.name);
        if (result.exitCode != 0 && check->command + 1 < tool.checkCommands.size()) {
            ++check->command;
        } else {
            ++check->tool;
            check->command = 0;
        }
        continueCheck(check);
    });
}

// Before the first check has finished m_installed is empty, so every essential tool counts as
// missing.
QStringList DependencyManager::missingEssentialTools() const
{
    QStringList missing;
    for (const DevTool &tool : essentialTools()) {
        if (!m_installed.contains(tool.name))
            missing.append(tool.name);
    }
    return missing;
}

QStringList DependencyManager::installedToolNames() const
{
    QStringList names(m_installed.cbegin(), m_installed.cend());
    std::sort(names.begin(), names.end());
    return names;
}

// Listeners read all fields on this one signal, so callers change the other fields first and set
// the text last.
void DependencyManager::setProgress(const QString &text)
{
    m_progress = text;
    Q_EMIT changed();
}

QString DependencyManager::installConfirmationText(const QList<DevTool> &missing)
{
    QStringList lines{u"Pemrox wants to install the following development tools:"_s, QString()};
    bool homebrew = false;
    QStringList privileged;
    for (const DevTool &tool : missing) {
        lines.append(u"• "_s + tool.description + u" - "_s + tool.purpose);
        homebrew = homebrew || tool.name == u"brew";
        if (tool.requiresSudo)
            privileged.append(tool.description);
    }
    lines.append(QString());
    if (homebrew) {
        lines << u"This will download and run installation scripts from:"_s
              << u"• "_s + homebrewWebsite + u" (Homebrew)"_s << QString();
    }
    if (!privileged.isEmpty()) {
        // With Node.js and Python 3 missing this reads "Node.js and Python 3 come from Debian's
        // packages"; with one of them, "Node.js comes from".
        lines << privileged.join(u" and "_s) + (privileged.size() == 1 ? u" comes"_s : u" come"_s)
                     + u" from Debian's packages; the system asks for your password."_s
              << QString();
    }
    lines << u"These tools are required for AI code execution features."_s;
    if (homebrew)
        lines << u"You can review the scripts at their official websites."_s;
    lines << QString() << u"Do you want to proceed?"_s;
    return lines.join(u'\n');
}

void DependencyManager::installMissingTools()
{
    if (m_setUp)
        return;
    UserDefaults &defaults = m_options.defaults ? *m_options.defaults : UserDefaults::standard();
    if (!defaults.boolValue(executeScriptsKey))
        return;
    const auto setUp = std::make_shared<SetUp>();
    // Set before the check starts, so a second call during the check or the open prompt returns at
    // the top.
    m_setUp = setUp;
    checkInstalledTools([this, setUp] {
        // Compares identity, not just presence: after a cancel and a new start m_setUp holds
        // another record, and the answer of the old check must not continue the new set-up.
        if (m_setUp != setUp)
            return;
        QList<DevTool> missing;
        for (const DevTool &tool : essentialTools()) {
            if (!m_installed.contains(tool.name))
                missing.append(tool);
        }
        if (missing.isEmpty()) {
            m_setUp.reset();
            setProgress(u"All tools already installed"_s);
            return;
        }
        // The prompt may keep this function longer than the manager lives, hence the guarded
        // pointer in place of this.
        auto answer = [self = QPointer<DependencyManager>(this), setUp](bool install) {
            if (!self || self->m_setUp != setUp)
                return;
            if (!install) {
                self->m_setUp.reset();
                // Declining the prompt leaves the same error text as refusing the password dialog.
                self->m_error = authenticationRequired;
                Q_EMIT self->changed();
                return;
            }
            self->m_isInstalling = true;
            self->m_error.reset();
            self->performInstallation(setUp, 0);
        };
        if (m_consentPrompt)
            m_consentPrompt(missing, std::move(answer));
        else
            answer(false); // nobody to ask: nothing is installed
    });
}

void DependencyManager::cancelInstallation()
{
    if (m_setUp) {
        // Marked before the download is cancelled, so that its finished handler returns early even
        // if the cancel reports at once.
        m_setUp->cancelled = true;
        if (m_setUp->download)
            m_setUp->download->cancel();
        m_setUp.reset();
    }
    m_isInstalling = false;
    setProgress(u"Installation cancelled"_s);
}

void DependencyManager::performInstallation(const std::shared_ptr<SetUp> &setUp, int step)
{
    if (setUp->cancelled)
        return;
    auto next = [this, setUp, step] { performInstallation(setUp, step + 1); };
    const QList<DevTool> tools = essentialTools();
    if (step == 0) {
        setProgress(u"Starting installation..."_s);
        if (!m_installed.contains(tools.first().name)) {
            installHomebrew(setUp, next);
            return;
        }
        next();
        return;
    }
    if (step < tools.size()) {
        if (m_installed.contains(tools.at(step).name)) {
            next();
            return;
        }
        installTool(setUp, tools.at(step), next);
        return;
    }
    if (step == tools.size()) {
        // The fresh check replaces what the steps recorded, so the closing text names tools that
        // really answer, not those whose installer merely exited 0.
        checkInstalledTools(next);
        return;
    }
    QStringList names;
    for (const DevTool &tool : tools) {
        if (m_installed.contains(tool.name))
            names.append(tool.name);
    }
    // Cleared before setProgress, so listeners to its signal already see the set-up as ended.
    m_setUp.reset();
    m_isInstalling = false;
    setProgress(u"Installed: "_s + names.join(u", "_s));
}

// Records the error but does not end the set-up; the caller must still invoke its own callback, or
// the chain would stop with m_setUp left set.
void DependencyManager::failHomebrew(const QString &why)
{
    m_error = homebrewFailed + u": "_s + why;
    Q_EMIT changed();
}

void DependencyManager::installHomebrew(const std::shared_ptr<SetUp> &setUp, std::function<void()> done)
{
    setProgress(u"Installing Homebrew..."_s);
    // Looks at the file itself, since brew may be in place although both version checks failed;
    // running the install script again is then avoided.
    if (QFileInfo(brewExecutable()).isExecutable()) {
        m_installed.insert(u"brew"_s);
        setProgress(u"Homebrew already installed"_s);
        done();
        return;
    }
    const QUrl url(m_options.scriptURL);
    if (m_options.scriptURL.isEmpty() || m_options.scriptSha256.isEmpty()) {
        failHomebrew(u"this build has no pinned install script"_s);
        done();
        return;
    }
    DownloadRequest request;
    request.url = url;
    // 4 shifted left by 20 is 4,194,304 bytes, or 4 MiB.
    request.maxBytes = qint64(4) << 20;
    request.sha256 = m_options.scriptSha256;
    request.fileName = u"homebrew-install"_s;
    request.allowLoopbackHttp = m_options.allowLoopbackHttp;
    auto *download = new CheckedDownload(request, this);
    setUp->download = download;
    connect(download, &Job::finished, this, [this, setUp, download, done](const JobResult &result) {
        if (setUp->cancelled)
            return;
        if (!result.ok()) {
            failHomebrew(download->failure() == DownloadFailure::checksumMismatch
                             ? u"the install script does not match its pinned SHA-256"_s
                             : u"the install script could not be downloaded: "_s + result.message);
            done();
            return;
        }
        // The private folder stays until the script has run.
        const std::shared_ptr<QTemporaryDir> folder(download->takeFolder());
        if (!folder) {
            failHomebrew(u"the downloaded install script is gone"_s);
            done();
            return;
        }
        // The name must be the one given as fileName in the request above.
        const QString script = folder->filePath(u"homebrew-install"_s);
        prepareBrewPrefix(setUp, [this, setUp, folder, script, done](bool ready) {
            if (setUp->cancelled)
                return;
            if (!ready) {
                done();
                return;
            }
            // The inner function captures folder only to hold it: QTemporaryDir deletes its
            // directory when the last owner goes. As the running script's callback keeps this
            // function, the file survives even a cancelled set-up until the script exits.
            runHomebrewScript(setUp, script, [folder, done] { done(); });
        });
    });
    download->start();
}

// Answers true at once when the directory exists, so no password is asked for it. Otherwise done
// gets true only after the command exited 0 and the directory is really there.
void DependencyManager::prepareBrewPrefix(const std::shared_ptr<SetUp> &setUp, std::function<void(bool)> done)
{
    if (QFileInfo(m_options.brewPrefix).isDir()) {
        done(true);
        return;
    }
    // The one step as root: an empty prefix owned by the user, so the
    // install script itself never needs more than the user's rights.
    const QStringList make{u"install"_s, u"-d"_s, u"-o"_s, SystemInfo::userName(), u"-g"_s, SystemInfo::groupName(),
                           m_options.brewPrefix};
    runTool(make, true, {}, [this, setUp, done](const ProcessResult &result) {
        if (setUp->cancelled)
            return;
        if (result.exitCode == 0 && QFileInfo(m_options.brewPrefix).isDir()) {
            done(true);
            return;
        }
        if (isPkexecRefusal(result)) {
            // Makes installTool skip the later pkexec tools, so one refusal does not bring up
            // further password dialogs.
            setUp->authenticationRefused = true;
            m_error = authenticationRequired;
            Q_EMIT changed();
        } else {
            failHomebrew(u"could not create "_s + m_options.brewPrefix + u": "_s + lastLine(result.combined));
        }
        // The script is not run without its prefix; the set-up goes on.
        done(false);
    });
}

// NONINTERACTIVE=1 tells the Homebrew script not to wait for confirmation, which nobody could give
// without a terminal. An executable brew counts as success even when the script exits with another
// status than 0.
void DependencyManager::runHomebrewScript(const std::shared_ptr<SetUp> &setUp, const QString &script,
                                          std::function<void()> done)
{
    runTool({u"/bin/bash"_s, script}, false, {{u"NONINTERACTIVE"_s, u"1"_s}},
            [this, setUp, done](const ProcessResult &result) {
                // The script was left to finish after the cancel, so a brew it has put in place is
                // still recorded, but the chain goes no further.
                if (setUp->cancelled) {
                    if (QFileInfo(brewExecutable()).isExecutable())
                        m_installed.insert(u"brew"_s);
                    return;
                }
                if (result.exitCode == 0 || QFileInfo(brewExecutable()).isExecutable()) {
                    m_installed.insert(u"brew"_s);
                    setProgress(u"Homebrew installed ✓"_s);
                } else {
                    const QString line = lastLine(result.combined);
                    failHomebrew(u"the install script exited with status "_s + QString::number(result.exitCode)
                                 + (line.isEmpty() ? QString() : u": "_s + line));
                }
                done();
            });
}

void DependencyManager::installTool(const std::shared_ptr<SetUp> &setUp, const DevTool &tool,
                                    std::function<void()> done)
{
    setProgress(u"Installing "_s + tool.description + u"..."_s);
    if (tool.requiresSudo && setUp->authenticationRefused) {
        done();
        return;
    }
    // The tool is captured by value because the reference points into a list local to
    // performInstallation, which is gone when the answer comes.
    runTool(tool.installCommand, tool.requiresSudo, {}, [this, setUp, tool, done](const ProcessResult &result) {
        // Recorded before the test for cancelled: the package is installed whether or not the
        // set-up still counts.
        if (result.exitCode == 0)
            m_installed.insert(tool.name);
        if (setUp->cancelled)
            return;
        // Any other failure sets no error here; the tool is just absent from the closing list.
        if (result.exitCode == 0) {
            setProgress(tool.description + u" installed ✓"_s);
        } else if (tool.requiresSudo && isPkexecRefusal(result)) {
            setUp->authenticationRefused = true;
            m_error = authenticationRequired;
            Q_EMIT changed();
        }
        done();
    });
}

// Appends the update and pumps at once, so with a free slot and folder started runs before this
// call returns.
void DependencyManager::runDependencyUpdate(const QString &line, const QString &folder,
                                            const std::optional<QString> &followUp, QObject *guard, UpdateDone done,
                                            ShellEnvironmentCache *cache, std::function<void()> started)
{
    m_queue.push_back(std::make_shared<Update>(
        Update{line, folder, followUp, guard, std::move(done), cache ? cache : &ShellEnvironmentCache::shared(),
                                      std::move(started)}));
    pump();
}

// Takes the oldest entry whose folder is free. With A1, A2 and B1 queued for folders A and B and
// nothing running, it starts A1, passes over A2, starts B1 and returns; A2 follows when A1 has
// finished. Updates of one folder thus keep their order, while a waiting folder does not hold up
// others.
void DependencyManager::pump()
{
    // Index-based and restarted after every start: a line that cannot start
    // finishes at once and pumps again from inside.
    while (m_running < maxConcurrentUpdates) {
        qsizetype next = -1;
        for (qsizetype i = 0; i < m_queue.size() && next < 0; ++i) {
            // An entry whose guard is gone is picked even if its folder is busy, because it is
            // only thrown away below and takes no slot.
            if (!m_queue.at(i)->guard || !m_busyFolders.contains(m_queue.at(i)->folder))
                next = i;
        }
        if (next < 0)
            return;
        const std::shared_ptr<Update> update = m_queue.takeAt(next);
        if (!update->guard) // its tab is gone
            continue;
        // Slot and folder are taken before started and startShellLine run, since either may lead
        // back into pump, which must already see them as occupied.
        ++m_running;
        m_busyFolders.insert(update->folder);
        if (update->started)
            update->started();
        startShellLine(*update->cache, update->line, update->folder, this, {},
                       [this, update](const ProcessResult &result) {
                           // The re-read is pointless after a failed update or once nobody is left
                           // to receive it. Otherwise it starts before finish, so slot and folder
                           // stay taken between the two lines.
                           if (result.exitCode != 0 || !update->followUp || !update->guard) {
                               finish(update, result.exitCode, std::nullopt);
                               return;
                           }
                           startShellLine(*update->cache, *update->followUp, update->folder, this, {},
                                          [this, update](const ProcessResult &reread) {
                                              // Reports 0 for the update that succeeded, whatever
                                              // the re-read returned: npm outdated exits with 1
                                              // when it lists outdated packages.
                                              finish(update, 0, reread.combined);
                                          });
                       });
    }
}

// Must run exactly once for each started update, or m_running would drift from the real number of
// lines. Slot and folder are released before done, so a callback that queues the next update for
// the same folder can have it started at once.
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
