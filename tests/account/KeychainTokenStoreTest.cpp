/*
 * Checks that the token store keeps values with or without a usable keyring, and that its answers
 * come later and in order. Which tests run depends on the environment: those that need the private
 * or the locked keyring skip without its variable, and the memory-only test skips when the private
 * keyring is there. The ordering test calls the store directly to see when callbacks run. Where
 * the keyring's content matters, secret-tool looks at the items from outside the store.
 */
#include "account/KeychainTokenStore.h"

#include "session/RecordCodec.h"

#include "AccountTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QUuid>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A service name of its own per test, so tests never see each other's items.
QString uniqueService()
{
    return u"dev.pemrox.test."_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A macro because GTEST_SKIP returns from the function it stands in; from a helper function the
// test would go on. It belongs at the start of a test, before anything touches the keyring.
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
    // secret-tool exits with a non-zero code when no item matches, so that case and a crash both
    // become nullopt.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

TEST(ExpiryTextTest, ShortestRoundTripWithFraction)
{
    EXPECT_EQ(expiryText(1700000000.0), u"1700000000.0"_qs);
    EXPECT_EQ(expiryText(1700000000.25), u"1700000000.25"_qs);
    // Compared without tolerance: the text must lead back to the very same double.
    EXPECT_EQ(parseExpiryText(expiryText(1712345678.123456)), 1712345678.123456);
    // Surrounding spaces, trailing letters and non-finite numbers are refused rather than read in
    // part.
    for (const char *bad : {"", " 1700000000.0", "1700000000.0 ", "12abc", "nan", "inf", "abc"})
        EXPECT_FALSE(parseExpiryText(QString::fromLatin1(bad))) << bad;
}

TEST(KeychainTokenStoreTest, WithoutAKeyringValuesStayInMemoryForTheRun)
{
    // The discovered tests get a session bus address that leads nowhere.
    if (qEnvironmentVariable("PEMROX_TEST_KEYRING") == u"1"_qs)
        GTEST_SKIP() << "runs without a keyring";
    KeychainTokenStore store(uniqueService());
    // Save and remove report success although only memory is used; usesKeyring() is what tells the
    // two situations apart.
    EXPECT_TRUE(saveToken(store, KeychainTokenKind::accessToken, u"secret"_qs));
    EXPECT_FALSE(store.usesKeyring());
    EXPECT_EQ(readToken(store, KeychainTokenKind::accessToken), u"secret"_qs);
    EXPECT_TRUE(removeToken(store, KeychainTokenKind::accessToken));
    EXPECT_FALSE(readToken(store, KeychainTokenKind::accessToken));
}

TEST(KeychainTokenStoreTest, AnswersComeLaterInTheOrderAsked)
{
    KeychainTokenStore store(uniqueService());
    QObject context;
    QStringList answers;
    store.save(KeychainTokenKind::accessToken, u"a"_qs, &context, [&](bool saved) { answers << u"saved %1"_qs.arg(saved); });
    store.read(KeychainTokenKind::accessToken, &context,
               [&](std::optional<QString> value) { answers << u"read "_qs + value.value_or(u"-"_qs); });
    store.remove(KeychainTokenKind::accessToken, &context, [&](bool gone) { answers << u"removed %1"_qs.arg(gone); });
    store.read(KeychainTokenKind::accessToken, &context,
               [&](std::optional<QString> value) { answers << u"read "_qs + value.value_or(u"-"_qs); });
    // Nothing answers inside a call: the caller goes on at once.
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers, (QStringList{u"saved 1"_qs, u"read a"_qs, u"removed 1"_qs, u"read -"_qs}));

    // A caller gone before the answer gets none.
    auto gone = std::make_unique<QObject>();
    bool answered = false;
    store.read(KeychainTokenKind::accessToken, gone.get(), [&](std::optional<QString>) { answered = true; });
    gone.reset();
    // This later read is answered after the abandoned one's turn, so once it returns, a callback
    // that was going to run would have run.
    EXPECT_EQ(readToken(store, KeychainTokenKind::accessToken), std::nullopt);
    EXPECT_FALSE(answered);
}

TEST(KeychainTokenStoreTest, ExpiryNeedsMoreThanFiveMinutesLeft)
{
    KeychainTokenStore store(uniqueService());
    const double now = 1'700'000'000;
    EXPECT_TRUE(storedTokenExpired(store, now)); // nothing stored
    struct Case
    {
        QString stored;
        bool expired;
    };
    // The limit is 300 seconds: 299 left is expired, exactly 300 is not. The entry with a leading
    // space has an hour left but cannot be parsed, so it counts as expired, like the empty and the
    // worded ones.
    const Case cases[] = {{expiryText(now + 299), true}, {expiryText(now + 300), false},
                          {expiryText(now + 301), false}, {u" "_qs + expiryText(now + 3600), true},
                          {QString(), true}, {u"tomorrow"_qs, true}};
    for (const auto &c : cases) {
        saveToken(store, KeychainTokenKind::expiresAt, c.stored);
        EXPECT_EQ(storedTokenExpired(store, now), c.expired) << c.stored.toStdString();
    }
}

