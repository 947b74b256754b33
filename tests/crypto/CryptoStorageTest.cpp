// The list of sealed items: sealed in the settings store under a key from the keyring.
#include "crypto/CryptoStorage.h"

#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// The key is 32 copies of one letter, so two calls with 'k' give the same key and a second store
// can open what the first sealed, while 'x' stands for a key that doesn't match.
StorageKeySource fixedKey(char fill)
{
    return StorageKeySource::fixed(QByteArray(32, fill));
}

// The answer of a key source, waited for.
std::optional<QByteArray> keyOf(const StorageKeySource &keys)
{
    // The callback fills these locals by reference, so the function waits for the answer before
    // returning. An empty result means the source answered without a key.
    QObject context;
    bool answered = false;
    std::optional<QByteArray> key;
    keys.loadOrCreate(&context, [&](std::optional<QByteArray> k) {
        key = std::move(k);
        answered = true;
    });
    // EXPECT rather than ASSERT, because a fatal assertion returns void and can't be used in a
    // function with a result.
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return answered; }));
    return key;
}

// A store whose key source has answered.
std::unique_ptr<CryptoStorage> readyStore(UserDefaults &defaults, StorageKeySource keys, QString keyFile = {})
{
    auto store = std::make_unique<CryptoStorage>(defaults, std::move(keys), std::move(keyFile));
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return store->isReady(); }));
    return store;
}

// Records from here differ in id, hash and path alone, so two with the same hash stand for the
// same source. The date's .25 is exact in binary, which lets reloaded records be compared with ==.
CryptoMetadata record(const QString &id, const QString &hash, const QString &path = u"/a.pemrox"_qs)
{
    return CryptoMetadata{id, hash, u"pbkdf2-sha256$100000$00$00"_qs, u"a"_qs, path, false, Date{725000000.25}};
}

// The settings hold the sealed list as base64 text; this gives back the raw sealed bytes. With
// nothing stored the result is empty, which the late-key test relies on.
QByteArray storedBytes(const UserDefaults &defaults)
{
    return QByteArray::fromBase64(defaults.stringValue(QString::fromLatin1(CryptoStorage::localStorageKey)).toLatin1());
}

// The order of the members matters: defaults takes its path from dir, and being declared last it
// is destroyed before the directory is removed.
struct StoreFixture
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
};

} // namespace

TEST(CryptoStorage, UpsertReplacesBySourceFingerprintInPlace)
{
    StoreFixture f;
    // A fixed source answers while the store is being constructed, so these tests use the store at
    // once, without readyStore.
    CryptoStorage store(f.defaults, fixedKey('k'));
    store.upsertMetadata(record(u"1"_qs, u"hashA"_qs));
    store.upsertMetadata(record(u"2"_qs, u"hashB"_qs));
    // The same hash as the first record, so it takes over index 0 with its own id and path, and
    // hashB stays at index 1.
    store.upsertMetadata(record(u"3"_qs, u"hashA"_qs, u"/new.pemrox"_qs));
    ASSERT_EQ(store.records().size(), 2);
    EXPECT_EQ(store.records().at(0).id, u"3"_qs);
    EXPECT_EQ(store.records().at(0).encryptedPath, u"/new.pemrox"_qs);
    EXPECT_EQ(store.records().at(1).id, u"2"_qs);

    // Sealed: nonce, the JSON's length, tag; new bytes each save; it reads back with the key only.
    const auto json = encodeRecord(store.records());
    ASSERT_TRUE(json);
    const QByteArray first = storedBytes(f.defaults);
    // Nonce and tag together add 28 bytes: 300 bytes of JSON would be stored as 328.
    EXPECT_EQ(first.size(), json->toUtf8().size() + 28);
    EXPECT_EQ(CryptoStorage::open(QByteArray(32, 'k'), first), json->toUtf8());
    // Upserting an unchanged record still saves. The JSON is the same, so the bytes differ through
    // the nonce alone.
    store.upsertMetadata(store.records().at(1));
    EXPECT_NE(storedBytes(f.defaults), first);
    EXPECT_EQ(CryptoStorage(f.defaults, fixedKey('k')).records(), store.records());

    // Another machine's key opens nothing; its first insert replaces the value.
    CryptoStorage elsewhere(f.defaults, fixedKey('x'));
    // A value that doesn't open under the key counts as an empty list, not as an error, so the
    // insert below starts a list of one.
    EXPECT_TRUE(elsewhere.records().isEmpty());
    elsewhere.upsertMetadata(record(u"9"_qs, u"hashZ"_qs));
    EXPECT_EQ(CryptoStorage(f.defaults, fixedKey('x')).records().size(), 1);
}

