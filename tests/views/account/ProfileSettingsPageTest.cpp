/*
 * Checks what the profile page shows for signed-in and signed-out users, how its sign-in button
 * behaves, and when it fetches an avatar. Each test builds a SupabaseService on the fixture's
 * config, token store and loopback backend, optionally signs it in through the auth callback, and
 * then shows a page on top of it. URLs the service would open are collected in the fixture's list
 * instead of reaching a browser. Network results arrive later, so tests wait for them with
 * waitUntil(), while page state that must change at once is asserted directly.
 */
#include "views/account/ProfileSettingsPage.h"

#include "account/SupabaseService.h"

#include "AccountTestSupport.h"
#include "AccountViewFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QPushButton>
#include <QUuid>

#include <atomic>
#include <optional>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Encodes a small one-colour image in memory, so the avatar test needs no picture file on disk.
// The buffer writes straight into the returned array.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The account backend on loopback: accepts every session, counts sign-outs,
// and serves a picture, a page that is not a picture, and a 404.
class FakeAccountBackend
{
public:
    // Registers every route before start(), so no request can arrive while a handler is still
    // absent. A path without a route, such as /missing.png, gets the server's 404.
    FakeAccountBackend()
    {
        auto &s = m_http.server();
        s.Get("/auth/v1/user", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(R"({"id":"user-1"})", "application/json");
        });
        s.Post("/auth/v1/logout", [this](const httplib::Request &, httplib::Response &response) {
            ++logouts;
            response.status = 204;
        });
        // The handler captures its own copy of the bytes, since it runs long after this
        // constructor's local is gone.
        const std::string png = pngBytes().toStdString();
        s.Get("/avatar.png", [png](const httplib::Request &, httplib::Response &response) {
            response.set_content(png, "image/png");
        });
        s.Get("/page.html", [](const httplib::Request &, httplib::Response &response) {
            response.set_content("<html>not a picture</html>", "text/html");
        });
        m_http.start();
    }
    QString url(const QString &path = {}) const { return m_http.url(path); }

    // Atomic because the server's handler increments it on another thread while the test polls it.
    std::atomic_int logouts = 0;

private:
    // Declared after the counter, so it is destroyed first, while the counter its logout handler
    // writes to still exists.
    LoopbackServer m_http;
};

// Packs the claims as compact JSON into a token, which lets a test choose exactly what identity
// the page will read.
QString token(const QJsonObject &claims)
{
    return makeToken(QJsonDocument(claims).toJson(QJsonDocument::Compact));
}

class ProfilePageTest : public ::testing::Test
{
protected:
    // Builds a service that borrows the fixture's store and records opened URLs in the fixture, so
    // it must not outlive the test. The openUrl hook returns true to report that the page was
    // opened.
    std::unique_ptr<SupabaseService> makeService()
    {
        SupabaseService::Options options;
        options.projectURL = QUrl(backend.url());
        options.anonKey = u"anon-key"_qs;
        options.store = &store;
        options.allowLoopbackHttp = true;
        options.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        return std::make_unique<SupabaseService>(options);
    }

    // Signs in by handing the service the same kind of callback URL a login page would send. The
    // login page is opened first and its recorded URL dropped, so a test sees only URLs opened
    // afterwards. A failed assertion here leaves this helper, not the calling test.
    void signIn(SupabaseService &service, const QJsonObject &claims)
    {
        service.openLoginPage();
        opened.clear();
        bool done = false;
        std::optional<AuthError> error;
        service.handleAuthCallback(QUrl(u"pemrox://auth?token="_qs + token(claims) + u"&refresh_token=r&expires_in=3600"_qs),
                                   [&](std::optional<AuthError> e) {
                                       error = e;
                                       done = true;
                                   });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_FALSE(error) << error->description().toStdString();
    }

    TestConfig config{{{u"LOGIN_URL"_qs, u"https://login.example.com/sign-in"_qs}}};
    // The random suffix gives each test its own keychain entries, so tokens left by another run or
    // a parallel one are not picked up.
    KeychainTokenStore store{u"dev.pemrox.test."_qs + QUuid::createUuid().toString(QUuid::WithoutBraces)};
    FakeAccountBackend backend;
    ThemeFixture themes;
    QList<QUrl> opened;
};

} // namespace

