/*
 * Drives the permissions settings page through its rows, without showing a window. The first test
 * checks each toggle's default, clicks it and reads the settings file back, so a change kept only
 * in memory would fail. The second feeds the page a fake set-up status: the test stores a state in
 * the fake, changed() is emitted, and the row's lines are read back. Fixture and fake are declared
 * before the page, so they outlive the page that was handed pointers to them.
 */
#include "views/settings/PermissionsSettingsPage.h"

#include "views/settings/SettingsWidgets.h"

#include "SettingsFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The installer's state as the page sees it, set by the test.
class FakeToolSetUp final : public ToolSetUpStatus
{
public:
    bool isInstalling() const override { return installing; }
    std::optional<QString> installationError() const override { return error; }
    QSet<QString> installedTools() const override { return tools; }
    void cancelInstallation() override
    {
        // Clears only the installing flag; the error and the tools stay as last set. After
        // set(true, std::nullopt, {}) a cancel therefore leaves nothing to report.
        ++cancels;
        installing = false;
        Q_EMIT changed();
    }
    // All three values are stored before the single changed() signal, so a slot that reads the
    // getters finds one consistent state, not a new flag beside an old error.
    void set(bool nowInstalling, std::optional<QString> nowError, QSet<QString> nowTools)
    {
        installing = nowInstalling;
        error = std::move(nowError);
        tools = std::move(nowTools);
        Q_EMIT changed();
    }

    bool installing = false;
    std::optional<QString> error;
    QSet<QString> tools;
    int cancels = 0;
};

} // namespace

TEST(PermissionsPageTest, SevenTogglesWithTheirDefaultsEachWrittenAtOnce)
{
    SettingsFixture fixture;
    PermissionsSettingsPage page(fixture.services());
    ASSERT_EQ(page.rowCount(), 7);
    EXPECT_EQ(page.dividerCount(), 6);
    const std::pair<PermissionType, bool> defaults[] = {
        {PermissionType::createFilesOrFolders, true}, {PermissionType::deleteFilesOrFolders, false},
        {PermissionType::overwriteFilesOrFolders, true}, {PermissionType::installPackages, false},
        {PermissionType::executeScripts, false},       {PermissionType::network, false},
        {PermissionType::showHiddenFiles, false},
    };
    for (const auto &[type, on] : defaults) {
        const std::string name = rawValue(type).toStdString();
        SwitchToggle *toggle = page.row(type)->toggle();
        EXPECT_EQ(toggle->isChecked(), on) << name;
        toggle->click();
        // There is no flush here, so the click itself must have reached the file. The default is
        // passed as the fallback and its opposite is expected: for network, an unwritten value
        // would come back as false where true is wanted.
        EXPECT_EQ(fixture.reopenedStore()->boolValue(AppSettings::key(type), on), !on) << name;
    }
    // The toggles follow AppSettings when something else changes it.
    fixture.appSettings.setShowHiddenFiles(false);
    // The click in the loop left this toggle on, so it can only be off because it followed the
    // setter.
    EXPECT_FALSE(page.row(PermissionType::showHiddenFiles)->toggle()->isChecked());

    // Deleting is red; the rest follow the theme's accent.
    EXPECT_EQ(page.row(PermissionType::deleteFilesOrFolders)->tileColor(), SystemColor::red);
    fixture.switchTheme(TerminalTheme::monokai);
    EXPECT_EQ(page.row(PermissionType::network)->tileColor(), fixture.theme.accentColor());
}

TEST(PermissionsPageTest, ScriptExecutionShowsTheNoticeAndTheSetUpState)
{
    SettingsFixture fixture;
    int setUps = 0;
    // The first callback only counts its calls, so no real installation runs.
    fixture.appSettings.setToolInstaller([&] { ++setUps; }, [] { return false; });
    FakeToolSetUp tools;
    PermissionsSettingsPage page(fixture.services(nullptr, &tools));
    PermissionRow *row = page.row(PermissionType::executeScripts);
    EXPECT_FALSE(row->isSetUpShown());

    row->toggle()->click();
    EXPECT_TRUE(row->isSetUpShown());
    EXPECT_TRUE(row->setUpLines().isEmpty()) << "nothing to report yet";
    // The start may come after click() has returned, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return setUps == 1; })) << "turning it on starts the set-up";

    struct Case
    {
        const char *name;
        bool installing;
        std::optional<QString> error;
        QSet<QString> installed;
        QStringList lines;
    };
    const QString declined = u"Authentication required to install development tools"_qs;
    const Case cases[] = {
        {"running", true, std::nullopt, {}, {u"Setting up..."_qs}},
        {"declined", false, declined, {}, {declined}},
        {"an old error while tools are known", false, declined, {u"git"_qs}, {declined, u"Extensions installed"_qs}},
        {"finished", false, std::nullopt, {u"git"_qs, u"node"_qs}, {u"Extensions installed"_qs}},
    };
    for (const Case &c : cases) {
        tools.set(c.installing, c.error, c.installed);
        // No event loop runs between set() and this check, so the lines must be current as soon as
        // the signal has been delivered.
        EXPECT_EQ(row->setUpLines(), c.lines) << c.name;
        EXPECT_TRUE(row->toggle()->isChecked()) << c.name;
    }

    tools.set(true, std::nullopt, {});
    static_cast<QAbstractButton *>(row->cancelSetUpButton())->click();
    EXPECT_EQ(tools.cancels, 1);
    EXPECT_TRUE(row->setUpLines().isEmpty());

    // Off during a set-up: the section goes, the set-up is left to run.
    tools.set(true, std::nullopt, {});
    row->toggle()->click();
    EXPECT_FALSE(row->isSetUpShown());
    EXPECT_EQ(tools.cancels, 1);
    // The fallback is true, so false can only come from the file.
    EXPECT_FALSE(fixture.reopenedStore()->boolValue(AppSettings::key(PermissionType::executeScripts), true));
}