TEST(CryptoStorage, OlderPlainListIsMergedOnceWithTheNewerWinning)
{
    StoreFixture f;
    {
        CryptoStorage store(f.defaults, fixedKey('k'));
        store.upsertMetadata(record(u"new"_qs, u"hashA"_qs, u"/newer.pemrox"_qs));
    }
    // hashA is in both lists and hashB in the older one alone: the merge keeps the sealed hashA
    // first and appends hashB, giving two records.
    const QList<CryptoMetadata> legacy{record(u"old"_qs, u"hashA"_qs, u"/older.pemrox"_qs), record(u"b"_qs, u"hashB"_qs)};
    f.defaults.setValue(QString::fromLatin1(CryptoStorage::legacyStorageKey), *encodeRecord(legacy));
    CryptoStorage store(f.defaults, fixedKey('k'));
    ASSERT_EQ(store.records().size(), 2);
    EXPECT_EQ(store.records().at(0).encryptedPath, u"/newer.pemrox"_qs);
    EXPECT_EQ(store.records().at(1).id, u"b"_qs);
    EXPECT_FALSE(f.defaults.contains(QString::fromLatin1(CryptoStorage::legacyStorageKey)));
    // The older value is gone by now, so a fresh store can get both records from the sealed value
    // alone. This shows the merge was saved before it was dropped.
    EXPECT_EQ(CryptoStorage(f.defaults, fixedKey('k')).records(), store.records());

    // An older value that does not decode stays where it is.
    f.defaults.setValue(QString::fromLatin1(CryptoStorage::legacyStorageKey), u"[{\"id\":1}]"_qs);
    CryptoStorage again(f.defaults, fixedKey('k'));
    EXPECT_EQ(again.records().size(), 2);
    EXPECT_TRUE(f.defaults.contains(QString::fromLatin1(CryptoStorage::legacyStorageKey)));
}

TEST(CryptoStorage, ARecordMissingAKeyMakesTheListUnreadable)
{
    StoreFixture f;
    // The date is missing. The value is sealed under the right key, so it opens and it is the
    // decoding that fails, which empties the whole list.
    const QByteArray json = R"([{"id":"1","fileHash":"h","passwordHint":"p","originalName":"a","encryptedPath":"/a","isFolder":false}])";
    f.defaults.setValue(QString::fromLatin1(CryptoStorage::localStorageKey),
                        QString::fromLatin1(CryptoStorage::seal(QByteArray(32, 'k'), json)->toBase64()));
    EXPECT_TRUE(CryptoStorage(f.defaults, fixedKey('k')).records().isEmpty());
    // Valid base64, but it holds five bytes, fewer than the 28 that nonce and tag need.
    f.defaults.setValue(QString::fromLatin1(CryptoStorage::localStorageKey), u"c2hvcnQ="_qs);
    EXPECT_TRUE(CryptoStorage(f.defaults, fixedKey('k')).records().isEmpty());
}

