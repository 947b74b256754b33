#include "account/KeychainTokenStore.h"

#include "session/RecordCodec.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QUuid>

using namespace Pemrox;

namespace {

// A service name of its own per test, so tests never see each other's items.
QString uniqueService()
{
    return u"dev.pemrox.test."_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

#define REQUIRE_TEST_KEYRING()                                                                                        \
    if (qEnvironmentVariable("PEMROX_TEST_KEYRING") != u"1"_qs)                                                     \
    GTEST_SKIP() << "needs the private keyring of tests/account/with-keyring.sh"

} // namespace

// Runs secret-tool in the test's private D-Bus session.
std::optional<QByteArray> secretToolLookup(const QString &service, const QString &account)
{
    QProcess tool;
    tool.start(u"secret-tool"_qs, {u"lookup"_qs, u"server"_qs, service, u"user"_qs, account});
    tool.waitForFinished(20000);
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

TEST(ExpiryTextTest, ShortestRoundTripWithFraction)
{
    EXPECT_EQ(expiryText(1700000000.0), u"1700000000.0"_qs);
    EXPECT_EQ(expiryText(1700000000.25), u"1700000000.25"_qs);
    EXPECT_EQ(parseExpiryText(expiryText(1712345678.123456)), 1712345678.123456);
    for (const char *bad : {"", " 1700000000.0", "1700000000.0 ", "12abc", "nan", "inf", "abc"})
        EXPECT_FALSE(parseExpiryText(QString::fromLatin1(bad))) << bad;
}

TEST(KeychainTokenStoreTest, WithoutAKeyringValuesStayInMemoryForTheRun)
{
    // The discovered tests get a session bus address that leads nowhere.
    if (qEnvironmentVariable("PEMROX_TEST_KEYRING") == u"1"_qs)
        GTEST_SKIP() << "runs without a keyring";
    KeychainTokenStore store(uniqueService());
    EXPECT_TRUE(store.save(KeychainTokenKind::accessToken, u"secret"_qs));
    EXPECT_FALSE(store.usesKeyring());
    EXPECT_EQ(store.read(KeychainTokenKind::accessToken), u"secret"_qs);
    EXPECT_TRUE(store.remove(KeychainTokenKind::accessToken));
    EXPECT_FALSE(store.read(KeychainTokenKind::accessToken));
}

TEST(KeychainTokenStoreTest, ExpiryNeedsMoreThanFiveMinutesLeft)
{
    KeychainTokenStore store(uniqueService());
    const double now = 1'700'000'000;
    EXPECT_TRUE(store.isStoredTokenExpired(now)); // nothing stored
    struct Case
    {
        QString stored;
        bool expired;
    };
    const Case cases[] = {{expiryText(now + 299), true}, {expiryText(now + 300), false},
                          {expiryText(now + 301), false}, {u" "_qs + expiryText(now + 3600), true},
                          {QString(), true}, {u"tomorrow"_qs, true}};
    for (const auto &c : cases) {
        store.save(KeychainTokenKind::expiresAt, c.stored);
        EXPECT_EQ(store.isStoredTokenExpired(now), c.expired) << c.stored.toStdString();
    }
}

TEST(KeyringTokenStoreTest, SavesReadsReplacesAndDeletesInTheKeyring)
{
    REQUIRE_TEST_KEYRING();
    const QString service = uniqueService();
    KeychainTokenStore store(service);
    for (auto kind : {KeychainTokenKind::accessToken, KeychainTokenKind::refreshToken, KeychainTokenKind::expiresAt})
        EXPECT_TRUE(store.remove(kind)); // nothing there yet

    EXPECT_TRUE(store.save(KeychainTokenKind::accessToken, u"first"_qs));
    EXPECT_TRUE(store.save(KeychainTokenKind::accessToken, u"second é"_qs));
    EXPECT_TRUE(store.usesKeyring());
    EXPECT_EQ(store.read(KeychainTokenKind::accessToken), u"second é"_qs);
    EXPECT_EQ(secretToolLookup(service, u"pemrox_supabase_access_token"_qs), QByteArray("second é"));

    // A fresh store (a new launch) sees the same item.
    KeychainTokenStore again(service);
    EXPECT_EQ(again.read(KeychainTokenKind::accessToken), u"second é"_qs);
    EXPECT_FALSE(again.read(KeychainTokenKind::refreshToken));

    EXPECT_TRUE(store.remove(KeychainTokenKind::accessToken));
    EXPECT_FALSE(store.read(KeychainTokenKind::accessToken));
    EXPECT_FALSE(secretToolLookup(service, u"pemrox_supabase_access_token"_qs));
}

TEST(KeyringTokenStoreTest, ValueThatIsNotUtf8ReadsAsAbsent)
{
    REQUIRE_TEST_KEYRING();
    const QString service = uniqueService();
    QProcess tool;
    tool.start(u"secret-tool"_qs, {u"store"_qs, u"--label=x"_qs, u"xdg:schema"_qs, u"org.qt.keychain"_qs, u"server"_qs,
                                   service, u"user"_qs, u"pemrox_supabase_refresh_token"_qs, u"type"_qs, u"plaintext"_qs});
    tool.write("\xff\xfe broken");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_EQ(tool.exitCode(), 0);
    ASSERT_TRUE(secretToolLookup(service, u"pemrox_supabase_refresh_token"_qs));
    KeychainTokenStore store(service);
    EXPECT_FALSE(store.read(KeychainTokenKind::refreshToken));
    EXPECT_TRUE(store.save(KeychainTokenKind::refreshToken, u"fine"_qs));
    EXPECT_EQ(store.read(KeychainTokenKind::refreshToken), u"fine"_qs);
}
