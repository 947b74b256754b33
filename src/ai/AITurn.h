#pragma once

// One AI turn of a tab: chooses the agent, collects the "@" files, sends the
// prompt through the chat client, reads the streamed reply through the
// marker parser, shows the rest when the stream ends, waits for the turn's
// scripts and completes the run. One AITurn per tab (a child of the tab's
// lifetime()); one turn runs at a time: a new turn first stops the old one
// and completes its run with 130. The parser's effects reach the transcript
// as calls queued on the main thread in reply order; a stopped turn's queued
// calls are dropped. Main thread only.

#include "ai/ReplyMarkers.h"
#include "session/AIRecords.h"
#include "tab/TabContext.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Pemrox {

class AIChatCall;
class ExecutionQueue;
class ReplyEntries;
struct ChatMessage;

// The agent and the message a prompt is sent with: a given agent is used as
// it is; otherwise the first word (ats, edu, git, code, image, file, browser,
// system) names it and is removed, or keywords choose it.
struct AgentChoice
{
    QString message;
    std::optional<QString> agent;
    bool operator==(const AgentChoice &) const = default;
};
AgentChoice chooseAgent(const QString &prompt, const std::optional<QString> &agent = std::nullopt);

class AITurn final : public QObject
{
    Q_OBJECT

public:
    // Starts the chat call (the shared client on the app's account by default).
    using Sender = std::function<AIChatCall *(ChatMessage message, QObject *parent)>;

    // The tab's instance, made on first use.
    static AITurn &of(TabContext &tab);

    AITurn(TabContext &tab, QObject *parent);
    ~AITurn() override;

    // Takes the run over and completes it when the turn ends: 0 after the
    // reply and its scripts, 1 on a failed request.
    void start(const CommandRun &run, const QString &prompt, const std::optional<QList<FileAttachment>> &attachments,
               const std::optional<QString> &agent);
    // Ctrl+C: the request is aborted, the queue cancelled and the tab's
    // scripts ended; nothing of the turn completes or is written after.
    void cancel();
    bool isRunning() const { return m_turn != nullptr; }

    void setSender(Sender sender) { m_sender = std::move(sender); }
    ReplyEntries &entries() { return *m_entries; }

private:
    struct Turn;

    void send(quint64 serial, const QString &message, const std::optional<QString> &agent,
              const QList<FileAttachment> &attachments);
    void post(quint64 serial, std::function<void()> work);
    void apply(const QList<ReplyEffect> &effects);
    void finishReply(quint64 serial);
    void callFinished(quint64 serial);
    // Ends the current turn: stops its work (when asked) and forgets it.
    std::unique_ptr<Turn> takeTurn();
    void stop(Turn &turn);
    void complete(std::int32_t exitCode);

    TabContext &m_tab;
    ReplyEntries *m_entries;
    Sender m_sender;
    std::unique_ptr<Turn> m_turn;
    quint64 m_nextSerial = 1;
};

} // namespace Pemrox
