#pragma once

// Helpers of the account tests: the loopback HTTP server, a build
// configuration file for the test, and unsigned three-part tokens.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include "LoopbackServer.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace Pemrox::Test {

// Writes KEY=VALUE lines into a temporary file and points PEMROX_CONFIG_FILE at it.
class TestConfig
{
public:
    explicit TestConfig(const QMap<QString, QString> &values) { write(values); }
    ~TestConfig() { unsetenv("PEMROX_CONFIG_FILE"); }

    void write(const QMap<QString, QString> &values)
    {
        QFile file(m_dir.filePath(u"pemrox.conf"_qs));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (auto it = values.begin(); it != values.end(); ++it)
            file.write((it.key() + u'=' + it.value() + u'\n').toUtf8());
        file.close();
        setenv("PEMROX_CONFIG_FILE", QFile::encodeName(file.fileName()).constData(), 1);
    }

private:
    QTemporaryDir m_dir;
};

// header.claims.signature with the claims as base64url JSON; the signature is a dummy.
inline QString makeToken(const QByteArray &claimsJson)
{
    const auto encode = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return encode(R"({"alg":"HS256","typ":"JWT"})") + u'.' + encode(claimsJson) + u'.' + encode("signature");
}

} // namespace Pemrox::Test
