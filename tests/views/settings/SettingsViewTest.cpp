#include "views/settings/SettingsView.h"

#include "account/KeychainTokenStore.h"
#include "account/SupabaseService.h"
#include "views/account/ProfileSettingsPage.h"
#include "views/kit/SettingsPageRegistry.h"
#include "views/settings/AppearanceSettingsPage.h"
#include "views/settings/InteractiveCLISettingsPage.h"
#include "views/settings/PathsSettingsPage.h"
#include "views/settings/PermissionsSettingsPage.h"
#include "views/settings/SettingsPages.h"
#include "views/settings/SettingsWidgets.h"

#include "AccountTestSupport.h"
#include "SettingsFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QUuid>

#include <atomic>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SettingsSheetTest : public ::testing::Test
{
protected:
    // The sheet has no parent, so the caller owns it. As a local of the test body it is destroyed
    // before the fixture and registry it was built on. The account given here reaches only the
    // sheet; the pages get theirs from the services used at registration.
    std::unique_ptr<SettingsView> openSheet(SupabaseService *account = nullptr)
    {
        auto sheet = std::make_unique<SettingsView>(registry, fixture.services(account));
        sheet->show();
        return sheet;
    }

    SettingsFixture fixture;
    SettingsPageRegistry registry;
    // Must stay the last member: its initializer uses the fixture and the registry. Destruction
    // runs in reverse, so the registrations are released while the registry still exists.
    std::vector<SettingsPageRegistration> pages = registerSettingsPages(registry, fixture.services());
};

} // namespace

TEST_F(SettingsSheetTest, SidebarListsTheSixPagesAndEachEntryShowsItsPage)
{
    auto sheet = openSheet();
    // The comparison is ordered, so it fixes the order of the sidebar too; another test expects
    // screenRecord at index 4.
    EXPECT_EQ(sheet->sidebarPageIds(), (QStringList{u"profile"_qs, u"appearance"_qs, u"permissions"_qs, u"paths"_qs,
                                                    u"screenRecord"_qs, u"interactiveCLI"_qs}));
    const auto standIn = [](QWidget *page) { return page && page->objectName() == u"standInPage"; };
    struct Case
    {
        const char *id;
        std::function<bool(QWidget *)> isExpectedPage;
    };
    // A new sheet starts on profile, so that case comes last, when its click is a real change of
    // page.
    const Case cases[] = {
        {"appearance", [](QWidget *p) { return qobject_cast<AppearanceSettingsPage *>(p) != nullptr; }},
        {"permissions", [](QWidget *p) { return qobject_cast<PermissionsSettingsPage *>(p) != nullptr; }},
        {"paths", [](QWidget *p) { return qobject_cast<PathsSettingsPage *>(p) != nullptr; }},
        {"screenRecord", standIn},
        {"interactiveCLI", [](QWidget *p) { return qobject_cast<InteractiveCLISettingsPage *>(p) != nullptr; }},
        // Without an account service the profile entry says accounts are not configured.
        {"profile", standIn},
    };
    for (const Case &c : cases) {
        sheet->menuItem(QString::fromUtf8(c.id))->click();
        EXPECT_EQ(sheet->selectedPageId(), QString::fromUtf8(c.id));
        EXPECT_TRUE(c.isExpectedPage(sheet->currentPage())) << c.id;
    }
    // The recording stand-in offers no controls.
    sheet->menuItem(u"screenRecord"_qs)->click();
    EXPECT_TRUE(sheet->currentPage()->findChildren<QAbstractButton *>().isEmpty());
    // The entry of the page shown changes nothing.
    QWidget *shown = sheet->currentPage();
    sheet->menuItem(u"screenRecord"_qs)->click();
    // The very same widget is expected, not just a page with the same id.
    EXPECT_EQ(sheet->currentPage(), shown);
}

