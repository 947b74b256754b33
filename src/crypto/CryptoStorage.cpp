#include "crypto/CryptoStorage.h"

#include "crypto/CryptoContainer.h"
#include "platform/UserDefaults.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

#include <cstdio>

namespace Pemrox {

namespace {

const QString keyAccount = QStringLiteral("pemrox_crypto_metadata_key");

void runKeychainJob(QKeychain::Job &job)
{
    bool done = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::optional<QList<CryptoMetadata>> decodeList(const QByteArray &json)
{
    return decodeRecord<QList<CryptoMetadata>>(std::string_view(json.constData(), size_t(json.size())));
}

} // namespace

StorageKeySource keyringStorageKey(const QString &service)
{
    return StorageKeySource{[service]() -> std::optional<QByteArray> {
        QKeychain::ReadPasswordJob read(service);
        read.setKey(keyAccount);
        runKeychainJob(read);
        if (read.error() == QKeychain::NoError) {
            const QByteArray key = QByteArray::fromBase64(read.binaryData());
            if (key.size() == Crypto::keyLength)
                return key;
        }
        if (read.error() != QKeychain::NoError && read.error() != QKeychain::EntryNotFound)
            return std::nullopt;
        // No key yet (or an unreadable one): a new random key.
        QByteArray key(Crypto::keyLength, Qt::Uninitialized);
        if (!Crypto::randomBytes(reinterpret_cast<unsigned char *>(key.data()), int(key.size())))
            return std::nullopt;
        QKeychain::WritePasswordJob write(service);
        write.setKey(keyAccount);
        write.setBinaryData(key.toBase64());
        runKeychainJob(write);
        if (write.error() != QKeychain::NoError)
            return std::nullopt;
        return key;
    }};
}

CryptoStorage::CryptoStorage(UserDefaults &defaults, StorageKeySource keys)
    : m_defaults(&defaults)
{
    if (keys.loadOrCreate)
        m_key = keys.loadOrCreate();
    if (!m_key) {
        std::fputs("⚠️ No keyring available: the list of encrypted items is kept in memory for this run\n", stdout);
        std::fflush(stdout);
    }
    loadMetadata();
    migrateLegacyMetadata();
}

CryptoStorage &CryptoStorage::shared()
{
    static CryptoStorage storage(UserDefaults::standard(), keyringStorageKey());
    return storage;
}

std::optional<QByteArray> CryptoStorage::seal(const QByteArray &key, const QByteArray &plaintext)
{
    if (key.size() != Crypto::keyLength)
        return std::nullopt;
    Crypto::Key k{};
    std::copy(key.cbegin(), key.cend(), k.begin());
    QByteArray out(Crypto::nonceLength, Qt::Uninitialized);
    if (!Crypto::randomBytes(reinterpret_cast<unsigned char *>(out.data()), Crypto::nonceLength))
        return std::nullopt;
    Crypto::GcmStream gcm(Crypto::GcmStream::Direction::seal, k, out);
    QByteArray body(plaintext.size(), Qt::Uninitialized);
    if (!gcm.update(plaintext.constData(), plaintext.size(), body.data()))
        return std::nullopt;
    const auto tag = gcm.finishSeal();
    if (!tag)
        return std::nullopt;
    return out + body + *tag;
}

std::optional<QByteArray> CryptoStorage::open(const QByteArray &key, const QByteArray &combined)
{
    if (key.size() != Crypto::keyLength || combined.size() < Crypto::nonceLength + Crypto::tagLength)
        return std::nullopt;
    Crypto::Key k{};
    std::copy(key.cbegin(), key.cend(), k.begin());
    Crypto::GcmStream gcm(Crypto::GcmStream::Direction::open, k, combined.first(Crypto::nonceLength));
    const qsizetype length = combined.size() - Crypto::nonceLength - Crypto::tagLength;
    QByteArray plaintext(length, Qt::Uninitialized);
    if (!gcm.update(combined.constData() + Crypto::nonceLength, length, plaintext.data())
        || !gcm.finishOpen(combined.last(Crypto::tagLength)))
        return std::nullopt;
    return plaintext;
}

void CryptoStorage::loadMetadata()
{
    m_cache.clear();
    if (!m_key)
        return;
    const QByteArray stored = QByteArray::fromBase64(m_defaults->stringValue(QString::fromLatin1(localStorageKey)).toLatin1());
    const auto json = open(*m_key, stored);
    if (!json)
        return;
    if (auto list = decodeList(*json))
        m_cache = std::move(*list);
}

void CryptoStorage::migrateLegacyMetadata()
{
    const QString legacyKey = QString::fromLatin1(legacyStorageKey);
    if (!m_defaults->contains(legacyKey))
        return;
    const auto legacy = decodeList(m_defaults->stringValue(legacyKey).toUtf8());
    if (!legacy)
        return;
    // The newer list wins: older records join only under a fingerprint it lacks.
    bool added = false;
    for (const CryptoMetadata &record : *legacy) {
        const bool known = std::any_of(m_cache.cbegin(), m_cache.cend(),
                                       [&](const CryptoMetadata &r) { return r.fileHash == record.fileHash; });
        if (!known) {
            m_cache.append(record);
            added = true;
        }
    }
    if (!m_key)
        return; // kept where it is until a keyring can take it
    if (added || !m_defaults->contains(QString::fromLatin1(localStorageKey)))
        persist();
    if (m_defaults->contains(QString::fromLatin1(localStorageKey)))
        m_defaults->remove(legacyKey);
}

void CryptoStorage::upsertMetadata(const CryptoMetadata &record)
{
    const auto it = std::find_if(m_cache.begin(), m_cache.end(),
                                 [&](const CryptoMetadata &r) { return r.fileHash == record.fileHash; });
    if (it != m_cache.end())
        *it = record;
    else
        m_cache.append(record);
    persist();
}

void CryptoStorage::persist()
{
    if (!m_key)
        return;
    const auto json = encodeRecord(m_cache);
    if (!json)
        return;
    const auto sealed = seal(*m_key, json->toUtf8());
    if (!sealed)
        return;
    m_defaults->setValue(QString::fromLatin1(localStorageKey), QString::fromLatin1(sealed->toBase64()));
}

} // namespace Pemrox
