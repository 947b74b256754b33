#pragma once

// Seals a file or folder into a container beside it and opens a container
// again into what it holds. The work is synchronous and streams in chunks
// (memory stays flat whatever the size); CryptoJob runs it on a worker.
// Outputs appear under their final name only when complete and never replace
// anything; a decrypted file or folder is private to the user (0600 / 0700).
// Failures throw CryptoError.

#include "crypto/CryptoContainer.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace Pemrox {

struct CryptoProgress
{
    enum class Status { preparing, processing, encrypting, decrypting, finalizing };

    qint64 totalFiles = 1;
    qint64 processedFiles = 0;
    QString currentFile;
    double progress = 0;
    Status status = Status::preparing;

    bool operator==(const CryptoProgress &) const = default;
};

struct CryptoResult
{
    bool success = true;
    QString message;
    std::optional<QString> outputPath;
    bool isEncrypt = true;
    // What was sealed, or what opening recreated.
    bool isFolder = false;
    QString originalName;
    std::optional<QString> fileHash;
    std::optional<QString> passwordHint;
};

class CryptoService final
{
public:
    using ProgressHandler = std::function<void(const CryptoProgress &)>;
    // Where the diagnostic lines go: standard output unless set.
    std::function<void(const QString &line)> log;
    // The V2 key of a container's password and salt when opening: PBKDF2
    // (Crypto::deriveKey) unless set; the fuzz target keeps its one key.
    std::function<std::optional<Crypto::Key>(QByteArrayView password, QByteArrayView salt)> keyDerivation;

    // path: absolute, or with a leading "~". cancel, when given, is read between chunks.
    CryptoResult encrypt(const QString &path, const QString &password, const ProgressHandler &progress = {},
                         const std::atomic_bool *cancel = nullptr) const;
    CryptoResult decrypt(const QString &path, const QString &password, const ProgressHandler &progress = {},
                         const std::atomic_bool *cancel = nullptr) const;

    // The source's fingerprint: for a file SHA-256 of its first 1024 bytes and
    // its size in decimal, for a folder of its path, "_" and the number of items
    // in it; lower-case hex. A new UUID when the file cannot be read.
    static QString computeFileHash(const QString &path, bool isDirectory);
    // A salted PBKDF2 verifier of the password: "pbkdf2-sha256$ROUNDS$SALT$DIGEST"
    // (hex salt and 16-byte digest); nothing when libcrypto or the random source fails.
    static std::optional<QString> passwordVerificationDigest(const QString &password);
    // True when the verifier was made from this password.
    static bool checkPasswordDigest(const QString &digest, const QString &password);

private:
    void writeLog(const QString &line) const;
};

// A leading "~" (alone or before "/") replaced by the home folder.
QString expandTilde(const QString &path);

} // namespace Pemrox
