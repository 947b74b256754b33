// Test entry: every test process gets its own HOME and XDG folders, so no test
// touches the user's home, settings or keyring, and a Qt application object.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef PEMROX_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/pemrox-test-XXXXXX"));
    const QByteArray root = home.path().toUtf8();
    for (const char *sub : {"config", "data", "cache", "state"})
        QDir().mkpath(home.path() + QStringLiteral("/.") + QString::fromLatin1(sub));
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    setenv("XDG_STATE_HOME", (root + "/.state").constData(), 1);
    setenv("TZ", "UTC", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("PEMROX_SOURCE_DIR", PEMROX_SOURCE_DIR, 0);

    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
