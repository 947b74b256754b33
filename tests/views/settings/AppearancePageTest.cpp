/*
 * Exercises the appearance page for its translucency switch, theme picker and colour rows. The
 * tests build a settings fixture, hand its services to a page and then act through the page's own
 * widgets. Results are read from the live page and theme, and from a reopened store, so a change
 * that shows on screen but was not saved is noticed. Two services, the compositor check and the
 * theme transition, are replaced in a copy of the services before the page is built.
 */
#include "views/settings/AppearanceSettingsPage.h"

#include "appearance/ColorHex.h"
#include "views/settings/SettingsWidgets.h"

#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The override hex text as ThemeManager reads it back from a restarted store.
std::optional<QString> storedOverride(const SettingsFixture &fixture, TerminalTheme theme, ThemeColorRole role)
{
    // The store is held in a local because the second theme manager is built on it and has to be
    // able to read from it until the colour is fetched.
    const auto store = fixture.reopenedStore();
    ThemeManager reread(*store);
    const auto color = reread.overrideColor(theme, role);
    // No override gives an empty optional, so a test can tell a cleared colour from one that
    // merely equals the palette.
    return color ? std::optional(ColorHex::toHex(*color)) : std::nullopt;
}

} // namespace

TEST(AppearancePageTest, FreshStoreShowsTheToggleThemeAndEveryPaletteColour)
{
    SettingsFixture fixture;
    // The theme is set before the page is built, so the picker and rows must start from the
    // current theme and not from a later change signal.
    fixture.switchTheme(TerminalTheme::dracula);
    AppearanceSettingsPage page(fixture.services());
    EXPECT_TRUE(page.translucencyToggle()->isChecked());
    EXPECT_EQ(page.themePicker()->currentText(), u"Dracula"_qs);
    ASSERT_EQ(page.themePicker()->count(), 7);
    EXPECT_EQ(page.themePicker()->itemText(5), u"Tokyo Night"_qs);

    // Stops the test on a wrong count, since the loop uses the same index for the roles and the
    // rows.
    ASSERT_EQ(page.colorRows().size(), allThemeColorRoles.size());
    for (std::size_t i = 0; i < allThemeColorRoles.size(); ++i) {
        const ThemeColorRole role = allThemeColorRoles[i];
        EXPECT_EQ(page.colorRows()[i]->role(), role);
        const QString hex = page.colorRows()[i]->hexText();
        // toHex returns the digits alone and the row adds the number sign. Palette colours come
        // out as the sign and six digits, 7 characters; a colour with transparency is longer, as
        // the dialog test shows.
        EXPECT_EQ(hex, u"#"_qs + ColorHex::toHex(defaultColor(TerminalTheme::dracula, role))) << rawValue(role).toStdString();
        EXPECT_EQ(hex.size(), 7);
    }
    // The header's divider, then ten between the eleven rows.
    EXPECT_EQ(page.colorDividerCount(), 11);
}

TEST(AppearancePageTest, TranslucencyIsStoredAtOnceAndSaysWhenNoCompositorRuns)
{
    SettingsFixture fixture;
    SettingsServices services = fixture.services();
    // The check for a compositor is a replaceable callback, so both answers can be tested on one
    // desktop.
    services.compositorRunning = [] { return false; };
    AppearanceSettingsPage page(services);
    EXPECT_FALSE(page.translucencyNote().isEmpty());
    page.translucencyToggle()->click();
    // The fallback is the opposite of the expected value, here and after the second click. A key
    // that was never written would return the fallback and fail the check.
    EXPECT_FALSE(fixture.reopenedStore()->boolValue(AppearanceSettingsPage::translucentKey, true));
    page.translucencyToggle()->click();
    EXPECT_TRUE(fixture.reopenedStore()->boolValue(AppearanceSettingsPage::translucentKey, false));

    services.compositorRunning = [] { return true; };
    // A second page is built for the other answer, from the services with the callback exchanged.
    AppearanceSettingsPage composited(services);
    EXPECT_TRUE(composited.translucencyNote().isEmpty());
}

