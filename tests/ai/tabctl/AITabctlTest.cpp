// /ai driven headless: tabctl restores the stored account session from the
// private keyring, then its lines reach the AI turn against the loopback
// backends. Runs inside with-keyring.sh.
#include "account/KeychainTokenStore.h"
#include "account/SupabaseService.h"
#include "ai/feature/AIFeature.h"
#include "features/Features.h"
#include "platform/NetworkPolicy.h"
#include "terminal/TerminalViewModel.h"

#include "../../account/AccountTestSupport.h"
#include "../ChatBackend.h"
#include "../FakeSwift.h"
#include "Tabctl.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

const QString fullReply = u"AGENT_HANDOFF: CodeAgent\n"
                          "__MARKDOWN_START__\n## Listing\n\n```sh\nls -la\n```\n__MARKDOWN_END__\n"
                          "__SWIFT_CODE_START__\nlet fake = \"mixed\"\nprint(fake)\n__SWIFT_CODE_END__\n"
                          "That is all."_qs;

QString slowReply()
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += u"__MARKDOWN_START__part__MARKDOWN_END__"_qs;
    return text;
}

class KeyringAITabctl : public ::testing::Test
{
protected:
    KeyringAITabctl()
    {
        const QString access = userToken("ada@example.com", now() + 3600);
        auth.accept(access, "refresh-0");
        KeychainTokenStore store;
        EXPECT_TRUE(store.usesKeyring());
        store.save(KeychainTokenKind::accessToken, access);
        store.save(KeychainTokenKind::refreshToken, u"refresh-0"_qs);
        store.save(KeychainTokenKind::expiresAt, expiryText(now() + 3600));
        config.write({{u"API_BASE_URL"_qs, chat.baseURL()},
                      {u"X_API_KEY"_qs, u"key-456"_qs},
                      {u"SUPABASE_URL"_qs, auth.url().toString()},
                      {u"SUPABASE_ANON_KEY"_qs, u"anon-key"_qs}});
    }

    QJsonArray tabctl(const QByteArray &lines, const QStringList &arguments = {})
    {
        TabctlRun run;
        run.arguments = QStringList{u"--cwd"_qs, folder.path()} + arguments;
        run.input = lines;
        run.environment.insert(u"PEMROX_TEST_LOOPBACK"_qs, u"1"_qs);
        run.environment.insert(u"PATH"_qs, world.bin.path() + u":"_qs + run.environment.value(u"PATH"_qs));
        run.environment.insert(u"FAKE_LOG"_qs, world.logPath());
        run.environment.insert(u"FAKE_PIDS"_qs, world.pidsPath());
        return QJsonDocument::fromJson(runTabctl(run).standardOutput).array();
    }

    static QStringList typesOf(const QJsonArray &entries)
    {
        QStringList types;
        for (const auto &entry : entries)
            types << entry[u"type"_qs].toString();
        return types;
    }

    FakeAuthBackend auth;
    ChatBackend chat;
    TestConfig config{{}};
    FakeSwiftWorld world;
    QTemporaryDir folder;
};

} // namespace

TEST_F(KeyringAITabctl, AnsweredTurnShowsItsEntriesAndCompletes)
{
    chat.setReply({.pieces = ChatBackend::streamLines(fullReply, 7)});
    const QJsonArray entries = tabctl("/ai code list the files\n");
    ASSERT_GE(entries.size(), 5);
    EXPECT_EQ(entries[0][u"type"_qs].toString(), u"command"_qs);
    EXPECT_EQ(entries[0][u"exitCode"_qs].toInt(-1), 0);
    EXPECT_EQ(entries[0][u"agentName"_qs].toString(), u"CodeAgent"_qs);
    const QStringList types = typesOf(entries);
    EXPECT_EQ(types.mid(1, 2), (QStringList{u"aiMarkdownUI"_qs, u"aiCodeBlockUI"_qs}));
    EXPECT_TRUE(types.contains(u"aiExecutionOutputUI"_qs)) << types.join(u',').toStdString();
    EXPECT_TRUE(types.contains(u"aiTableUI"_qs));
    EXPECT_EQ(types.count(u"aiMarkdownUI"_qs), 2);

    const auto log = chat.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].authorization.substr(0, 7), "Bearer ");
    EXPECT_EQ(log[0].body[u"agent"_qs].toString(), u"CodeAgent"_qs);
    EXPECT_EQ(log[0].body[u"messages"_qs][0][u"content"_qs].toString(), u"list the files"_qs);
}

