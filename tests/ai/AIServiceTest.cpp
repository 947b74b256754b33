/*
 * Drives AIService against a local HTTP backend and checks both sides of a call: the request that
 * the backend logged, and the chunks, response or failure that the AIChatCall reports. The
 * fixture's run() starts a call, copies what it delivers into an Outcome and spins the event loop
 * until the finished signal. Sign-in state comes from a FakeAccount and the address and key from a
 * TestConfig, so a test arranges those and the canned reply before it calls run(). The last two
 * tests swap in a raw TCP peer and a SupabaseService session where the fakes would hide what is
 * being checked.
 */
#include "ai/AIAccount.h"
#include "ai/AIService.h"
#include "platform/NetworkPolicy.h"

#include "../account/AccountTestSupport.h"
#include "ChatBackend.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The account as the client sees it, with a countable refresh.
struct FakeAccount final : AIAccount
{
    bool authenticated = true;
    bool expired = false;
    // nullopt here leads to the noToken failure. The text is distinctive so that the first test
    // can search printed output for it.
    std::optional<QString> token = u"secret-token-123"_qs;
    std::optional<AuthError> refreshError;
    int refreshes = 0;

    bool isAuthenticated() const override { return authenticated; }
    void isTokenExpired(std::function<void(bool)> done) const override { done(expired); }
    void refreshSession(std::function<void(std::optional<AuthError>)> done) override
    {
        // Counted even when refreshError is set. A refresh leaves expired as it was, so an
        // expected count of 1 also shows that the service does not check again and refresh a
        // second time.
        ++refreshes;
        done(refreshError);
    }
    void accessToken(std::function<void(std::optional<QString>)> done) const override { done(token); }
};

// Copies of what a call reports at its end, so that a test can still read them when the call
// object may be gone.
struct Outcome
{
    JobResult result;
    std::optional<AIResponse> response;
    std::optional<AIChatFailure> failure;
    QStringList chunks;
};

class AIServiceTest : public ::testing::Test
{
protected:
    // The flag is static and outlives the fixture, so TearDown has to put it back or the next test
    // would inherit it.
    void SetUp() override { NetworkPolicy::setLoopbackAllowedForTesting(true); }
    void TearDown() override { NetworkPolicy::setLoopbackAllowedForTesting(false); }

    // The environment keeps a pointer to the fixture's account, so the service must not outlive
    // the fixture. In return, changes a test makes to the account are seen by a service built
    // earlier.
    AIService service(int timeoutMs = AIService::transferTimeoutMs)
    {
        AIService::Environment environment;
        environment.account = &account;
        environment.transferTimeoutMs = timeoutMs;
        return AIService(environment);
    }

    static ChatMessage message(bool streamed = true)
    {
        ChatMessage message;
        message.message = u"hello"_qs;
        message.conversationId = u"C0FFEE00-0000-4000-8000-000000000001"_qs;
        // The callback does nothing. Its presence is what selects the streamed path here and in
        // run(); without it the reply is read whole.
        if (streamed)
            message.onChunk = [](const QString &) {};
        return message;
    }

    // Runs one call to its result; chunks are collected when the message streams.
    Outcome run(ChatMessage message, const AIService &client, std::function<void(AIChatCall *)> whileRunning = {})
    {
        Outcome outcome;
        bool done = false;
        // A missing callback must stay missing: installing one to collect chunks would turn a
        // whole reading into a streamed one.
        if (message.onChunk) {
            // The old callback is copied into inner before the assignment replaces it. Text is
            // recorded before inner runs, so a chunk whose handler cancels the call still counts
            // as delivered.
            message.onChunk = [&outcome, inner = message.onChunk](const QString &text) {
                outcome.chunks.append(text);
                inner(text);
            };
        }
        // The client may be a temporary from the caller's argument list. It lives to the end of
        // that full expression, which is after the wait below.
        AIChatCall *call = client.sendChatMessage(std::move(message));
        // Connected after the send has returned, so this relies on finished being emitted later
        // from the event loop, for immediate refusals too. A call that finished inside
        // sendChatMessage would leave done false and the wait would run out.
        QObject::connect(call, &Job::finished, [&, call](const JobResult &result) {
            outcome.result = result;
            outcome.response = call->response();
            outcome.failure = call->failure();
            done = true;
        });
        // Runs before the event loop turns again, so a cancel made here comes ahead of any answer
        // from the network.
        if (whileRunning)
            whileRunning(call);
        EXPECT_TRUE(waitUntil([&] { return done; }, 60000));
        return outcome;
    }
    Outcome run(ChatMessage message) { return run(std::move(message), service()); }

