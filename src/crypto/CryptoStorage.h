#pragma once

// What /crypto has sealed on this machine: one record per sealed file or
// folder, keyed by its fingerprint. The list is kept in the settings store,
// sealed with AES-256-GCM (nonce | ciphertext | tag, base64) under a random
// key that lives in the desktop keyring. Without a keyring the list stays in
// memory for the run and one line says so. An older plain list is merged in
// once (by fingerprint, the newer record winning) and removed. Main thread.

#include "platform/Date.h"
#include "session/RecordCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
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

// Where the store's key comes from: the keyring, or a test's own.
struct StorageKeySource
{
    // The key, made and saved on first use; nothing when there is no keyring.
    std::function<std::optional<QByteArray>()> loadOrCreate;
};

// The key in the Secret Service through QtKeychain.
StorageKeySource keyringStorageKey(const QString &service = QStringLiteral("dev.pemrox.terminal.crypto"));

class CryptoStorage final
{
public:
    static constexpr auto localStorageKey = "pemrox_crypto_metadata_v2";
    static constexpr auto legacyStorageKey = "pemrox_crypto_metadata";

    CryptoStorage(UserDefaults &defaults, StorageKeySource keys);

    // The one store of the app, on the standard settings and the keyring.
    static CryptoStorage &shared();

    // Replaces the record with the same fingerprint in place, or appends it; then saves.
    void upsertMetadata(const CryptoMetadata &record);
    const QList<CryptoMetadata> &records() const { return m_cache; }
    // False when there was no keyring: nothing is written.
    bool isPersistent() const { return m_key.has_value(); }

    // AES-GCM combined form (nonce, ciphertext, tag) under the key; nothing on failure.
    static std::optional<QByteArray> seal(const QByteArray &key, const QByteArray &plaintext);
    static std::optional<QByteArray> open(const QByteArray &key, const QByteArray &combined);

private:
    void loadMetadata();
    void migrateLegacyMetadata();
    void persist();

    UserDefaults *m_defaults;
    std::optional<QByteArray> m_key;
    QList<CryptoMetadata> m_cache;
};

} // namespace Pemrox
