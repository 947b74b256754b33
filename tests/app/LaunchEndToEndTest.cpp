// The built app under a private session bus and X server: the launch lines,
// a second launch handing its URL or folder to the first over D-Bus, and the
// confirmation dialogs answered with the keyboard through xdotool. With
// PEMROX_CARD_SHOTS=DIR a picture of each dialog is saved there.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace Pemrox::Test {
namespace {

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class LaunchEndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs an X server and a session bus (run through dbus-run-session and with-xvfb.sh)";
        config = new QTemporaryDir;
        QFile file(config->filePath(u"pemrox.conf"_s));
        file.open(QIODevice::WriteOnly);
        // An update feed address where nothing answers; no account configuration.
        file.write("SUPABASE_URL=https://127.0.0.1:9\n");
        file.close();

        app = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PEMROX_CONFIG_FILE"_s, file.fileName());
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        // The launch lines are the categories' info messages, on standard error.
        env.insert(u"QT_LOGGING_RULES"_s, u"pemrox.*.info=true"_s);
        env.insert(u"QT_MESSAGE_PATTERN"_s, u"%{message}"_s);
        app->setProcessEnvironment(env);
        app->setProcessChannelMode(QProcess::SeparateChannels);
        app->setReadChannel(QProcess::StandardError);
        QObject::connect(app, &QProcess::readyReadStandardError, app, [] {
            while (app->canReadLine())
                output.append(QString::fromUtf8(app->readLine()).trimmed());
        });
        app->start(QStringLiteral(PEMROX_APP_BINARY), {});
        ASSERT_TRUE(app->waitForStarted());
    }

    static void TearDownTestSuite()
    {
        if (app) {
            app->terminate(); // SIGTERM: a normal quit
            EXPECT_TRUE(app->waitForFinished(10000));
            EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(app->exitCode(), 0);
            delete app;
            app = nullptr;
        }
        delete config;
        config = nullptr;
    }

    static bool printed(const QString &line, int timeoutMs = 20000)
    {
        return waitUntil([&] { return output.contains(line); }, timeoutMs);
    }
    static qsizetype indexOfPrefix(const QString &prefix)
    {
        for (qsizetype i = 0; i < output.size(); ++i) {
            if (output.at(i).startsWith(prefix))
                return i;
        }
        return -1;
    }

    // A second launch: it hands the argument over and exits at once.
    static int launchAgain(const QString &argument)
    {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(PEMROX_APP_BINARY), {argument});
        if (!second.waitForFinished(20000))
            return -1;
        return second.exitCode();
    }

    // The window of a dialog with this title, found and activated.
    static QString dialogWindow(const QString &title)
    {
        QString id;
        waitUntil(
            [&] {
                id = run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u'^' + title + u'$'})
                         .split(u'\n')
                         .value(0);
                return !id.isEmpty();
            },
            15000);
        return id;
    }
    static bool isShown(const QString &window)
    {
        return run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"."_s}).split(u'\n').contains(window);
    }
    // A dialog ignores keys for its first second: the key is pressed until it closes the dialog.
    static bool answer(const QString &window, const QString &key, const QString &shot = {})
    {
        return waitUntil(
            [&] {
                press(window, key, shot);
                return !isShown(window);
            },
            15000);
    }
    static void press(const QString &window, const QString &key, const QString &shot = {})
    {
        run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, window});
        QTest::qWait(300);
        const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS");
        if (!shot.isEmpty() && !folder.isEmpty()) {
            QDir().mkpath(folder);
            run(u"import"_s, {u"-window"_s, u"root"_s, QDir(folder).filePath(shot + u".png"_s)});
        }
        run(u"xdotool"_s, {u"key"_s, u"--window"_s, window, key});
    }

    static inline QProcess *app = nullptr;
    static inline QTemporaryDir *config = nullptr;
    static inline QStringList output;
};

TEST_F(LaunchEndToEnd, LaunchLinesComeInOrder)
{
    ASSERT_TRUE(printed(u"🚀 Shell environment cache initiated"_s));
    ASSERT_TRUE(waitUntil([] { return indexOfPrefix(u"⚠️ Update check failed: "_s) >= 0; }, 30000))
        << output.join(u'\n').toStdString();
    const qsizetype shell = indexOfPrefix(u"🚀 Shell environment cache initiated"_s);
    const qsizetype account = indexOfPrefix(u"🔐"_s);
    const qsizetype update = indexOfPrefix(u"⚠️ Update check failed: "_s);
    EXPECT_LT(shell, account);
    EXPECT_LT(account, update);
}

TEST_F(LaunchEndToEnd, AllowedPathRequestIsPostedToTheTabs)
{
    // A folder that does not exist: the tab manager says so once the request is posted.
    const QString path = u"/tmp/pemrox-missing-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(launchAgain(u"pemrox://open?path="_s + QString::fromLatin1(QUrl::toPercentEncoding(path))), 0);
    const QString dialog = dialogWindow(u"External Path Request"_s);
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(answer(dialog, u"Return"_s, u"external-path-request"_s));
    EXPECT_TRUE(printed(u"❌ Path does not exist: "_s + path));
}

TEST_F(LaunchEndToEnd, DeniedPathRequestPostsNothing)
{
    const QString path = u"/tmp/pemrox-denied-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(launchAgain(u"pemrox://open?path="_s + QString::fromLatin1(QUrl::toPercentEncoding(path))), 0);
    const QString dialog = dialogWindow(u"External Path Request"_s);
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(answer(dialog, u"Escape"_s));
    // A later request is answered after the denied one; the denied path never reached the tabs.
    EXPECT_EQ(launchAgain(u"pemrox://after-deny"_s), 0);
    ASSERT_TRUE(printed(u"Unknown URL host: after-deny"_s));
    EXPECT_EQ(indexOfPrefix(u"❌ Path does not exist: "_s + path), -1);
}

TEST_F(LaunchEndToEnd, PromptRequestAsksForConfirmation)
{
    EXPECT_EQ(launchAgain(u"pemrox://ai?prompt=explain%20this%20folder"_s), 0);
    const QString dialog = dialogWindow(u"External AI Request"_s);
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(answer(dialog, u"Escape"_s, u"external-ai-request"_s));
}

TEST_F(LaunchEndToEnd, UnknownHostAndFolderHandOver)
{
    EXPECT_EQ(launchAgain(u"pemrox://settings"_s), 0);
    EXPECT_TRUE(printed(u"Unknown URL host: settings"_s));
    const QString folder = u"/tmp/pemrox-folder-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(launchAgain(folder), 0);
    EXPECT_TRUE(printed(u"❌ Path does not exist: "_s + folder));
}

} // namespace
} // namespace Pemrox::Test