TEST_F(KeyringAITabctl, AgentWordsReachTheTurnAndCompleteWithIt)
{
    chat.setReply({.pieces = ChatBackend::streamLines(u"__MARKDOWN_START__answer__MARKDOWN_END__"_qs, 9)});
    const QJsonArray entries = tabctl("ats review my resume\nedu explain closures\n");
    const auto log = chat.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body[u"agent"_qs].toString(), u"AtsAgent"_qs);
    EXPECT_EQ(log[1].body[u"agent"_qs].toString(), u"EducationAgent"_qs);
    QList<int> exitCodes;
    for (const auto &entry : entries) {
        if (entry[u"type"_qs].toString() == u"command")
            exitCodes << entry[u"exitCode"_qs].toInt(-1);
    }
    EXPECT_EQ(exitCodes, (QList<int>{0, 0}));
    EXPECT_EQ(typesOf(entries).count(u"aiMarkdownUI"_qs), 2);
}

TEST_F(KeyringAITabctl, InterruptWhileTheReplyStreams)
{
    chat.setReply({.pieces = ChatBackend::streamLines(slowReply(), 8), .delayMs = 10});
    const QJsonArray entries = tabctl("/ai hello\n", {u"--interrupt-after"_qs, u"1"_qs});
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[0][u"exitCode"_qs].toInt(-1), 130);
    EXPECT_EQ(entries.last()[u"content"_qs].toString(), u"\n🫡 terminated by human\n"_qs);
    EXPECT_TRUE(waitUntil([&] { return chat.closedEarly() == 1; }, 60000));
}

TEST_F(KeyringAITabctl, InterruptWhileAScriptRuns)
{
    chat.setReply({.pieces = ChatBackend::streamLines(u"__SWIFT_CODE_START__\nlet fake = \"tree\"\n__SWIFT_CODE_END__"_qs, 50)});
    // The tree sleeps for minutes: a late interrupt still finds it, an early one would not.
    const QJsonArray entries = tabctl("/ai hello\n", {u"--interrupt-after"_qs, u"12"_qs});
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[0][u"exitCode"_qs].toInt(-1), 130);
    qsizetype terminated = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i][u"content"_qs].toString() == u"\n🫡 terminated by human\n")
            terminated = i;
    }
    ASSERT_GE(terminated, 1);
    // Only the script's own cancel card may follow.
    for (qsizetype i = terminated + 1; i < entries.size(); ++i)
        EXPECT_TRUE(entries[i][u"content"_qs].toString().contains(u"ancel"_qs));
    ASSERT_EQ(world.treePids().size(), 3);
    EXPECT_TRUE(waitUntil([&] { return !anyAlive(world.treePids()); }, 60000));
}

// The hooks the install sets on a real tab, on the restored shared session: a
// handed-over prompt records its own command entry and stops the turn that
// streams, whose command ends with 130.
TEST_F(KeyringAITabctl, HandedOverPromptStopsTheStreamingTurn)
{
    NetworkPolicy::setLoopbackAllowedForTesting(true);
    bool restored = false;
    SupabaseService::shared().restoreSession([&] { restored = true; });
    ASSERT_TRUE(waitUntil([&] { return restored; }, 60000));
    ASSERT_TRUE(SupabaseService::shared().isAuthenticated());

    chat.setReply({.pieces = ChatBackend::streamLines(slowReply(), 8), .delayMs = 10});
    FeatureInstall install({aiFeature()});
    TerminalViewModel tab{ShellSession(folder.path())};
    install.installTab(tab);
    tab.startAITurn(u"first"_qs);
    ASSERT_TRUE(waitUntil([&] { return tab.session().history().size() > 1; }, 60000));
    chat.setReply({.pieces = ChatBackend::streamLines(u"__MARKDOWN_START__second answer__MARKDOWN_END__"_qs, 8)});
    tab.startAITurn(u"second"_qs);
    const auto &history = tab.session().history();
    EXPECT_EQ(history.at(0).exitCode, 130);
    qsizetype second = -1;
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (history.at(i).type == EntryType::command && history.at(i).content == u"/ai second")
            second = i;
    }
    ASSERT_GT(second, 0);
    ASSERT_TRUE(waitUntil([&] { return !tab.isCommandRunning(); }, 60000));
    EXPECT_EQ(history.at(second).exitCode, 0);
    EXPECT_EQ(history.at(0).exitCode, 130);
    ASSERT_EQ(history.size(), second + 2);
    EXPECT_TRUE(history.last().content.contains(u"second answer"_qs));
    EXPECT_TRUE(waitUntil([&] { return chat.closedEarly() == 1; }, 60000));
    NetworkPolicy::setLoopbackAllowedForTesting(false);
}
