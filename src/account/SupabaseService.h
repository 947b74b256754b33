#pragma once

// The account session of the process: whether a user is signed in and who,
// browser sign-in with its URL callback, restoring the stored session at launch,
// keeping the access token fresh with a timer, and signing out. The tokens live
// in the keychain token store; the backend is reached through SupabaseAuthClient.
// One shared instance for the app (shared()); tests construct their own. All
// members run on the main thread; callbacks are called there.

#include "account/KeychainTokenStore.h"
#include "account/SupabaseAuthClient.h"
#include "session/RecordCodec.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace Pemrox {

// The signed-in user as the interface shows it, read from the access token's claims.
struct SimpleUserInfo
{
    QString id;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> avatarURL;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &SimpleUserInfo::id), field("email", &SimpleUserInfo::email),
                          field("displayName", &SimpleUserInfo::displayName),
                          field("avatarURL", &SimpleUserInfo::avatarURL)};
    }
    bool operator==(const SimpleUserInfo &) const = default;
};

struct AuthError
{
    enum class Kind {
        invalidCallback,
        missingTokens,
        noRefreshToken,
        noAccessToken,
        refreshFailed,
        fetchUserFailed,
        noSignInPending, // a callback that no sign-in of this app asked for
        client,          // the backend refused; detail holds its message
    };

    Kind kind = Kind::client;
    QString detail;

    QString description() const;
    bool operator==(const AuthError &) const = default;
};

// The claims object of a three-part token; the signature is not checked.
std::optional<QJsonObject> accessTokenClaims(const QString &accessToken);
std::optional<SimpleUserInfo> decodeUserFromAccessToken(const QString &accessToken);

// Seconds until the next refresh for a stored expiry (nothing when missing or unreadable).
double tokenRefreshDelay(std::optional<double> expiresAt, double nowSecondsSince1970);

class SupabaseService final : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxRefreshRetries = 1;
    static constexpr int retryDelaySeconds = 30;
    static constexpr int minimumRefreshSeconds = 60;
    // How long a callback is accepted after the sign-in page was opened.
    static constexpr int signInWindowSeconds = 600;

    struct Options
    {
        QUrl projectURL;
        QString anonKey;
        KeychainTokenStore *store = nullptr; // the shared store when null
        std::function<bool(const QUrl &)> openUrl; // the desktop's browser when empty
        bool allowLoopbackHttp = false;            // test-only, see SupabaseAuthClient
    };

    explicit SupabaseService(Options options, QObject *parent = nullptr);
    ~SupabaseService() override;

    // Created on first use from the build configuration (stops the program when
    // SUPABASE_URL or SUPABASE_ANON_KEY is missing).
    static SupabaseService &shared();

    bool isAuthenticated() const { return m_isAuthenticated; }
    const std::optional<SimpleUserInfo> &currentUser() const { return m_currentUser; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &error() const { return m_error; }
    std::optional<QString> userDisplayName() const;

    using Completion = std::function<void(std::optional<AuthError>)>;

    void restoreSession(std::function<void()> done = {});
    void openLoginPage();
    void handleAuthCallback(const QUrl &url, Completion done = {});
    // Concurrent callers share one refresh and all get its outcome.
    void refreshSession(Completion done);
    // scheduled runs once the timer is set from the stored expiry.
    void scheduleTokenRefresh(std::function<void()> scheduled = {});
    void signOut();

    bool isRefreshTimerActive() const { return m_refreshTimer.isActive(); }
    // The pending timer's interval in seconds.
    int refreshTimerSeconds() const { return m_refreshTimer.interval() / 1000; }

Q_SIGNALS:
    void stateChanged();

private:
    // done gets the access token of the restored session, or nothing.
    void restoreSessionInClient(std::function<void(std::optional<QString> accessToken)> done);
    void performTokenRefresh(Completion done);
    void refreshWithClient(const QString &storedRefreshToken, quint64 signOuts, Completion done);
    void refreshTimerFired();
    void setSignedIn(const QString &accessToken);
    void saveSession(const AuthSession &session);
    KeychainTokenStore &store() const { return *m_store; }

    KeychainTokenStore *m_store;
    std::function<bool(const QUrl &)> m_openUrl;
    SupabaseAuthClient *m_client;
    bool m_isAuthenticated = false;
    std::optional<SimpleUserInfo> m_currentUser;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    QTimer m_refreshTimer;
    std::vector<Completion> m_refreshWaiters; // non-empty while a refresh runs
    int m_refreshRetryCount = 0;
    quint64 m_signOutCount = 0;
    quint64 m_scheduleCount = 0;
    std::optional<double> m_signInPendingUntil;
};

} // namespace Pemrox