TEST(AppearancePageTest, PickingAThemeGoesThroughTheTransition)
{
    SettingsFixture fixture;
    SettingsServices services = fixture.services();
    std::vector<TerminalTheme> asked;
    // Only records the request and does not apply it, which lets the test look at the page between
    // the choice and the change.
    services.chooseTheme = [&](TerminalTheme theme) { asked.push_back(theme); };
    AppearanceSettingsPage page(services);
    page.show();
    page.themePicker()->setCurrentIndex(4);
    // QComboBox sends activated only for a choice by the user and not for setCurrentIndex, so the
    // signal is sent by hand.
    Q_EMIT page.themePicker()->activated(4);
    EXPECT_EQ(asked, std::vector{TerminalTheme::nord});
    // Not applied yet: the picker keeps the current theme until the transition sets it.
    EXPECT_EQ(page.themePicker()->currentText(), u"Berlin"_qs);
    // Plays the part of the transition's end. The open page has to follow the theme change by
    // itself, in the picker as well as in the rows.
    fixture.switchTheme(TerminalTheme::nord);
    EXPECT_EQ(page.themePicker()->currentText(), u"Nord"_qs);
    EXPECT_EQ(page.colorRow(ThemeColorRole::accent)->hexText(),
              u"#"_qs + ColorHex::toHex(defaultColor(TerminalTheme::nord, ThemeColorRole::accent)));

    // Without a transition the theme is applied and saved at once.
    AppearanceSettingsPage direct(fixture.services());
    Q_EMIT direct.themePicker()->activated(1);
    EXPECT_EQ(fixture.theme.currentTheme(), TerminalTheme::istanbul);
    EXPECT_EQ(fixture.reopenedStore()->stringValue(ThemeManager::themeKey), u"Istanbul"_qs);
}

TEST(AppearancePageTest, ColourDialogStoresTheOverrideAndResetClearsOnlyTheCurrentTheme)
{
    SettingsFixture fixture;
    fixture.switchTheme(TerminalTheme::nord);
    // Nord gets an override of its own before Berlin becomes current; it is the one that the reset
    // further down must not touch.
    fixture.theme.setColorOverride(TerminalTheme::nord, ThemeColorRole::accent, QColor(0x11, 0x22, 0x33));
    fixture.switchTheme(TerminalTheme::berlin);
    AppearanceSettingsPage page(fixture.services());
    page.show();

    ThemeColorRow *accent = page.colorRow(ThemeColorRole::accent);
    QColorDialog *dialog = accent->openColorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    dialog->setCurrentColor(QColor(0xFF, 0x00, 0x00, 0x80));
    dialog->accept();
    // The alpha digits come first: alpha 0x80 with red FF0000 reads 80FF0000, with the number sign
    // only in the row and not in the stored form.
    EXPECT_EQ(accent->hexText(), u"#80FF0000"_qs);
    EXPECT_EQ(fixture.theme.accentColor(), QColor(0xFF, 0x00, 0x00, 0x80)) << "every view reads it at once";
    EXPECT_EQ(storedOverride(fixture, TerminalTheme::berlin, ThemeColorRole::accent), u"80FF0000"_qs);

    // A cancelled dialog changes nothing.
    QColorDialog *second = page.colorRow(ThemeColorRole::muted)->openColorDialog();
    second->setCurrentColor(Qt::green);
    // The colour had already been changed inside the dialog, so this shows that the page waits for
    // the dialog to be accepted.
    second->reject();
    EXPECT_EQ(storedOverride(fixture, TerminalTheme::berlin, ThemeColorRole::muted), std::nullopt);

    static_cast<QAbstractButton *>(page.resetColorsButton())->click();
    EXPECT_EQ(storedOverride(fixture, TerminalTheme::berlin, ThemeColorRole::accent), std::nullopt);
    EXPECT_EQ(storedOverride(fixture, TerminalTheme::nord, ThemeColorRole::accent), u"112233"_qs);
    // The row pointer fetched at the start is used again after the theme change, so the page must
    // update its rows in place and not rebuild them.
    fixture.switchTheme(TerminalTheme::nord);
    EXPECT_EQ(accent->hexText(), u"#112233"_qs);
}
