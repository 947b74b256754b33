/*
 * Drives SupabaseService through sign-in, session restore, refresh and sign-out, then checks token
 * decoding and refresh timing as plain functions. The keyring tests first tell the fake backend
 * which tokens to accept, or save tokens straight into the store, and only then make the service
 * act. Its answers come through callbacks, so callback and restore run the wait loop until one has
 * arrived. What the service left in the keyring is read back through secretToolLookup rather than
 * through the service. The keyring tests run only with PEMROX_TEST_KEYRING set to 1; the plain
 * tests have no such condition.
 */
#include "account/SupabaseService.h"

#include "AccountTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QProcess>
#include <QUuid>

#include <atomic>
#include <mutex>
#include <set>

using namespace Pemrox;
using namespace Pemrox::Test;

// nothingStored takes an empty optional to mean that the item does not exist, so a lookup has to
// tell a missing item from one with an empty value.
std::optional<QByteArray> secretToolLookup(const QString &service, const QString &account);

// Each test gets its own keyring service name, store and backend. The services made here hold a
// pointer to store and a lambda that captures the fixture, so they must not outlive it; the tests
// keep them in local variables.
class KeyringSupabaseServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An unset variable reads as a null string and skips as well. A skip in SetUp keeps the
        // test body from running, but the members below have already been constructed by then.
        if (qEnvironmentVariable("PEMROX_TEST_KEYRING") != u"1"_qs)
            GTEST_SKIP() << "needs the private keyring of tests/account/with-keyring.sh";
    }

    // allowLoopbackHttp is needed because the fake backend is reached over plain http. openUrl
    // records the address instead of starting a browser, and returns true to report that the page
    // was opened.
    std::unique_ptr<SupabaseService> makeService()
    {
        SupabaseService::Options options;
        options.projectURL = backend.url();
        options.anonKey = u"anon-key"_qs;
        options.store = &store;
        options.allowLoopbackHttp = true;
        options.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        return std::make_unique<SupabaseService>(options);
    }

    // Hands one callback address to the service and waits for its verdict. An empty result means
    // the sign-in was accepted, which is why the tests write EXPECT_FALSE(callback(...)) for
    // success. EXPECT_TRUE is used for the wait because ASSERT_TRUE works only in functions that
    // return void.
    std::optional<AuthError> callback(SupabaseService &service, const QString &url)
    {
        bool done = false;
        std::optional<AuthError> outcome;
        service.handleAuthCallback(QUrl(url), [&](std::optional<AuthError> error) {
            outcome = error;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return outcome;
    }

    // A failed ASSERT_TRUE here leaves only this helper; the calling test goes on and fails at its
    // own checks.
    void restore(SupabaseService &service)
    {
        bool done = false;
        service.restoreSession([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Reads one item by its account name, past the service and its store object. The readToken
    // result is dropped on purpose: the call only serves to wait for earlier saves and deletes.
    std::optional<QByteArray> stored(const char *account)
    {
        readToken(store, KeychainTokenKind::expiresAt); // the calls asked before it are done
        return secretToolLookup(service, QString::fromLatin1(account));
    }

    // Asks for all three items, so a session that was only partly written or partly deleted counts
    // as something stored.
    bool nothingStored()
    {
        return !stored("pemrox_supabase_access_token") && !stored("pemrox_supabase_refresh_token")
            && !stored("pemrox_supabase_expires_at");
    }

    TestConfig config{{{u"LOGIN_URL"_qs, u"https://login.example.com/sign-in"_qs}}};
    // The random part keeps items of one test or an aborted run from being found by another. It
    // must be declared before store, whose initializer uses it.
    QString service = u"dev.pemrox.test."_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeychainTokenStore store{service};
    FakeAuthBackend backend;
    QList<QUrl> opened;
};

// Follows one accepted sign-in from the login page to the keyring, the user name and the refresh
// timer.
TEST_F(KeyringSupabaseServiceTest, SignInThroughCallbackStoresTheThreeItems)
{
    auto service = makeService();
    const QString access = userToken("ada@example.com", now() + 7200);
    backend.accept(access, "refresh-0");
    service->openLoginPage();
    ASSERT_EQ(opened, QList<QUrl>{QUrl(u"https://login.example.com/sign-in"_qs)});

    // Taken before the callback, so the stored expiry can be compared with this moment plus
    // expires_in; the 5 seconds of tolerance cover the time the exchange takes.
    const double before = now();
    EXPECT_FALSE(callback(*service, u"pemrox://auth?token="_qs + access + u"&refresh_token=refresh-0&expires_in=7200"_qs));
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_FALSE(service->isLoading());
    EXPECT_EQ(service->userDisplayName(), u"ada@example.com"_qs);
    EXPECT_EQ(stored("pemrox_supabase_access_token"), access.toUtf8());
    EXPECT_EQ(stored("pemrox_supabase_refresh_token"), QByteArray("refresh-0"));
    const auto expiry = parseExpiryText(QString::fromUtf8(stored("pemrox_supabase_expires_at").value_or("")));
    ASSERT_TRUE(expiry);
    EXPECT_NEAR(*expiry, before + 7200, 5);
    EXPECT_TRUE(service->isRefreshTimerActive());
    // With 7200 seconds to live, half the life and one hour before expiry both give 3600.
    EXPECT_NEAR(service->refreshTimerSeconds(), 3600, 5);

    // The pending sign-in was used up: the same callback again is ignored.
    EXPECT_EQ(callback(*service, u"pemrox://auth?token=x&refresh_token=y"_qs)->kind, AuthError::Kind::noSignInPending);
}

// Each address differs from an acceptable one in the point its case names. The first is complete
// and fails only because openLoginPage was not called. The last expects the backend's refusal as
// client, so its unreadable expires_in=abc does not produce an error of its own.
TEST_F(KeyringSupabaseServiceTest, CallbacksThatAreNotAcceptedChangeNothing)
{
    const QString access = userToken("ada@example.com", now() + 3600);
    backend.accept(access, "refresh-0");
    struct Case
    {
        const char *name;
        bool signInPending;
        QString url;
        AuthError::Kind expected;
    };
    const Case cases[] = {
        {"no sign-in started", false, u"pemrox://auth?token="_qs + access + u"&refresh_token=refresh-0"_qs,
         AuthError::Kind::noSignInPending},
        {"other scheme", true, u"evil://auth?token="_qs + access + u"&refresh_token=refresh-0"_qs,
         AuthError::Kind::invalidCallback},
        {"other host", true, u"pemrox://open?token="_qs + access + u"&refresh_token=refresh-0"_qs,
         AuthError::Kind::invalidCallback},
        {"no query", true, u"pemrox://auth"_qs, AuthError::Kind::invalidCallback},
        {"no refresh token", true, u"pemrox://auth?token="_qs + access, AuthError::Kind::missingTokens},
        {"backend refuses", true, u"pemrox://auth?token=forged.eyJzdWIiOiJ4In0.sig&refresh_token=r&expires_in=abc"_qs,
         AuthError::Kind::client},
    };
    // Every case gets a new service, so no pending sign-in carries over. The keyring is shared by
    // the cases, so an item written by one would also fail the checks of those after it.
    for (const auto &c : cases) {
        auto service = makeService();
        if (c.signInPending)
            service->openLoginPage();
        const auto error = callback(*service, c.url);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind, c.expected) << c.name;
        EXPECT_FALSE(service->isAuthenticated()) << c.name;
        EXPECT_FALSE(service->isLoading()) << c.name;
        EXPECT_TRUE(nothingStored()) << c.name;
    }
}

// Unlike the test above, this keeps one service for all addresses, because the point is what a
// refusal leaves behind in it.
TEST_F(KeyringSupabaseServiceTest, RefusedCallbacksLeaveTheSignInWaiting)
{
    const QString access = userToken("ada@example.com", now() + 3600);
    backend.accept(access, "refresh-0");
    auto service = makeService();
    service->openLoginPage();
    // A malformed or refused callback must not use up the sign-in the user started.
    const QString refused[] = {
        u"pemrox://open?token="_qs + access + u"&refresh_token=refresh-0"_qs,
        u"pemrox://auth"_qs,
        u"pemrox://auth?token="_qs + access,
        u"pemrox://auth?token=forged.eyJzdWIiOiJ4In0.sig&refresh_token=r"_qs,
    };
    for (const QString &url : refused) {
        ASSERT_TRUE(callback(*service, url)) << url.toStdString();
        EXPECT_FALSE(service->isAuthenticated());
    }
    // openLoginPage was not called again, so this succeeds only if the first pending sign-in
    // outlived all four refusals. The same address is then refused, since success has used it up.
    EXPECT_FALSE(callback(*service, u"pemrox://auth?token="_qs + access + u"&refresh_token=refresh-0"_qs));
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_EQ(callback(*service, u"pemrox://auth?token="_qs + access + u"&refresh_token=refresh-0"_qs)->kind,
              AuthError::Kind::noSignInPending);
}

// A stored token that is still valid and known to the backend is enough: the count of 0 shows that
// no refresh was spent on it.
TEST_F(KeyringSupabaseServiceTest, RestoresAStoredSessionAtLaunch)
{
    const QString access = userToken("ada@example.com", now() + 3600);
    backend.accept(access, "refresh-0");
    saveToken(store, KeychainTokenKind::accessToken, access);
    saveToken(store, KeychainTokenKind::refreshToken, u"refresh-0"_qs);
    saveToken(store, KeychainTokenKind::expiresAt, expiryText(now() + 3600));

    auto service = makeService();
    restore(*service);
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_EQ(service->currentUser()->email, u"ada@example.com"_qs);
    EXPECT_EQ(backend.refreshRequests, 0);
    EXPECT_TRUE(service->isRefreshTimerActive());
}

TEST_F(KeyringSupabaseServiceTest, ExpiredSessionIsRefreshedAtLaunchBeforeRestoring)
{
    backend.accept(u"old"_qs, "refresh-0");
    saveToken(store, KeychainTokenKind::accessToken, userToken("ada@example.com", now() - 10));
    saveToken(store, KeychainTokenKind::refreshToken, u"refresh-0"_qs);
    saveToken(store, KeychainTokenKind::expiresAt, expiryText(now() - 10));

    auto service = makeService();
    restore(*service);
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_EQ(backend.refreshRequests, 1);
    EXPECT_EQ(stored("pemrox_supabase_access_token"), backend.lastIssuedAccess().toUtf8());
    EXPECT_EQ(stored("pemrox_supabase_refresh_token"), QByteArray("refresh-1"));
    EXPECT_EQ(service->currentUser()->email, u"new@example.com"_qs);
}

TEST_F(KeyringSupabaseServiceTest, StoredSessionTheBackendRefusesSignsOut)
{
    // Access token unknown to the backend, then a refresh token it does not know.
    for (bool expired : {false, true}) {
        // Saved anew in each round, because the refusal in the round before must have deleted all
        // three items.
        saveToken(store, KeychainTokenKind::accessToken, userToken("ada@example.com", now() + (expired ? -10 : 3600)));
        saveToken(store, KeychainTokenKind::refreshToken, u"stale"_qs);
        saveToken(store, KeychainTokenKind::expiresAt, expiryText(now() + (expired ? -10 : 3600)));
        auto service = makeService();
        restore(*service);
        EXPECT_FALSE(service->isAuthenticated()) << expired;
        EXPECT_TRUE(nothingStored()) << expired;
    }
}

// Both calls are made before the wait loop runs, so the second one meets a refresh still under
// way. It must join that one and still get its own callback. Only the refresh token is stored,
// which is all a refresh needs.
TEST_F(KeyringSupabaseServiceTest, ConcurrentRefreshCallersShareOneRequest)
{
    backend.accept(u"unused"_qs, "refresh-0");
    saveToken(store, KeychainTokenKind::refreshToken, u"refresh-0"_qs);
    auto service = makeService();
    std::vector<std::optional<AuthError>> outcomes;
    int finished = 0;
    for (int i = 0; i < 2; ++i) {
        service->refreshSession([&](std::optional<AuthError> error) {
            outcomes.push_back(error);
            ++finished;
        });
    }
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(backend.refreshRequests, 1);
    EXPECT_FALSE(outcomes[0]);
    EXPECT_FALSE(outcomes[1]);
    EXPECT_EQ(stored("pemrox_supabase_refresh_token"), QByteArray("refresh-1"));

    // Once it ended, a later call starts a new refresh.
    bool done = false;
    service->refreshSession([&](std::optional<AuthError>) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(backend.refreshRequests, 2);
}

// The local state must be gone as soon as signOut returns, while the logout request may reach the
// backend later; hence only that check waits. The comparison also proves that exactly one logout
// was sent, with the scope global.
TEST_F(KeyringSupabaseServiceTest, SignOutClearsEverything)
{
    auto service = makeService();
    const QString access = userToken("ada@example.com", now() + 3600);
    backend.accept(access, "refresh-0");
    service->openLoginPage();
    ASSERT_FALSE(callback(*service, u"pemrox://auth?token="_qs + access + u"&refresh_token=refresh-0"_qs));
    ASSERT_FALSE(nothingStored());

    service->signOut();
    EXPECT_FALSE(service->isAuthenticated());
    EXPECT_FALSE(service->currentUser());
    EXPECT_FALSE(service->userDisplayName());
    EXPECT_FALSE(service->isRefreshTimerActive());
    EXPECT_TRUE(nothingStored());
    ASSERT_TRUE(waitUntil([&] { return !backend.logouts().empty(); }));
    EXPECT_EQ(backend.logouts(), std::vector<std::string>{"global"});

    service->signOut(); // while signed out: still fine
    EXPECT_FALSE(service->isAuthenticated());
}

// Uses no fixture, and leaves allowLoopbackHttp at its default where makeService sets it. The
// refusal has to arrive through the callback like any other failed refresh. The store is declared
// before the service, which keeps a pointer to it, and so is destroyed after it.
TEST(SupabaseServiceTest, PlainHttpBackendIsRefusedWithoutTheTestSwitch)
{
    KeychainTokenStore store(u"dev.pemrox.test.http"_qs);
    SupabaseService::Options options;
    options.projectURL = QUrl(u"http://127.0.0.1:9"_qs);
    options.anonKey = u"anon"_qs;
    options.store = &store;
    SupabaseService service(options);
    saveToken(store, KeychainTokenKind::refreshToken, u"r"_qs);
    std::optional<AuthError> outcome;
    bool done = false;
    service.refreshSession([&](std::optional<AuthError> error) {
        outcome = error;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, AuthError::Kind::refreshFailed);
}

// An empty expectation means the token is rejected as a whole. A claim of the wrong type is only
// left out: a numeric sub still gives a user with a null id, and the numeric full_name does not
// stand in the way of the name Ada. Empty pieces between dots are skipped, so the double dot still
// counts as three parts.
TEST(AccessTokenUserTest, DecodesClaims)
{
    struct Case
    {
        const char *name;
        QString token;
        std::optional<SimpleUserInfo> expected;
    };
    const QByteArray withMetadata =
        R"({"sub":"u1","email":"a@b.c","user_metadata":{"name":"Ada","picture":"https://p/x.png","full_name":7}})";
    const QString good = makeToken(withMetadata);
    const QStringList parts = good.split(u'.');
    const Case cases[] = {
        {"name and picture", good, SimpleUserInfo{u"u1"_qs, u"a@b.c"_qs, u"Ada"_qs, u"https://p/x.png"_qs}},
        {"no email, no metadata", makeToken(R"({"sub":"u2"})"), SimpleUserInfo{u"u2"_qs, {}, {}, {}}},
        {"sub not a string", makeToken(R"({"sub":5,"email":"e"})"), SimpleUserInfo{QString(), u"e"_qs, {}, {}}},
        {"double dot", parts[0] + u".."_qs + parts[1] + u'.' + parts[2],
         SimpleUserInfo{u"u1"_qs, u"a@b.c"_qs, u"Ada"_qs, u"https://p/x.png"_qs}},
        {"two parts", parts[0] + u'.' + parts[1], std::nullopt},
        {"not base64", u"a.@@@.c"_qs, std::nullopt},
        {"not an object", makeToken("[1,2]"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeUserFromAccessToken(c.token), c.expected) << c.name;

    // A 22-character middle part needs "==" to decode.
    const QString middle = QString::fromLatin1(QByteArray(R"({"sub":"abcdef"})").toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The JSON is 16 bytes long, which makes 24 base64 characters with padding and 22 without. The
    // check makes sure that an edited payload still exercises the padding.
    ASSERT_EQ(middle.size(), 22);
    EXPECT_EQ(decodeUserFromAccessToken(u"h."_qs + middle + u".s"_qs)->id, u"abcdef"_qs);
}

// The delay is the larger of half the remaining life and the remaining life less 3600 seconds, and
// 0 for a missing or past expiry. With 600 seconds left that is 300; with 10800 left it is 7200,
// not 5400. The two rules meet at 7200, so the cases on both sides of it guard the switch.
TEST(TokenRefreshDelayTest, HalfTheLifeOrAnHourBeforeExpiry)
{
    const double t = 1'700'000'000;
    struct Case
    {
        std::optional<double> expiry;
        double delay;
    };
    const Case cases[] = {{std::nullopt, 0}, {t - 5, 0}, {t, 0}, {t + 30, 15}, {t + 600, 300},
                          {t + 3600, 1800}, {t + 7199, 3599.5}, {t + 7200, 3600}, {t + 10800, 7200},
                          {t + 86400, 82800}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(tokenRefreshDelay(c.expiry, t), c.delay) << (c.expiry ? *c.expiry - t : -1);
}