TEST_F(SettingsSheetTest, EveryWayOutClosesAndWritesNothingAndANewSheetStartsOnProfile)
{
    // Gives the file some content before its bytes are recorded. It also leaves network on, so the
    // click at the end of the test turns it off.
    fixture.appSettings.setNetwork(true);
    fixture.store.flush();
    const QByteArray before = fileBytes(fixture.store.filePath());
    struct Case
    {
        const char *name;
        std::function<QAbstractButton *(SettingsView &)> button;
    };
    const Case closers[] = {
        {"Cancel", [](SettingsView &s) { return s.cancelButton(); }},
        {"Save Changes", [](SettingsView &s) { return s.saveButton(); }},
        {"red dot", [](SettingsView &s) { return s.windowDot(0); }},
    };
    for (const Case &c : closers) {
        auto sheet = openSheet();
        // Each round leaves its sheet on permissions, so from the second round on this also shows
        // that the selection is not carried over to a new sheet.
        EXPECT_EQ(sheet->selectedPageId(), u"profile"_qs) << c.name;
        sheet->menuItem(u"permissions"_qs)->click();
        // The yellow and green dots do nothing.
        sheet->windowDot(1)->click();
        sheet->windowDot(2)->click();
        EXPECT_TRUE(sheet->isVisible()) << c.name;
        c.button(*sheet)->click();
        EXPECT_FALSE(sheet->isVisible()) << c.name;
    }
    fixture.store.flush();
    // Comparing bytes is stricter than comparing values: the same settings written in another
    // layout would fail as well.
    EXPECT_EQ(fileBytes(fixture.store.filePath()), before);

    // A change made on a page stays after "Cancel".
    auto sheet = openSheet();
    sheet->menuItem(u"permissions"_qs)->click();
    auto *page = qobject_cast<PermissionsSettingsPage *>(sheet->currentPage());
    page->row(PermissionType::network)->toggle()->click();
    sheet->cancelButton()->click();
    // With true as the fallback, false proves that the click was written even though the sheet was
    // cancelled.
    EXPECT_FALSE(fixture.reopenedStore()->boolValue(AppSettings::key(PermissionType::network), true));
}

TEST_F(SettingsSheetTest, ALaterPageTakesTheStandInsPlace)
{
    auto sheet = openSheet();
    {
        const SettingsPageRegistration recording = registry.registerPage(
            {u"screenRecord"_qs, u"Screen Record"_qs, u"video.fill"_qs,
             [](QWidget *parent) {
                 // The label takes the parent handed to the factory, so Qt deletes it with that
                 // parent at the latest.
                 auto *page = new QLabel(u"recording page"_qs, parent);
                 page->setObjectName(u"recordingPage"_qs);
                 return page;
             }});
        // The sheet was opened before the registration, so it has to pick up the change while
        // open.
        EXPECT_EQ(sheet->sidebarPageIds().indexOf(u"screenRecord"_qs), 4);
        sheet->menuItem(u"screenRecord"_qs)->click();
        EXPECT_EQ(sheet->currentPage()->objectName(), u"recordingPage"_qs);
    }
    // Its page goes with its registration; the stand-in shows again in its place.
    EXPECT_EQ(sheet->selectedPageId(), u"screenRecord"_qs);
    // Nothing is clicked after the block ends: the sheet must replace the vanished page by itself
    // and keep the selection.
    EXPECT_EQ(sheet->currentPage()->objectName(), u"standInPage"_qs);
}

// The content column and its cards take their colours from the theme: with
// light colour overrides the page's headings are dark on a light column.
TEST_F(SettingsSheetTest, ContentColumnAndCardsFollowTheTheme)
{
    auto sheet = openSheet();
    sheet->selectPage(u"permissions"_qs);
    for (TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::istanbul, TerminalTheme::nord}) {
        fixture.switchTheme(theme);
        // grab() renders the sheet into a picture without reading the screen. The sampled points
        // are sheet coordinates used as pixels, which match at a device pixel ratio of 1.
        const QImage picture = sheet->grab().toImage();
        // Inside the page's 32-point padding, and in the sidebar below the entries.
        EXPECT_EQ(picture.pixelColor(SettingsView::sidebarWidth + 5, 5).rgb(), settingsContentColor(fixture.theme).rgb());
        EXPECT_EQ(picture.pixelColor(5, 400).rgb(), fixture.theme.backgroundColor().rgb());
    }
    // The loop ends on nord, so the overrides below are put on that theme.
    const TerminalTheme current = fixture.theme.currentTheme();
    fixture.theme.setColorOverride(current, ThemeColorRole::background, QColor(0xfa, 0xfa, 0xfa));
    fixture.theme.setColorOverride(current, ThemeColorRole::text, QColor(0x1c, 0x1c, 0x1e));
    fixture.theme.setColorOverride(current, ThemeColorRole::muted, QColor(0x6e, 0x6e, 0x73));
    const QImage picture = sheet->grab().toImage();
    const QColor column = picture.pixelColor(SettingsView::sidebarWidth + 5, 5);
    // Lightness runs from 0 to 255. The background override of 0xfa has 250, so 230 leaves room
    // for a column shade that differs a little from it.
    EXPECT_GT(column.lightness(), 230);
    EXPECT_EQ(column.rgb(), settingsContentColor(fixture.theme).rgb());
    EXPECT_LT(settingsCardColor(fixture.theme).lightness(), column.lightness()) << "a card stands out from the column";
    // The page header's title: dark strokes on the light column.
    int dark = 0;
    // Scans y from 32 to 89, inside the side padding. The text override 0x1c1c1e has a lightness
    // of about 29 and the muted one 0x6e6e73 about 112, so a limit of 90 counts strokes in the
    // text colour and leaves out plain muted ones.
    for (int y = 32; y < 90; ++y)
        for (int x = SettingsView::sidebarWidth + 32; x < SettingsView::sheetWidth - 32; ++x)
            dark += picture.pixelColor(x, y).lightness() < 90;
    EXPECT_GT(dark, 50);
}

