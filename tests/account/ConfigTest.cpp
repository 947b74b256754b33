/*
 * Checks how Config repairs addresses, falls back to a built-in project address, treats optional
 * keys and stops the process when a required key has no value. Tests feed it through a TestConfig
 * file that they can rewrite midway. Warnings are caught by a temporary Qt message handler that
 * appends to one shared list.
 */
#include "account/Config.h"

#include "AccountTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Pemrox;
using Pemrox::Test::TestConfig;

namespace {

// Global because qInstallMessageHandler takes a plain function pointer, which cannot carry a
// capture.
QStringList captured;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    captured.append(message);
}

} // namespace

TEST(ConfigTest, RepairsAddressValues)
{
    struct Case
    {
        const char *value;
        const char *expected;
    };
    // Removing "$()" leaves two slashes in the second case but one in the third, so the repair has
    // to restore the missing slash. Text that is no address comes back unchanged.
    const Case cases[] = {
        {"  https://api.example.com \n", "https://api.example.com"},
        {"https:/$()/api.example.com/v1", "https://api.example.com/v1"},
        {"https:/$()api.example.com", "https://api.example.com"},
        {"not an address", "not an address"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Config::sanitizedConfigURL(QString::fromUtf8(c.value)), QString::fromUtf8(c.expected)) << c.value;
}

TEST(ConfigTest, ProjectAddressWithoutHostFallsBackToBuiltInWithOneWarning)
{
    TestConfig config({{u"SUPABASE_URL"_qs, u"just-a-word"_qs}});
    captured.clear();
    const auto previous = qInstallMessageHandler(captureMessages);
    const QString text = Config::projectURLText();
    // Restored before the assertions, so a failing ASSERT cannot leave the handler installed and
    // the later projectURL() call adds nothing to the count.
    qInstallMessageHandler(previous);
    EXPECT_EQ(text, QString::fromLatin1(Config::builtInProjectURL));
    ASSERT_EQ(captured.size(), 1);
    EXPECT_TRUE(captured[0].startsWith(u"⚠️ Invalid URL in configuration ('just-a-word')"_qs)) << captured[0].toStdString();
    EXPECT_EQ(Config::projectURL().host(), u"pemrox.supabase.co"_qs);
}

TEST(ConfigTest, ReadsTheFileAtEveryCall)
{
    TestConfig config({{u"SUPABASE_URL"_qs, u"https://one.example.com"_qs}});
    EXPECT_EQ(Config::projectURLText(), u"https://one.example.com"_qs);
    config.write({{u"SUPABASE_URL"_qs, u"https://two.example.com"_qs}});
    EXPECT_EQ(Config::projectURLText(), u"https://two.example.com"_qs);
}

TEST(ConfigTest, LoginURLIsOptionalAndChatEndpointJoinsAsItStands)
{
    TestConfig config({{u"API_BASE_URL"_qs, u"nonsense"_qs}});
    EXPECT_FALSE(Config::loginURL());
    EXPECT_EQ(Config::chatEndpointURL(), u"nonsense/api/chat/terminal"_qs);
    config.write({{u"API_BASE_URL"_qs, u"https://ai.example.com/"_qs}, {u"LOGIN_URL"_qs, u"https:/$()/login.example.com/x"_qs}});
    // The base keeps its own slash, hence the "//" before api.
    EXPECT_EQ(Config::chatEndpointURL(), u"https://ai.example.com//api/chat/terminal"_qs);
    EXPECT_EQ(Config::loginURL(), QUrl(u"https://login.example.com/x"_qs));
}

TEST(ConfigDeathTest, MissingOrEmptyRequiredValueStopsNamingTheKey)
{
    // The child starts the test binary again and runs up to the death statement, instead of going
    // on from a bare fork, which copies only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One key is present but empty, the other is absent; both must end the process.
    TestConfig config({{u"X_API_KEY"_qs, QString()}});
    EXPECT_DEATH(Config::configValue(u"X_API_KEY"_qs), "Missing config value for key: X_API_KEY\\.");
    EXPECT_DEATH(Config::configValue(u"SUPABASE_ANON_KEY"_qs), "Missing config value for key: SUPABASE_ANON_KEY\\.");
}
