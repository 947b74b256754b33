/*
 * Checks how typed settings map onto a key-value store: names and defaults, what a write leaves
 * behind, and when switching scripts on starts a tool set-up. Each test gets a fresh settings file
 * in its own temporary directory, so defaults are read from an empty store. Some tests write
 * through the settings object and read the store, others write to the store and read the settings
 * object. The set-up test replaces the real installer with two callbacks and drives the event loop
 * by hand, because the start is deferred.
 */
#include "appearance/AppSettings.h"
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

struct AppSettingsTest : ::testing::Test
{
    // The order of these members matters: the store's path comes from the directory, and the
    // settings object is built on the store. Destruction runs in reverse, so the directory goes
    // last.
    QTemporaryDir dir;
    UserDefaults store{dir.path() + u"/settings.json"_qs};
    AppSettings settings{store};
};

} // namespace

TEST_F(AppSettingsTest, EveryKeyHasItsDefault)
{
    struct Case
    {
        PermissionType type;
        const char16_t *key;
        const char16_t *raw;
        bool defaultValue;
    };
    const Case cases[] = {
        {PermissionType::createFilesOrFolders, u"permission.createFilesOrFolders", u"CREATE_FILES_OR_FOLDERS", true},
        {PermissionType::deleteFilesOrFolders, u"permission.deleteFilesOrFolders", u"DELETE_FILES_OR_FOLDERS", false},
        {PermissionType::overwriteFilesOrFolders, u"permission.overwriteFilesOrFolders", u"OVERWRITE_FILES_OR_FOLDERS",
         true},
        {PermissionType::installPackages, u"permission.installPackages", u"INSTALL_PACKAGES", false},
        {PermissionType::executeScripts, u"permission.executeScripts", u"EXECUTE_SCRIPTS", false},
        {PermissionType::network, u"permission.network", u"NETWORK", false},
        {PermissionType::showHiddenFiles, u"permission.showHiddenFiles", u"SHOW_HIDDEN_FILES", false},
    };
    // A permission added without a row here fails at this point, and the equal sizes keep the
    // indexing below in range.
    ASSERT_EQ(std::size(cases), allPermissionTypes.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(allPermissionTypes[i], c.type) << "row order";
        EXPECT_EQ(AppSettings::key(c.type), QString::fromUtf16(c.key));
        EXPECT_EQ(rawValue(c.type), QString::fromUtf16(c.raw));
        EXPECT_EQ(permissionTypeFromRawValue(QStringView(c.raw)), c.type);
        // Raw values are matched case-sensitively: "NETWORK" maps back to its type, while
        // "network" gives no value.
        EXPECT_FALSE(permissionTypeFromRawValue(QString::fromUtf16(c.raw).toLower()).has_value());
        EXPECT_EQ(settings.permission(c.type), c.defaultValue) << QString::fromUtf16(c.key).toStdString();
    }
    EXPECT_EQ(settings.username(), u"user"_qs);
    EXPECT_EQ(settings.displayName(), u"User"_qs);
    EXPECT_EQ(settings.email(), QString());
    EXPECT_EQ(settings.bio(), QString());
    EXPECT_FALSE(settings.avatarData().has_value());
    EXPECT_TRUE(store.keys().isEmpty()) << "reading writes nothing";
}

TEST_F(AppSettingsTest, WritesStoreBooleansThenNotifyOnce)
{
    bool seenInHandler = false;
    // The handler runs inside the setter, so reading the setting there shows that the new value is
    // already in place when the signal goes out.
    QObject::connect(&settings, &AppSettings::changed, [&] { seenInHandler = settings.deleteFilesOrFolders(); });
    QSignalSpy changed(&settings, &AppSettings::changed);
    settings.setDeleteFilesOrFolders(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(seenInHandler);

    UserDefaults reread(store.filePath());
    EXPECT_EQ(reread.value(u"permission.deleteFilesOrFolders"_qs).typeId(), QMetaType::Bool);
    EXPECT_TRUE(reread.value(u"permission.deleteFilesOrFolders"_qs).toBool());

    // Values written by another path are seen at the next read; a wrong type reads as the default.
    store.setValue(u"permission.network"_qs, true);
    EXPECT_TRUE(settings.network());
    // QVariant would turn the string "false" into false, so getting true here shows that the
    // stored type is checked and the default used.
    store.setValue(u"permission.createFilesOrFolders"_qs, u"false"_qs);
    EXPECT_TRUE(settings.createFilesOrFolders());
    store.setValue(u"profile.displayName"_qs, u"Ada"_qs);
    EXPECT_EQ(settings.displayName(), u"Ada"_qs);
    store.setValue(AppSettings::avatarDataKey, QString::fromLatin1(QByteArray("\x89PNG").toBase64()));
    EXPECT_EQ(settings.avatarData(), QByteArray("\x89PNG"));
}

TEST_F(AppSettingsTest, ScriptSwitchStartsOneToolSetUpAtATime)
{
    int started = 0;
    bool running = false;
    settings.setToolInstaller([&] { ++started; running = true; }, [&] { return running; });

    settings.setExecuteScripts(false);
    // Runs whatever may have been queued; without this, a count of zero could just mean that the
    // start was still pending.
    QCoreApplication::processEvents();
    EXPECT_EQ(started, 0) << "false starts nothing";

    settings.setExecuteScripts(true);
    EXPECT_EQ(started, 0) << "the writer does not wait for the set-up";
    // The fake sets running only when it starts, so the running check alone would let both of
    // these calls through. Pending starts have to be merged too.
    settings.setExecuteScripts(true); // before the first one got going
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return started == 1; }));
    settings.setExecuteScripts(true); // while it runs
    QCoreApplication::processEvents();
    EXPECT_EQ(started, 1);

    running = false; // finished: a new switch-on starts a new set-up
    settings.setExecuteScripts(true);
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return started == 2; }));
    EXPECT_TRUE(settings.executeScripts());
}