namespace {

// The account backend on loopback: accepts every session and counts sign-outs.
class FakeAccountBackend
{
public:
    // The routes are set before start(), so no request can arrive while one is absent. The id
    // user-1 matches the sub claim of the token made in the test below.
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
        m_http.start();
    }
    QString url() const { return m_http.url(); }
    // Atomic because the server's handler raises it on another thread while the test polls it.
    std::atomic_int logouts = 0;

private:
    // Declared after the counter and so destroyed before it, since the logout handler writes to
    // the counter.
    LoopbackServer m_http;
};

} // namespace

TEST_F(SettingsSheetTest, LogOutShowsOnlyWhileSignedInAndSignsOut)
{
    TestConfig config{{{u"LOGIN_URL"_qs, u"https://login.example.com/sign-in"_qs}}};
    KeychainTokenStore tokens{u"dev.pemrox.test."_qs + QUuid::createUuid().toString(QUuid::WithoutBraces)};
    FakeAccountBackend backend;
    SupabaseService::Options options;
    options.projectURL = QUrl(backend.url());
    options.anonKey = u"anon-key"_qs;
    options.store = &tokens;
    options.allowLoopbackHttp = true;
    // Reports success without opening a browser.
    options.openUrl = [](const QUrl &) { return true; };
    SupabaseService account(options);
    // The old registrations must go first. A plain assignment would build the new ones while the
    // fixture's pages, made without an account, were still registered.
    pages.clear();
    pages = registerSettingsPages(registry, fixture.services(&account));

    auto sheet = openSheet(&account);
    EXPECT_TRUE(qobject_cast<ProfileSettingsPage *>(sheet->currentPage()));
    EXPECT_TRUE(sheet->logOutButton()->isHidden()) << "nobody signed in";

    account.openLoginPage();
    const QJsonObject claims{{u"sub"_qs, u"user-1"_qs}, {u"email"_qs, u"ada@example.com"_qs}};
    bool done = false;
    account.handleAuthCallback(
        QUrl(u"pemrox://auth?token="_qs + makeToken(QJsonDocument(claims).toJson(QJsonDocument::Compact))
             + u"&refresh_token=r&expires_in=3600"_qs),
        [&](std::optional<AuthError>) { done = true; });
    // done is set on success and on error alike; the isAuthenticated() check that follows tells
    // the two apart.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(account.isAuthenticated());
    EXPECT_FALSE(sheet->logOutButton()->isHidden());
    // The page is looked up again at each poll, so a widget replaced in the meantime is not used.
    EXPECT_TRUE(waitUntil([&] {
        auto *profile = qobject_cast<ProfileSettingsPage *>(sheet->currentPage());
        return profile && profile->isShowingSignedIn();
    }));

    sheet->logOutButton()->click();
    // The local session ends within the click. The request to the backend may arrive later, so it
    // is waited for at the end.
    EXPECT_FALSE(account.isAuthenticated());
    EXPECT_TRUE(sheet->logOutButton()->isHidden());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->selectedPageId(), u"profile"_qs);
    EXPECT_TRUE(waitUntil([&] {
        auto *profile = qobject_cast<ProfileSettingsPage *>(sheet->currentPage());
        return profile && !profile->isShowingSignedIn();
    }));
    EXPECT_TRUE(waitUntil([&] { return backend.logouts == 1; }));
}
