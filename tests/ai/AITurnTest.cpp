/*
 * Runs whole AI turns in a fake tab: a prompt goes to a local HTTP backend, the streamed reply
 * becomes history entries, and a Swift script in it is run through a fake Swift environment. The
 * fixture makes its own AIService the turn's sender, so a turn takes the service's request path
 * and meets canned replies. A test sets reply(), starts a command with ask(), waits in finish()
 * for the exit code and reads the entries with shownAfter(). The interrupt tests also check that a
 * stopped command completes just once and that its transfer or processes end. A separate table
 * covers how chooseAgent picks an agent.
 */
#include "ai/AIAccount.h"
#include "ai/AIService.h"
#include "ai/AITurn.h"
#include "ai/TabCodeExecution.h"
#include "platform/NetworkPolicy.h"

#include "../account/AccountTestSupport.h"
#include "ChatBackend.h"
#include "FakeSwift.h"
#include "FakeTabContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Signed in with a token that is not expired, so a turn goes on to its request without a refresh.
struct SignedIn final : AIAccount
{
    int status = 0;
    bool isAuthenticated() const override { return true; }
    void isTokenExpired(std::function<void(bool)> done) const override { done(false); }
    void refreshSession(std::function<void(std::optional<AuthError>)> done) override { done(std::nullopt); }
    void accessToken(std::function<void(std::optional<QString>)> done) const override { done(u"token-1"_qs); }
};

// One transcript entry without its random ids.
struct Shown
{
    QString type;
    QString content;
    bool operator==(const Shown &) const = default;
};

// Found by GoogleTest through the argument's namespace, so it has to stay beside Shown; a failed
// comparison then prints the entries as readable text.
void PrintTo(const Shown &shown, std::ostream *out)
{
    *out << shown.type.toStdString() << ": " << shown.content.toStdString();
}

// Ids and timestamps differ from run to run and would break any comparison. The rest is written
// back compact with sorted keys, which is why the expected strings list theirs alphabetically and
// without spaces. Text that is not a JSON object comes out as {}.
QString withoutIds(const QString &json)
{
    QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    object.remove(u"id"_qs);
    object.remove(u"timestamp"_qs);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Three text entries are expected of this: the markdown, its sh block as a code entry, and the
// closing sentence. The handoff line and the markers do not show up as text, and the Swift block
// is run rather than displayed.
const QString fullReply = u"AGENT_HANDOFF: CodeAgent\n"
                          "__MARKDOWN_START__\n## Listing\n\nThe files:\n\n```sh\nls -la\n```\n__MARKDOWN_END__\n"
                          "__SWIFT_CODE_START__\nlet fake = \"mixed\"\nprint(fake)\n__SWIFT_CODE_END__\n"
                          "That is all."_qs;

class AITurnTest : public ::testing::Test
{
protected:
    AITurnTest()
        : turn(AITurn::of(tab))
    {
        NetworkPolicy::setLoopbackAllowedForTesting(true);
        TabCodeExecution::of(tab).setEnvironment(&world.environment);
        // The parent given by the turn is passed on, so the turn decides which object owns the
        // call. The lambda uses the fixture's service, which is declared before the tab and so
        // outlives it.
        turn.setSender([this](ChatMessage message, QObject *parent) {
            return service.sendChatMessage(std::move(message), parent);
        });
    }
    ~AITurnTest() override { NetworkPolicy::setLoopbackAllowedForTesting(false); }

    // Small pieces and a long delay stretch a transfer so that a test can step in while it runs;
    // one big piece without delay gives the reference result.
    void reply(const QString &text, qsizetype pieceChars = 16, int delayMs = 15, int status = 200)
    {
        backend.setReply({.status = status, .pieces = ChatBackend::streamLines(text, pieceChars), .delayMs = delayMs});
    }

    // "/ai prompt" as the slash command starts it, with Ctrl+C cancelling the turn.
    CommandRun ask(const QString &prompt, const std::optional<QString> &agent = std::nullopt)
    {
        const CommandRun run = tab.beginCommand(u"/ai "_qs + prompt);
        // Set before start(), so the command can be interrupted from its first moment.
        tab.setInterruptHandler(run, [this] { turn.cancel(); });
        turn.start(run, prompt, std::nullopt, agent);
        return run;
    }

    std::optional<std::int32_t> finish(const CommandRun &run)
    {
        EXPECT_TRUE(waitUntil([&] { return tab.exitCodeOf(run).has_value(); }, 60000));
        return tab.exitCodeOf(run);
    }

    // The entries after the command entry at index, ids left out.
    QList<Shown> shownAfter(qsizetype index = 0) const
    {
        QList<Shown> shown;
        const auto &history = tab.session().history();
        // Starts behind the command entry and stops at the next one, so a later turn's entries are
        // not mixed in. The default index fits the first command of a tab; later ones pass the
        // history size taken just before ask(), which is the index their command entry will get.
        for (qsizetype i = index + 1; i < history.size(); ++i) {
            const HistoryEntry &entry = history.at(i);
            if (entry.type == EntryType::command)
                break;
            // Output entries are plain text and are taken as they are; the others hold JSON with
            // ids that must be stripped first.
            shown.push_back({QString::fromLatin1(entryTypeName(entry.type)),
                             entry.type == EntryType::output ? entry.content.toString() : withoutIds(entry.content)});
        }
        return shown;
    }
    static QStringList typesOf(const QList<Shown> &shown)
    {
        QStringList types;
        for (const Shown &entry : shown)
            types << entry.type;
        return types;
    }

    SignedIn account;
    // The tools are given as node, git, while the system prompt is expected to list them sorted as
    // git, node.
    AIService service{AIService::Environment{&account, {}, [] { return QStringList{u"node"_qs, u"git"_qs}; }, {}}};
    ChatBackend backend;
    TestConfig config{{{u"API_BASE_URL"_qs, backend.baseURL()}, {u"X_API_KEY"_qs, u"key-456"_qs}}};
    FakeSwiftWorld world;
    // Declared after world because it opens in world's folder and its TabCodeExecution points to
    // world's environment. Members are destroyed in reverse, so the tab goes first.
    FakeTabContext tab{world.folder.path()};
    // Bound in the constructor from tab, so it must stay declared after it.
    AITurn &turn;
};

} // namespace

