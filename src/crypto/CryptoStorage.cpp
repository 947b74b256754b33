/*
 * Keeps a list of records about encrypted items in memory and stores it in the user defaults as
 * one base64 string sealed with GCM. The key comes from a source that may answer late, such as the
 * keyring, then from a key file, and without either the list lives only in memory. Until the
 * answer arrives, new records and callbacks are queued. The answer then loads the stored list,
 * merges the legacy one, replays the queued records and runs the callbacks, in that order.
 */
#include "crypto/CryptoStorage.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "crypto/CryptoContainer.h"
#include "platform/Keyring.h"
#include "platform/SafeFiles.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace Pemrox {

namespace {

const QString keyAccount = QStringLiteral("pemrox_crypto_metadata_key");

std::optional<QList<CryptoMetadata>> decodeList(const QByteArray &json)
{
    return decodeRecord<QList<CryptoMetadata>>(std::string_view(json.constData(), size_t(json.size())));
}

std::optional<QByteArray> newKey()
{
    QByteArray key(Crypto::keyLength, Qt::Uninitialized);
    if (!Crypto::randomBytes(reinterpret_cast<unsigned char *>(key.data()), int(key.size())))
        return std::nullopt;
    return key;
}

} // namespace

StorageKeySource StorageKeySource::fixed(std::optional<QByteArray> key)
{
    // Answers inside the call, so a storage built on this source is ready when its constructor
    // returns.
    return StorageKeySource{[key](QObject *, const StorageKeyAnswer &answer) { answer(key); }};
}

StorageKeySource keyringStorageKey(const QString &service)
{
    return StorageKeySource{[service](QObject *context, StorageKeyAnswer answer) {
        Keyring::read(service, keyAccount, context,
                      [service, context, answer = std::move(answer)](const KeyringAnswer &read) {
                          if (read.outcome == KeyringAnswer::Outcome::ok) {
                              const QByteArray key = QByteArray::fromBase64(read.data);
                              // Base64 decoding skips invalid characters instead of failing, so
                              // the length is what tells a usable key from a damaged one.
                              if (key.size() == Crypto::keyLength) {
                                  answer(key);
                                  return;
                              }
                          }
                          // A failure other than notFound says nothing about whether a key exists.
                          // Writing a new one here could replace the key the stored list is sealed
                          // under.
                          if (read.outcome != KeyringAnswer::Outcome::ok
                              && read.outcome != KeyringAnswer::Outcome::notFound) {
                              answer(std::nullopt);
                              return;
                          }
                          // No key yet (or an unreadable one): a new random key.
                          const auto key = newKey();
                          if (!key) {
                              answer(std::nullopt);
                              return;
                          }
                          Keyring::write(service, keyAccount, key->toBase64(), context,
                                         [key, answer](const KeyringAnswer &written) {
                                             // The new key is handed out only once the keyring has
                                             // it; otherwise the list would be sealed under a key
                                             // the next run cannot get back.
                                             answer(written.outcome == KeyringAnswer::Outcome::ok ? key : std::nullopt);
                                         });
                      });
    }};
}

CryptoStorage::CryptoStorage(UserDefaults &defaults, StorageKeySource keys, QString keyFile)
    : m_defaults(&defaults)
    , m_keyFile(std::move(keyFile))
    , m_context(std::make_unique<QObject>())
{
    if (!keys.loadOrCreate) {
        keyAnswered(std::nullopt);
        return;
    }
    keys.loadOrCreate(m_context.get(), [this](std::optional<QByteArray> key) { keyAnswered(std::move(key)); });
}

CryptoStorage::~CryptoStorage() = default;

CryptoStorage &CryptoStorage::shared()
{
    static CryptoStorage storage(UserDefaults::standard(), keyringStorageKey(), standardKeyFile());
    return storage;
}

QString CryptoStorage::standardKeyFile()
{
    return QFileInfo(UserDefaults::standardFilePath()).absolutePath() + u"/crypto-metadata.key"_qs;
}

void CryptoStorage::keyAnswered(std::optional<QByteArray> key)
{
    // Only the first answer counts. A later one would swap the key and reload the list under it.
    if (m_ready)
        return;
    m_key = std::move(key);
    if (!m_key) {
        m_key = fileKey();
        m_usesKeyFile = m_key.has_value();
        if (m_usesKeyFile)
            printDiagnostic(lcCrypto, u"⚠️ The keyring cannot answer without a password: the list of encrypted items is "
                                      "sealed under a key in "_qs
                                          + m_keyFile);
        else
            printDiagnostic(lcCrypto,
                            u"⚠️ No keyring available: the list of encrypted items is kept in memory for this run"_qs);
    }
    // Loading comes first because the migration compares against m_cache. m_ready must be set
    // before the replay, or upsertMetadata would queue the records again. A replayed record
    // replaces a loaded one with the same fingerprint.
    loadMetadata();
    migrateLegacyMetadata();
    m_ready = true;
    for (const CryptoMetadata &record : std::exchange(m_pending, {}))
        upsertMetadata(record);
    for (auto &[context, then] : std::exchange(m_waiting, {})) {
        // The QPointer is null once its context object is destroyed, and that callback is then
        // dropped.
        if (context)
            then();
    }
}

