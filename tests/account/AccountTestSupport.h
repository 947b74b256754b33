/*
 * Lets tests of the account code supply their own configuration, backend and tokens, and use the
 * token store through plain blocking calls. The configuration reaches the code through an
 * environment variable, which the whole process shares. The fake backend answers on server threads
 * while the test reads its state, so handlers and accessors meet at one mutex. The store helpers
 * turn callback answers into return values by waiting for the callback.
 */
#pragma once

// Helpers of the account tests: the loopback HTTP server, a build
// configuration file for the test, and unsigned three-part tokens.

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "account/KeychainTokenStore.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace Pemrox::Test {

// Writes KEY=VALUE lines into a temporary file and points PEMROX_CONFIG_FILE at it.
class TestConfig
{
public:
    explicit TestConfig(const QMap<QString, QString> &values) { write(values); }
    // The variable is cleared before m_dir deletes the file, because members go after the
    // destructor body. It is process-wide, so two live objects would override each other and the
    // first to go would clear it for both.
    ~TestConfig() { unsetenv("PEMROX_CONFIG_FILE"); }

    void write(const QMap<QString, QString> &values)
    {
        QFile file(m_dir.filePath(u"pemrox.conf"_qs));
        // Truncating makes each call replace the whole file, so keys left out of a later call are
        // gone.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (auto it = values.begin(); it != values.end(); ++it)
            file.write((it.key() + u'=' + it.value() + u'\n').toUtf8());
        file.close();
        setenv("PEMROX_CONFIG_FILE", QFile::encodeName(file.fileName()).constData(), 1);
    }

private:
    QTemporaryDir m_dir;
};

// header.claims.signature with the claims as base64url JSON; the signature is a dummy.
inline QString makeToken(const QByteArray &claimsJson)
{
    const auto encode = [](const QByteArray &bytes) {
        // Base64url without padding, the form JWT parts use, so no part holds '+', '/' or '='.
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return encode(R"({"alg":"HS256","typ":"JWT"})") + u'.' + encode(claimsJson) + u'.' + encode("signature");
}

inline double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

inline QString userToken(const char *email, double expiresAt)
{
    return makeToken(QJsonDocument(QJsonObject{{u"sub"_qs, u"user-1"_qs},
                                               {u"email"_qs, QString::fromLatin1(email)},
                                               {u"exp"_qs, expiresAt}})
                         .toJson(QJsonDocument::Compact));
}

// The auth endpoints of the backend on loopback: accepts the access tokens in
// `valid`, rotates the refresh token on every refresh, counts requests.
class FakeAuthBackend
{
public:
    FakeAuthBackend()
    {
        auto &s = m_http.server();
        s.Get("/auth/v1/user", [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(m_mutex);
            // Drops the seven characters of "Bearer " in front of the token.
            const std::string token = request.get_header_value("Authorization").substr(7);
            if (request.get_header_value("apikey") != "anon-key" || !valid.count(token)) {
                response.status = 401;
                response.set_content(R"({"msg":"invalid JWT"})", "application/json");
                return;
            }
            response.set_content(R"({"id":"user-1"})", "application/json");
        });
        s.Post("/auth/v1/token", [this](const httplib::Request &request, httplib::Response &response) {
            // Counted before the lock and the checks, so refused requests count too.
            ++refreshRequests;
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // long enough for a second caller
            // Taken only after the sleep, so two refreshes can overlap. If both send the same
            // refresh token, the first through rotates it and the second gets 400.
            std::lock_guard lock(m_mutex);
            const auto body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
            if (request.get_param_value("grant_type") != "refresh_token"
                || body.value(u"refresh_token"_qs).toString().toStdString() != refreshToken) {
                response.status = 400;
                response.set_content(R"({"error_description":"Invalid Refresh Token"})", "application/json");
                return;
            }
            ++m_generation;
            // Whole seconds, so two refreshes within one second issue the same access token; their
            // refresh tokens still differ by generation.
            const double expiresAt = std::floor(now()) + 3600;
            const QString access = userToken("new@example.com", expiresAt);
            // Only the refresh token is replaced, with "refresh-1" after the first success; older
            // access tokens stay accepted.
            refreshToken = "refresh-" + std::to_string(m_generation);
            valid.insert(access.toStdString());
            issuedAccess = access;
            const QJsonObject answer{{u"access_token"_qs, access},
                                     {u"refresh_token"_qs, QString::fromStdString(refreshToken)},
                                     {u"expires_in"_qs, 3600},
                                     {u"expires_at"_qs, expiresAt}};
            response.set_content(QJsonDocument(answer).toJson().toStdString(), "application/json");
        });
        s.Post("/auth/v1/logout", [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(m_mutex);
            // The scope is only recorded: tokens stay valid here after a logout.
            logoutScopes.push_back(request.get_param_value("scope"));
            response.status = 204;
        });
        m_http.start();
    }

    QUrl url() const { return QUrl(m_http.url()); }

    // Puts the backend in the state after a sign-in: the access token joins those already
    // accepted, while the refresh token replaces the previous one.
    void accept(const QString &access, const std::string &refresh)
    {
        std::lock_guard lock(m_mutex);
        valid.insert(access.toStdString());
        refreshToken = refresh;
    }
    QString lastIssuedAccess()
    {
        std::lock_guard lock(m_mutex);
        return issuedAccess;
    }
    std::vector<std::string> logouts()
    {
        std::lock_guard lock(m_mutex);
        return logoutScopes;
    }

    std::atomic_int refreshRequests = 0;

private:
    std::mutex m_mutex;
    std::set<std::string> valid;
    std::string refreshToken = "refresh-0";
    QString issuedAccess;
    std::vector<std::string> logoutScopes;
    int m_generation = 0;
    // Declared last, so it is destroyed first, while the mutex and the state its handlers use
    // still exist.
    LoopbackServer m_http;
};

// The token store's asynchronous answers, waited for by the test.
template<typename Answer, typename Ask>
Answer storeAnswer(Ask ask)
{
    // With an optional as Answer, the outer optional says whether the store has answered and the
    // inner one whether it had a value.
    std::optional<Answer> answer;
    // Destroyed before answer, so a callback tied to this context cannot write to a dead variable
    // after the wait has given up.
    QObject context;
    ask(&context, [&answer](Answer value) { answer = std::move(value); });
    waitUntil([&] { return answer.has_value(); }, 30000);
    // No answer in time reads as false or an empty optional, the same as a refusal or a missing
    // token.
    return answer.value_or(Answer{});
}
inline bool saveToken(KeychainTokenStore &store, KeychainTokenKind kind, const QString &value)
{
    return storeAnswer<bool>([&](QObject *context, auto done) { store.save(kind, value, context, done); });
}
inline std::optional<QString> readToken(KeychainTokenStore &store, KeychainTokenKind kind)
{
    return storeAnswer<std::optional<QString>>([&](QObject *context, auto done) { store.read(kind, context, done); });
}
inline bool removeToken(KeychainTokenStore &store, KeychainTokenKind kind)
{
    return storeAnswer<bool>([&](QObject *context, auto done) { store.remove(kind, context, done); });
}
inline bool storedTokenExpired(KeychainTokenStore &store, double nowSecondsSince1970)
{
    return storeAnswer<bool>(
        [&](QObject *context, auto done) { store.isStoredTokenExpired(nowSecondsSince1970, context, done); });
}

} // namespace Pemrox::Test
