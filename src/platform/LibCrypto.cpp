/*
 * Forwards each cryptographic call to a C function of the module "crypto", found by name. The
 * pointers live in function-local statics: the first use looks them up, even when several threads
 * arrive together, and a failed lookup stays failed for the whole run. A Gcm takes the data
 * through update() in order, then the tag through one finish().
 */
#include "platform/LibCrypto.h"

#include "platform/Modules.h"

namespace Pemrox::LibCrypto {

namespace {

// F is the function type itself; nothing checks it against the module, so name and type must agree
// with what the module exports.
template<class F>
F *entry(const char *name)
{
    return moduleFunction<F>(QStringLiteral("crypto"), name);
}

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

} // namespace

bool randomBytes(unsigned char *data, int size)
{
    static const auto random = entry<Random>("pemrox_crypto_random");
    return random && random(data, size);
}

bool pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int rounds, unsigned char *key, int keyLength)
{
    static const auto derive = entry<Pbkdf2Sha256>("pemrox_crypto_pbkdf2_sha256");
    // The module takes lengths as int, so longer input is refused instead of being cut short.
    if (!derive || password.size() > INT_MAX || salt.size() > INT_MAX)
        return false;
    // An empty password is zero bytes; libcrypto wants a pointer all the same.
    static const char none = 0;
    return derive(password.isEmpty() ? &none : password.data(), int(password.size()), bytes(salt), int(salt.size()),
                  rounds, key, keyLength);
}

namespace {

struct GcmEntries
{
    GcmNew *make = entry<GcmNew>("pemrox_crypto_gcm_new");
    GcmFree *free = entry<GcmFree>("pemrox_crypto_gcm_free");
    GcmUpdate *update = entry<GcmUpdate>("pemrox_crypto_gcm_update");
    GcmFinish *finish = entry<GcmFinish>("pemrox_crypto_gcm_finish");
};

const GcmEntries &gcmEntries()
{
    static const GcmEntries entries;
    return entries;
}

} // namespace

Gcm::Gcm(bool seal, const unsigned char *key, QByteArrayView nonce)
    : m_seal(seal)
{
    const GcmEntries &gcm = gcmEntries();
    // All four are required up front, so that a stream once made can also be freed; otherwise
    // m_stream stays null and update() and finish() return false.
    if (gcm.make && gcm.free && gcm.update && gcm.finish && nonce.size() <= INT_MAX)
        m_stream = gcm.make(seal, key, bytes(nonce), int(nonce.size()));
}

Gcm::~Gcm()
{
    if (m_stream)
        gcmEntries().free(m_stream);
}

bool Gcm::update(const char *in, int size, char *out)
{
    return m_stream
           && gcmEntries().update(m_stream, m_seal, reinterpret_cast<const unsigned char *>(in), size,
                                  reinterpret_cast<unsigned char *>(out));
}

// When opening, what update() wrote is proven genuine only once this returns true.
bool Gcm::finish(unsigned char *tag, int tagLength)
{
    return m_stream && gcmEntries().finish(m_stream, m_seal, tag, tagLength);
}

std::optional<bool> verifyEd25519(QByteArrayView key, QByteArrayView signature, QByteArrayView data)
{
    static const auto verify = entry<Ed25519Verify>("pemrox_crypto_ed25519_verify");
    if (!verify)
        return std::nullopt;
    const int verdict = verify(bytes(key), size_t(key.size()), bytes(signature), size_t(signature.size()), bytes(data),
                               size_t(data.size()));
    // Negative means the check could not be made; from 0 up, 1 is a match and other values are a
    // mismatch.
    if (verdict < 0)
        return std::nullopt;
    return verdict == 1;
}

} // namespace Pemrox::LibCrypto