TEST(AgentChoiceTest, ChoosesTheAgentAndTheMessage)
{
    // A given agent wins and leaves the prompt whole. Otherwise a first word from the agent table
    // chooses, whatever its case, and is removed: "  Git  status please " gives GitAgent and
    // "status please". Failing that, keywords anywhere in the prompt choose and nothing is
    // removed. They match inside words, so "latest" counts as "test", and education is tried
    // before git. With an @ mention the git keyword "commit" chooses no agent.
    const struct
    {
        const char *name;
        QString prompt;
        std::optional<QString> given;
        AgentChoice choice;
    } cases[] = {
        {"firstWordRemoved", u"  Git  status please "_qs, {}, {u"status please"_qs, u"GitAgent"_qs}},
        {"wordAlone", u"GIT"_qs, {}, {QString(), u"GitAgent"_qs}},
        {"educationBeforeGit", u"make a quiz about branches"_qs, {}, {u"make a quiz about branches"_qs, u"EducationAgent"_qs}},
        {"testInsideLatest", u"show the latest log"_qs, {}, {u"show the latest log"_qs, u"EducationAgent"_qs}},
        {"tableWordBeatsKeywords", u"file the latest"_qs, {}, {u"the latest"_qs, u"FileAgent"_qs}},
        {"image", u"resize @photo.png to 50%"_qs, {}, {u"resize @photo.png to 50%"_qs, u"ImageAgent"_qs}},
        {"gitKeywordWithMention", u"commit @notes.txt"_qs, {}, {u"commit @notes.txt"_qs, std::nullopt}},
        {"gitKeyword", u"please push it"_qs, {}, {u"please push it"_qs, u"GitAgent"_qs}},
        {"givenAgentKeepsWord", u"code review this"_qs, u"AtsAgent"_qs, {u"code review this"_qs, u"AtsAgent"_qs}},
        {"none", u"hello there"_qs, {}, {u"hello there"_qs, std::nullopt}},
        {"empty", QString(), {}, {QString(), std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In "file the latest" both rules could apply. The table word comes first, so the result
        // is FileAgent with "the latest", not EducationAgent.
        EXPECT_EQ(chooseAgent(c.prompt, c.given), c.choice);
    }
}

TEST_F(AITurnTest, ShowsTheReplyRunsItsScriptAndCompletes)
{
    reply(fullReply);
    const CommandRun run = ask(u"code list the files"_qs);
    EXPECT_EQ(finish(run), 0);

    const QList<Shown> shown = shownAfter();
    // Two leading text entries, the closing sentence, the script's output and its table make at
    // least five.
    ASSERT_GE(shown.size(), 5);
    // Just these two have a fixed place. The script can still be running while the closing
    // sentence streams in, so the order of the later entries is left open.
    EXPECT_EQ(typesOf(shown.first(2)), (QStringList{u"aiMarkdownUI"_qs, u"aiCodeBlockUI"_qs}));
    EXPECT_EQ(shown.at(0).content, uR"({"content":"## Listing\n\nThe files:"})"_qs);
    EXPECT_EQ(shown.at(1).content, uR"({"code":"ls -la","language":"sh","lineNumbers":true})"_qs);
    EXPECT_TRUE(shown.contains(Shown{u"aiMarkdownUI"_qs, uR"({"content":"That is all."})"_qs}));
    const QStringList types = typesOf(shown);
    // A missing type would give -1, so this proves that the entry exists as well as that it
    // follows the leading text.
    EXPECT_GE(types.indexOf(u"aiExecutionOutputUI"_qs), 2);
    EXPECT_GE(types.indexOf(u"aiTableUI"_qs), 2);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const Shown &s) { return s.content.contains(u"plain words"_qs); }));
    // Entry 0 is the command itself, which carries the name of the agent that answered it.
    EXPECT_EQ(tab.session().history().at(0).agentName, u"CodeAgent"_qs);

    const auto log = backend.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body[u"agent"_qs].toString(), u"CodeAgent"_qs);
    // The leading "code" chose the agent and is gone from the message that is sent.
    EXPECT_EQ(log[0].body[u"messages"_qs][0][u"content"_qs].toString(), u"list the files"_qs);
}

