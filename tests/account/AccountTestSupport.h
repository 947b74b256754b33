#pragma once

// Helpers of the account tests: a loopback HTTP server on its own thread, a
// build configuration file for the test, and unsigned three-part tokens.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace Pemrox::Test {

class LoopbackServer
{
public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer &) = delete;
    ~LoopbackServer() { stop(); }

    httplib::Server &server() { return m_server; }

    // Starts listening on 127.0.0.1; call after the handlers are set.
    void start()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    QString url(const QString &path = {}) const { return u"http://127.0.0.1:%1"_qs.arg(m_port) + path; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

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
