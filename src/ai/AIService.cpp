/*
 * Carries one chat turn as a chain of asynchronous steps: session check, token, local checks of
 * configuration and attachment size, context text built in the background, the POST, then the
 * reply. Steps that may resume after a cancel look at m_stopped, and the account callbacks also
 * hold a QPointer, since the call may be gone by then. The reply either goes line by line to
 * onChunk or gathers in m_body to be decoded at the end, and both ways meet in succeed(). Response
 * or failure is stored before finish(), so a receiver of finished can read it.
 */
#include "ai/AIService.h"

#include "account/Config.h"
#include "account/KeychainTokenStore.h"
#include "account/SupabaseService.h"
#include "ai/AIAccount.h"
#include "ai/ReplyLines.h"
#include "platform/NetworkPolicy.h"
#include "packages/DependencyManager.h"
#include "tab/BuiltinOutcome.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QThread>

namespace Pemrox {

namespace {

// Merges several lambdas into one callable, so that std::visit picks the overload by the type the
// variant holds. The visit needs a match for every alternative of the variant.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Deduces the bases from the lambdas in the braces, whose types cannot be written out.
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Reduces a failure to the coarse code a Job reports; the full detail stays available through
// failure().
JobError jobErrorOf(const AIChatFailure &failure)
{
    return std::visit(Overloaded{[](const AIError &error) {
                                     switch (error.kind) {
                                     case AIError::Kind::notAuthenticated:
                                     case AIError::Kind::noToken:
                                     case AIError::Kind::invalidURL:
                                         return JobError::failed;
                                     case AIError::Kind::decodeFailed:
                                         return JobError::invalidData;
                                     // invalidResponse lands here, as does any kind not listed
                                     // above.
                                     default:
                                         return JobError::server;
                                     }
                                 },
                                 [](const AuthError &) { return JobError::failed; },
                                 [](const AITransportError &) { return JobError::network; },
                                 [](const AICancelled &) { return JobError::cancelled; }},
                      failure);
}

// The attachments through their record's field list; nothing when one fails
// (the request then goes without them, as before).
std::optional<QJsonArray> attachmentObjects(const QList<FileAttachment> &files)
{
    QJsonArray objects;
    for (const FileAttachment &file : files) {
        const auto json = encodeRecord(file);
        if (!json)
            return std::nullopt;
        // The record encodes to text, while the array takes JSON values, so the text is parsed
        // back. Anything but an object drops the whole list.
        const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8());
        if (!document.isObject())
            return std::nullopt;
        objects.append(document.object());
    }
    return objects;
}

// One manager for the calls of the main thread, so they share its
// connections (and its thread); a call made elsewhere gets its own.
QNetworkAccessManager *networkFor(QObject *call)
{
    // A network manager may be used only on the thread it lives on. Off the main thread the call
    // becomes the manager's parent, so the two are destroyed together.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return new QNetworkAccessManager(call);
    // The application owns the manager. The QPointer turns null when it is deleted, so the next
    // call makes a new one instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(app);
    return shared;
}

} // namespace

QString description(const AIChatFailure &failure)
{
    return std::visit(Overloaded{[](const AIError &error) { return error.description(); },
                                 [](const AuthError &error) { return error.description(); },
                                 [](const AITransportError &error) { return error.text; },
                                 [](const AICancelled &) { return JobResult::cancelled().message; }},
                      failure);
}

AIChatCall *sendThroughSharedClient(ChatMessage message, QObject *parent)
{
    // Built once, on the first call, so the two configuration values are not read again here. When
    // either is absent or blank the account stays null, and run() then fails with
    // notAuthenticated.
    static const std::unique_ptr<AIAccount> account = []() -> std::unique_ptr<AIAccount> {
        const auto url = Config::rawConfigValue(u"SUPABASE_URL"_qs);
        const auto key = Config::rawConfigValue(u"SUPABASE_ANON_KEY"_qs);
        if (!url || url->trimmed().isEmpty() || !key || key->trimmed().isEmpty())
            return nullptr;
        return accountOf(SupabaseService::shared(), KeychainTokenStore::shared());
    }();
    // Holds a bare pointer to the account. Statics are destroyed in reverse order of construction,
    // so the service goes before the account does. The two empty members make buildRequest() fall
    // back to default permissions and the current time.
    static const AIService service(AIService::Environment{
        account.get(), {},
        [] {
            const DependencyManager *tools = DependencyManager::sharedIfMade();
            return tools ? tools->installedToolNames() : QStringList();
        },
        {}});
    return service.sendChatMessage(std::move(message), parent);
}

AIService::AIService(Environment environment)
    : m_environment(std::move(environment))
{
}

AIChatCall *AIService::sendChatMessage(ChatMessage message, QObject *parent) const
{
    // The call receives a copy of the environment, so it may outlive this service, but not the
    // account the environment points to.
    auto *call = new AIChatCall(m_environment, std::move(message), parent);
    call->start();
    return call;
}

