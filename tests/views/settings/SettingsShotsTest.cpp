// Every page of the sheet, drawn in two themes (saved to PEMROX_CARD_SHOTS).
#include "views/settings/SettingsView.h"

#include "account/KeychainTokenStore.h"
#include "account/SupabaseService.h"

#include "views/kit/SettingsPageRegistry.h"
#include "views/settings/SettingsPages.h"

#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QUuid>

using namespace Pemrox;
using namespace Pemrox::Test;

// The page ids come from the sheet's own sidebar, so a newly registered page is drawn without a
// change here. Each theme gets a new sheet, built after the switch.
TEST(SettingsShotsTest, EveryPageInTwoThemes)
{
    SettingsFixture fixture;
    fixture.appSettings.setExecuteScripts(true);
    fixture.commands.addCommand(u"Htop"_qs);
    // Signed out: the profile page shows its sign-in prompt.
    KeychainTokenStore tokens{u"dev.pemrox.test."_qs + QUuid::createUuid().toString(QUuid::WithoutBraces)};
    SupabaseService::Options options;
    options.projectURL = QUrl(u"http://127.0.0.1:9"_qs);
    options.anonKey = u"anon-key"_qs;
    options.store = &tokens;
    options.allowLoopbackHttp = true;
    SupabaseService account(options);
    SettingsPageRegistry registry;
    // Held until the end of the test, because a page goes away with its registration.
    const auto pages = registerSettingsPages(registry, fixture.services(&account));
    for (TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::istanbul}) {
        fixture.switchTheme(theme);
        SettingsView sheet(registry, fixture.services(&account));
        sheet.show();
        for (const QString &id : sheet.sidebarPageIds()) {
            sheet.selectPage(id);
            // Lets pending layout and paint events run before the picture is taken.
            QApplication::processEvents();
            const QImage shot = saveCardShot(sheet, u"settings-%1-%2"_qs.arg(id, overrideKey(theme)));
            // The picture is measured in device pixels: at a ratio of 2 it must be twice the
            // sheet's width and height.
            EXPECT_EQ(shot.size(), QSize(SettingsView::sheetWidth, SettingsView::sheetHeight) * shot.devicePixelRatio());
        }
    }
}