// Walks the fallbacks for missing claims: a name in the metadata wins, otherwise the e-mail stands
// in for it, and with neither the heading is "User" and both fields show "-". A missing user ID is
// an empty string rather than a dash.
TEST_F(ProfilePageTest, SignedInShowsTheTokensIdentity)
{
    struct Case
    {
        const char *name;
        QJsonObject claims;
        QString shownName, displayName, email, id;
    };
    const QJsonObject metadata{{u"name"_qs, u"Ada Lovelace"_qs}, {u"picture"_qs, u"https://example.com/a.png"_qs}};
    const Case cases[] = {
        {"name and e-mail",
         {{u"sub"_qs, u"user-1"_qs}, {u"email"_qs, u"ada@example.com"_qs}, {u"user_metadata"_qs, metadata}},
         u"Ada Lovelace"_qs, u"Ada Lovelace"_qs, u"ada@example.com"_qs, u"user-1"_qs},
        {"e-mail only", {{u"sub"_qs, u"user-2"_qs}, {u"email"_qs, u"bob@example.com"_qs}}, u"bob@example.com"_qs,
         u"bob@example.com"_qs, u"bob@example.com"_qs, u"user-2"_qs},
        {"no claims", {{u"exp"_qs, 4102444800.0}}, u"User"_qs, u"-"_qs, u"-"_qs, QString()},
    };
    for (const auto &c : cases) {
        auto service = makeService();
        signIn(*service, c.claims);
        ProfileSettingsPage page(*service, themes.theme);
        page.show();
        EXPECT_TRUE(page.isShowingSignedIn()) << c.name;
        EXPECT_EQ(page.shownName(), c.shownName) << c.name;
        EXPECT_EQ(page.fieldValue(u"Display Name"_qs), c.displayName) << c.name;
        EXPECT_EQ(page.fieldValue(u"Email Address"_qs), c.email) << c.name;
        EXPECT_EQ(page.fieldValue(u"User ID"_qs), c.id) << c.name;
        EXPECT_EQ(page.signInButton(), nullptr) << c.name;
    }
}

TEST_F(ProfilePageTest, SigningOutWhileShownSwitchesToTheSignInPrompt)
{
    auto service = makeService();
    signIn(*service, {{u"sub"_qs, u"user-1"_qs}, {u"email"_qs, u"ada@example.com"_qs}});
    ProfileSettingsPage page(*service, themes.theme);
    page.show();
    ASSERT_TRUE(page.isShowingSignedIn());

    // Nothing waits between this call and the page checks, so the session, the stored token and
    // the page must all change inside signOut(), whether or not the server has answered.
    service->signOut();
    EXPECT_FALSE(page.isShowingSignedIn());
    EXPECT_FALSE(service->currentUser());
    EXPECT_FALSE(readToken(store, KeychainTokenKind::accessToken));
    // No value at all means the field is gone from the page, unlike the "-" shown for a signed-in
    // user without an e-mail.
    EXPECT_EQ(page.fieldValue(u"Email Address"_qs), std::nullopt);
    EXPECT_EQ(page.shownName(), QString());
    ASSERT_NE(page.signInButton(), nullptr);
    EXPECT_EQ(page.signInButton()->text(), u"Sign In / Sign Up"_qs);
    // The logout request reaches the server in its own time, so only this check waits.
    EXPECT_TRUE(waitUntil([&] { return backend.logouts == 1; }));
}

TEST_F(ProfilePageTest, SignInButtonOpensTheLoginPageOrShowsTheConfigError)
{
    {
        auto service = makeService();
        ProfileSettingsPage page(*service, themes.theme);
        page.show();
        page.signInButton()->click();
        EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://login.example.com/sign-in"_qs)});
        EXPECT_EQ(page.errorText(), QString());
    }
    // Forgets the URL from the first half, as the isEmpty() check below must see only what the
    // second click does.
    opened.clear();
    // Drops LOGIN_URL before the second service is made, so the click finds no address to open and
    // reports an error instead.
    config.write({});
    auto service = makeService();
    ProfileSettingsPage page(*service, themes.theme);
    page.show();
    page.signInButton()->click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(page.errorText(), u"Invalid login URL config"_qs);
    // The button itself is still there under the new layout.
    ASSERT_NE(page.signInButton(), nullptr);
}