    FakeAccount account;
    ChatBackend backend;
    // Must stay declared after backend: members are initialised in declaration order, and this
    // initialiser asks the backend for its address.
    TestConfig config{{{u"API_BASE_URL"_qs, backend.baseURL()}, {u"X_API_KEY"_qs, u"key-456"_qs}}};
};

// Mixes the line forms a reply can have: data lines with a JSON text ended by \n or \r\n, event,
// comment and blank lines that give no text, a 0: line holding a JSON string, the [DONE] marker,
// and a plain last line without a newline. Four chunks are expected of it. The last is "after
// done", so the marker does not end the reading and an unterminated line is still delivered.
const std::string streamedBody = "data: {\"text\":\"Hel\"}\n"
                                 "data: {\"text\":\"lo \xc3\xbc\xf0\x9f\x98\x80\"}\r\n"
                                 "event: message\n"
                                 ": ping\n"
                                 "\n"
                                 "0:\" w\\u00f6rld\"\n"
                                 "data: [DONE]\n"
                                 "after done";

} // namespace

TEST_F(AIServiceTest, SendsThePostAndStreamsTheReply)
{
    backend.setReply({.pieces = {streamedBody}});
    ChatMessage request = message();
    request.agent = u"GitAgent"_qs;
    request.attachments = QList<FileAttachment>{{u"a.txt"_qs, u"text/plain"_qs, u"YQ=="_qs, 1}};
    // All three captures have to be in place before the call starts, since either secret could be
    // printed at any point of it.
    const DiagnosticCapture capture;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Outcome outcome = run(request);
    // Fetching the text also ends the two stream captures, so it comes before the first ASSERT
    // that could leave the test with them still active.
    const std::string printed =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr() + capture.text();
    EXPECT_EQ(printed.find("secret-token-123"), std::string::npos);
    EXPECT_EQ(printed.find("key-456"), std::string::npos);

    ASSERT_TRUE(outcome.result.ok()) << outcome.result.message.toStdString();
    EXPECT_EQ(outcome.chunks, (QStringList{u"Hel"_qs, u"lo ü😀"_qs, u" wörld"_qs, u"after done"_qs}));
    const QString text = u"Hello ü😀 wörldafter done"_qs;
    // The chunks joined with nothing between them fill two of the fields; the other three stay
    // empty because the reply holds no code block.
    EXPECT_EQ(outcome.response, (AIResponse{std::nullopt, text, std::nullopt, std::nullopt, text}));

    const auto log = backend.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/api/chat/terminal");
    EXPECT_EQ(log[0].contentType, "application/json");
    EXPECT_EQ(log[0].authorization, "Bearer secret-token-123");
    EXPECT_EQ(log[0].apiKey, "key-456");
    const QJsonObject &body = log[0].body;
    // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the whole list
    // also catches a key that should not be there.
    EXPECT_EQ(QStringList(body.keys()),
              (QStringList{u"agent"_qs, u"conversationId"_qs, u"files"_qs, u"messages"_qs, u"system_prompt"_qs}));
    EXPECT_EQ(body[u"messages"_qs].toArray(),
              (QJsonArray{QJsonObject{{u"role"_qs, u"user"_qs}, {u"content"_qs, u"hello"_qs}}}));
    EXPECT_EQ(body[u"conversationId"_qs].toString(), request.conversationId);
    EXPECT_EQ(body[u"agent"_qs].toString(), u"GitAgent"_qs);
    EXPECT_EQ(body[u"files"_qs].toArray(),
              (QJsonArray{QJsonObject{
                  {u"name"_qs, u"a.txt"_qs}, {u"type"_qs, u"text/plain"_qs}, {u"content"_qs, u"YQ=="_qs}, {u"size"_qs, 1}}}));
    // No folder: the context goes from the locale line straight to the permissions.
    const QString prompt = body[u"system_prompt"_qs].toString();
    EXPECT_TRUE(prompt.startsWith(u"### YOUR CURRENT CONTEXT\n- Local Date/Time: "_qs));
    EXPECT_FALSE(prompt.contains(u"Current Directory"_qs));
    EXPECT_TRUE(prompt.contains(u"\n### YOUR CURRENT PERMISSIONS\n- CREATE_FILES_OR_FOLDERS: `true`\n"_qs));
}

