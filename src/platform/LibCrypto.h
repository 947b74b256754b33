#pragma once

// What the program asks of libcrypto, which only the module "crypto" links
// (src/modules/CryptoModuleEntry.cpp): opened on the first call. Each call
// fails as libcrypto's own failure would when the module does not open. Any
// thread.

#include <QByteArrayView>

#include <climits>
#include <cstddef>
#include <optional>

namespace Pemrox::LibCrypto {

// The module's entry points, by their C names.
using Random = bool(unsigned char *data, int size);
using Pbkdf2Sha256 = bool(const char *password, int passwordLength, const unsigned char *salt, int saltLength,
                          int rounds, unsigned char *key, int keyLength);
using GcmNew = void *(bool seal, const unsigned char *key, const unsigned char *nonce, int nonceLength);
using GcmFree = void(void *stream);
using GcmUpdate = bool(void *stream, bool seal, const unsigned char *in, int size, unsigned char *out);
using GcmFinish = bool(void *stream, bool seal, unsigned char *tag, int tagLength);
using Ed25519Verify = int(const unsigned char *key, size_t keyLength, const unsigned char *signature,
                          size_t signatureLength, const unsigned char *data, size_t dataLength);

// Fills the buffer from a cryptographically secure generator.
bool randomBytes(unsigned char *data, int size);
// PBKDF2-HMAC-SHA256 into key.
bool pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int rounds, unsigned char *key, int keyLength);

// AES-256-GCM over a stream (32-byte key), without additional data.
class Gcm final
{
public:
    Gcm(bool seal, const unsigned char *key, QByteArrayView nonce);
    ~Gcm();
    Gcm(const Gcm &) = delete;
    Gcm &operator=(const Gcm &) = delete;

    bool isValid() const { return m_stream != nullptr; }
    // Exactly size bytes (at most INT_MAX) in and out.
    bool update(const char *in, int size, char *out);
    // Sealing: writes the tag; opening: checks it.
    bool finish(unsigned char *tag, int tagLength);

private:
    void *m_stream = nullptr;
    bool m_seal;
};

// True when signature is a valid Ed25519 signature of data under the raw key,
// false when it is not; nothing when it cannot be checked.
std::optional<bool> verifyEd25519(QByteArrayView key, QByteArrayView signature, QByteArrayView data);

} // namespace Pemrox::LibCrypto
