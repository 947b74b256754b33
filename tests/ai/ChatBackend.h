#pragma once

#include "LoopbackServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Pemrox::Test {

struct LoggedRequest
{
    std::string method;
    std::string path;
    std::string authorization;
    std::string apiKey;
    std::string contentType;
    QJsonObject body;
};

// The AI backend on loopback: logs each request and answers with the set
// reply, chunked at the given pieces (paced, so they arrive apart). A reply
// whose transfer the client broke off is counted in closedEarly().
class ChatBackend
{
public:
    struct Reply
    {
        int status = 200;
        std::vector<std::string> pieces;
        bool chunked = true;
        bool stall = false; // hold the connection open after the pieces
        int delayMs = 15;   // between pieces
    };

    // The reply text as stream lines of at most pieceChars characters each.
    static std::vector<std::string> streamLines(const QString &text, qsizetype pieceChars)
    {
        std::vector<std::string> lines;
        for (qsizetype at = 0; at < text.size(); at += pieceChars) {
            const QJsonObject line{{QStringLiteral("text"), text.mid(at, pieceChars)}};
            lines.push_back("data: " + QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n");
        }
        return lines;
    }

    ChatBackend()
    {
        // One request per connection: the client's shared manager keeps idle
        // connections, which would hold the server's stop for its keep-alive time.
        m_http.server().set_keep_alive_max_count(1);
        m_http.server().Post("/api/chat/terminal", [this](const httplib::Request &request, httplib::Response &response) {
            Reply reply;
            {
                std::lock_guard lock(m_mutex);
                m_log.push_back({request.method, request.path, request.get_header_value("Authorization"),
                                 request.get_header_value("X-API-Key"), request.get_header_value("Content-Type"),
                                 QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object()});
                reply = m_reply;
            }
            response.status = reply.status;
            if (!reply.chunked) {
                std::string body;
                for (const auto &piece : reply.pieces)
                    body += piece;
                response.set_content(body, "text/plain");
                return;
            }
            response.set_chunked_content_provider(
                "text/event-stream",
                [this, reply](size_t, httplib::DataSink &sink) {
                    for (const auto &piece : reply.pieces) {
                        if (!sink.write(piece.data(), piece.size()))
                            return false;
                        if (reply.delayMs > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
                    }
                    while (reply.stall && !m_released && sink.is_writable())
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    sink.done();
                    return true;
                },
                [this](bool success) {
                    if (!success)
                        ++m_closedEarly;
                });
        });
        m_http.start();
    }
    ~ChatBackend()
    {
        m_released = true;
        m_http.stop();
    }

    QString baseURL() const { return m_http.url(); }
    void setReply(Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }
    std::vector<LoggedRequest> log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    int closedEarly() const { return m_closedEarly; }

private:
    std::mutex m_mutex;
    Reply m_reply;
    std::vector<LoggedRequest> m_log;
    std::atomic_bool m_released = false;
    std::atomic_int m_closedEarly = 0;
    LoopbackServer m_http;
};

} // namespace Pemrox::Test
