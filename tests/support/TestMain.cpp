// Test entry: every test process gets its own HOME, XDG folders and temporary
// folder, so no test touches the user's home, settings or keyring, and a Qt
// application object. Everything lives under one root that is removed when the
// process ends; a death-test child (the test program run again) reuses its
// parent's root, which the parent removes.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#ifdef PEMROX_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    std::optional<QTemporaryDir> owned;
    QByteArray root = qgetenv("PEMROX_TEST_ROOT");
    if (root.isEmpty() || !QDir(QString::fromLocal8Bit(root)).exists()) {
        owned.emplace(QDir::tempPath() + QStringLiteral("/pemrox-test-XXXXXX"));
        root = owned->path().toLocal8Bit();
        setenv("PEMROX_TEST_ROOT", root.constData(), 1);
        const QString base = owned->path();
        for (const char *sub : {"home/.config", "home/.data", "home/.cache", "home/.state", "tmp"})
            QDir().mkpath(base + u'/' + QString::fromLatin1(sub));
    }
    const QByteArray home = root + "/home";
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/.data").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    setenv("XDG_STATE_HOME", (home + "/.state").constData(), 1);
    // Temporary folders of the tests (and of what they start) go under the root
    // too, beside HOME rather than inside it.
    setenv("TMPDIR", (root + "/tmp").constData(), 1);
    setenv("TZ", "UTC", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("PEMROX_SOURCE_DIR", PEMROX_SOURCE_DIR, 0);

    int status = 0;
    {
        TestApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