TEST_F(AIServiceTest, CutsAnywhereGiveTheSameReply)
{
    backend.setReply({.pieces = {streamedBody}});
    const Outcome uncut = run(message());
    ASSERT_TRUE(uncut.result.ok());
    // The first "tex" starts at offset 8, so this cut is at 11 and splits the JSON key into tex
    // and t.
    const std::size_t insideLine = streamedBody.find("tex") + 3;
    const std::size_t insidePrefix = streamedBody.find("\ndata") + 3; // da|ta: of the second line
    // Neither half is valid UTF-8 by itself, so a client that decoded each network piece
    // separately would deliver replacement characters instead of the emoji.
    const std::size_t insideCharacter = streamedBody.find("\xf0") + 2; // inside the emoji's four bytes
    // The offsets in a list must ascend, because cut - from is unsigned and would wrap. The last
    // list makes four pieces of the body, the others two.
    for (const std::vector<std::size_t> &cuts :
         {std::vector<std::size_t>{insideLine}, {insidePrefix}, {insideCharacter}, {insideLine, insidePrefix, insideCharacter}}) {
        std::vector<std::string> pieces;
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            pieces.push_back(streamedBody.substr(from, cut - from));
            from = cut;
        }
        pieces.push_back(streamedBody.substr(from));
        backend.setReply({.pieces = pieces});
        const Outcome cut = run(message());
        // Equal chunk lists mean that chunks follow the lines of the reply, not the pieces in
        // which the network delivers it.
        EXPECT_EQ(cut.chunks, uncut.chunks) << cuts.size();
        EXPECT_EQ(cut.response, uncut.response) << cuts.size();
    }
}

TEST_F(AIServiceTest, RepliesWithoutTextAndSwiftCode)
{
    // A reply without any text is still a success, and its content is an empty string rather than
    // nullopt.
    backend.setReply({.pieces = {"event: x\n", "data: [DONE]\n"}});
    const Outcome empty = run(message());
    EXPECT_TRUE(empty.chunks.isEmpty());
    EXPECT_EQ(empty.response, (AIResponse{std::nullopt, u""_qs, std::nullopt, std::nullopt, u""_qs}));

    // The \\n pairs are JSON escapes, so the markers stand on lines of their own only after the
    // string is decoded. The expected code has neither the markers nor the line breaks next to
    // them.
    backend.setReply({.pieces = {"0:\"__SWIFT_CODE_START__\\nprint(1)\\n__SWIFT_CODE_END__\""}});
    const Outcome code = run(message());
    ASSERT_TRUE(code.response);
    EXPECT_EQ(code.response->swiftCode, u"print(1)"_qs);
}

TEST_F(AIServiceTest, WholeReading)
{
    backend.setReply({.pieces = {"data: {\"text\":\"A\"}\ndata: {\"text\":\"B\"}"}, .chunked = false});
    const Outcome whole = run(message(false));
    ASSERT_TRUE(whole.result.ok());
    // Whole reading ends each line's text with a newline, even the last one, which had none in the
    // body. The streamed path would give "AB" for the same lines.
    EXPECT_EQ(whole.response->content, u"A\nB\n"_qs);

    // A lone 0xE9 is Latin-1 and not valid UTF-8. The call has to fail as a whole instead of
    // returning text with a replacement character.
    backend.setReply({.pieces = {"caf\xe9"}, .chunked = false});
    const Outcome latin1 = run(message(false));
    EXPECT_EQ(latin1.failure, AIChatFailure(AIError::of(AIError::Kind::decodeFailed)));
    EXPECT_EQ(latin1.result.message, u"Failed to process response"_qs);
}

