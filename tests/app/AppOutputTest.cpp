// The built app on the offscreen platform with its first tab: standard output
// stays the program's own (empty), and the launch lines are info messages of
// the pemrox.* logging categories, shown on standard error only when asked for.

#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace Pemrox::Test {
namespace {

TEST(AppOutput, LaunchLinesGoToTheLoggingCategoriesNotStandardOutput)
{
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"QT_LOGGING_RULES"_s, u"pemrox.*.info=true"_s);
    env.insert(u"QT_MESSAGE_PATTERN"_s, u"%{category}: %{message}"_s);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(PEMROX_APP_BINARY), {});
    ASSERT_TRUE(app.waitForStarted());

    QString errors;
    // The tab's shell environment is read and the update check has answered: the launch is over.
    const bool launched = waitUntil(
        [&] {
            errors += QString::fromUtf8(app.readAllStandardError());
            return errors.contains(u"pemrox.shell: ✅ Shell environment cached: "_s)
                   && errors.contains(u"pemrox.app: ⚠️ Update check failed: "_s);
        },
        30000);
    const QByteArray printed = app.readAllStandardOutput();
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_TRUE(launched) << errors.toStdString();
    EXPECT_TRUE(errors.contains(u"pemrox.app: 🚀 Shell environment cache initiated\n"_s)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(u"pemrox.app: 🔐 Sign-in is not configured in this build; staying signed out\n"_s));
    EXPECT_EQ(printed + app.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
} // namespace Pemrox::Test
