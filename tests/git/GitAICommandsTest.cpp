// "/git codesmell" and "/git scm" against the AI client's loopback backend,
// signed in through the account session on its loopback fake, on real
// repositories, with an injected clock for the cooldown.
#include "account/KeychainTokenStore.h"
#include "account/SupabaseService.h"
#include "ai/AIAccount.h"
#include "ai/AIService.h"
#include "git/GitAICommands.h"
#include "platform/NetworkPolicy.h"
#include "session/PayloadRecords.h"

#include "../account/AccountTestSupport.h"
#include "FakeTabContext.h"
#include "GitFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The AI backend on loopback: records each prompt and streams the set reply,
// or holds the answer back until released.
class PromptBackend
{
public:
    PromptBackend()
    {
        // The handler runs on a thread of the server while the test reads the records from its
        // own, which is why the lists and the reply are reached under the mutex.
        m_http.server().Post("/api/chat/terminal", [this](const httplib::Request &request, httplib::Response &response) {
            QString reply;
            int status = 200;
            {
                // The lock is released before the wait below. If it were held on, prompts() would
                // block for as long as the answer is held back, and a test could not see that the
                // request had arrived.
                std::lock_guard lock(m_mutex);
                const auto body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
                m_prompts << body.value(u"messages"_qs).toArray().at(0).toObject().value(u"content"_qs).toString();
                m_agents << body.value(u"agent"_qs).toString();
                reply = m_reply;
                status = m_status;
            }
            // The prompt is already recorded when this wait starts. A test can therefore watch the
            // count of prompts grow and know that a request is in flight without an answer.
            while (m_hold && !m_released)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            response.status = status;
            // The whole reply goes out as one event with a "text" field, followed by the [DONE]
            // event. A reply with an error status is wrapped in the same way.
            const QJsonObject piece{{u"text"_qs, reply}};
            response.set_content("data: " + QJsonDocument(piece).toJson(QJsonDocument::Compact).toStdString()
                                     + "\ndata: [DONE]\n",
                                 "text/event-stream");
        });
        m_http.start();
    }
    ~PromptBackend()
    {
        // A handler may still be waiting in its loop. It has to be let go first so that it can
        // finish while the server stops.
        m_released = true;
        m_http.stop();
    }

    QString url() const { return m_http.url(); }
    // The handler copies reply and status when a request arrives, so a call made later changes the
    // next answer and not one that is being held back.
    void setReply(const QString &reply, int status = 200)
    {
        std::lock_guard lock(m_mutex);
        m_reply = reply;
        m_status = status;
    }
    QStringList prompts()
    {
        std::lock_guard lock(m_mutex);
        return m_prompts;
    }
    QStringList agents()
    {
        std::lock_guard lock(m_mutex);
        return m_agents;
    }
    // Both flags are written by the test while a handler thread reads them without the mutex, so
    // they have to be atomic.
    std::atomic_bool m_hold = false;
    std::atomic_bool m_released = false;

private:
    std::mutex m_mutex;
    QString m_reply;
    int m_status = 200;
    QStringList m_prompts;
    QStringList m_agents;
    // Declared last and so destroyed first, while the mutex and the lists its handler uses still
    // exist.
    LoopbackServer m_http;
};

class GitAICommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetworkPolicy::setLoopbackAllowedForTesting(true);
        SupabaseService::Options options;
        options.projectURL = auth.url();
        options.anonKey = u"anon-key"_qs;
        options.store = &store;
        options.allowLoopbackHttp = true;
        // Reports success without opening a browser; signIn delivers the callback itself.
        options.openUrl = [](const QUrl &) { return true; };
        account = std::make_unique<SupabaseService>(options);
        client = accountOf(*account, store);
        service = std::make_unique<AIService>(AIService::Environment{client.get(), {}, {}, {}});
        // The lambdas read the fixture's members at the time of the call. A test that changes now
        // thus moves the clock the commands see, without building them again.
        commands = std::make_unique<GitAICommands>(GitAIServices{
            [this] { return account->isAuthenticated(); },
            [this](ChatMessage message, QObject *parent) { return service->sendChatMessage(std::move(message), parent); },
            [this] { return now; }});
    }
    // The permission is a static switch that outlives the fixture, so it is turned off again for
    // the tests that follow.
    void TearDown() override { NetworkPolicy::setLoopbackAllowedForTesting(false); }

    void signIn()
    {
        // The qualified name is needed because a plain now would mean the fixture's QDateTime
        // member. The token runs out 7200 seconds later, in step with expires_in in the callback
        // address.
        const QString access = userToken("ada@example.com", Pemrox::Test::now() + 7200);
        // The fake has to know this pair of tokens before the callback presents it.
        auth.accept(access, "refresh-0");
        account->openLoginPage();
        bool done = false;
        // The callback's error is ignored here. It merely ends the wait, and the check of
        // isAuthenticated afterwards shows whether the sign-in worked.
        account->handleAuthCallback(QUrl(u"pemrox://auth?token="_qs + access + u"&refresh_token=refresh-0&expires_in=7200"_qs),
                                    [&](std::optional<AuthError>) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_TRUE(account->isAuthenticated());
    }

    // Runs one slash line in the tab to its completion; the exit code.
    std::optional<std::int32_t> run(FakeTabContext &tab, const QString &line)
    {
        const CommandRun started = tab.beginCommand(line);
        commands->handle(tab, started, line);
        // After 60000 ms without completion the failure is recorded and the result is empty, which
        // equals none of the exit codes the tests compare with.
        EXPECT_TRUE(waitUntil([&] { return tab.exitCodeOf(started).has_value(); }, 60000)) << line.toStdString();
        return tab.exitCodeOf(started);
    }

    // To see the output of one command, take the session's size before it and pass that as from.
    // Entries of other types, such as command lines and cards, are left out.
    static QStringList outputs(const FakeTabContext &tab, qsizetype from = 0)
    {
        QStringList texts;
        for (qsizetype i = from; i < tab.session().size(); ++i) {
            if (tab.session().history()[i].type == EntryType::output)
                texts << tab.session().history()[i].content;
        }
        return texts;
    }

    // The order of these members matters. The config reads the backend's address while it is
    // built, and destruction in reverse order ends commands first, then service, client and
    // account, so that none of them outlives the objects it was given pointers or references to.
    PromptBackend backend;
    FakeAuthBackend auth;
    TestConfig config{{{u"API_BASE_URL"_qs, backend.url()},
                       {u"X_API_KEY"_qs, u"key-456"_qs},
                       {u"LOGIN_URL"_qs, u"https://login.example.com/sign-in"_qs}}};
    KeychainTokenStore store{u"dev.pemrox.test.gitai"_qs};
    std::unique_ptr<SupabaseService> account;
    std::unique_ptr<AIAccount> client;
    std::unique_ptr<AIService> service;
    std::unique_ptr<GitAICommands> commands;
    // A fixed start, so the cooldown can be tested to the millisecond without waiting.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
};

// The JSON sits in a fence with prose around it, so it has to be found before it can be read. The
// three messages cover a scope that is given, one that is null and one that is absent.
const QString fencedReply = u"Here you go:\n```json\n{\"messages\": ["
                            "{\"type\": \"feat\", \"scope\": \"auth\", \"description\": \"add login\", \"full\": \"feat(auth): add login\"},"
                            "{\"type\": \"fix\", \"scope\": null, \"description\": \"fix crash\", \"full\": \"fix: fix crash\"},"
                            "{\"type\": \"refactor\", \"description\": \"tidy\", \"full\": \"refactor: tidy\"}]}\n```\nEnjoy."_qs;

} // namespace

