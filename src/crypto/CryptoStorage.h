#pragma once

// What /crypto has sealed on this machine: one record per sealed file or
// folder, keyed by its fingerprint. The list is kept in the settings store,
// sealed with AES-256-GCM (nonce | ciphertext | tag, base64) under a random
// key that lives in the desktop keyring. The key is asked for asynchronously;
// the store is ready once it has its answer. A keyring that is missing or
// would ask for a password is not asked: the key then lives in a private
// file (0600) beside the settings, and one line says so; without that file
// too the list stays in memory for the run. An older plain list is merged in
// once (by fingerprint, the newer record winning) and removed. Main thread.

#include "platform/Date.h"
#include "session/RecordCodec.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace Pemrox {

class UserDefaults;

struct CryptoMetadata
{
    QString id;
    QString fileHash;
    QString passwordHint;
    QString originalName;
    QString encryptedPath;
    bool isFolder = false;
    Date timestamp;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &CryptoMetadata::id),
                          field("fileHash", &CryptoMetadata::fileHash),
                          field("passwordHint", &CryptoMetadata::passwordHint),
                          field("originalName", &CryptoMetadata::originalName),
                          field("encryptedPath", &CryptoMetadata::encryptedPath),
                          field("isFolder", &CryptoMetadata::isFolder),
                          field("timestamp", &CryptoMetadata::timestamp)};
    }
    bool operator==(const CryptoMetadata &) const = default;
};

using StorageKeyAnswer = std::function<void(std::optional<QByteArray>)>;

// Where the store's key comes from: the keyring, or a test's own.
struct StorageKeySource
{
    // Answers with the key, made and saved on first use, or nothing when the
    // keyring cannot answer without the user; at once or later on context's
    // thread, never after context is gone.
    std::function<void(QObject *context, StorageKeyAnswer answer)> loadOrCreate;

    // A source that answers at once.
    static StorageKeySource fixed(std::optional<QByteArray> key);
};

// The key in the Secret Service through QtKeychain.
StorageKeySource keyringStorageKey(const QString &service = QStringLiteral("dev.pemrox.terminal.crypto"));

class CryptoStorage final
{
public:
    static constexpr auto localStorageKey = "pemrox_crypto_metadata_v2";
    static constexpr auto legacyStorageKey = "pemrox_crypto_metadata";

    // keyFile: where the key lives when the keyring cannot answer (none: memory only).
    CryptoStorage(UserDefaults &defaults, StorageKeySource keys, QString keyFile = {});
    ~CryptoStorage();

    // The one store of the app, on the standard settings and the keyring.
    static CryptoStorage &shared();
    // The key file of the app's store, beside the settings file.
    static QString standardKeyFile();

    // True once the key source has answered and the list is loaded.
    bool isReady() const { return m_ready; }
    // Runs then once the store is ready (at once when it is), unless context is gone by then.
    void whenReady(QObject *context, std::function<void()> then);

    // Replaces the record with the same fingerprint in place, or appends it;
    // then saves (once ready).
    void upsertMetadata(const CryptoMetadata &record);
    const QList<CryptoMetadata> &records() const { return m_cache; }
    // False when there was no key: nothing is written.
    bool isPersistent() const { return m_key.has_value(); }
    // True when the key came from the private file rather than the keyring.
    bool usesKeyFile() const { return m_usesKeyFile; }

    // AES-GCM combined form (nonce, ciphertext, tag) under the key; nothing on failure.
    static std::optional<QByteArray> seal(const QByteArray &key, const QByteArray &plaintext);
    static std::optional<QByteArray> open(const QByteArray &key, const QByteArray &combined);

private:
    void keyAnswered(std::optional<QByteArray> key);
    std::optional<QByteArray> fileKey();
    void loadMetadata();
    void migrateLegacyMetadata();
    void persist();

    UserDefaults *m_defaults;
    QString m_keyFile;
    std::unique_ptr<QObject> m_context; // answers come to it; gone with the store
    std::optional<QByteArray> m_key;
    bool m_ready = false;
    bool m_usesKeyFile = false;
    QList<CryptoMetadata> m_pending; // upserts made before the store was ready
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
    QList<CryptoMetadata> m_cache;
};

} // namespace Pemrox