AIChatCall::AIChatCall(AIService::Environment environment, ChatMessage message, QObject *parent)
    : Job(parent)
    , m_environment(std::move(environment))
    , m_message(std::move(message))
    , m_lines(std::make_unique<ReplyLineSplitter>())
{
}

AIChatCall::~AIChatCall()
{
    // The reply belongs to the shared manager: it goes with its call.
    if (m_reply) {
        // Disconnecting comes first because abort() emits finished at once, which would otherwise
        // call into an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void AIChatCall::run()
{
    AIAccount *account = m_environment.account;
    if (!account || !account->isAuthenticated())
        return fail(AIError::of(AIError::Kind::notAuthenticated));
    QPointer<AIChatCall> self(this);
    // An expired session is refreshed before the token is asked for, and a failed refresh ends the
    // call with its own AuthError. The account is captured as a plain pointer, which is why it
    // must outlive the calls.
    account->isTokenExpired([self, account](bool expired) {
        if (!self || self->m_stopped)
            return;
        if (!expired)
            return self->requestToken();
        account->refreshSession([self](std::optional<AuthError> error) {
            if (!self || self->m_stopped)
                return;
            if (error)
                return self->fail(*error);
            self->requestToken();
        });
    });
}

void AIChatCall::requestToken()
{
    QPointer<AIChatCall> self(this);
    m_environment.account->accessToken([self](std::optional<QString> token) {
        if (self && !self->m_stopped)
            self->buildRequest(token);
    });
}

// Makes the checks that need no network, so a call that fails here has sent nothing. Only then
// does it gather the context and go on to send().
void AIChatCall::buildRequest(const std::optional<QString> &token)
{
    if (!token || token->isEmpty())
        return fail(AIError::of(AIError::Kind::noToken));

    // A missing base address or key is an error of this call, not of the program.
    const auto base = Config::rawConfigValue(u"API_BASE_URL"_qs);
    if (!base || base->trimmed().isEmpty())
        return fail(AIError::of(AIError::Kind::invalidURL));
    // Strict parsing makes an address with illegal characters invalid instead of quietly
    // correcting it.
    const QUrl url(Config::sanitizedConfigURL(*base) + u"/api"_qs + u"/chat/terminal"_qs, QUrl::StrictMode);
    // The bearer token goes over https only (loopback http under the test switch).
    if (!url.isValid() || !NetworkPolicy::isAllowedUrl(url))
        return fail(AIError::of(AIError::Kind::invalidURL));
    const auto key = Config::rawConfigValue(u"X_API_KEY"_qs);
    if (!key || key->isEmpty())
        return fail(AIError::apiError(u"Missing config value for key: X_API_KEY"_qs));

    // Adds up the sizes stated in the records. Exactly 5,242,880 bytes pass and one byte more
    // fails. A negative size counts as 0, so it cannot make room for another file.
    if (m_message.attachments) {
        qint64 total = 0;
        for (const FileAttachment &file : *m_message.attachments) {
            total += std::max<qint64>(file.size, 0);
            if (total > AIService::maxAttachmentBytes)
                return fail(AIError::apiError(u"Total file size exceeds 5MB limit."_qs));
        }
    }

    // The message's own toggles win, then the environment's, then the defaults.
    const ContextPermissions permissions = m_message.permissions ? *m_message.permissions
                                           : m_environment.permissions ? m_environment.permissions()
                                                                       : ContextPermissions{};
    const QStringList tools = m_environment.installedTools ? m_environment.installedTools() : QStringList{};
    const QDateTime now = m_environment.now ? m_environment.now() : QDateTime::currentDateTime();
    // The facts are gathered before the background work starts, so the providers in the
    // environment are called on this thread.
    const SystemContextFacts facts = SystemContextFacts::current(now, permissions, tools);
    const auto folder = m_message.currentDirectory;
    // The worker lambda holds copies of the folder and facts and never touches the call. The call
    // may be cancelled while the text is built, hence the test of m_stopped before anything is
    // sent.
    runInBackground<QString>(
        this, [folder, facts] { return buildSystemContext(folder, facts); },
        [this, url, token = token->toUtf8(), key = key->toUtf8()](QString systemPrompt) {
            if (!m_stopped)
                send(url, token, key, systemPrompt);
        });
}

void AIChatCall::send(const QUrl &url, const QByteArray &token, const QByteArray &key, const QString &systemPrompt)
{
    QJsonObject userMessage;
    userMessage.insert(u"role"_qs, u"user"_qs);
    userMessage.insert(u"content"_qs, m_message.message);
    QJsonObject body{
        {u"messages"_qs, QJsonArray{userMessage}},
        {u"conversationId"_qs, m_message.conversationId},
        {u"system_prompt"_qs, systemPrompt},
    };
    if (m_message.attachments && !m_message.attachments->isEmpty()) {
        if (const auto files = attachmentObjects(*m_message.attachments))
            body.insert(u"files"_qs, *files);
    }
    if (m_message.agent)
        body.insert(u"agent"_qs, *m_message.agent);

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setRawHeader("X-API-Key", key);
    // Measures time without traffic, not the whole transfer, so a long stream goes on while bytes
    // keep coming. When it runs out, Qt aborts the reply with OperationCanceledError, which
    // transferFinished() reports as a timeout.
    request.setTransferTimeout(m_environment.transferTimeoutMs);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // The manager is the reply's parent and may live as long as the application, so
    // transferFinished() or the destructor has to release the reply.
    m_reply = networkFor(this)->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(m_reply, &QNetworkReply::readyRead, this, &AIChatCall::bytesArrived);
    connect(m_reply, &QNetworkReply::finished, this, &AIChatCall::transferFinished);
}

// Decides where arriving bytes go. With onChunk set, a 200 is streamed, while a 500 is gathered in
// m_body, because mapHTTPError() needs the error text whole.
bool AIChatCall::isStreamingSuccess() const
{
    return m_message.onChunk && m_status && *m_status >= 200 && *m_status <= 299;
}

void AIChatCall::bytesArrived()
{
    if (m_stopped || !m_reply || !m_reply->isOpen()) // closed: aborted by the transfer timeout
        return;
    // The status is taken once, with the first bytes or at the end for a reply without a body.
    if (!m_status) {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            m_status = status.toInt();
    }
    if (!isStreamingSuccess()) {
        m_body += m_reply->readAll();
        return;
    }
    const QByteArray bytes = m_reply->readAll();
    // A read may stop in the middle of a line. The unfinished part stays in m_lines until a later
    // read completes it or transferFinished() asks for the rest.
    m_lines->feed(bytes, [this](QByteArrayView line) {
        handleLine(line);
        return !m_stopped; // the chunk's receiver may cancel the call
    });
}

// Lines that carry no text are skipped. The receiver may cancel the call from onChunk but must not
// delete it, since bytesArrived() reads m_stopped afterwards.
void AIChatCall::handleLine(QByteArrayView line)
{
    const auto text = parseStreamLine(line);
    if (!text)
        return;
    m_replyText += *text;
    m_message.onChunk(*text);
}

void AIChatCall::transferFinished()
{
    // The abort in stopRunning() also ends up here; that call already has its result.
    if (m_stopped || !m_reply)
        return;
    // The reply is done with once read; the shared manager would keep it.
    const auto release = qScopeGuard([this] {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->deleteLater();
        }
    });
    // Takes in what arrived since the last readyRead, before the status and the body are judged.
    bytesArrived();
    if (m_stopped)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    // The status is tested before the network error because Qt reports 4xx and 5xx replies as
    // errors too, and the server's body says more than Qt's text.
    if (m_status && (*m_status < 200 || *m_status > 299))
        return fail(mapHTTPError(*m_status, m_body));
    if (error == QNetworkReply::OperationCanceledError) // not ours: the transfer timeout
        return fail(AITransportError{QNetworkReply::TimeoutError, u"The request timed out."_qs});
    if (error != QNetworkReply::NoError)
        return fail(AITransportError{error, m_reply->errorString()});
    if (!m_status)
        return fail(AIError::of(AIError::Kind::invalidResponse));

    if (m_message.onChunk) {
        // The last line may lack a line end and would be lost without this. Its receiver may
        // cancel as well, so m_stopped is tested again before succeed().
        if (const auto last = m_lines->finish())
            handleLine(*last);
        if (!m_stopped)
            succeed(m_replyText);
        return;
    }
    // Bytes that are not valid UTF-8 fail the call instead of turning into replacement characters.
    const auto body = decodeUtf8Strictly(m_body);
    if (!body)
        return fail(AIError::of(AIError::Kind::decodeFailed));
    succeed(collectReplyText(*body));
}

// Common end of the streamed and the whole reply.
void AIChatCall::succeed(const QString &replyText)
{
    // The code search reads the whole reply: off the main thread.
    runInBackground<std::optional<QString>>(
        this, [replyText] { return extractSwiftCode(replyText); },
        [this, replyText](std::optional<QString> swiftCode) {
            // A cancel during the search has already finished the call, which must not finish a
            // second time.
            if (m_stopped || isFinished())
                return;
            AIResponse response;
            response.content = replyText;
            response.text = replyText;
            response.swiftCode = std::move(swiftCode);
            m_response = std::move(response);
            finish(JobResult::success());
        });
}

void AIChatCall::fail(AIChatFailure failure)
{
    // Worked out before the failure is moved into m_failure; after that the parameter no longer
    // holds it.
    const JobResult result{jobErrorOf(failure), description(failure)};
    m_failure = std::move(failure);
    finish(result);
}

void AIChatCall::stopRunning()
{
    // Must be set before abort(), which emits finished at once. Without it, transferFinished()
    // would take the cancel for a timeout.
    m_stopped = true;
    m_failure = AICancelled{};
    if (m_reply)
        m_reply->abort();
    finish(JobResult::cancelled());
}

void AIChatCall::resultReady(const JobResult &result)
{
    // Covers a cancelled result that arrives with no failure stored, so failure() still tells of
    // the cancel.
    if (result.error == JobError::cancelled && !m_failure)
        m_failure = AICancelled{};
}

} // namespace Pemrox