TEST_F(GitAICommandsTest, HelpUnknownWordsAndTheSignInGate)
{
    GitRepo repo;
    repo.commit(u"Base"_qs, {{u"a.txt"_qs, "a\n"}});
    // With a changed file in the tree, the answer to "/git scm" below cannot be the one for a
    // clean tree.
    repo.write(u"a.txt"_qs, "changed\n");
    FakeTabContext tab(repo.path());
    EXPECT_EQ(run(tab, u"/git"_qs), 0);
    const QString help = GitAICommands::helpText();
    EXPECT_EQ(outputs(tab), QStringList{help});
    // The first character and the empty parts are left out, and six lines must remain. They have
    // one common length of 51 UTF-16 units, which keeps the help in even columns.
    const QStringList lines = help.mid(1).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    for (const QString &line : lines)
        EXPECT_EQ(line.size(), 51) << line.toStdString();
    // These sizes pin the wording of the prompts. A deliberate change to the text has to change
    // the numbers as well.
    EXPECT_EQ(GitAICommands::reviewPrompt().size(), 280);
    EXPECT_EQ(GitAICommands::suggestionPrompt().size(), 667);

    const qsizetype before = tab.session().size();
    // The extra space and the capital letter are intended: the word is still found and is reported
    // in lower case.
    EXPECT_EQ(run(tab, u"/git  Blame"_qs), 1);
    EXPECT_EQ(outputs(tab, before), (QStringList{u"Unknown git command: blame\n"_qs, help}));

    // The second line checks that capitals and a trailing word still lead to the scm command. It
    // must get the sign-in notice and not the unknown command text.
    for (const QString &line : {u"/git codesmell"_qs, u"/git SCM extra"_qs}) {
        const qsizetype from = tab.session().size();
        EXPECT_EQ(run(tab, line), 1);
        EXPECT_EQ(outputs(tab, from), (QStringList{u"⚠️ You need to login to use this feature.\n"_qs,
                                                   u"   Click the profile icon in the top right to login.\n"_qs}));
    }
    // The sign-in check comes before any request, so nothing reached the backend.
    EXPECT_TRUE(backend.prompts().isEmpty());
}