TEST_F(ProfilePageTest, AvatarIsFetchedOnAppearanceAndOnlyAPictureIsShown)
{
    // The flags are separate because the outcomes differ: a 404 or an HTML page is fetched and
    // silently discarded, an unreachable host also logs a line, and a file URL is refused before
    // any fetch starts.
    struct Case
    {
        const char *name;
        QString avatar;
        bool fetched;
        bool picture;
        bool logged;
    };
    const Case cases[] = {
        {"picture", backend.url(u"/avatar.png"_qs), true, true, false},
        {"not a picture", backend.url(u"/page.html"_qs), true, false, false},
        {"404", backend.url(u"/missing.png"_qs), true, false, false},
        {"not a web address", u"file:///etc/passwd"_qs, false, false, false},
        {"unreachable", u"http://127.0.0.1:9/a.png"_qs, true, false, true},
    };
    for (const auto &c : cases) {
        auto service = makeService();
        signIn(*service, {{u"sub"_qs, u"u"_qs}, {u"user_metadata"_qs, QJsonObject{{u"avatar_url"_qs, c.avatar}}}});
        ProfileSettingsPage page(*service, themes.theme);
        int finished = 0;
        QObject::connect(&page, &ProfileSettingsPage::avatarFinished, [&] { ++finished; });
        // Capturing starts before show(), since showing the page is what starts the fetch. The
        // optional allows the capture to end early, before the checks below print anything.
        std::optional<DiagnosticCapture> capture(std::in_place);
        page.show();
        if (c.fetched) {
            EXPECT_TRUE(waitUntil([&] { return finished == 1; })) << c.name;
        }
        const std::string output = capture->text();
        capture.reset();
        EXPECT_EQ(page.avatarFetches(), c.fetched ? 1 : 0) << c.name;
        EXPECT_EQ(page.hasAvatarImage(), c.picture) << c.name;
        // The message must open the output: find() gives 0 only for a match at the very start, and
        // npos when nothing was logged.
        EXPECT_EQ(output.find("Failed to load avatar: ") == 0, c.logged) << c.name << ": " << output;

        // Shown again: fetched again.
        if (c.picture) {
            page.hide();
            page.show();
            // Checked without waiting, so the count goes from 1 to 2 when the fetch starts, not
            // when it finishes.
            EXPECT_EQ(page.avatarFetches(), 2);
        }
    }
}

TEST_F(ProfilePageTest, PageRendersInTwoThemes)
{
    auto signedIn = makeService();
    signIn(*signedIn, {{u"sub"_qs, u"8f14e45f-ceea-4e7a-9c1b-2a3f0d5e6b7c"_qs},
                       {u"email"_qs, u"ada@example.com"_qs},
                       {u"user_metadata"_qs, QJsonObject{{u"full_name"_qs, u"Ada Lovelace"_qs}}}});
    // Cleared only after the first service has signed in, so that just the signed-out one meets
    // the missing address.
    config.write({});
    auto signedOut = makeService();
    signedOut->openLoginPage(); // no sign-in address: the red line shows
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        themes.theme.setCurrentTheme(theme);
        for (auto *service : {signedIn.get(), signedOut.get()}) {
            ProfileSettingsPage page(*service, themes.theme);
            page.setFixedWidth(560);
            const QString name = u"profile-%1-%2"_qs.arg(service->isAuthenticated() ? u"signed-in"_qs : u"signed-out"_qs,
                                                         overrideKey(theme));
            const QImage image = shoot(page, name);
            ASSERT_FALSE(image.isNull());
            // A lower bound on the height catches a page whose layout collapsed, without tying the
            // test to exact font metrics.
            EXPECT_GT(image.height(), 250) << name.toStdString();
        }
    }
}