TEST(KeyringTokenStoreTest, SavesReadsReplacesAndDeletesInTheKeyring)
{
    REQUIRE_TEST_KEYRING();
    const QString service = uniqueService();
    KeychainTokenStore store(service);
    // Removing an item that does not exist counts as success.
    for (auto kind : {KeychainTokenKind::accessToken, KeychainTokenKind::refreshToken, KeychainTokenKind::expiresAt})
        EXPECT_TRUE(removeToken(store, kind)); // nothing there yet

    EXPECT_TRUE(saveToken(store, KeychainTokenKind::accessToken, u"first"_qs));
    // The é takes two bytes in UTF-8, so the raw comparison with secret-tool's output also checks
    // the encoding.
    EXPECT_TRUE(saveToken(store, KeychainTokenKind::accessToken, u"second é"_qs));
    EXPECT_TRUE(store.usesKeyring());
    EXPECT_EQ(readToken(store, KeychainTokenKind::accessToken), u"second é"_qs);
    EXPECT_EQ(secretToolLookup(service, u"pemrox_supabase_access_token"_qs), QByteArray("second é"));

    // A fresh store (a new launch) sees the same item.
    KeychainTokenStore again(service);
    EXPECT_EQ(readToken(again, KeychainTokenKind::accessToken), u"second é"_qs);
    EXPECT_FALSE(readToken(again, KeychainTokenKind::refreshToken));

    EXPECT_TRUE(removeToken(store, KeychainTokenKind::accessToken));
    EXPECT_FALSE(readToken(store, KeychainTokenKind::accessToken));
    EXPECT_FALSE(secretToolLookup(service, u"pemrox_supabase_access_token"_qs));
}

TEST(KeyringTokenStoreTest, ValueThatIsNotUtf8ReadsAsAbsent)
{
    REQUIRE_TEST_KEYRING();
    const QString service = uniqueService();
    QProcess tool;
    // The item is made outside the store, under the account name of the refresh token, since
    // save() takes a QString and is no way to pass in raw bytes.
    tool.start(u"secret-tool"_qs, {u"store"_qs, u"--label=x"_qs, u"xdg:schema"_qs, u"org.qt.keychain"_qs, u"server"_qs,
                                   service, u"user"_qs, u"pemrox_supabase_refresh_token"_qs, u"type"_qs, u"plaintext"_qs});
    // The bytes 0xFF and 0xFE occur in no valid UTF-8 text.
    tool.write("\xff\xfe broken");
    // secret-tool reads the secret until the end of its input, so it would not finish while the
    // channel is open.
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_EQ(tool.exitCode(), 0);
    // Shows that the item exists, so the empty read below comes from its bytes and not from a
    // missing item.
    ASSERT_TRUE(secretToolLookup(service, u"pemrox_supabase_refresh_token"_qs));
    KeychainTokenStore store(service);
    EXPECT_FALSE(readToken(store, KeychainTokenKind::refreshToken));
    // An undecodable item does not block its slot: a save replaces it.
    EXPECT_TRUE(saveToken(store, KeychainTokenKind::refreshToken, u"fine"_qs));
    EXPECT_EQ(readToken(store, KeychainTokenKind::refreshToken), u"fine"_qs);
}

// Runs inside with-keyring.sh with PEMROX_TEST_KEYRING_LOCKED=1: the keyring
// would ask for a password before it answers.
TEST(KeyringLockedTokenStoreTest, AKeyringThatWouldPromptIsNeverAsked)
{
    if (!qEnvironmentVariableIsSet("PEMROX_TEST_KEYRING_LOCKED"))
        GTEST_SKIP() << "needs the locked keyring of tests/account/with-keyring.sh";
    KeychainTokenStore store(uniqueService());
    EXPECT_TRUE(saveToken(store, KeychainTokenKind::refreshToken, u"kept"_qs));
    // The store has turned to memory, so the reads and the removal below behave as in a run
    // without a keyring.
    EXPECT_FALSE(store.usesKeyring());
    EXPECT_EQ(readToken(store, KeychainTokenKind::refreshToken), u"kept"_qs);
    EXPECT_TRUE(removeToken(store, KeychainTokenKind::refreshToken));
    EXPECT_FALSE(readToken(store, KeychainTokenKind::refreshToken));
}