TEST_F(AIServiceTest, FailedStatusesMapToTheirErrors)
{
    // 401, 403 and 429 have errors of their own whatever the body says, and 500 and 503 keep just
    // the status. 404 and 400 pass the body on as the message without parsing it, so the JSON body
    // arrives as raw text. The 418 body is not UTF-8 and cannot be a message, so the error falls
    // back to the status.
    const struct
    {
        int status;
        const char *body;
        AIError error;
    } cases[] = {
        {401, "no", AIError::of(AIError::Kind::unauthorized)},
        {403, "no", AIError::of(AIError::Kind::forbidden)},
        {429, "slow", AIError::of(AIError::Kind::rateLimited)},
        {500, "boom", AIError::serverError(500)},
        {503, "", AIError::serverError(503)},
        {404, "Not here", AIError::apiError(u"Not here"_qs)},
        {400, "{\"error\":\"x\"}", AIError::apiError(u"{\"error\":\"x\"}"_qs)},
        {418, "\xff", AIError::unknown(418)},
    };
    for (bool streamed : {true, false}) {
        for (const auto &c : cases) {
            backend.setReply({.status = c.status, .pieces = {c.body}, .chunked = streamed});
            const Outcome outcome = run(message(streamed));
            EXPECT_EQ(outcome.failure, AIChatFailure(c.error)) << c.status << " streamed " << streamed;
            EXPECT_EQ(outcome.result.message, c.error.description());
            // Holds for the streamed pass too: the body of a failed status must not reach onChunk
            // as if it were reply text.
            EXPECT_TRUE(outcome.chunks.isEmpty());
        }
    }
}

TEST_F(AIServiceTest, AttachmentLimitAndEmptyLists)
{
    backend.setReply({.pieces = {"data: {\"text\":\"ok\"}\n"}});
    ChatMessage exact = message();
    // The sizes add up to exactly maxAttachmentBytes, which is still accepted. The contents are a
    // few characters long, so it is the declared size that counts towards the limit, not the
    // content.
    exact.attachments = QList<FileAttachment>{{u"a"_qs, u"text/plain"_qs, u"YQ=="_qs, AIService::maxAttachmentBytes - 1},
                                              {u"b"_qs, u"text/plain"_qs, u"Yg=="_qs, 1}};
    EXPECT_TRUE(run(exact).result.ok());
    ASSERT_EQ(backend.log().size(), 1u);
    EXPECT_EQ(backend.log()[0].body[u"files"_qs].toArray().size(), 2);

    // A list that is present but empty is sent like a missing one: the body has no files key in
    // either case.
    ChatMessage emptyList = message();
    emptyList.attachments = QList<FileAttachment>{};
    EXPECT_TRUE(run(emptyList).result.ok());
    EXPECT_TRUE(run(message()).result.ok());
    ASSERT_EQ(backend.log().size(), 3u);
    EXPECT_FALSE(backend.log()[1].body.contains(u"files"_qs));
    EXPECT_FALSE(backend.log()[2].body.contains(u"files"_qs));
    EXPECT_FALSE(backend.log()[2].body.contains(u"agent"_qs));

    // One byte more in the second file brings the total to maxAttachmentBytes + 1, the smallest
    // sum that is refused.
    ChatMessage over = exact;
    (*over.attachments)[1].size = 2;
    const Outcome refused = run(over);
    EXPECT_EQ(refused.failure, AIChatFailure(AIError::apiError(u"Total file size exceeds 5MB limit."_qs)));
    // The result message is the error's description, which puts "API error: " in front of the text
    // that the failure itself carries.
    EXPECT_EQ(refused.result.message, u"API error: Total file size exceeds 5MB limit."_qs);
    // Still the three requests from above, so the limit is checked before anything is sent.
    EXPECT_EQ(backend.log().size(), 3u);
}

