#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Pemrox {

class ProcessRunner;
class ShellEnvironmentCache;
class UserDefaults;
struct ProcessResult;

// One developer tool: how to tell it is there and how to install it, each
// as an argument list (no shell reads them).
struct DevTool
{
    QString name;
    // Tried in turn; the tool is present when one of them exits 0.
    QList<QStringList> checkCommands;
    // Empty for Homebrew, which has an installer of its own.
    QStringList installCommand;
    QString description;
    // What the consent dialog says it is.
    QString purpose;
    // Runs through pkexec (a Debian package).
    bool requiresSudo = false;

    bool operator==(const DevTool &) const = default;
};

// Where the tool installer looks and what it fetches. standardToolOptions()
// gives the app's; tests fill in their own.
struct ToolSetUpOptions
{
    UserDefaults *defaults = nullptr;           // the standard store when none
    ShellEnvironmentCache *environment = nullptr; // the shared one when none
    QString brewPrefix = QStringLiteral("/home/linuxbrew/.linuxbrew");
    // The search path after the brew bin folder; empty: the system folders
    // and then the login shell's PATH.
    QString searchPath;
    // The Homebrew install script and the SHA-256 it must have (lower-case
    // hex); without a pin the script is never fetched.
    QString scriptURL;
    QByteArray scriptSha256;
    bool allowLoopbackHttp = false; // tests only
};

// From the build configuration and the settings: the script of the pinned
// commit on the host of homebrewScriptHostKey.
ToolSetUpOptions standardToolOptions();
inline const QString homebrewScriptHostKey = QStringLiteral("packages.homebrewScriptHost");
inline const QString defaultHomebrewScriptHost = QStringLiteral("https://raw.githubusercontent.com");
inline const QString homebrewWebsite = QStringLiteral("https://brew.sh");

// The developer tools of the machine, and the queue of dependency updates
// that every tab's Quick Update All shares. One object on the main thread,
// made on first use.
//
// The tool set-up (installMissingTools) runs only while script execution is
// allowed and essential tools are missing, and only after the consent
// prompt said yes: Homebrew from its pinned install script, run as the user
// (a missing prefix is first made the user's through pkexec); Node.js and
// Python 3 from Debian through pkexec; Bun through brew. One set-up at a
// time; steps run one after another. Cancelling stops it after the step
// that is running (that step is not killed: a package manager cut off
// halfway leaves a broken install).
class DependencyManager final : public QObject
{
    Q_OBJECT

public:
    static DependencyManager &shared();
    // The shared one if something made it already, else none (headless
    // tools that never set tools up do not start its checks).
    static DependencyManager *sharedIfMade();

    // Asks whether to install the missing tools; answer(true) installs. It
    // may answer later (a dialog); never answering leaves the set-up waiting.
    using ConsentPrompt = std::function<void(const QList<DevTool> &missing, std::function<void(bool)> answer)>;

    static inline const QString authenticationRequired =
        QStringLiteral("Authentication required to install development tools");
    static inline const QString homebrewFailed = QStringLiteral("Failed to install Homebrew");

    QList<DevTool> essentialTools() const;
    QList<DevTool> optionalTools() const;

    // Runs every check, one after another, then replaces installedTools in
    // one step; done (if any) follows.
    void checkInstalledTools(std::function<void()> done = {});
    // The entry point: nothing unless script execution is allowed and no
    // set-up is under way; then the check, the prompt and the installation.
    void installMissingTools();
    // Stops the set-up after its running step; "Installation cancelled".
    void cancelInstallation();

    QStringList missingEssentialTools() const;
    bool isInstalling() const { return m_isInstalling; }
    // From the check through the prompt to the end of the installation.
    bool isSettingUp() const { return m_setUp != nullptr; }
    QString installationProgress() const { return m_progress; }
    std::optional<QString> installationError() const { return m_error; }
    QSet<QString> installedTools() const { return m_installed; }
    // Sorted, for the AI context text.
    QStringList installedToolNames() const;

    void setConsentPrompt(ConsentPrompt prompt) { m_consentPrompt = std::move(prompt); }
    // The informative text of the consent dialog for these missing tools.
    static QString installConfirmationText(const QList<DevTool> &missing);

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
    DependencyManager(ToolSetUpOptions options, QObject *parent = nullptr);

Q_SIGNALS:
    // After any of the published fields changed.
    void changed();

private:
    struct SetUp;
    struct ToolCheck;
    void continueCheck(const std::shared_ptr<ToolCheck> &check);
    void performInstallation(const std::shared_ptr<SetUp> &setUp, int step);
    void installHomebrew(const std::shared_ptr<SetUp> &setUp, std::function<void()> done);
    void prepareBrewPrefix(const std::shared_ptr<SetUp> &setUp, std::function<void(bool ready)> done);
    void runHomebrewScript(const std::shared_ptr<SetUp> &setUp, const QString &script, std::function<void()> done);
    void failHomebrew(const QString &why);
    void installTool(const std::shared_ptr<SetUp> &setUp, const DevTool &tool, std::function<void()> done);
    void runTool(const QStringList &arguments, bool privileged, const QMap<QString, QString> &environment,
                 std::function<void(const ProcessResult &)> done);
    QString searchPath() const;
    QString brewExecutable() const;
    void setProgress(const QString &text);

    struct Update;
    void pump();
    void finish(const std::shared_ptr<Update> &update, std::int32_t exitCode, const std::optional<QString> &out);

    ToolSetUpOptions m_options;
    ConsentPrompt m_consentPrompt;
    std::shared_ptr<SetUp> m_setUp;
    bool m_isInstalling = false;
    QString m_progress;
    std::optional<QString> m_error;
    QSet<QString> m_installed;

    QList<std::shared_ptr<Update>> m_queue;
    QSet<QString> m_busyFolders;
    int m_running = 0;
};

} // namespace Pemrox
