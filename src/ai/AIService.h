#pragma once

// The AI chat client: one chat turn to the AI backend over https, with the
// reply read as a stream of lines or whole. Each call is its own AIChatCall
// (a Job): the AI turn cancels it on Ctrl+C, and a cancelled call ends as
// cancelled, told apart from a transport failure. Calls made on the main
// thread share one network manager (and so its open connections); nothing
// else is kept between calls. The account, the permission toggles and the
// installed tools come from the Environment the app fills.

#include "account/SupabaseService.h"
#include "ai/AIError.h"
#include "ai/SystemContext.h"
#include "platform/Job.h"
#include "session/AIRecords.h"

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace Pemrox {

class AIAccount;
class ReplyLineSplitter;

// The result of one call; the client fills content, text and swiftCode.
struct AIResponse
{
    std::optional<QString> message;
    std::optional<QString> content;
    std::optional<QString> error;
    std::optional<QString> swiftCode;
    std::optional<QString> text;
    bool operator==(const AIResponse &) const = default;
};

// A transfer that did not complete: the network layer's code and text.
struct AITransportError
{
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    QString text;
    bool operator==(const AITransportError &) const = default;
};

struct AICancelled
{
    bool operator==(const AICancelled &) const = default;
};

// Why a call failed: the client's own error, the refresh's error passed
// through, the transfer, or a cancel.
using AIChatFailure = std::variant<AIError, AuthError, AITransportError, AICancelled>;
QString description(const AIChatFailure &failure);

struct ChatMessage
{
    QString message;
    // Absent or empty: no "files" key.
    std::optional<QList<FileAttachment>> attachments;
    QString conversationId;
    // Present: its overview goes into the context text.
    std::optional<QString> currentDirectory;
    std::optional<QString> agent;
    // The toggles the context text states (the tab's settings); absent: the
    // environment's.
    std::optional<ContextPermissions> permissions;
    // Present: the reply is read as a stream and each line's text is handed
    // on as soon as the line is complete (main thread). Absent: read whole.
    std::function<void(const QString &)> onChunk;
};

class AIChatCall;

class AIService final
{
public:
    // The sum of the attachments' sizes may be at most this.
    static constexpr qint64 maxAttachmentBytes = 5 * 1024 * 1024;
    // The transfer fails after this long without data.
    static constexpr int transferTimeoutMs = 120000;

    struct Environment
    {
        AIAccount *account = nullptr; // required; must outlive the calls
        // The settings' toggles; the defaults when empty.
        std::function<ContextPermissions()> permissions;
        // Names of the installed developer tools; none when empty.
        std::function<QStringList()> installedTools;
        // The clock of the context text; the current time when empty.
        std::function<QDateTime()> now;
        int transferTimeoutMs = AIService::transferTimeoutMs;
    };

    explicit AIService(Environment environment);

    // A started call (it runs on a later turn of the event loop): connect to
    // finished and read response() or failure() there.
    AIChatCall *sendChatMessage(ChatMessage message, QObject *parent = nullptr) const;

private:
    Environment m_environment;
};

// A call of the app's one chat client, on the shared account session and
// the installed tools. Without the account backend's configuration nobody is
// signed in, and the call says so.
AIChatCall *sendThroughSharedClient(ChatMessage message, QObject *parent);

class AIChatCall final : public Job
{
    Q_OBJECT

public:
    AIChatCall(AIService::Environment environment, ChatMessage message, QObject *parent = nullptr);
    ~AIChatCall() override;

    // After a successful result.
    const std::optional<AIResponse> &response() const { return m_response; }
    // After a failed one (cancelled included).
    const std::optional<AIChatFailure> &failure() const { return m_failure; }

protected:
    void run() override;
    void stopRunning() override;
    void resultReady(const JobResult &result) override;

private:
    void requestToken();
    void buildRequest(const std::optional<QString> &token);
    void send(const QUrl &url, const QByteArray &token, const QByteArray &key, const QString &systemPrompt);
    void bytesArrived();
    void transferFinished();
    void handleLine(QByteArrayView line);
    void succeed(const QString &replyText);
    void fail(AIChatFailure failure);
    bool isStreamingSuccess() const;

    AIService::Environment m_environment;
    ChatMessage m_message;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<ReplyLineSplitter> m_lines;
    QByteArray m_body;
    QString m_replyText;
    std::optional<int> m_status;
    bool m_stopped = false;
    std::optional<AIResponse> m_response;
    std::optional<AIChatFailure> m_failure;
};

} // namespace Pemrox
