/*
 * Sends the session requests to the paths under /auth/v1 and holds the session that the last
 * successful answer confirmed. The public calls first ask refusal whether the address may be used,
 * then build the request and give the reply to send, which collects the body and passes status,
 * body and transport error to one handler. A failed check or refresh leaves m_session as it was,
 * while signOut clears it before the server answers. The result reaches the caller through done,
 * which can run before the call returns when nothing was sent.
 */
#include "account/SupabaseAuthClient.h"

#include "platform/NetworkPolicy.h"

#include "account/SupabaseService.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <cmath>

namespace Pemrox {

namespace {

// The limit for a whole answer body: 1 << 20 is 1048576 bytes.
constexpr qint64 maxReplyBytes = 1 << 20;
// Qt aborts a transfer when no bytes move for this long, so it limits a stall and not the total
// time of a request.
constexpr int transferTimeoutMs = 30000;

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString serverMessage(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    // The first text that is not empty wins, so an answer with both "error_description" and
    // "error" shows the description. A value that is not a string reads as empty and is passed
    // over, and a body that is not a JSON object gives no message.
    for (const char *key : {"error_description", "msg", "message", "error"}) {
        const QString text = object.value(QLatin1String(key)).toString();
        if (!text.isEmpty())
            return text.left(200);
    }
    return {};
}

AuthClientError httpError(int status, const QByteArray &body)
{
    QString message = u"The account server refused the request (HTTP %1)"_qs.arg(status);
    const QString detail = serverMessage(body);
    if (!detail.isEmpty())
        message += u": "_qs + detail;
    return {status, message};
}

// What failed in an answer that should be 200: the transport or the server.
std::optional<AuthClientError> replyError(int status, const QByteArray &body, const QString &transportError)
{
    // The transport comes first because its failures arrive with status 0, which would otherwise
    // be shown as an HTTP refusal.
    if (!transportError.isEmpty())
        return AuthClientError{0, transportError};
    // Nothing but 200 counts as success; a redirect, which is not followed, ends up here as well.
    if (status != 200)
        return httpError(status, body);
    return std::nullopt;
}

} // namespace

std::optional<double> accessTokenExpiry(const QString &accessToken)
{
    const auto claims = accessTokenClaims(accessToken);
    if (!claims)
        return std::nullopt;
    const QJsonValue exp = claims->value(u"exp"_qs);
    // An "exp" sent as text instead of a number gives nothing, and setSession then uses the expiry
    // its caller passed.
    if (!exp.isDouble() || !std::isfinite(exp.toDouble()))
        return std::nullopt;
    return exp.toDouble();
}

SupabaseAuthClient::SupabaseAuthClient(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // A redirect is handed back as its 3xx status instead of being followed, so the tokens and the
    // key are not sent on to another address.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

std::optional<QString> SupabaseAuthClient::refusal() const
{
    const QUrl &url = m_options.projectURL;
    // An https address with a host passes without asking NetworkPolicy; allowLoopbackHttp matters
    // just for the rest.
    if (url.scheme() == u"https"_qs && !url.host().isEmpty())
        return std::nullopt;
    if (NetworkPolicy::isAllowedUrl(url, m_options.allowLoopbackHttp))
        return std::nullopt;
    return u"The account server address must use https"_qs;
}

QNetworkRequest SupabaseAuthClient::request(const QString &path, const QString &query) const
{
    QUrl url = m_options.projectURL;
    QString base = url.path();
    // A project address ending in "/" would otherwise give "//auth/v1/user".
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);
    // A null query, as setSession passes it, leaves the address without a "?".
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("apikey", m_options.anonKey.toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

void SupabaseAuthClient::send(QNetworkReply *reply, ReplyHandler handler)
{
    // Both connections below add to this one buffer, which lives as long as either of them.
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        body->append(reply->readAll());
        if (body->size() > maxReplyBytes)
            reply->abort();
    });
    // The connection is bound to this client, so handler is not called after the client is
    // destroyed.
    connect(reply, &QNetworkReply::finished, this, [reply, body, handler = std::move(handler)] {
        // The reply is still emitting its signal here, so it may only be deleted later.
        reply->deleteLater();
        body->append(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // This has to come before the status: a reply aborted for its size may already carry
        // status 200, and its cut-off body would pass as a full answer.
        if (body->size() > maxReplyBytes) {
            handler(0, {}, u"The account server's answer is too large"_qs);
            return;
        }
        if (status == 0) {
            handler(0, {}, u"Cannot reach the account server: "_qs + reply->errorString());
            return;
        }
        handler(status, *body, {});
    });
}

void SupabaseAuthClient::setSession(const QString &accessToken, const QString &refreshToken, double expiresAt,
                                    std::function<void(AuthSessionResult)> done)
{
    if (const auto refused = refusal()) {
        done(AuthClientError{0, *refused});
        return;
    }
    const auto tokenExpiry = accessTokenExpiry(accessToken);
    // An access token known to be expired is not sent; the refresh token is used straight away. A
    // token without a readable "exp" goes to the server, which decides.
    if (tokenExpiry && *tokenExpiry <= nowSeconds()) {
        refreshWith(refreshToken, std::move(done));
        return;
    }
    QNetworkRequest req = request(u"/auth/v1/user"_qs, {});
    req.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    // The token's own "exp" wins over expiresAt, which just fills the gap.
    AuthSession candidate{accessToken, refreshToken, tokenExpiry.value_or(expiresAt)};
    send(m_network.get(req), [this, candidate, done = std::move(done)](int status, const QByteArray &body,
                                                                      const QString &transportError) {
        if (const auto error = replyError(status, body, transportError)) {
            done(*error);
            return;
        }
        // Held only after the server accepted the token, so a refused one does not replace the
        // session held before.
        m_session = candidate;
        done(candidate);
    });
}

void SupabaseAuthClient::refreshSession(const std::optional<QString> &storedRefreshToken,
                                        std::function<void(AuthSessionResult)> done)
{
    if (const auto refused = refusal()) {
        done(AuthClientError{0, *refused});
        return;
    }
    // The held session's token takes precedence, as it is the latest one this client was given;
    // the stored one counts only while no session is held.
    const std::optional<QString> token = m_session ? m_session->refreshToken : storedRefreshToken;
    if (!token || token->isEmpty()) {
        done(AuthClientError{0, u"No session to refresh"_qs});
        return;
    }
    refreshWith(*token, std::move(done));
}

void SupabaseAuthClient::refreshWith(const QString &refreshToken, std::function<void(AuthSessionResult)> done)
{
    QNetworkRequest req = request(u"/auth/v1/token"_qs, u"grant_type=refresh_token"_qs);
    req.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_qs);
    const QByteArray payload = QJsonDocument(QJsonObject{{u"refresh_token"_qs, refreshToken}}).toJson(QJsonDocument::Compact);
    send(m_network.post(req, payload), [this, done = std::move(done)](int status, const QByteArray &body,
                                                                     const QString &transportError) {
        if (const auto error = replyError(status, body, transportError)) {
            done(*error);
            return;
        }
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        AuthSession session;
        session.accessToken = object.value(u"access_token"_qs).toString();
        session.refreshToken = object.value(u"refresh_token"_qs).toString();
        // Missing values read as empty, so an answer that is not a JSON object also ends here, and
        // m_session keeps its old tokens.
        if (session.accessToken.isEmpty() || session.refreshToken.isEmpty()) {
            done(AuthClientError{status, u"The account server sent no tokens"_qs});
            return;
        }
        // The absolute time is preferred, then the duration counted from now, then one hour. At
        // time 1000 an "expires_in" of 900 gives 1900, and an answer with neither gives 4600.
        const QJsonValue expiresAt = object.value(u"expires_at"_qs);
        const QJsonValue expiresIn = object.value(u"expires_in"_qs);
        if (expiresAt.isDouble() && std::isfinite(expiresAt.toDouble()))
            session.expiresAt = expiresAt.toDouble();
        else if (expiresIn.isDouble() && std::isfinite(expiresIn.toDouble()) && expiresIn.toDouble() >= 0)
            session.expiresAt = nowSeconds() + expiresIn.toDouble();
        else
            session.expiresAt = nowSeconds() + 3600;
        m_session = session;
        done(session);
    });
}

void SupabaseAuthClient::signOut(std::function<void()> done)
{
    // Taken out before the request, so session() is empty at once and a second signOut sends
    // nothing.
    const std::optional<AuthSession> session = std::exchange(m_session, std::nullopt);
    if (!session || refusal()) {
        if (done)
            done();
        return;
    }
    QNetworkRequest req = request(u"/auth/v1/logout"_qs, u"scope=global"_qs);
    req.setRawHeader("Authorization", "Bearer " + session->accessToken.toUtf8());
    // Status and error are ignored: the local session is already forgotten, whatever the server
    // says.
    send(m_network.post(req, QByteArray()), [done = std::move(done)](int, const QByteArray &, const QString &) {
        if (done)
            done();
    });
}

} // namespace Pemrox