TEST(CryptoStorage, WithoutAKeyringTheListStaysInMemoryOrUnderItsKeyFile)
{
    StoreFixture f;
    // No key and no key file path: the store works from memory and reports itself as not
    // persistent.
    CryptoStorage store(f.defaults, StorageKeySource::fixed(std::nullopt));
    EXPECT_FALSE(store.isPersistent());
    store.upsertMetadata(record(u"1"_qs, u"hashA"_qs));
    EXPECT_EQ(store.records().size(), 1);
    EXPECT_TRUE(f.defaults.keys().isEmpty()) << "nothing written";
    // No bus at all: the keyring source says so instead of failing.
    EXPECT_FALSE(keyOf(keyringStorageKey(u"dev.pemrox.test.nobus"_qs)));

    // With a key file: a private key there, made once and used again.
    const QString keyFile = f.dir.filePath(u"private/crypto-metadata.key"_qs);
    {
        auto filed = readyStore(f.defaults, StorageKeySource::fixed(std::nullopt), keyFile);
        EXPECT_TRUE(filed->isPersistent());
        EXPECT_TRUE(filed->usesKeyFile());
        filed->upsertMetadata(record(u"1"_qs, u"hashA"_qs));
    }
    // Qt reports the owner's bits a second time as the current user's, so mode 0600 shows up as
    // these four flags.
    EXPECT_EQ(QFileInfo(keyFile).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The record comes back only if this second store reads the same key from the file; a newly
    // made key would leave the list empty.
    EXPECT_EQ(readyStore(f.defaults, StorageKeySource::fixed(std::nullopt), keyFile)->records().size(), 1);
    // A key file that is there but holds no key is never replaced.
    QFile broken(keyFile);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a key");
    broken.close();
    EXPECT_FALSE(readyStore(f.defaults, StorageKeySource::fixed(std::nullopt), keyFile)->isPersistent());
}

TEST(CryptoStorage, RecordsMadeBeforeTheKeyAnswersAreSavedOnceItDoes)
{
    StoreFixture f;
    StorageKeyAnswer later;
    // This source keeps the callback instead of calling it, so the test decides when the key
    // arrives.
    CryptoStorage store(f.defaults, StorageKeySource{[&](QObject *, StorageKeyAnswer answer) { later = answer; }});
    bool ran = false;
    QObject context;
    store.whenReady(&context, [&] { ran = true; });
    store.upsertMetadata(record(u"1"_qs, u"hashA"_qs));
    EXPECT_FALSE(store.isReady());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(storedBytes(f.defaults).isEmpty());
    // The answer is handled within this call: the waiting callback runs and the record held in
    // memory is sealed, so the checks below need no wait.
    later(QByteArray(32, 'k'));
    EXPECT_TRUE(ran);
    EXPECT_EQ(store.records().size(), 1);
    EXPECT_EQ(CryptoStorage(f.defaults, fixedKey('k')).records(), store.records());
}

TEST(KeyringCryptoStorage, TheKeyIsMadeOnceAndKeptInTheKeyring)
{
    if (qEnvironmentVariableIsEmpty("PEMROX_TEST_KEYRING"))
        GTEST_SKIP() << "runs inside with-keyring.sh";
    StoreFixture f;
    const StorageKeySource keys = keyringStorageKey(u"dev.pemrox.test.crypto"_qs);
    if (qEnvironmentVariableIsSet("PEMROX_TEST_KEYRING_LOCKED")) {
        // A keyring that would ask for a password is not asked: the key file serves.
        EXPECT_FALSE(keyOf(keys));
        EXPECT_TRUE(readyStore(f.defaults, keys, f.dir.filePath(u"k.key"_qs))->usesKeyFile());
        return;
    }
    const auto key = keyOf(keys);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32);
    // The first keyOf made the key or found it from an earlier run; the second must return the
    // same bytes, or lists sealed before would no longer open.
    EXPECT_EQ(keyOf(keys), key) << "read back, not made again";
    {
        auto store = readyStore(f.defaults, keys);
        EXPECT_TRUE(store->isPersistent());
        EXPECT_FALSE(store->usesKeyFile());
        store->upsertMetadata(record(u"1"_qs, u"hashA"_qs));
    }
    auto reopened = readyStore(f.defaults, keys);
    ASSERT_EQ(reopened->records().size(), 1);
    EXPECT_EQ(reopened->records().front().fileHash, u"hashA"_qs);
    // Another service holds another key: the list stays closed to it.
    EXPECT_TRUE(readyStore(f.defaults, keyringStorageKey(u"dev.pemrox.test.other"_qs))->records().isEmpty());
}
