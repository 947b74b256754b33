#pragma once

#include <httplib.h>

#include <QString>

#include <chrono>
#include <thread>

namespace Pemrox::Test {

// A real HTTP server on 127.0.0.1 in the test process, on its own thread.
// Set the handlers, then start() (or construct it started when the handlers
// may come later).
class LoopbackServer
{
public:
    explicit LoopbackServer(bool startNow = false)
    {
        if (startNow)
            start();
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;
    ~LoopbackServer() { stop(); }

    httplib::Server &server() { return m_server; }
    int port() const { return m_port; }
    QString url(const QString &path = {}) const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path; }

    void start()
    {
        if (m_thread.joinable())
            return;
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop()
    {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace Pemrox::Test
