/*
 * Keeps the app's sign-in state: tokens come from the sign-in callback or from the store, m_client
 * checks or refreshes them, and a one-shot timer plans the next refresh. The callback and the
 * restore both end in setSignedIn and scheduleTokenRefresh. New tokens have to be handed to
 * saveSession before scheduleTokenRefresh, which reads the expiry back from the store's queue. The
 * timer leads through refreshSession, performTokenRefresh and refreshWithClient, which plans the
 * following round. signOut raises two counters by which answers still under way find out that they
 * are out of date.
 */
#include "account/SupabaseService.h"
#include "platform/Diagnostics.h"
#include "platform/Logging.h"

#include "account/Config.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

#include <cmath>
#include <cstdio>

namespace Pemrox {

namespace {

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString emailForLog(const std::optional<SimpleUserInfo> &user)
{
    return user && user->email ? *user->email : u"unknown"_qs;
}

// A value that is not a string is passed over, but an empty string counts as found: with an empty
// "full_name" the "name" behind it is not tried.
std::optional<QString> firstString(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

} // namespace

QString AuthError::description() const
{
    switch (kind) {
    case Kind::invalidCallback:
        return u"Invalid OAuth callback"_qs;
    case Kind::missingTokens:
        return u"Missing authentication tokens"_qs;
    case Kind::noRefreshToken:
        return u"No refresh token available"_qs;
    case Kind::noAccessToken:
        return u"No access token available"_qs;
    case Kind::refreshFailed:
        return u"Failed to refresh session"_qs;
    case Kind::fetchUserFailed:
        return u"Failed to fetch user info"_qs;
    case Kind::noSignInPending:
        return u"Sign-in callback ignored: no sign-in was started from this app"_qs;
    // The one kind whose text comes from outside; the others have fixed texts and leave detail
    // empty.
    case Kind::client:
        return detail;
    }
    return detail;
}

// Reads the middle part of a three-part token and does not judge the token: whether it is valid is
// settled by the backend's answer in setSession.
std::optional<QJsonObject> accessTokenClaims(const QString &accessToken)
{
    const QStringList parts = accessToken.split(u'.', Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    QString middle = parts[1];
    // The token uses the URL alphabet without padding. This maps it to the standard one and fills
    // up to a multiple of four, so a part of 10 characters gets two "=".
    middle.replace(u'-', u'+').replace(u'_', u'/');
    while (middle.size() % 4 != 0)
        middle += u'=';
    // With this option a stray character gives nothing, where the default would skip it and decode
    // something else.
    const auto decoded = QByteArray::fromBase64Encoding(middle.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<SimpleUserInfo> decodeUserFromAccessToken(const QString &accessToken)
{
    const auto claims = accessTokenClaims(accessToken);
    if (!claims)
        return std::nullopt;
    SimpleUserInfo user;
    const QJsonValue sub = claims->value(u"sub"_qs);
    // A token without a text "sub" still gives a user, with an empty id, so having a user does not
    // prove that there is an id.
    user.id = sub.isString() ? sub.toString() : QString();
    user.email = firstString(*claims, {"email"});
    const QJsonValue metadata = claims->value(u"user_metadata"_qs);
    if (metadata.isObject()) {
        user.displayName = firstString(metadata.toObject(), {"full_name", "name", "preferred_username"});
        user.avatarURL = firstString(metadata.toObject(), {"avatar_url", "picture"});
    }
    return user;
}

double tokenRefreshDelay(std::optional<double> expiresAt, double nowSecondsSince1970)
{
    if (!expiresAt)
        return 0;
    const double remaining = *expiresAt - nowSecondsSince1970;
    // Written as a negation so that a remaining time that is not a number also gives 0.
    if (!(remaining > 0))
        return 0;
    // Below two hours half of the remaining time is waited, above that all but the last hour: 3600
    // s gives 1800, 10800 s gives 7200. Both rules give 3600 at 7200 s, so the delay does not jump
    // there.
    if (remaining < 7200)
        return remaining / 2;
    return remaining - 3600;
}

SupabaseService::SupabaseService(Options options, QObject *parent)
    : QObject(parent)
    , m_store(options.store ? options.store : &KeychainTokenStore::shared())
    , m_openUrl(std::move(options.openUrl))
{
    if (!m_openUrl)
        m_openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // The client is a child of this service and is deleted with it, while m_store is only
    // borrowed.
    m_client = new SupabaseAuthClient(
        SupabaseAuthClient::Options{options.projectURL, options.anonKey, options.allowLoopbackHttp}, this);
    // The timer fires once for each start, so every way through a refresh that should go on has to
    // start it again.
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &SupabaseService::refreshTimerFired);
}

SupabaseService::~SupabaseService() = default;

SupabaseService &SupabaseService::shared()
{
    // The configuration is read at the first call, and a missing SUPABASE_ANON_KEY stops the
    // program there.
    static auto *service = new SupabaseService(Options{Config::projectURL(), Config::configValue(u"SUPABASE_ANON_KEY"_qs)});
    return *service;
}

std::optional<QString> SupabaseService::userDisplayName() const
{
    if (!m_currentUser)
        return std::nullopt;
    // A display name that is present but empty is returned as it is; the email is used just when
    // there is none.
    return m_currentUser->displayName ? m_currentUser->displayName : m_currentUser->email;
}

void SupabaseService::restoreSession(std::function<void()> done)
{
    auto finish = [done = std::move(done)] {
        if (done)
            done();
    };
    QPointer<SupabaseService> self(this);
    // Used directly for a token that is still good and again after a refresh. It reads the store
    // anew instead of taking tokens along, so after a refresh it finds the new ones.
    auto restore = [self, finish] {
        if (!self)
            return finish();
        self->restoreSessionInClient([self, finish](std::optional<QString> token) {
            if (!self)
                return finish();
            if (!token) {
                // A stored session the backend no longer accepts is no session.
                self->signOut();
                return finish();
            }
            self->setSignedIn(*token);
            printDiagnostic(lcAccount, u"🔐 Session restored for: "_qs + emailForLog(self->m_currentUser));
            // finish is passed on, so the caller hears back after the refresh timer has been
            // planned.
            self->scheduleTokenRefresh(finish);
        });
    };
    // The answer uses self without a check because the store drops it once this object, the
    // context, is gone. The client's and the refresh's answers have no such context and check
    // self.
    store().readTokens(this, [self, restore, finish](const StoredTokens &tokens) {
        if (!tokens.accessToken) {
            printDiagnostic(lcAccount, u"🔐 No tokens found"_qs);
            self->m_isAuthenticated = false;
            Q_EMIT self->stateChanged();
            return finish();
        }
        // The 300 s margin applies: a token with 200 s left is refreshed before it is restored.
        if (!isExpiryPassed(tokens.expiresAt, nowSeconds()))
            return restore();
        printDiagnostic(lcAccount, u"🔐 Token expired, attempting refresh..."_qs);
        self->refreshSession([self, restore, finish](std::optional<AuthError> error) {
            if (!self)
                return finish();
            if (error) {
                printDiagnostic(lcAccount, u"🔐 Refresh failed: "_qs + error->description() + u". Signing out."_qs);
                self->signOut();
                return finish();
            }
            printDiagnostic(lcAccount, u"🔐 Token refreshed successfully"_qs);
            restore();
        });
    });
}

void SupabaseService::restoreSessionInClient(std::function<void(std::optional<QString> accessToken)> done)
{
    QPointer<SupabaseService> self(this);
    store().readTokens(this, [self, done = std::move(done)](const StoredTokens &tokens) {
        if (!tokens.accessToken || !tokens.refreshToken)
            return done(std::nullopt);
        // An unreadable expiry becomes the current time, which means due at once. It matters only
        // when the access token has no "exp" of its own.
        const double expiresAt = parseExpiryText(tokens.expiresAt.value_or(QString())).value_or(nowSeconds());
        self->m_client->setSession(
            *tokens.accessToken, *tokens.refreshToken, expiresAt,
            [self, stored = *tokens.accessToken, done](AuthSessionResult result) {
                if (!self)
                    return;
                if (const auto *failure = std::get_if<AuthClientError>(&result)) {
                    printDiagnostic(lcAccount, u"🔐 Failed to restore session to SDK: "_qs + failure->message);
                    return done(std::nullopt);
                }
                const auto &session = std::get<AuthSession>(result);
                if (stored != session.accessToken)
                    self->saveSession(session); // the client had to refresh first
                printDiagnostic(lcAccount, u"🔐 Session restored to SDK"_qs);
                done(session.accessToken);
            });
    });
}

void SupabaseService::openLoginPage()
{
    const auto url = Config::loginURL();
    if (!url) {
        m_error = u"Invalid login URL config"_qs;
        Q_EMIT stateChanged();
        return;
    }
    // Set before the page opens, so that a quick callback already finds the sign-in pending.
    // Calling this again moves the deadline.
    m_signInPendingUntil = nowSeconds() + signInWindowSeconds;
    m_openUrl(*url);
}

void SupabaseService::handleAuthCallback(const QUrl &url, Completion done)
{
    // Holds done by reference, so it may be used only until this function returns; the client's
    // answer below captures its own copy.
    auto fail = [this, &done](AuthError error) {
        m_isLoading = false;
        Q_EMIT stateChanged();
        if (done)
            done(error);
    };
    m_isLoading = true;
    Q_EMIT stateChanged();

    if (!url.isValid() || url.scheme() != u"pemrox"_qs || url.host() != u"auth"_qs || !url.hasQuery())
        return fail({AuthError::Kind::invalidCallback, {}});
    // Only a sign-in this app started, and only once: the pending sign-in is
    // used up by an accepted callback, never by a malformed or refused one.
    auto signInPending = [this] { return m_signInPendingUntil && nowSeconds() <= *m_signInPendingUntil; };
    if (!signInPending())
        return fail({AuthError::Kind::noSignInPending, {}});

    // A repeated name: the first value counts.
    QHash<QString, QString> items;
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!items.contains(name))
            items.insert(name, value);
    }
    const QString access = items.value(u"token"_qs);
    const QString refresh = items.value(u"refresh_token"_qs);
    if (access.isEmpty() || refresh.isEmpty())
        return fail({AuthError::Kind::missingTokens, {}});

    bool parsed = false;
    // A missing, unreadable, infinite or negative value becomes 3600: "900" stays 900, while "abc"
    // and "-5" both give one hour.
    double expiresIn = items.value(u"expires_in"_qs, u"3600"_qs).toDouble(&parsed);
    if (!parsed || !std::isfinite(expiresIn) || expiresIn < 0)
        expiresIn = 3600;
    // A fallback as well: setSession prefers the expiry inside the access token.
    const double expiresAt = nowSeconds() + expiresIn;

    QPointer<SupabaseService> self(this);
    // signInPending holds a plain this, so it may be called only after self has been checked. It
    // is asked again in the answer, so a window that ran out during the check also refuses the
    // session.
    m_client->setSession(access, refresh, expiresAt, [self, done, signInPending](AuthSessionResult result) {
        if (!self)
            return;
        self->m_isLoading = false;
        if (const auto *failure = std::get_if<AuthClientError>(&result)) {
            // Nothing was stored: a refused session leaves no tokens behind.
            Q_EMIT self->stateChanged();
            if (done)
                done(AuthError{AuthError::Kind::client, failure->message});
            return;
        }
        // Another callback may have been accepted while this one was checked.
        if (!signInPending()) {
            Q_EMIT self->stateChanged();
            if (done)
                done(AuthError{AuthError::Kind::noSignInPending, {}});
            return;
        }
        self->m_signInPendingUntil.reset();
        const auto &session = std::get<AuthSession>(result);
        // Queued before scheduleTokenRefresh reads the expiry; the other way round the timer would
        // be planned from the old value.
        self->saveSession(session);
        self->setSignedIn(session.accessToken);
        self->m_error.reset();
        printDiagnostic(lcAccount, u"🔐 User authenticated: "_qs + emailForLog(self->m_currentUser));
        Q_EMIT self->stateChanged();
        // Done once the tokens are stored and their refresh is planned.
        self->scheduleTokenRefresh([done] {
            if (done)
                done(std::nullopt);
        });
    });
}

void SupabaseService::refreshSession(Completion done)
{
    // A waiter in the list is the sign that a refresh is running, which is why an empty done is
    // added too. Callers that come meanwhile share its result, so the same refresh token is not
    // sent twice at once.
    const bool running = !m_refreshWaiters.empty();
    m_refreshWaiters.push_back(std::move(done));
    if (running) {
        printDiagnostic(lcAccount, u"🔄 Using existing refresh task..."_qs);
        return;
    }
    QPointer<SupabaseService> self(this);
    performTokenRefresh([self](std::optional<AuthError> error) {
        if (!self)
            return;
        // The list is emptied before the waiters run, so a waiter that asks for another refresh
        // starts a new one instead of joining the one just finished.
        auto waiters = std::exchange(self->m_refreshWaiters, {});
        for (auto &waiter : waiters) {
            if (waiter)
                waiter(error);
        }
    });
}

void SupabaseService::performTokenRefresh(Completion done)
{
    QPointer<SupabaseService> self(this);
    // Noted before the store is read, so a sign-out during the read is noticed as well as one
    // during the request.
    const quint64 signOuts = m_signOutCount;
    store().read(KeychainTokenKind::refreshToken, this, [self, signOuts, done = std::move(done)](std::optional<QString> token) mutable {
        if (!token) {
            printDiagnostic(lcAccount, u"🔄 ❌ No refresh token in Keychain!"_qs);
            return done(AuthError{AuthError::Kind::noRefreshToken, {}});
        }
        self->refreshWithClient(*token, signOuts, std::move(done));
    });
}

void SupabaseService::refreshWithClient(const QString &storedRefreshToken, quint64 signOuts, Completion done)
{
    // A plain this is enough here: m_client belongs to this service, and its answers end with it.
    m_client->refreshSession(storedRefreshToken, [this, signOuts, done = std::move(done)](AuthSessionResult result) {
        if (const auto *failure = std::get_if<AuthClientError>(&result)) {
            printDiagnostic(lcAccount, u"🔄 ❌ SDK refresh failed: "_qs + failure->message);
            // The backend's reason goes to the log; callers get just the general kind.
            done(AuthError{AuthError::Kind::refreshFailed, {}});
            return;
        }
        if (signOuts != m_signOutCount) {
            // Signed out while the refresh ran: its tokens must not bring the session back.
            done(AuthError{AuthError::Kind::refreshFailed, {}});
            return;
        }
        printDiagnostic(lcAccount, u"🔄 ✅ Got new tokens from SDK"_qs);
        const auto &session = std::get<AuthSession>(result);
        saveSession(session);
        // m_isAuthenticated is left alone here: during a restore it becomes true after setSession
        // has accepted the new token.
        m_currentUser = decodeUserFromAccessToken(session.accessToken);
        Q_EMIT stateChanged();
        scheduleTokenRefresh([done] { done(std::nullopt); });
    });
}

void SupabaseService::scheduleTokenRefresh(std::function<void()> scheduled)
{
    m_refreshTimer.stop();
    // Each new plan clears the count, so it measures failures in a row. refreshTimerFired
    // therefore starts the timer itself for a retry instead of coming through here.
    m_refreshRetryCount = 0;
    // A later schedule or a sign-out makes this one out of date.
    const quint64 schedule = ++m_scheduleCount;
    QPointer<SupabaseService> self(this);
    store().read(KeychainTokenKind::expiresAt, this, [self, schedule, scheduled](std::optional<QString> text) {
        // An outdated plan leaves the timer alone but still calls scheduled below, so a waiting
        // caller is not left without an answer.
        if (schedule == self->m_scheduleCount) {
            const auto expiry = parseExpiryText(text.value_or(QString()));
            // An expiry that is missing or past gives a delay of 0; the minimum keeps such tokens
            // from being refreshed in a tight loop.
            const double delay = std::max<double>(minimumRefreshSeconds, tokenRefreshDelay(expiry, nowSeconds()));
            // QTimer takes an int of milliseconds; a month is far enough ahead.
            self->m_refreshTimer.start(int(std::min(delay, 30.0 * 24 * 3600) * 1000));
        }
        if (scheduled)
            scheduled();
    });
}

void SupabaseService::refreshTimerFired()
{
    QPointer<SupabaseService> self(this);
    refreshSession([self](std::optional<AuthError> error) {
        // After a success there is nothing to do, as refreshWithClient has already planned the
        // next round.
        if (!self || !error)
            return;
        // The count includes the first failure, so maxRefreshRetries further attempts are made and
        // the failure after them signs the user out.
        ++self->m_refreshRetryCount;
        if (self->m_refreshRetryCount > maxRefreshRetries)
            self->signOut();
        else
            self->m_refreshTimer.start(retryDelaySeconds * 1000);
    });
}

void SupabaseService::signOut()
{
    m_refreshTimer.stop();
    // The first counter makes a running refresh discard its tokens, the second keeps a plan still
    // waiting for the store from starting the timer again.
    ++m_signOutCount;
    ++m_scheduleCount;
    m_client->signOut();
    // The removals queue behind saves already asked for, so those cannot put a token back. The
    // state below changes at once, without waiting for the store or the server.
    store().remove(KeychainTokenKind::accessToken, this);
    store().remove(KeychainTokenKind::refreshToken, this);
    store().remove(KeychainTokenKind::expiresAt, this);
    m_currentUser.reset();
    m_isAuthenticated = false;
    m_error.reset();
    Q_EMIT stateChanged();
}

void SupabaseService::setSignedIn(const QString &accessToken)
{
    // A token that cannot be decoded leaves no user, yet the app still counts as signed in, so
    // code that shows the user has to cope with none.
    m_currentUser = decodeUserFromAccessToken(accessToken);
    m_isAuthenticated = true;
    Q_EMIT stateChanged();
}

void SupabaseService::saveSession(const AuthSession &session)
{
    // The three saves are queued in one go, so a later readTokens does not see a mix of old and
    // new items. No result is asked for: a failed write shows up when the item is next read.
    store().save(KeychainTokenKind::accessToken, session.accessToken, this);
    store().save(KeychainTokenKind::refreshToken, session.refreshToken, this);
    store().save(KeychainTokenKind::expiresAt, expiryText(session.expiresAt), this);
}

} // namespace Pemrox