TEST_F(AITurnTest, EveryPieceSizeGivesTheEntriesOfOnePiece)
{
    // Reply text entries in order; the script's entries in order of their own.
    const auto split = [](const QList<Shown> &shown) {
        // How the script's entries fall between the text entries depends on timing, so just the
        // order inside each group can be compared across piece sizes.
        std::pair<QList<Shown>, QList<Shown>> parts;
        for (const Shown &entry : shown) {
            const bool text = entry.type == u"aiMarkdownUI" || entry.type == u"aiCodeBlockUI";
            (text ? parts.first : parts.second).push_back(entry);
        }
        return parts;
    };
    // The whole reply in a single piece gives the entries that the other sizes must reproduce.
    reply(fullReply, fullReply.size(), 0);
    const CommandRun first = ask(u"list"_qs);
    ASSERT_EQ(finish(first), 0);
    const auto expected = split(shownAfter());
    ASSERT_EQ(expected.first.size(), 3);
    ASSERT_FALSE(expected.second.isEmpty());
    // Sizes from 1 to 64 cut the markers in many places: at size 1 the 20 characters of
    // __SWIFT_CODE_START__ come one by one, and no part of them may leak into the shown text.
    for (qsizetype size = 1; size <= 64; ++size) {
        SCOPED_TRACE(size);
        reply(fullReply, size, 0);
        const qsizetype at = tab.session().history().size();
        ASSERT_EQ(finish(ask(u"list"_qs)), 0);
        EXPECT_EQ(split(shownAfter(at)), expected);
    }
}

TEST_F(AITurnTest, TellsTheBackendTheTabsPermissionsAndTools)
{
    // Three permissions are set here; the other three lines of the expected block show the
    // defaults, where overwriting is true and deleting and installing are false.
    tab.settings().setValue(u"permission.executeScripts"_qs, true);
    tab.settings().setValue(u"permission.network"_qs, true);
    tab.settings().setValue(u"permission.createFilesOrFolders"_qs, false);
    reply(u"ok"_qs);
    EXPECT_EQ(finish(ask(u"hello"_qs)), 0);
    const auto log = backend.log();
    ASSERT_EQ(log.size(), 1u);
    const QString context = log[0].body[u"system_prompt"_qs].toString();
    EXPECT_TRUE(context.contains(u"### YOUR CURRENT PERMISSIONS\n"
                                 u"- CREATE_FILES_OR_FOLDERS: `false`\n"
                                 u"- DELETE_FILES_OR_FOLDERS: `false`\n"
                                 u"- OVERWRITE_FILES_OR_FOLDERS: `true`\n"
                                 u"- EXECUTE_SCRIPTS: `true`\n"
                                 u"- INSTALL_PACKAGES: `false`\n"
                                 u"- NETWORK: `true`\n"
                                 u"### AVAILABLE CLI TOOLS\n"
                                 u"The following tools are installed and can be used with shell():\ngit, node"_qs))
        << context.toStdString();
}