TEST_F(GitAICommandsTest, CodesmellSendsEverySectionAndNoLinkOutOfTheTree)
{
    signIn();
    GitRepo repo;
    repo.commit(u"Base"_qs, {{u"staged.txt"_qs, "s\n"}, {u"unstaged.txt"_qs, "u\n"}});
    repo.write(u"staged.txt"_qs, "staged change\n");
    repo.run({u"add"_qs, u"staged.txt"_qs});
    repo.write(u"unstaged.txt"_qs, "unstaged change\n");
    QTemporaryDir outside;
    QFile secret(outside.filePath(u"secret.txt"_qs));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP SECRET\n");
    secret.close();
    // The link lies inside the repository but points to a file outside it. Its name sorts first
    // among the untracked files, so the limit of ten names cannot be the reason it is left out.
    ASSERT_TRUE(QFile::link(secret.fileName(), repo.filePath(u"00-link.txt"_qs)));
    // The length is given because the bytes contain a zero. Without it the array would end after
    // the first two bytes.
    repo.write(u"01-binary.bin"_qs, QByteArray("\xff\xfe\x00\x01", 4));
    // Longer than the 5000 characters of one file that go into the prompt, so the check below
    // finds the cut and its marker.
    repo.write(u"02-long.txt"_qs, QByteArray(6000, 'x'));
    // Gives 03-new.txt to 11-new.txt. With the link, the binary file and the long file that makes
    // twelve untracked names, two more than the prompt considers. The leading zero keeps the name
    // order equal to the number order.
    for (int i = 3; i < 12; ++i)
        repo.write(u"%1-new.txt"_qs.arg(i, 2, 10, QLatin1Char('0')), "new " + QByteArray::number(i) + "\n");
    backend.setReply(u"## Review\n\nLooks fine.\n"_qs);

    FakeTabContext tab(repo.path());
    EXPECT_EQ(run(tab, u"/git codesmell"_qs), 0);
    ASSERT_EQ(backend.prompts().size(), 1);
    EXPECT_EQ(backend.agents(), QStringList{u"GitAgent"_qs});
    const QString prompt = backend.prompts().first();
    EXPECT_TRUE(prompt.startsWith(GitAICommands::reviewPrompt() + u"=== STAGED CHANGES ===\ndiff --git"_qs));
    EXPECT_TRUE(prompt.contains(u"+staged change"_qs));
    EXPECT_TRUE(prompt.contains(u"=== UNSTAGED CHANGES ===\n"_qs));
    EXPECT_TRUE(prompt.contains(u"+unstaged change"_qs));
    EXPECT_TRUE(prompt.contains(u"=== UNTRACKED FILES ===\n"_qs));
    // Neither the content of the link's target nor a header for the link may appear. The binary
    // file is likewise skipped as a whole, not sent with an empty body.
    EXPECT_FALSE(prompt.contains(u"TOP SECRET"_qs));
    EXPECT_FALSE(prompt.contains(u"+++ 00-link.txt"_qs));
    EXPECT_FALSE(prompt.contains(u"+++ 01-binary.bin"_qs));
    EXPECT_TRUE(prompt.contains(u"+++ 02-long.txt\n"_qs + QString(5000, u'x') + u"\n... [truncated]\n\n"_qs));
    // Ten names in git's order, the link and the binary among them.
    EXPECT_TRUE(prompt.contains(u"+++ 09-new.txt"_qs));
    EXPECT_FALSE(prompt.contains(u"+++ 10-new.txt"_qs));

    const auto &history = tab.session().history();
    EXPECT_EQ(history[1].content, u"🔍 Analyzing code for smells...\n"_qs);
    ASSERT_EQ(history.back().type, EntryType::aiMarkdownUI);
    const auto markdown = decodeRecord<AIMarkdownData>(history.back().content);
    ASSERT_TRUE(markdown);
    // The reply ended with a line break, which the stored markdown no longer has.
    EXPECT_EQ(markdown->content.text(), u"## Review\n\nLooks fine."_qs);
}

TEST_F(GitAICommandsTest, ScmGivesSuggestionsThenTheCooldown)
{
    signIn();
    GitRepo repo;
    FakeTabContext clean(repo.path());
    EXPECT_EQ(run(clean, u"/git scm"_qs), 0);
    EXPECT_EQ(outputs(clean).last(), u"✅ No changes to commit. Working tree is clean.\n"_qs);

    repo.commit(u"Base"_qs, {{u"a.txt"_qs, "a\n"}, {u"b.txt"_qs, "b\n"}});
    repo.write(u"a.txt"_qs, "staged\n");
    repo.run({u"add"_qs, u"a.txt"_qs});
    repo.write(u"b.txt"_qs, "unstaged\n");
    backend.setReply(fencedReply);
    FakeTabContext tab(repo.path());
    EXPECT_EQ(run(tab, u"/git scm"_qs), 0); // a clean tree left no cooldown
    // Exactly one prompt also shows that the run on the clean tree sent no request.
    ASSERT_EQ(backend.prompts().size(), 1);
    const QString prompt = backend.prompts().first();
    EXPECT_TRUE(prompt.startsWith(GitAICommands::suggestionPrompt() + u"=== STAGED ===\n"_qs));
    // A missing unstaged section would give -1 as its position and fail this comparison too, since
    // the staged one is known to be present.
    EXPECT_LT(prompt.indexOf(u"=== STAGED ==="_qs), prompt.indexOf(u"=== UNSTAGED ==="_qs));
    ASSERT_EQ(tab.session().history().back().type, EntryType::gitCommitMessageUI);
    const auto card = decodeRecord<GitCommitMessageData>(tab.session().history().back().content);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->workingDirectory, repo.path());
    ASSERT_EQ(card->messages.size(), 3);
    EXPECT_EQ(card->messages[0].scope, u"auth"_qs);
    // A null scope becomes an empty optional, not a text.
    EXPECT_FALSE(card->messages[1].scope);
    EXPECT_EQ(card->messages[2].full, u"refactor: tidy"_qs);

    struct Step
    {
        int afterMs;
        std::optional<int> waitShown; // none: the request goes out
    };
    // The cooldown lasts 60 seconds from the request at noon. After 500 ms there are 59.5 seconds
    // left, shown as 59. After 59700 ms the remaining 0.3 seconds show as 0, yet the request is
    // still refused. At 60000 ms it goes out, so the refused attempts did not start the wait anew.
    for (const Step step : {Step{500, 59}, Step{59700, 0}, Step{60000, std::nullopt}}) {
        // Counted from noon in each round, not from the step before.
        now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addMSecs(step.afterMs);
        const qsizetype from = tab.session().size();
        const auto sent = backend.prompts().size();
        if (step.waitShown) {
            EXPECT_EQ(run(tab, u"/git scm"_qs), 1);
            EXPECT_EQ(outputs(tab, from),
                      QStringList{u"⏳ Rate limit: Please wait %1 seconds before requesting again.\n"_qs.arg(*step.waitShown)});
            EXPECT_EQ(backend.prompts().size(), sent);
        } else {
            // Both braces are present but in the wrong order, so there is no object to read. The
            // reply is then shown as plain text between line breaks, and the command still ends
            // with 0.
            backend.setReply(u"no json here }{"_qs);
            EXPECT_EQ(run(tab, u"/git scm"_qs), 0);
            EXPECT_EQ(outputs(tab, from).last(), u"\nno json here }{\n"_qs);
        }
    }
    // codesmell has no cooldown.
    backend.setReply(QString());
    // The clock has not moved since the last scm request, and an empty reply does not make the
    // command fail.
    EXPECT_EQ(run(tab, u"/git codesmell"_qs), 0);
}

