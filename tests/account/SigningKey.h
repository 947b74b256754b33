#pragma once

// An Ed25519 key pair made for the test run, and the signed manifest of a
// release as the update feed carries it.

#include "account/UpdateArchive.h"
#include "session/UpdateRecords.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

namespace Pemrox::Test {

struct SigningKey
{
    SigningKey() { key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~SigningKey() { EVP_PKEY_free(key); }
    SigningKey(const SigningKey &) = delete;

    QString publicKey() const
    {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(raw), qsizetype(length)).toBase64());
    }
    QString sign(const QByteArray &data) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(signature), qsizetype(length)).toBase64());
    }

    // A feed record for archive at url whose manifest this key signed.
    VersionInfo release(const QByteArray &archive, const QString &version, const QString &url,
                        const QString &fileName) const
    {
        const QString digest = UpdateArchive::sha256Hex(archive);
        const QByteArray manifest = UpdateArchive::manifestText({version, digest, fileName});
        return VersionInfo{version, url, QStringLiteral("Notes"), {}, {}, digest, sign(manifest),
                           QString::fromUtf8(manifest)};
    }

    EVP_PKEY *key = nullptr;
};

} // namespace Pemrox::Test
