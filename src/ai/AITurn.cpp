/*
 * Takes a tab's prompt through agent choice, file collection, chat call and marker parser, and
 * turns the parsed effects into transcript entries and queued scripts. Callbacks that touch the
 * turn carry its serial and do nothing once m_turn is empty or holds another turn, which is how
 * late work of a stopped turn is dropped. takeTurn() empties m_turn before a run is completed, so
 * the later callbacks of that turn cannot complete it again.
 */
#include "ai/AITurn.h"

#include "ai/AIService.h"
#include "ai/ExecutionQueue.h"
#include "ai/FileAttachments.h"
#include "ai/ReplyEntries.h"
#include "ai/TabCodeExecution.h"

#include <QUuid>

#include <array>
#include <utility>

namespace Pemrox {

namespace {

// Finds a keyword anywhere in the text, also inside a longer word: "pushed" matches push. The
// keywords are lower case, so the text has to be as well.
template<std::size_t N>
bool containsAny(const QString &text, const std::array<QStringView, N> &keywords)
{
    for (const QStringView keyword : keywords) {
        if (text.contains(keyword))
            return true;
    }
    return false;
}

} // namespace

AgentChoice chooseAgent(const QString &prompt, const std::optional<QString> &agent)
{
    // Tests presence, not content: even an empty name counts as given.
    if (agent)
        return {prompt, agent};
    const QString lower = prompt.toLower();
    const QString trimmed = trimmedOfSpacesAndTabs(prompt);
    const QStringList pieces = trimmed.split(u' ', Qt::SkipEmptyParts);
    // Pieces are split at spaces alone, so a tab after the word keeps it from matching the table.
    // A blank prompt gives an empty word, which matches nothing.
    const QString firstWord = pieces.isEmpty() ? QString() : pieces.first().toLower();

    static constexpr std::array<std::pair<QStringView, QStringView>, 8> agentTable{{
        {u"ats", u"AtsAgent"},
        {u"edu", u"EducationAgent"},
        {u"git", u"GitAgent"},
        {u"code", u"CodeAgent"},
        {u"image", u"ImageAgent"},
        {u"file", u"FileAgent"},
        {u"browser", u"BrowserAgent"},
        {u"system", u"SystemAgent"},
    }};
    for (const auto &[word, name] : agentTable) {
        // "Git show log" gives GitAgent with the message "show log"; "git" alone gives an empty
        // message. The cut is made in the trimmed prompt, so the rest keeps its upper and lower
        // case.
        if (firstWord == word)
            return {trimmedOfSpacesAndTabs(QStringView(trimmed).sliced(firstWord.size())), name.toString()};
    }
    static constexpr std::array<QStringView, 9> education{u"quiz",    u"test",  u"exam",     u"flashcard", u"podcast",
                                                          u"dialog", u"teach", u"question", u"questions"};
    static constexpr std::array<QStringView, 6> image{u"resize", u"crop",  u"compress", u"convert image",
                                                      u"exif",   u"dominant color"};
    static constexpr std::array<QStringView, 7> git{u"commit", u"push", u"pull", u"merge", u"branch", u"rebase", u"stash"};
    // Keywords leave the prompt whole, and the first list that matches wins: "test the crop" goes
    // to EducationAgent, not ImageAgent.
    if (containsAny(lower, education))
        return {prompt, u"EducationAgent"_qs};
    if (containsAny(lower, image))
        return {prompt, u"ImageAgent"_qs};
    // A prompt with an "@" is not given to GitAgent by keyword: "commit @notes" gets no agent,
    // while "git commit @notes" was already matched by its first word.
    if (containsAny(lower, git) && !lower.contains(u'@'))
        return {prompt, u"GitAgent"_qs};
    return {prompt, std::nullopt};
}

// What belongs to one turn, dropped as a whole. The queue and the call are QObjects owned
// elsewhere that may be deleted first, so QPointers watch them.
struct AITurn::Turn
{
    CommandRun run;
    quint64 serial = 0;
    QString conversationId;
    ReplyMarkerParser parser;
    QPointer<ExecutionQueue> queue;
    QPointer<AIChatCall> call;
};

// The instance is found as a direct child of the tab's lifetime object, which also owns it, so no
// separate registry has to be kept in step.
AITurn &AITurn::of(TabContext &tab)
{
    QObject *lifetime = tab.lifetime();
    if (auto *existing = lifetime->findChild<AITurn *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new AITurn(tab, lifetime);
}

AITurn::AITurn(TabContext &tab, QObject *parent)
    : QObject(parent)
    , m_tab(tab)
    , m_entries(new ReplyEntries(tab, this))
    , m_sender(sendThroughSharedClient)
{
    // The tab's scripts run on its own execution object.
    TabCodeExecution::of(tab);
}

// A call still running is a child and goes with the turn.
AITurn::~AITurn() = default;

void AITurn::start(const CommandRun &run, const QString &prompt,
                   const std::optional<QList<FileAttachment>> &attachments, const std::optional<QString> &agent)
{
    if (!m_tab.isRunActive(run))
        return;
    // One turn at a time: the old one stops, and its run ends as interrupted.
    if (auto old = takeTurn()) {
        stop(*old);
        m_tab.completeCommand(old->run, 130);
    }
    // Also needed when no old turn was stopped, so that this reply does not continue an entry left
    // open.
    m_entries->endStreamingMarkdownEntry();

    auto turn = std::make_unique<Turn>();
    turn->run = run;
    turn->serial = m_nextSerial++;
    turn->conversationId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    turn->queue = TabCodeExecution::of(m_tab).newQueue();
    const quint64 serial = turn->serial;
    // Has to be in place before post(), whose work runs only if m_turn carries this serial.
    m_turn = std::move(turn);

    post(serial, [this, serial, prompt, attachments, agent] {
        const AgentChoice choice = chooseAgent(prompt, agent);
        // A list given by the caller, even an empty one, replaces the search for files in the
        // prompt.
        if (attachments) {
            send(serial, choice.message, choice.agent, *attachments);
            return;
        }
        collectFileAttachments(this, choice.message, m_tab.currentPath(),
                               [this, serial, agent = choice.agent](PromptAttachments collected) {
                                   // Collecting may end after the turn was stopped or replaced;
                                   // its files are then dropped.
                                   if (m_turn && m_turn->serial == serial)
                                       send(serial, collected.message, agent, collected.attachments);
                               });
    });
}

// Must be called while the turn of this serial is current, since m_turn is used without a test.
void AITurn::send(quint64 serial, const QString &message, const std::optional<QString> &agent,
                  const QList<FileAttachment> &attachments)
{
    ChatMessage chat;
    chat.message = message;
    if (!attachments.isEmpty())
        chat.attachments = attachments;
    chat.conversationId = m_turn->conversationId;
    chat.currentDirectory = m_tab.currentPath();
    chat.agent = agent;
    // What the tab's scripts will be held to, so the backend writes for it.
    chat.permissions = ContextPermissions::read(m_tab.settings());
    // Parsing happens at once, in the order the pieces arrive, while the effects are posted, so
    // the transcript is not changed from inside the call's read.
    chat.onChunk = [this, serial](const QString &piece) {
        if (!m_turn || m_turn->serial != serial)
            return;
        const QList<ReplyEffect> effects = m_turn->parser.append(piece);
        if (!effects.isEmpty())
            post(serial, [this, effects] { apply(effects); });
    };
    AIChatCall *call = m_sender(std::move(chat), this);
    m_turn->call = call;
    // Connecting after the sender returns works because a call runs on a later turn of the event
    // loop. A sender set through setSender() has to keep to that, or finished would be missed.
    connect(call, &Job::finished, this, [this, serial] { callFinished(serial); });
}

// The serial is tested when the work runs, not when it is posted. Queued calls to one object keep
// their order, and Qt discards them when the object is destroyed.
void AITurn::post(quint64 serial, std::function<void()> work)
{
    QMetaObject::invokeMethod(
        this,
        [this, serial, work = std::move(work)] {
            if (m_turn && m_turn->serial == serial)
                work();
        },
        Qt::QueuedConnection);
}

void AITurn::apply(const QList<ReplyEffect> &effects)
{
    for (const ReplyEffect &effect : effects) {
        switch (effect.kind) {
        case ReplyEffect::Kind::agentName:
            m_tab.setCommandAgentName(m_turn->run.entryId, effect.text);
            break;
        case ReplyEffect::Kind::text:
            m_entries->extractFencedCodeBlocks(effect.text);
            break;
        // A block is closed right after it is written, so the text that follows starts an entry of
        // its own; plain text leaves the entry open for the next piece.
        case ReplyEffect::Kind::markdownBlock:
            m_entries->extractFencedCodeBlocks(effect.text);
            m_entries->endStreamingMarkdownEntry();
            break;
        case ReplyEffect::Kind::endMarkdown:
            m_entries->endStreamingMarkdownEntry();
            break;
        case ReplyEffect::Kind::swiftCode:
        case ReplyEffect::Kind::appleScript:
            if (m_turn->queue) {
                const auto kind = effect.kind == ReplyEffect::Kind::swiftCode ? CodeJob::Kind::swift
                                                                              : CodeJob::Kind::appleScript;
                TabCodeExecution::of(m_tab).enqueueCode(m_turn->queue, kind, effect.text);
            }
            break;
        }
    }
}

void AITurn::callFinished(quint64 serial)
{
    if (!m_turn || m_turn->serial != serial || !m_turn->call)
        return;
    AIChatCall *call = m_turn->call;
    if (call->response()) {
        // After the calls the last pieces queued.
        post(serial, [this, serial] { finishReply(serial); });
        return;
    }
    const AIChatFailure failure = call->failure().value_or(AICancelled{});
    // Whoever cancels decides about the run, so nothing is completed here.
    if (std::holds_alternative<AICancelled>(failure))
        return;
    // Writes out the text received so far, so the error line comes after it.
    m_entries->flush();
    if (std::holds_alternative<AIError>(failure))
        m_tab.appendOutputEntry(u"\n❌ "_qs + description(failure) + u'\n');
    else
        m_tab.appendOutputEntry(u"\n❌ Unexpected error: "_qs + description(failure) + u'\n');
    // Jobs already queued go on; the failed turn does not wait for them.
    complete(1);
}

void AITurn::finishReply(quint64 serial)
{
    // The parser may still hold the end of the reply, which can add scripts, so this comes before
    // waiting on the queue.
    apply(m_turn->parser.finish());
    m_entries->flush();
    ExecutionQueue *queue = m_turn->queue;
    if (!queue) {
        complete(0);
        return;
    }
    queue->whenSettled(this, [this, serial] {
        if (m_turn && m_turn->serial == serial)
            complete(0);
    });
}

// Needs a current turn. Taking it first leaves m_turn empty when completeCommand() runs, so a turn
// started from there finds no old one to interrupt.
void AITurn::complete(std::int32_t exitCode)
{
    auto turn = takeTurn();
    m_entries->flush();
    if (ExecutionQueue *queue = turn->queue) {
        // A queue still running its jobs goes once they have run.
        queue->whenSettled(queue, [queue] { queue->deleteLater(); });
    }
    m_tab.completeCommand(turn->run, exitCode);
}

std::unique_ptr<AITurn::Turn> AITurn::takeTurn()
{
    return std::exchange(m_turn, nullptr);
}

void AITurn::stop(Turn &turn)
{
    if (turn.call) {
        // Cut off before cancel(), so the call's finished signal does not reach callFinished().
        disconnect(turn.call, nullptr, this, nullptr);
        turn.call->cancel();
    }
    if (turn.queue) {
        turn.queue->cancel();
        turn.queue->deleteLater();
    }
    TabCodeExecution::of(m_tab).cancel();
    m_entries->endStreamingMarkdownEntry();
}

// Leaves the run open, unlike start(), which completes the run of the turn it replaces.
void AITurn::cancel()
{
    if (auto turn = takeTurn())
        stop(*turn);
}

} // namespace Pemrox