TEST_F(AITurnTest, SendsTheMentionedFiles)
{
    // A folder apart from the fixture's own, made the current path so that the relative name after
    // the @ is looked up there.
    QTemporaryDir folder;
    tab.setCurrentPath(folder.path());
    QFile file(folder.filePath(u"notes.txt"_qs));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("remember");
    // Closing flushes the text to disk before the turn reads the file.
    file.close();
    reply(u"ok"_qs);
    EXPECT_EQ(finish(ask(u"summarize @notes.txt"_qs)), 0);
    const auto log = backend.log();
    ASSERT_EQ(log.size(), 1u);
    const QJsonArray files = log[0].body[u"files"_qs].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0][u"name"_qs].toString(), u"notes.txt"_qs);
    EXPECT_FALSE(log[0].body.contains(u"agent"_qs));
    // The check covers just the start of the message and leaves open how the mention itself is
    // worded.
    EXPECT_TRUE(log[0].body[u"messages"_qs][0][u"content"_qs].toString().startsWith(u"summarize"_qs));
}

TEST_F(AITurnTest, EndsOfATurn)
{
    // A failed status shows its message as output and exits with 1. A reply without markers is
    // read as markdown once it is complete, and a fence without a language counts as "text". An
    // AppleScript block gives an error entry, yet the turn exits with 0. A Swift block that is
    // still open when the stream ends is run all the same.
    const struct
    {
        const char *name;
        QString reply;
        int status;
        int exitCode;
        // Left empty for the appleScript and unfinishedSwift rows although they do show entries;
        // the branches in the loop check those two instead.
        QList<Shown> shown;
        bool runsScript;
    } cases[] = {
        {"emptyReply", QString(), 200, 0, {}, false},
        {"unauthorized", u"nope"_qs, 401, 1, {{u"output"_qs, u"\n❌ Unauthorized access - please login again\n"_qs}}, false},
        {"noMarkers", u"Just **words**.\n\n```\ncode\n```"_qs, 200, 0,
         {{u"aiMarkdownUI"_qs, uR"({"content":"Just **words**."})"_qs},
          {u"aiCodeBlockUI"_qs, uR"({"code":"code","language":"text","lineNumbers":true})"_qs}},
         false},
        {"appleScript", u"__APPLESCRIPT_START__\ndisplay dialog \"\"\"x\"\"\"\n__APPLESCRIPT_END__"_qs, 200, 0, {}, false},
        {"unfinishedSwift", u"hidden\n__SWIFT_CODE_START__\nlet fake = \"chunks\"\nprint(fake)"_qs, 200, 0, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is kept on disk across rows, so a "run " line from an earlier row would
        // otherwise count for this one.
        QFile::remove(world.logPath());
        reply(c.reply, 16, 15, c.status);
        const qsizetype at = tab.session().history().size();
        EXPECT_EQ(finish(ask(u"hello"_qs)), c.exitCode);
        const QList<Shown> shown = shownAfter(at);
        EXPECT_EQ(world.log().contains(u"run "_qs), c.runsScript);
        // name is a plain pointer, so == on it would compare addresses; the string_view compares
        // the text.
        if (std::string_view(c.name) == "appleScript") {
            EXPECT_EQ(typesOf(shown), QStringList{u"aiErrorUI"_qs});
        } else if (c.runsScript) {
            // The text in front streamed out when the block began; the code runs at the end.
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_EQ(shown.first(), (Shown{u"aiMarkdownUI"_qs, uR"({"content":"hidden"})"_qs}));
            EXPECT_TRUE(typesOf(shown).contains(u"aiExecutionOutputUI"_qs));
        } else {
            EXPECT_EQ(shown, c.shown);
        }
    }
}

TEST_F(AITurnTest, NoMarkersShowNothingUntilTheStreamEnds)
{
    // Fifty characters in pieces of four make 13 pieces. At 40 ms each the reply takes about half
    // a second, which leaves time to look at the history before it ends.
    reply(u"words without any marker, streamed in small pieces"_qs, 4, 40);
    const CommandRun run = ask(u"hello"_qs);
    // The logged request shows that the turn has reached the backend, so an empty history after it
    // is not just a turn that has yet to start.
    ASSERT_TRUE(waitUntil([&] { return !backend.log().empty(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownAfter().isEmpty());
    EXPECT_EQ(finish(run), 0);
    EXPECT_EQ(typesOf(shownAfter()), QStringList{u"aiMarkdownUI"_qs});
}

TEST_F(AITurnTest, InterruptWhileStreamingStopsEverything)
{
    // Many paced pieces: the transfer is still going when Ctrl+C comes.
    QString text = u"__MARKDOWN_START__first__MARKDOWN_END__"_qs;
    // 400 blocks of 38 characters and the first of 39 make 15239. In pieces of 8 sent 10 ms apart
    // that is about 19 seconds of streaming, far longer than the test needs before it interrupts.
    for (int i = 0; i < 400; ++i)
        text += u"__MARKDOWN_START__more__MARKDOWN_END__"_qs;
    reply(text, 8, 10);
    const CommandRun run = ask(u"hello"_qs);
    ASSERT_TRUE(waitUntil([&] { return tab.session().history().size() > 1; }, 60000));
    tab.interrupt(run);
    const qsizetype count = tab.session().history().size();
    // Read without a wait: the interrupt has to complete the command before it returns. 130 is the
    // shell's code for a command ended by Ctrl+C, 128 plus signal number 2.
    EXPECT_EQ(tab.exitCodeOf(run), 130);
    // The backend must see the connection close, which shows that the transfer was aborted and not
    // merely ignored.
    EXPECT_TRUE(waitUntil([&] { return backend.closedEarly() == 1; }, 60000));
    QCoreApplication::processEvents();
    // The condition cannot come true, so this just runs the event loop for 300 ms and gives a late
    // entry the chance to appear.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(tab.session().history().size(), count);
    EXPECT_EQ(tab.completionCount(run), 1);
    EXPECT_FALSE(turn.isRunning());
}

TEST_F(AITurnTest, InterruptWhileAScriptRunsEndsIt)
{
    reply(u"__SWIFT_CODE_START__\nlet fake = \"tree\"\n__SWIFT_CODE_END__"_qs);
    const CommandRun run = ask(u"hello"_qs);
    // The tree prints "ready" once its pids are written; wait for its card too.
    const auto ready = [&] {
        const auto &history = tab.session().history();
        for (qsizetype i = 0; i < history.size(); ++i) {
            if (history.at(i).content.contains(u"ready"_qs))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return world.treePids().size() == 3 && ready(); }, 60000));
    // Taken before the interrupt, so the check below watches the very processes that were running
    // then.
    const QList<pid_t> tree = world.treePids();
    const qsizetype count = tab.session().history().size();
    tab.interrupt(run);
    EXPECT_EQ(tab.exitCodeOf(run), 130);
    // All three processes have to end, not just the one that was started directly.
    EXPECT_TRUE(waitUntil([&] { return !anyAlive(tree); }, 60000));
    waitUntil([] { return false; }, 300);
    // Only the script's own cancel card may follow.
    const auto &history = tab.session().history();
    // "ancel" leaves out the first letter so that both a capital and a small c match.
    for (qsizetype i = count; i < history.size(); ++i)
        EXPECT_TRUE(history.at(i).content.contains(u"ancel"_qs)) << history.at(i).content.toStdString();
    EXPECT_EQ(tab.completionCount(run), 1);
}

TEST_F(AITurnTest, ANewTurnStopsTheOldOne)
{
    QString slow;
    for (int i = 0; i < 400; ++i)
        slow += u"__MARKDOWN_START__old__MARKDOWN_END__"_qs;
    reply(slow, 8, 10);
    const CommandRun old = ask(u"first"_qs);
    ASSERT_TRUE(waitUntil([&] { return tab.session().history().size() > 1; }, 60000));
    // Replaces the canned reply while the old one is still streaming; the second turn's request is
    // the one that gets it.
    reply(u"__MARKDOWN_START__new__MARKDOWN_END__"_qs);
    const qsizetype at = tab.session().history().size();
    const CommandRun next = ask(u"second"_qs);
    // Checked right after ask() without a wait: starting the new turn ends the old command at
    // once, with the same code as Ctrl+C.
    EXPECT_EQ(tab.exitCodeOf(old), 130);
    EXPECT_EQ(finish(next), 0);
    EXPECT_TRUE(waitUntil([&] { return backend.closedEarly() == 1; }, 60000));
    // The exact list also proves that no "old" block of the first turn arrives behind the second
    // command.
    EXPECT_EQ(shownAfter(at), (QList<Shown>{{u"aiMarkdownUI"_qs, uR"({"content":"new"})"_qs}}));
    EXPECT_EQ(tab.completionCount(old), 1);
}