TEST_F(AIServiceTest, AccountAndConfigurationFailuresSendNothing)
{
    // Each case starts from a good account and a full configuration, so one case's damage does not
    // reach the next, and the refresh count restarts at 0. The network policy is not reset here.
    const auto failureWith = [this](const std::function<void()> &arrange) {
        account = FakeAccount{};
        config.write({{u"API_BASE_URL"_qs, backend.baseURL()}, {u"X_API_KEY"_qs, u"key-456"_qs}});
        arrange();
        return run(message()).failure;
    };
    EXPECT_EQ(failureWith([&] { account.authenticated = false; }),
              AIChatFailure(AIError::of(AIError::Kind::notAuthenticated)));
    EXPECT_EQ(failureWith([&] { account.token.reset(); }), AIChatFailure(AIError::of(AIError::Kind::noToken)));
    // The refresh error comes out as the AuthError itself, not wrapped in an AIError, so callers
    // have to handle both kinds in AIChatFailure.
    EXPECT_EQ(failureWith([&] {
                  account.expired = true;
                  account.refreshError = AuthError{AuthError::Kind::noRefreshToken, {}};
              }),
              AIChatFailure(AuthError{AuthError::Kind::noRefreshToken, {}}));
    EXPECT_EQ(account.refreshes, 1);
    EXPECT_EQ(failureWith([&] { config.write({{u"X_API_KEY"_qs, u"key-456"_qs}}); }),
              AIChatFailure(AIError::of(AIError::Kind::invalidURL)));
    EXPECT_EQ(failureWith([&] { config.write({{u"API_BASE_URL"_qs, backend.baseURL()}}); }),
              AIChatFailure(AIError::apiError(u"Missing config value for key: X_API_KEY"_qs)));
    // The bearer token goes over https only: other http addresses fail unconnected.
    EXPECT_EQ(failureWith([&] {
                  config.write({{u"API_BASE_URL"_qs, u"http://example.com"_qs}, {u"X_API_KEY"_qs, u"k"_qs}});
              }),
              AIChatFailure(AIError::of(AIError::Kind::invalidURL)));
    // With loopback switched off, even the backend address that works in the other cases is
    // refused as plain http.
    EXPECT_EQ(failureWith([&] { NetworkPolicy::setLoopbackAllowedForTesting(false); }),
              AIChatFailure(AIError::of(AIError::Kind::invalidURL)));
    // failureWith does not restore this flag, and the last case needs to reach the backend.
    NetworkPolicy::setLoopbackAllowedForTesting(true);
    EXPECT_TRUE(backend.log().empty());

    // An expired token that refreshes fine goes on to the request.
    backend.setReply({.pieces = {"ok\n"}});
    EXPECT_EQ(failureWith([&] { account.expired = true; }), std::nullopt);
    EXPECT_EQ(account.refreshes, 1);
}

TEST_F(AIServiceTest, CancelIsToldApartFromTransportFailures)
{
    // The reply does not end by itself after its one piece, so a call on it ends by a cancel or by
    // the idle timeout. The three runs before the closed port share it.
    backend.setReply({.pieces = {"data: {\"text\":\"first\"}\n"}, .stall = true});
    // The chunk handler has to exist before the call does, so it goes through this pointer, which
    // run() fills through whileRunning before events can deliver the first chunk.
    QPointer<AIChatCall> running;
    ChatMessage cancelling = message();
    cancelling.onChunk = [&running](const QString &) { running->cancel(); };
    const Outcome cancelled = run(cancelling, service(), [&running](AIChatCall *call) { running = call; });
    EXPECT_EQ(cancelled.chunks, QStringList{u"first"_qs});
    EXPECT_EQ(cancelled.failure, AIChatFailure(AICancelled{}));
    EXPECT_EQ(cancelled.result.error, JobError::cancelled);

    // Here nothing has arrived yet. run() connects finished before it calls whileRunning, so the
    // report is caught even if cancel() emits it at once.
    const Outcome beforeRun = run(message(), service(), [](AIChatCall *call) { call->cancel(); });
    EXPECT_EQ(beforeRun.failure, AIChatFailure(AICancelled{}));

    // The idle timeout is a transport failure; what came before it stays delivered.
    const Outcome timedOut = run(message(), service(2000));
    EXPECT_EQ(timedOut.chunks, QStringList{u"first"_qs});
    ASSERT_TRUE(timedOut.failure && std::holds_alternative<AITransportError>(*timedOut.failure));
    EXPECT_EQ(std::get<AITransportError>(*timedOut.failure).code, QNetworkReply::TimeoutError);
    EXPECT_EQ(timedOut.result.error, JobError::network);
    // The chunk already delivered does not become a partial response: a failed call has no
    // response at all.
    EXPECT_FALSE(timedOut.response);

    // The system picks a free port, which is given back at once. Nothing listens there afterwards,
    // so the connection is refused without relying on a fixed port number.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    config.write({{u"API_BASE_URL"_qs, u"http://127.0.0.1:%1"_qs.arg(port)}, {u"X_API_KEY"_qs, u"k"_qs}});
    const Outcome refused = run(message());
    EXPECT_EQ(refused.failure,
              AIChatFailure(AITransportError{QNetworkReply::ConnectionRefusedError, u"Connection refused"_qs}));
    EXPECT_EQ(refused.result.error, JobError::network);
}

