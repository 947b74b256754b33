// The module "crypto": what the program asks of libcrypto (the containers'
// key derivation and AES-256-GCM, random bytes, Ed25519 signature checks).
// Plain C types only, so the module binds to nothing of the program. Any thread.
#include "platform/LibCrypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <type_traits>

extern "C" Q_DECL_EXPORT bool pemrox_crypto_random(unsigned char *data, int size)
{
    return RAND_bytes(data, size) == 1;
}

extern "C" Q_DECL_EXPORT bool pemrox_crypto_pbkdf2_sha256(const char *password, int passwordLength,
                                                         const unsigned char *salt, int saltLength, int rounds,
                                                         unsigned char *key, int keyLength)
{
    return PKCS5_PBKDF2_HMAC(password, passwordLength, salt, saltLength, rounds, EVP_sha256(), keyLength, key) == 1;
}

// An AES-256-GCM stream with a 32-byte key and this nonce; null when libcrypto
// refuses it.
extern "C" Q_DECL_EXPORT void *pemrox_crypto_gcm_new(bool seal, const unsigned char *key, const unsigned char *nonce,
                                                    int nonceLength)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return nullptr;
    const bool ready = (seal ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                             : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr))
                           == 1
                       && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
                       && (seal ? EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, nonce)
                                : EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, nonce))
                              == 1;
    if (!ready) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

extern "C" Q_DECL_EXPORT void pemrox_crypto_gcm_free(void *stream)
{
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX *>(stream));
}

// Exactly size bytes in and out; false when libcrypto failed.
extern "C" Q_DECL_EXPORT bool pemrox_crypto_gcm_update(void *stream, bool seal, const unsigned char *in, int size,
                                                      unsigned char *out)
{
    auto *ctx = static_cast<EVP_CIPHER_CTX *>(stream);
    int written = 0;
    const int ok = seal ? EVP_EncryptUpdate(ctx, out, &written, in, size) : EVP_DecryptUpdate(ctx, out, &written, in, size);
    return ok == 1 && written == size;
}

// Sealing: writes the tag. Opening: checks it. False when that fails.
extern "C" Q_DECL_EXPORT bool pemrox_crypto_gcm_finish(void *stream, bool seal, unsigned char *tag, int tagLength)
{
    auto *ctx = static_cast<EVP_CIPHER_CTX *>(stream);
    int written = 0;
    unsigned char rest[16];
    if (seal) {
        return EVP_EncryptFinal_ex(ctx, rest, &written) == 1 && written == 0
               && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, tagLength, tag) == 1;
    }
    return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, tagLength, tag) == 1
           && EVP_DecryptFinal_ex(ctx, rest, &written) == 1 && written == 0;
}

// 1 when signature is a valid Ed25519 signature of data under the 32 raw key
// bytes, 0 when it is not, -1 when it cannot be checked.
extern "C" Q_DECL_EXPORT int pemrox_crypto_ed25519_verify(const unsigned char *key, size_t keyLength,
                                                         const unsigned char *signature, size_t signatureLength,
                                                         const unsigned char *data, size_t dataLength)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, keyLength), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return -1;
    return EVP_DigestVerify(ctx.get(), signature, signatureLength, data, dataLength) == 1 ? 1 : 0;
}

namespace LibCrypto = Pemrox::LibCrypto;
static_assert(std::is_same_v<decltype(pemrox_crypto_random), LibCrypto::Random>);
static_assert(std::is_same_v<decltype(pemrox_crypto_pbkdf2_sha256), LibCrypto::Pbkdf2Sha256>);
static_assert(std::is_same_v<decltype(pemrox_crypto_gcm_new), LibCrypto::GcmNew>);
static_assert(std::is_same_v<decltype(pemrox_crypto_gcm_free), LibCrypto::GcmFree>);
static_assert(std::is_same_v<decltype(pemrox_crypto_gcm_update), LibCrypto::GcmUpdate>);
static_assert(std::is_same_v<decltype(pemrox_crypto_gcm_finish), LibCrypto::GcmFinish>);
static_assert(std::is_same_v<decltype(pemrox_crypto_ed25519_verify), LibCrypto::Ed25519Verify>);
