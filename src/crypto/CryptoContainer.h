#pragma once

// The sealed container of a file or folder and the framing of its plaintext.
//
// V2 (written and read): salt (16) | nonce (12) | AES-256-GCM ciphertext | tag (16),
// key = PBKDF2-HMAC-SHA256(password, salt, 100000 rounds, 32 bytes).
// V1 (read only): nonce | ciphertext | tag, key = SHA-256(password).
// Plaintext: marker | name length (u32 LE) | name | file bytes or folder payload;
// folder payload: record count (u32 LE), then per record path length (u32 LE),
// path, kind (1 folder, else file) and for a file its length (u64 LE) and bytes.
//
// Everything here is pure or a thin use of libcrypto (platform/LibCrypto.h); the streaming pieces let
// the service seal and open any size in bounded memory.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace Pemrox::Crypto {

inline constexpr auto fileExtension = std::string_view("pemrox");
inline constexpr auto folderMarker = std::string_view("PEMROX_FOLDER_V2");
inline constexpr auto fileMarker = std::string_view("PEMROX_FILE_V2");
inline constexpr auto legacyFolderMarker = std::string_view("PEMROX_FOLDER_V1");
inline constexpr auto legacyFileMarker = std::string_view("PEMROX_FILE_V1");
inline constexpr int saltLength = 16;
inline constexpr int nonceLength = 12;
inline constexpr int tagLength = 16;
inline constexpr int keyLength = 32;
inline constexpr int pbkdf2Rounds = 100000;
// The shortest container that is looked at all.
inline constexpr int minimumContainerLength = 17;
// Longest name and entry path read back; longer ones cannot exist on disk.
inline constexpr quint32 maximumNameLength = 4096;
inline constexpr quint32 maximumPathLength = 65536;

// The errors of the service, with the texts the command shows. `platform` is
// a file operation's own error, passed on with its text.
struct CryptoError
{
    enum class Kind {
        outputExists,
        encryptionFailed,
        decryptionFailed,
        fileNotFound,
        invalidPassword,
        invalidFormat,
        folderCreationFailed,
        platform,
        cancelled,
    };

    Kind kind = Kind::invalidFormat;
    QString detail; // the path, the reason or the platform's text

    QString description() const;
    bool operator==(const CryptoError &) const = default;
};

[[noreturn]] void fail(CryptoError::Kind kind, const QString &detail = {});

using Key = std::array<unsigned char, keyLength>;

// Fills the buffer from the system's secure random source; false when it failed.
bool randomBytes(unsigned char *data, int size);
// PBKDF2-HMAC-SHA256 with the container's rounds; nothing when libcrypto fails.
std::optional<Key> deriveKey(QByteArrayView password, QByteArrayView salt);
// The V1 key: SHA-256 of the password.
Key legacyKey(QByteArrayView password);
QByteArray sha256(QByteArrayView data);

// AES-256-GCM over a stream, without additional data.
class GcmStream final
{
public:
    enum class Direction { seal, open };
    GcmStream(Direction direction, const Key &key, QByteArrayView nonce);
    ~GcmStream();
    GcmStream(const GcmStream &) = delete;
    GcmStream &operator=(const GcmStream &) = delete;

    // out has room for size bytes; false when libcrypto failed.
    bool update(const char *in, qint64 size, char *out);
    // Sealing: the tag, or nothing when libcrypto failed.
    std::optional<QByteArray> finishSeal();
    // Opening: true when the tag verifies.
    bool finishOpen(QByteArrayView tag);
    bool isValid() const { return m_valid; }

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    bool m_valid = false;
};

enum class Version { v1, v2 };

// The start of a plaintext: marker, name and where the payload begins.
struct PlaintextHeader
{
    bool isFolder = false;
    Version version = Version::v2;
    QString name;
    qint64 payloadOffset = 0;
};

// The marker a plaintext starts with, in the order folder, file, legacy folder,
// legacy file; nothing when it starts with none.
std::optional<std::pair<bool, Version>> markerOf(QByteArrayView plaintext);
// Reads the header from the plaintext's first bytes (at least marker, length
// and name) given the whole plaintext's length. Throws invalidFormat when the
// name is not one valid UTF-8 path component or reaches past the end.
PlaintextHeader parsePlaintextHeader(QByteArrayView prefix, qint64 plaintextLength);
// The header of a file or folder plaintext with this marker and name.
QByteArray plaintextHeader(bool isFolder, const QString &name);

void appendU32(QByteArray &out, quint32 value);
void appendU64(QByteArray &out, quint64 value);

// Where plaintext is read from: the decrypting stream, or bytes in memory.
class PlaintextSource
{
public:
    virtual ~PlaintextSource() = default;
    // Up to size bytes; 0 at the end. Throws on failure.
    virtual qint64 read(char *data, qint64 size) = 0;
    // Exactly size bytes, or invalidFormat.
    void readExactly(char *data, qint64 size);
};

class MemorySource final : public PlaintextSource
{
public:
    explicit MemorySource(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    qint64 read(char *data, qint64 size) override;

private:
    QByteArrayView m_bytes;
    qint64 m_at = 0;
};

// One entry record of a folder payload.
struct FolderRecord
{
    QString path; // relative, "/" between components
    bool isDirectory = false;
    quint64 size = 0; // files only
};

// A path that may be recreated below the output folder: not empty, not
// absolute, no ".." component, no zero byte.
bool isSafeEntryPath(const QString &path);

// Reads the records of a folder payload one by one. After a file's record the
// caller reads (or skips) exactly its bytes with content() before next().
class FolderPayloadReader final
{
public:
    explicit FolderPayloadReader(PlaintextSource &source);

    quint32 count() const { return m_count; }
    // The next record, or nothing after the last. Throws invalidFormat.
    std::optional<FolderRecord> next();
    // Streams the current file's bytes to sink (sink may be empty: skipped).
    template<class Sink>
    void content(quint64 size, Sink &&sink);

private:
    PlaintextSource *m_source;
    quint32 m_count = 0;
    quint32 m_read = 0;
};

template<class Sink>
void FolderPayloadReader::content(quint64 size, Sink &&sink)
{
    QByteArray buffer(qsizetype(qMin<quint64>(size, 1 << 20)), Qt::Uninitialized);
    while (size > 0) {
        const qint64 chunk = qint64(qMin<quint64>(size, quint64(buffer.size())));
        m_source->readExactly(buffer.data(), chunk);
        sink(buffer.constData(), chunk);
        size -= quint64(chunk);
    }
}

// Checks a whole plaintext in memory the way opening does (header, and for a
// folder every record); the fuzz target's and the tests' entry.
PlaintextHeader checkPlaintext(QByteArrayView plaintext);

} // namespace Pemrox::Crypto

namespace Pemrox {
using Crypto::CryptoError;
} // namespace Pemrox