TEST_F(AIServiceTest, HeadersGoInTheirOrder)
{
    // A raw peer, since the header order is lost in a parsed request.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    QList<QByteArray> headerNames;
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = peer.nextPendingConnection();
        // A request may come in several reads, so the bytes are gathered in a buffer that outlives
        // the newConnection handler.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QList<QByteArray> lines = buffer->first(headEnd).split('\n');
            qsizetype length = 0;
            // Each read parses the head again from its start; without the clear, names from an
            // earlier pass would be listed twice.
            headerNames.clear();
            for (const QByteArray &line : lines.mid(1)) {
                const QByteArray name = line.left(line.indexOf(':')).trimmed();
                headerNames.append(name.toLower());
                if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                    length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
            // The 4 is the length of the blank-line separator. With headEnd at 180 and a length of
            // 60 the answer waits for 244 bytes, so the peer does not hang up while the client is
            // still sending.
            if (buffer->size() < headEnd + 4 + length)
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n");
            socket->disconnectFromHost();
        });
    });
    config.write({{u"API_BASE_URL"_qs, u"http://127.0.0.1:%1"_qs.arg(peer.serverPort())}, {u"X_API_KEY"_qs, u"k"_qs}});
    const Outcome outcome = run(message());
    ASSERT_TRUE(outcome.result.ok()) << outcome.result.message.toStdString();
    EXPECT_EQ(outcome.chunks, QStringList{u"ok"_qs});
    const qsizetype type = headerNames.indexOf("content-type");
    const qsizetype authorization = headerNames.indexOf("authorization");
    const qsizetype key = headerNames.indexOf("x-api-key");
    // indexOf gives -1 for a missing name. A first position of at least 0 and two strict
    // comparisons after it therefore prove that all three headers are present.
    EXPECT_GE(type, 0);
    EXPECT_LT(type, authorization);
    EXPECT_LT(authorization, key);
}

TEST_F(AIServiceTest, NearlyExpiredTokenIsRefreshedByTheAccountSession)
{
    config.write({{u"API_BASE_URL"_qs, backend.baseURL()},
                  {u"X_API_KEY"_qs, u"k"_qs},
                  {u"LOGIN_URL"_qs, u"https://login.example.com/sign-in"_qs}});
    backend.setReply({.pieces = {"ok\n"}});
    // The two lifetimes, in seconds, lie on either side of the point where the session counts a
    // token as nearly expired: 200 must cause a refresh, 400 must not.
    for (const int expiresIn : {200, 400}) {
        FakeAuthBackend auth;
        // A new keychain service name in each pass keeps stored sessions apart from one another
        // and from real ones.
        KeychainTokenStore store(u"dev.pemrox.test."_qs + QUuid::createUuid().toString(QUuid::WithoutBraces));
        SupabaseService::Options options;
        options.projectURL = auth.url();
        options.anonKey = u"anon-key"_qs;
        options.store = &store;
        options.allowLoopbackHttp = true;
        options.openUrl = [](const QUrl &) { return true; };
        // The session is declared after the store and the auth backend it points to, so it is
        // destroyed before them.
        SupabaseService session(options);
        const QString access = userToken("ada@example.com", now() + expiresIn);
        auth.accept(access, "refresh-0");
        session.openLoginPage();
        bool signedIn = false;
        session.handleAuthCallback(
            QUrl(u"pemrox://auth?token="_qs + access + u"&refresh_token=refresh-0&expires_in=%1"_qs.arg(expiresIn)),
            [&](std::optional<AuthError> error) { signedIn = !error; });
        ASSERT_TRUE(waitUntil([&] { return signedIn; }));

        const auto sessionAccount = accountOf(session, store);
        AIService::Environment environment;
        // A bare pointer: sessionAccount has to stay in scope until run() has returned.
        environment.account = sessionAccount.get();
        const Outcome outcome = run(message(), AIService(environment));
        ASSERT_TRUE(outcome.result.ok()) << outcome.result.message.toStdString();
        EXPECT_EQ(auth.refreshRequests, expiresIn == 200 ? 1 : 0) << expiresIn;
        // At 200 the request must carry the token issued by the refresh, at 400 the one from
        // sign-in. back() picks this pass's request, since the log keeps growing across both
        // passes.
        const QString sent = expiresIn == 200 ? auth.lastIssuedAccess() : access;
        EXPECT_EQ(backend.log().back().authorization, "Bearer " + sent.toStdString());
    }
}