std::optional<QByteArray> CryptoStorage::fileKey()
{
    if (m_keyFile.isEmpty())
        return std::nullopt;
    qint64 size = 0;
    if (const int fd = openRegularFile(m_keyFile, true, size); fd >= 0) {
        QByteArray text(64, Qt::Uninitialized);
        // A file of 64 bytes is still read; one of 65 gives -1, hence an empty key, and is
        // refused.
        const qint64 got = size <= 64 ? readSome(fd, text.data(), text.size()) : -1;
        closeFile(fd);
        const QByteArray key = got > 0 ? QByteArray::fromBase64(text.left(got).trimmed()) : QByteArray();
        if (key.size() == Crypto::keyLength)
            return key;
        return std::nullopt; // never over a key file that is there but unreadable
    } else if (fd != -ENOENT) {
        // Only a missing file leads to a new key. Any other error may hide an existing key, so
        // nothing is created.
        return std::nullopt;
    }
    const auto key = newKey();
    if (!key)
        return std::nullopt;
    const QFileInfo info(m_keyFile);
    // The path is passed relative to the root, so "/home/u/conf" goes in as "home/u/conf".
    if (makePrivatePath(u"/"_qs, info.absolutePath().mid(1)) != 0)
        return std::nullopt;
    const int fd = createPrivateFile(info.absolutePath(), info.fileName());
    if (fd < 0)
        return std::nullopt;
    const QByteArray text = key->toBase64() + '\n';
    const int error = writeAll(fd, text.constData(), text.size());
    closeFile(fd);
    if (error != 0) {
        // A partly written file would be found and refused on every later run, and no new key
        // would ever take its place.
        QFile::remove(m_keyFile);
        return std::nullopt;
    }
    return key;
}

void CryptoStorage::whenReady(QObject *context, std::function<void()> then)
{
    if (m_ready) {
        then();
        return;
    }
    m_waiting.append({QPointer<QObject>(context), std::move(then)});
}

std::optional<QByteArray> CryptoStorage::seal(const QByteArray &key, const QByteArray &plaintext)
{
    // The key is copied into a fixed-size array below, so a longer one would write past its end.
    if (key.size() != Crypto::keyLength)
        return std::nullopt;
    Crypto::Key k{};
    std::copy(key.cbegin(), key.cend(), k.begin());
    QByteArray out(Crypto::nonceLength, Qt::Uninitialized);
    // GCM must not use a nonce twice under one key, so each sealing draws a fresh one.
    if (!Crypto::randomBytes(reinterpret_cast<unsigned char *>(out.data()), Crypto::nonceLength))
        return std::nullopt;
    Crypto::GcmStream gcm(Crypto::GcmStream::Direction::seal, k, out);
    QByteArray body(plaintext.size(), Qt::Uninitialized);
    if (!gcm.update(plaintext.constData(), plaintext.size(), body.data()))
        return std::nullopt;
    const auto tag = gcm.finishSeal();
    if (!tag)
        return std::nullopt;
    // The layout is nonce, ciphertext, tag, with no length fields. open() splits it by the fixed
    // sizes, so the two must change together.
    return out + body + *tag;
}

std::optional<QByteArray> CryptoStorage::open(const QByteArray &key, const QByteArray &combined)
{
    // The minimum size keeps the length below from going negative. Input of exactly nonce plus tag
    // passes and stands for an empty plaintext.
    if (key.size() != Crypto::keyLength || combined.size() < Crypto::nonceLength + Crypto::tagLength)
        return std::nullopt;
    Crypto::Key k{};
    std::copy(key.cbegin(), key.cend(), k.begin());
    Crypto::GcmStream gcm(Crypto::GcmStream::Direction::open, k, combined.first(Crypto::nonceLength));
    const qsizetype length = combined.size() - Crypto::nonceLength - Crypto::tagLength;
    QByteArray plaintext(length, Qt::Uninitialized);
    // The bytes are decrypted before the tag is checked, so the plaintext is returned only after
    // finishOpen succeeds.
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
    // The legacy value is plain JSON, neither sealed nor base64. If it does not parse, it stays
    // where it is.
    const auto legacy = decodeList(m_defaults->stringValue(legacyKey).toUtf8());
    if (!legacy)
        return;
    // The newer list wins: older records join only under a fingerprint it lacks.
    bool added = false;
    for (const CryptoMetadata &record : *legacy) {
        // The search covers records appended in this loop too. With A in the cache and B1, A, B2
        // in the legacy list, where B1 and B2 share a fingerprint, the result is A, B1.
        const bool known = std::any_of(m_cache.cbegin(), m_cache.cend(),
                                       [&](const CryptoMetadata &r) { return r.fileHash == record.fileHash; });
        if (!known) {
            m_cache.append(record);
            added = true;
        }
    }
    if (!m_key)
        return; // kept where it is until a keyring can take it
    // An empty legacy list adds nothing, but is still persisted when no sealed entry exists, so
    // that the check below finds one and the legacy entry can go.
    if (added || !m_defaults->contains(QString::fromLatin1(localStorageKey)))
        persist();
    if (m_defaults->contains(QString::fromLatin1(localStorageKey)))
        m_defaults->remove(legacyKey);
}

void CryptoStorage::upsertMetadata(const CryptoMetadata &record)
{
    if (!m_ready) {
        m_pending.append(record);
        return;
    }
    // The fingerprint identifies a record: a match is overwritten in place and keeps its position,
    // anything else goes to the end.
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
    // The whole list is sealed anew on each call. Any early return leaves the previously stored
    // value untouched and the change only in m_cache.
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
