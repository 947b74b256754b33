// Every page of the sheet, drawn in two themes (saved to PEMROX_CARD_SHOTS).
#include "views/settings/SettingsView.h"

#include "views/kit/SettingsPageRegistry.h"
#include "views/settings/SettingsPages.h"

#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace Pemrox;
using namespace Pemrox::Test;

TEST(SettingsShotsTest, EveryPageInTwoThemes)
{
    SettingsFixture fixture;
    fixture.appSettings.setExecuteScripts(true);
    fixture.commands.addCommand(u"Htop"_qs);
    SettingsPageRegistry registry;
    const auto pages = registerSettingsPages(registry, fixture.services());
    for (TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::istanbul}) {
        fixture.switchTheme(theme);
        SettingsView sheet(registry, fixture.services());
        sheet.show();
        for (const QString &id : sheet.sidebarPageIds()) {
            sheet.selectPage(id);
            QApplication::processEvents();
            const QImage shot = saveCardShot(sheet, u"settings-%1-%2"_qs.arg(id, overrideKey(theme)));
            EXPECT_EQ(shot.size(), QSize(SettingsView::sheetWidth, SettingsView::sheetHeight) * shot.devicePixelRatio());
        }
    }
}
