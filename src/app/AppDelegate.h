#pragma once

#include "account/SupabaseService.h"
#include "session/UpdateRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QSocketNotifier;
class QWidget;

namespace Pemrox {

class NotificationCenter;
class SecurityConfirmationManager;
class ThemeManager;
class UpdateService;
class UrlEventHandler;
class UsageReporter;
class UserDefaults;

// The application's launch and quit: configures the usage reporter, follows the
// signed-in user, starts the shell-environment cache, installs the URL
// handler, styles the windows, restores the account session and checks the
// update feed two seconds after launch. Quitting (last window closed, SIGTERM)
// waits for a running screen recording to finish its movie. One per process,
// made by main() beside the window; every service can be handed in by a test.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    static constexpr int updateCheckDelayMs = 2000;
    static inline const QString translucentKey = QStringLiteral("appearance.translucentEnabled");

    using Printer = std::function<void(const QString &line)>;
    using StopRecording = std::function<void(std::function<void(std::optional<QString> error)> done)>;

    struct Services
    {
        UsageReporter *reporter = nullptr;                 // the shared one when null
        SupabaseService *account = nullptr;                // null: sign-in not configured
        UpdateService *updates = nullptr;                  // the shared one when null and configured
        bool updateFeedConfigured = true;
        SecurityConfirmationManager *confirmation = nullptr; // the shared one when null
        NotificationCenter *notifications = nullptr;       // the shared one when null
        UserDefaults *defaults = nullptr;                  // the standard one when null
        ThemeManager *themeManager = nullptr;              // the shared one when null
        std::function<void()> startShellEnvironment;       // ShellEnvironmentCache::shared() when empty
        int updateCheckDelayMs = AppDelegate::updateCheckDelayMs;
        Printer print;                                     // standard output when empty
        // Screen recording at quit; without these no recording is ever running.
        std::function<bool()> isRecording;
        StopRecording stopRecording;
        // Called with every delivered user (the title bar's avatar).
        std::function<void(const std::optional<SimpleUserInfo> &)> userChanged;
        // Brings the window forward (a later launch without a request).
        std::function<void()> activateWindow;
        // Ends the process; QCoreApplication::quit when empty.
        std::function<void()> quit;
    };

    explicit AppDelegate(Services services, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The account service the app uses: the shared one when the build has its
    // configuration, else none (the app runs signed out).
    static SupabaseService *configuredAccountService();

    void performLaunchSetup();
    void observeCurrentUser();
    void configureAllWindows();
    void configureAppWindow(QWidget *window);
    void checkForUpdatesAtLaunch();
    void postUpdateAvailable(const VersionInfo &info);

    UrlEventHandler &urlHandler() const { return *m_urlHandler; }
    void handleIncomingURL(const QUrl &url);
    // A request from the command line or a later launch: a URL of the app's scheme, an
    // absolute folder, or nothing (bring the window forward).
    void handleRequest(const QString &request);
    // The command-line argument as a request: URLs as they are, folders made absolute.
    static QString requestFromArgument(const QString &argument);

    // Closing the last window and SIGTERM end here.
    void requestQuit();
    bool isQuitPending() const { return m_quitPending; }
    // SIGTERM asks for a normal quit (through a self-pipe, so the handler stays signal-safe).
    void installTerminationHandler();

private:
    void print(const QString &line) const;
    void deliverUser(const std::optional<SimpleUserInfo> &user);

    Services m_services;
    UrlEventHandler *m_urlHandler;
    bool m_launched = false;
    bool m_quitPending = false;
    std::optional<std::optional<SimpleUserInfo>> m_lastUser;
    QSocketNotifier *m_termNotifier = nullptr;
};

} // namespace Pemrox
