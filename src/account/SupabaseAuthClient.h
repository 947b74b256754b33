#pragma once

// The small client of the account backend's auth REST endpoints (GoTrue):
// validating a session from tokens, refreshing it, signing out. It holds the
// session it was last given or refreshed; before any set-session of a run it
// refreshes from the persisted refresh token that its owner hands it. Owned by
// SupabaseService. Only https is spoken, unless a test allows loopback http.

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

class QNetworkReply;

namespace Pemrox {

struct AuthSession
{
    QString accessToken;
    QString refreshToken;
    double expiresAt = 0; // seconds since 1970
};

struct AuthClientError
{
    int httpStatus = 0; // 0 when no HTTP answer came
    QString message;
};

using AuthSessionResult = std::variant<AuthSession, AuthClientError>;

class SupabaseAuthClient final : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QUrl projectURL;
        QString anonKey;
        // Test-only: accept http://127.0.0.1 as the project address.
        bool allowLoopbackHttp = false;
    };

    explicit SupabaseAuthClient(Options options, QObject *parent = nullptr);

    // Checks the tokens with the backend (refreshing first when the access token
    // has already expired) and holds the resulting session.
    void setSession(const QString &accessToken, const QString &refreshToken, double expiresAt,
                    std::function<void(AuthSessionResult)> done);
    // Refreshes the held session and holds the new one; while none is held,
    // with the refresh token kept from an earlier launch.
    void refreshSession(const std::optional<QString> &storedRefreshToken, std::function<void(AuthSessionResult)> done);
    // Ends all of the user's sessions (global scope) and forgets the held one.
    void signOut(std::function<void()> done = {});

    const std::optional<AuthSession> &session() const { return m_session; }

private:
    using ReplyHandler = std::function<void(int status, const QByteArray &body, const QString &transportError)>;

    std::optional<QString> refusal() const;
    QNetworkRequest request(const QString &path, const QString &query) const;
    void send(QNetworkReply *reply, ReplyHandler handler);
    void refreshWith(const QString &refreshToken, std::function<void(AuthSessionResult)> done);

    Options m_options;
    QNetworkAccessManager m_network;
    std::optional<AuthSession> m_session;
};

// The claim "exp" of a token, seconds since 1970; nothing when absent.
std::optional<double> accessTokenExpiry(const QString &accessToken);

} // namespace Pemrox