TEST_F(GitAICommandsTest, FailedRequestAndCtrlC)
{
    signIn();
    GitRepo repo;
    repo.commit(u"Base"_qs, {{u"a.txt"_qs, "a\n"}});
    repo.write(u"a.txt"_qs, "changed\n");
    backend.setReply(u"{\"message\":\"boom\"}"_qs, 500);
    FakeTabContext tab(repo.path());
    EXPECT_EQ(run(tab, u"/git codesmell"_qs), 1);
    EXPECT_TRUE(outputs(tab).last().startsWith(u"\n❌ Error: "_qs)) << outputs(tab).last().toStdString();

    for (const QString &line : {u"/git codesmell"_qs, u"/git scm"_qs}) {
        backend.setReply(fencedReply);
        // The answer is held back from here on. The released flag must be cleared as well, because
        // the previous round left it set and the handler would not wait.
        backend.m_hold = true;
        backend.m_released = false;
        const auto sent = backend.prompts().size();
        const CommandRun started = tab.beginCommand(line);
        commands->handle(tab, started, line);
        // The interrupt is meant for a request in flight, so the test first waits until the
        // backend has recorded this one.
        ASSERT_TRUE(waitUntil([&] { return backend.prompts().size() > sent; }, 60000));
        tab.interrupt(started);
        // Checked without waiting: the interrupt completes the command before it returns. 130 is
        // the usual shell code for an end by Ctrl-C, 128 plus signal number 2.
        EXPECT_EQ(tab.exitCodeOf(started), 130);
        const qsizetype after = tab.session().size();
        // Now the late answer may arrive. The events and the 300 ms give it time to do so, and it
        // must neither add an entry nor complete the command a second time.
        backend.m_released = true;
        QCoreApplication::processEvents();
        QTest::qWait(300);
        EXPECT_EQ(tab.session().size(), after) << line.toStdString();
        EXPECT_EQ(tab.completionCount(started), 1);
        backend.m_hold = false;
        // Puts the clock well past the 60 second cooldown before another round starts.
        now = now.addSecs(120);
    }
}
