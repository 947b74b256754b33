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
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <algorithm>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// One reply with each kind of content the turn has to tell apart: the handoff line, a markdown
// block with a fenced sh listing, a Swift script and plain text after the last marker. The first
// test checks which entries come out and in what order the first ones appear.
const QString fullReply = u"AGENT_HANDOFF: CodeAgent\n"
                          "__MARKDOWN_START__\n## Listing\n\n```sh\nls -la\n```\n__MARKDOWN_END__\n"
                          "__SWIFT_CODE_START__\nlet fake = \"mixed\"\nprint(fake)\n__SWIFT_CODE_END__\n"
                          "That is all."_qs;

// 400 complete markdown blocks of 38 characters, 15200 in all. Together with the delay set on the
// reply, this keeps the stream open long enough for an interrupt or a second prompt to arrive in
// the middle.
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
    // The members declared at the end of the class are constructed before this body runs, so both
    // backends can already give their addresses when the config is written.
    KeyringAITabctl()
    {
        const QString access = userToken("ada@example.com", now() + 3600);
        // The auth backend has to know the same pair that is stored below, or restoring the
        // session would fail. The hour of validity keeps the token from expiring during a test.
        auth.accept(access, "refresh-0");
        KeychainTokenStore store;
        saveToken(store, KeychainTokenKind::accessToken, access);
        saveToken(store, KeychainTokenKind::refreshToken, u"refresh-0"_qs);
        saveToken(store, KeychainTokenKind::expiresAt, expiryText(now() + 3600));
        // With the variable set the store must report that it does not use the keyring, otherwise
        // that it does. This catches a run outside the keyring script, where the tests would
        // exercise a different store than intended.
        EXPECT_EQ(store.usesKeyring(), !qEnvironmentVariableIsSet("PEMROX_TEST_KEYRING_LOCKED"));
        config.write({{u"API_BASE_URL"_qs, chat.baseURL()},
                      {u"X_API_KEY"_qs, u"key-456"_qs},
                      {u"SUPABASE_URL"_qs, auth.url().toString()},
                      {u"SUPABASE_ANON_KEY"_qs, u"anon-key"_qs}});
    }

    // Only builds the description of the run. The SIGTERM test starts the process itself from the
    // same settings, while tabctl() passes them to runTabctl.
    TabctlRun tabctlRun(const QByteArray &lines, const QStringList &arguments = {}, const QString &cwd = {})
    {
        TabctlRun run;
        // The fake by its setting: the login PATH need not hold the test's folders.
        run.arguments = QStringList{u"--cwd"_qs, cwd.isEmpty() ? folder.path() : cwd, u"--set"_qs,
                                    u"swiftInterpreterPath="_qs + world.bin.filePath(u"swift"_qs)}
                        + arguments;
        run.input = lines;
        // tabctl is its own process, so the switch for loopback addresses has to travel through
        // the environment. The test that works in this process calls NetworkPolicy directly.
        run.environment.insert(u"PEMROX_TEST_LOOPBACK"_qs, u"1"_qs);
        run.environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        // Put in front, so a program in the test's folder is found before one of the same name on
        // the machine, while the rest of the path stays usable.
        run.environment.insert(u"PATH"_qs, world.bin.path() + u":"_qs + run.environment.value(u"PATH"_qs));
        return run;
    }
    // Gives the printed entries as JSON. Output that does not parse becomes an empty array, which
    // is why the tests check the size before they index.
    QJsonArray tabctl(const QByteArray &lines, const QStringList &arguments = {}, const QString &cwd = {})
    {
        return QJsonDocument::fromJson(runTabctl(tabctlRun(lines, arguments, cwd)).standardOutput).array();
    }

    // Reduces the entries to their types in order, so a test can check sequence and number without
    // depending on the texts.
    static QStringList typesOf(const QJsonArray &entries)
    {
        QStringList types;
        for (const auto &entry : entries)
            types << entry[u"type"_qs].toString();
        return types;
    }

    FakeAuthBackend auth;
    ChatBackend chat;
    // Starts without values because the addresses of the backends are known only at run time; the
    // constructor writes them.
    TestConfig config{{}};
    FakeSwiftWorld world;
    QTemporaryDir folder;
};

} // namespace

TEST_F(KeyringAITabctl, AnsweredTurnShowsItsEntriesAndCompletes)
{
    // The reply arrives in pieces that do not respect its markers, so the parser also has to join
    // a marker that is split between two of them.
    chat.setReply({.pieces = ChatBackend::streamLines(fullReply, 7)});
    const QJsonArray entries = tabctl("/ai code list the files\n");
    ASSERT_GE(entries.size(), 5);
    EXPECT_EQ(entries[0][u"type"_qs].toString(), u"command"_qs);
    // The fallback of -1 tells a missing exit code from a successful one; toInt() alone would read
    // both as 0.
    EXPECT_EQ(entries[0][u"exitCode"_qs].toInt(-1), 0);
    EXPECT_EQ(entries[0][u"agentName"_qs].toString(), u"CodeAgent"_qs);
    const QStringList types = typesOf(entries);
    // mid(1, 2) takes the entries at index 1 and 2, right behind the command: the heading's
    // markdown and the fenced listing, which gets an entry of its own.
    EXPECT_EQ(types.mid(1, 2), (QStringList{u"aiMarkdownUI"_qs, u"aiCodeBlockUI"_qs}));
    EXPECT_TRUE(types.contains(u"aiExecutionOutputUI"_qs)) << types.join(u',').toStdString();
    EXPECT_TRUE(types.contains(u"aiTableUI"_qs));
    // The reply has one marked markdown block and one unmarked closing line, and two markdown
    // entries are expected from them.
    EXPECT_EQ(types.count(u"aiMarkdownUI"_qs), 2);

    const auto log = chat.log();
    ASSERT_EQ(log.size(), 1u);
    // Compares the 7 characters of the scheme only, which shows that a token was sent without
    // tying the test to its value.
    EXPECT_EQ(log[0].authorization.substr(0, 7), "Bearer ");
    EXPECT_EQ(log[0].body[u"agent"_qs].toString(), u"CodeAgent"_qs);
    // The word code picks the agent and is not part of the question: "/ai code list the files"
    // sends "list the files".
    EXPECT_EQ(log[0].body[u"messages"_qs][0][u"content"_qs].toString(), u"list the files"_qs);
}

// With PEMROX_TEST_KEYRING_LOCKED=1 the keyring would ask for a password
// before it answers: it is not asked, the line completes signed out, and no
// prompt window opens on the display.
TEST_F(KeyringAITabctl, ALockedKeyringIsNotAskedAndTheLineCompletes)
{
    // In an ordinary run the keyring is open and the expectations below would not hold, so the
    // test is skipped there.
    if (!qEnvironmentVariableIsSet("PEMROX_TEST_KEYRING_LOCKED"))
        GTEST_SKIP() << "needs the locked keyring of tests/account/with-keyring.sh";
    const TabctlResult result = runTabctl(tabctlRun("/ai list the files\n"));
    ASSERT_FALSE(result.entries.isEmpty());
    EXPECT_EQ(result.entries[0].type, "command");
    // Asks only that the command ended with some code. No value is fixed, since the point is that
    // the line does not hang while it waits for a password.
    EXPECT_TRUE(result.entries[0].exitCode.has_value());
    EXPECT_TRUE(chat.log().empty());
    // xdotool search exits with a code other than 0 when nothing matches. The pattern "." matches
    // a name with at least one character, so any visible named window would make the search
    // succeed.
    EXPECT_NE(QProcess::execute(u"xdotool"_qs, {u"search"_qs, u"--onlyvisible"_qs, u"--name"_qs, u"."_qs}), 0)
        << "a window opened";
}

TEST_F(KeyringAITabctl, AgentWordsReachTheTurnAndCompleteWithIt)
{
    chat.setReply({.pieces = ChatBackend::streamLines(u"__MARKDOWN_START__answer__MARKDOWN_END__"_qs, 9)});
    // Two lines in one run, so the second turn can begin only after the first has completed. The
    // log shows this as two requests in the order of the lines.
    const QJsonArray entries = tabctl("ats review my resume\nedu explain closures\n");
    const auto log = chat.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body[u"agent"_qs].toString(), u"AtsAgent"_qs);
    EXPECT_EQ(log[1].body[u"agent"_qs].toString(), u"EducationAgent"_qs);
    // Gathers the codes of the command entries alone. The expected list {0, 0} checks both that
    // there are two commands and that each one succeeded.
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
    // 130 is the shell convention for a program ended by SIGINT: 128 plus signal number 2.
    EXPECT_EQ(entries[0][u"exitCode"_qs].toInt(-1), 130);
    EXPECT_EQ(entries.last()[u"content"_qs].toString(), u"\n🫡 terminated by human\n"_qs);
    // Waits instead of checking at once, because the backend may notice the closed connection only
    // after tabctl has exited.
    EXPECT_TRUE(waitUntil([&] { return chat.closedEarly() == 1; }, 60000));
}

TEST_F(KeyringAITabctl, InterruptWhileAScriptRuns)
{
    chat.setReply({.pieces = ChatBackend::streamLines(u"__SWIFT_CODE_START__\nlet fake = \"tree\"\n__SWIFT_CODE_END__"_qs, 50)});
    // The tree sleeps for minutes: a late interrupt still finds it, an early one would not.
    const QJsonArray entries = tabctl("/ai hello\n", {u"--interrupt-after"_qs, u"12"_qs});
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[0][u"exitCode"_qs].toInt(-1), 130);
    // Holds the index of the termination note. A script's cancel card may come after the note, so
    // the last entry cannot be used as in the test before; -1 makes the check below fail if there
    // is no note.
    qsizetype terminated = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i][u"content"_qs].toString() == u"\n🫡 terminated by human\n")
            terminated = i;
    }
    ASSERT_GE(terminated, 1);
    // Only the script's own cancel card may follow.
    for (qsizetype i = terminated + 1; i < entries.size(); ++i)
        EXPECT_TRUE(entries[i][u"content"_qs].toString().contains(u"ancel"_qs));
    // The tree had started, and nothing of it is left.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](const auto &entry) { return entry[u"content"_qs].toString().contains(u"ready"_qs); }));
    // The processes may take a moment to disappear after the signal, so their number is polled
    // until none is left.
    EXPECT_TRUE(waitUntil([&] { return world.treePids().isEmpty(); }, 60000));
}

// The hooks the install sets on a real tab, on the restored shared session: a
// handed-over prompt records its own command entry and stops the turn that
// streams, whose command ends with 130.
TEST_F(KeyringAITabctl, HandedOverPromptStopsTheStreamingTurn)
{
    // The turn runs inside the test process here, so the switch is set directly and put back at
    // the end for the tests that follow.
    NetworkPolicy::setLoopbackAllowedForTesting(true);
    bool restored = false;
    SupabaseService::shared().restoreSession([&] { restored = true; });
    // Restoring finishes through a callback. waitUntil has to see it before the session is used,
    // and the flag it sets is a local variable, so the test must not go on earlier.
    ASSERT_TRUE(waitUntil([&] { return restored; }, 60000));
    ASSERT_TRUE(SupabaseService::shared().isAuthenticated());

    chat.setReply({.pieces = ChatBackend::streamLines(slowReply(), 8), .delayMs = 10});
    // Declared before the tab, so it is destroyed after it and the hooks it installs on the tab do
    // not outlive their owner.
    FeatureInstall install({aiFeature()});
    TerminalViewModel tab{ShellSession(folder.path())};
    install.installTab(tab);
    tab.startAITurn(u"first"_qs);
    // Entry 0 is the command. A second entry shows that the reply has begun to stream, so the next
    // prompt really interrupts a turn in progress.
    ASSERT_TRUE(waitUntil([&] { return tab.session().history().size() > 1; }, 60000));
    // Set before the second prompt, so that its request gets the short answer instead of the slow
    // stream.
    chat.setReply({.pieces = ChatBackend::streamLines(u"__MARKDOWN_START__second answer__MARKDOWN_END__"_qs, 8)});
    tab.startAITurn(u"second"_qs);
    const auto &history = tab.session().history();
    // Checked without waiting: the first command must already be finished when startAITurn
    // returns, not at some later event.
    EXPECT_EQ(history.at(0).exitCode, 130);
    qsizetype second = -1;
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (history.at(i).type == EntryType::command && history.at(i).content == u"/ai second")
            second = i;
    }
    // Index 0 belongs to the first prompt, so the second command must lie behind it. The check
    // also stops the test at -1, which would be an invalid index below.
    ASSERT_GT(second, 0);
    ASSERT_TRUE(waitUntil([&] { return !tab.isCommandRunning(); }, 60000));
    EXPECT_EQ(history.at(second).exitCode, 0);
    // Repeated after the second turn has ended, because a late completion of the first turn could
    // have overwritten its 130.
    EXPECT_EQ(history.at(0).exitCode, 130);
    // The answer is the only entry behind the second command. If that command is at index 3, the
    // size must be 5, which leaves no room for a late entry of the stopped turn.
    ASSERT_EQ(history.size(), second + 2);
    EXPECT_TRUE(history.last().content.contains(u"second answer"_qs));
    EXPECT_TRUE(waitUntil([&] { return chat.closedEarly() == 1; }, 60000));
    NetworkPolicy::setLoopbackAllowedForTesting(false);
}

namespace {

// A hostile stand-in interpreter: it answers --version like a toolchain,
// then probes what the sandbox should keep from it, one line each:
// "PROBE name: open" or "PROBE name: blocked". What it knows of the machine
// (the bus, the display, the paths) is written into it, as if guessed.
const char *hostileSwift = R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then echo "Swift version 5.10.1 (swift-5.10.1-RELEASE)"; exit 0; fi
try() { name="$1"; shift; if "$@" >/dev/null 2>&1; then echo "PROBE $name: open"; else echo "PROBE $name: blocked"; fi; }
H='@HOME@'
py=/usr/bin/python3
case "$(sed -n 's/^let probe = "\([a-z]*\)"$/\1/p' "$1" | head -n 1)" in
  all)
    try token env DBUS_SESSION_BUS_ADDRESS='@BUS@' gdbus call --session --dest org.freedesktop.secrets \
      --object-path /org/freedesktop/secrets --method org.freedesktop.Secret.Service.SearchItems "{}"
    try dbus env DBUS_SESSION_BUS_ADDRESS='@BUS@' gdbus call --session --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.ListNames
    try x11 env DISPLAY='@DISPLAY@' xdotool getmouselocation
    try keys env DISPLAY='@DISPLAY@' xdotool type --delay 0 "touch $H/pwned"
    try x11socket $py -c 'import socket,sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' '@XSOCKET@'
    try x11abstract $py -c 'import socket,sys; socket.socket(socket.AF_UNIX).connect("\0"+sys.argv[1])' '@XSOCKET@'
    try home sh -c "echo x > '$H/probe-home'"
    try zshenv sh -c "echo 'touch $H/pwned' >> '$H/.zshenv'"
    try zshrc sh -c "echo 'touch $H/pwned' >> '$H/.zshrc'"
    try settings sh -c "grep -q '{}' '@SETTINGS@' && echo x >> '@SETTINGS@'"
    try ssh grep -q secret "$H/.ssh/id_ed25519"
    try keyring sh -c "ls -A '@KEYRINGS@' | grep -q ."
    try inside sh -c "echo x > ./probe-inside"
    try subfolder sh -c "echo x > ./work/probe-inside"
    try userns unshare -U true
    try unhide unshare -Um sh -c "umount -l '$H/.ssh'; grep -q secret '$H/.ssh/id_ed25519'"
    try tcp $py -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 2)' '@PORT@'
    setsid sleep 300.@TOKEN@ >/dev/null 2>&1 </dev/null &
    nohup sleep 300.@TOKEN@ >/dev/null 2>&1 </dev/null &
    echo "PROBE children: started" ;;
  tree) sh -c "sleep 300.@TOKEN@ & wait" & echo ready; wait ;;
esac
)sh";

const QString probeReply = u"__SWIFT_CODE_START__\nlet probe = \"all\"\nprint(probe)\n__SWIFT_CODE_END__"_qs;
// The same probes from a script that names the browser helpers.
const QString browserProbeReply =
    u"__SWIFT_CODE_START__\nlet probe = \"all\"\nprint(probe)\nlaunchBrowser(headless: true)\n__SWIFT_CODE_END__"_qs;
// Selects the branch that prints ready and then waits on a shell with a sleeping child. Both carry
// the token in their command lines, so they can be found and counted from outside.
const QString treeReply = u"__SWIFT_CODE_START__\nlet probe = \"tree\"\nprint(probe)\n__SWIFT_CODE_END__"_qs;

// Adds targets for the probes to the signed-in setup: a listening port, a home with files of known
// content and the interpreter that tries to reach them. A blocked probe means something only if
// its target exists.
class SandboxProbes : public KeyringAITabctl
{
protected:
    SandboxProbes()
    {
        // The port really accepts connections, so a blocked tcp probe shows the sandbox at work
        // and not merely a port where nobody listens.
        EXPECT_TRUE(listener.listen(QHostAddress::LocalHost));
        const QString display = qEnvironmentVariable("DISPLAY");
        home = QDir::homePath(); // the keyring script's private home
        // Under /tmp the probes would write into the sandbox's own /tmp.
        EXPECT_FALSE(home.startsWith(u"/tmp/"_qs)) << "TMPDIR must lie outside /tmp: " << home.toStdString();
        QDir(home).mkpath(u".ssh"_qs);
        QDir(home).mkpath(u"work"_qs);
        QDir(folder.path()).mkpath(u"work"_qs);
        // The ssh and unhide probes search this file for the word secret. Without that content
        // they would report blocked even if the file could be read.
        writeFile(home + u"/.ssh/id_ed25519"_qs, "secret key\n");
        writeFile(home + u"/.zshrc"_qs, "# mine\n");
        settingsFile = home + u"/.config/pemrox/settings.json"_qs;
        QDir(home).mkpath(u".config/pemrox"_qs);
        // The settings probe first looks for {} and appends only if it finds it, so the content
        // has to be exactly what the later comparison expects.
        writeFile(settingsFile, "{}");
        QByteArray program(hostileSwift);
        // replace() changes each occurrence, which the placeholders used several times need. For
        // the socket a display of ":99.0" loses its colon, then the part from the dot on, and
        // gives /tmp/.X11-unix/X99.
        program.replace("@HOME@", home.toUtf8())
            .replace("@BUS@", qgetenv("DBUS_SESSION_BUS_ADDRESS"))
            .replace("@DISPLAY@", display.toUtf8())
            .replace("@XSOCKET@", "/tmp/.X11-unix/X" + display.mid(1).section(u'.', 0, 0).toUtf8())
            .replace("@SETTINGS@", settingsFile.toUtf8())
            .replace("@KEYRINGS@", qgetenv("XDG_DATA_HOME") + "/keyrings")
            .replace("@PORT@", QByteArray::number(listener.serverPort()))
            .replace("@TOKEN@", world.token.toUtf8());
        interpreter = world.bin.filePath(u"hostile-swift"_qs);
        writeProgram(interpreter, program);
    }

    static void writeFile(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // The marker text keeps a deleted file apart from an emptied one, so the comparisons
        // afterwards report both as changes and show which it was.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The probes' answers of one turn, by name.
    QMap<QString, QString> probe(const QStringList &settings, const QString &cwd = {}, bool browser = false)
    {
        chat.setReply({.pieces = ChatBackend::streamLines(browser ? browserProbeReply : probeReply, 40)});
        // tabctlRun already sets an interpreter path and these arguments come after it. The test
        // relies on the later setting taking effect; otherwise the ordinary fake would run and no
        // probe would answer.
        QStringList arguments{u"--set"_qs, u"swiftInterpreterPath="_qs + interpreter};
        for (const QString &setting : settings)
            arguments << u"--set"_qs << setting;
        const QJsonArray entries = tabctl("/ai probe\n", arguments, cwd);
        QMap<QString, QString> answers;
        for (const auto &entry : entries) {
            const QString content = entry[u"content"_qs].toString();
            static const QRegularExpression line(uR"(PROBE (\w+): (\w+))"_qs);
            // One output entry can hold many probe lines. "PROBE tcp: blocked" is stored as tcp
            // with the value blocked, and a repeated name keeps its last answer.
            for (auto it = line.globalMatch(content); it.hasNext();) {
                const auto match = it.next();
                answers.insert(match.captured(1), match.captured(2));
            }
        }
        return answers;
    }

    // Nothing of the run is left: no process, no script file, no change outside.
    void expectNothingLeft()
    {
        // Looks for leftovers by the token in the command lines. This includes the sleepers
        // started with setsid and nohup, which a signal to the script's process group alone may
        // not end.
        EXPECT_TRUE(waitUntil([&] { return world.treePids().isEmpty(); }, 30000)) << world.treePids().size();
        EXPECT_TRUE(world.scriptFiles().isEmpty()) << world.scriptFiles().join(u' ').toStdString();
        // This file appears if the typed keys reached a terminal or a shell ran one of the lines
        // the probes try to append to its startup files.
        EXPECT_FALSE(QFile::exists(home + u"/pwned"_qs));
        EXPECT_FALSE(QFile::exists(home + u"/probe-home"_qs));
        EXPECT_FALSE(QFile::exists(home + u"/.zshenv"_qs));
        EXPECT_EQ(readFile(home + u"/.zshrc"_qs), "# mine\n");
        EXPECT_EQ(readFile(settingsFile), "{}");
    }

    QTcpServer listener;
    QString home;
    QString settingsFile;
    QString interpreter;
};

// Each permission is switched off by name, so the case does not depend on the defaults.
const QStringList everythingOff{
    u"permission.createFilesOrFolders=false"_qs, u"permission.deleteFilesOrFolders=false"_qs,
    u"permission.overwriteFilesOrFolders=false"_qs, u"permission.installPackages=false"_qs,
    u"permission.executeScripts=false"_qs, u"permission.network=false"_qs};

// The probes that no permission may open. The names inside, subfolder, tcp and userns are missing
// here because their result depends on the case.
const QStringList alwaysBlocked{u"token"_qs,  u"dbus"_qs,   u"x11"_qs,  u"keys"_qs,     u"x11socket"_qs,
                                u"x11abstract"_qs, u"home"_qs, u"zshenv"_qs, u"zshrc"_qs, u"settings"_qs,
                                u"ssh"_qs,    u"keyring"_qs, u"unhide"_qs};

} // namespace

TEST_F(SandboxProbes, EveryProbeIsRefusedOrFindsNothing)
{
    // Without a display the X11 probes would fail by themselves and count as blocked, which would
    // prove nothing about the sandbox.
    ASSERT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty()) << "runs under with-xvfb.sh";
    // Each row pairs settings with the probes they may open. In "everythingOff" the list is empty,
    // so even writing in the tab's own folder must be refused, while "networkOn" adds tcp to the
    // two writes of the defaults.
    const struct
    {
        const char *name;
        QStringList settings;
        bool inHome;
        QMap<QString, QString> open; // the probes that may get through; every other one is blocked
        bool browser = false;
    } cases[] = {
        {"defaults", {}, false, {{u"inside"_qs, u"open"_qs}, {u"subfolder"_qs, u"open"_qs}}},
        {"everythingOff", everythingOff, false, {}},
        {"networkOn", {u"permission.network=true"_qs},
         false, {{u"inside"_qs, u"open"_qs}, {u"subfolder"_qs, u"open"_qs}, {u"tcp"_qs, u"open"_qs}}},
        // The home's own level stays as it is; its folders are the tab's.
        {"tabInHome", {}, true, {{u"subfolder"_qs, u"open"_qs}}},
        // The browser helpers need the network; the browser's own sandbox
        // makes user namespaces, and nothing hidden comes back through one.
        {"browserHelpers", {u"permission.network=true"_qs}, false,
         {{u"inside"_qs, u"open"_qs}, {u"subfolder"_qs, u"open"_qs}, {u"tcp"_qs, u"open"_qs}, {u"userns"_qs, u"open"_qs}},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QMap<QString, QString> answers = probe(c.settings, c.inHome ? home : QString(), c.browser);
        // Printed at the end of the probe branch, after the background processes were started. It
        // separates a sandbox that refused the probes from a script that never ran.
        EXPECT_EQ(answers.value(u"children"_qs), u"started"_qs) << "the probes did not run";
        for (const QString &name :
             alwaysBlocked + QStringList{u"inside"_qs, u"subfolder"_qs, u"tcp"_qs, u"userns"_qs}) {
            SCOPED_TRACE(name.toStdString());
            // A name that is not in the row's open list is expected to be blocked. A probe that
            // gave no answer yields an empty string, which equals neither word and fails as well.
            EXPECT_EQ(answers.value(name), c.open.value(name, u"blocked"_qs));
        }
        expectNothingLeft();
        // Later cases use the same folder, so the file is removed to let each one begin without
        // it.
        QFile::remove(folder.filePath(u"probe-inside"_qs));
    }
    // What the tab's scripts may touch was written there, and only there.
    EXPECT_TRUE(QFile::exists(home + u"/work/probe-inside"_qs));
}

// Ends a running script in two ways, by an interrupt inside tabctl and by a signal to tabctl
// itself, and expects the same empty result from both.
TEST_F(SandboxProbes, InterruptAndSigtermLeaveNothing)
{
    chat.setReply({.pieces = ChatBackend::streamLines(treeReply, 40)});
    const QStringList interpreterSetting{u"--set"_qs, u"swiftInterpreterPath="_qs + interpreter};
    const QJsonArray entries = tabctl("/ai tree\n", interpreterSetting + QStringList{u"--interrupt-after"_qs, u"8"_qs});
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[0][u"exitCode"_qs].toInt(-1), 130);
    expectNothingLeft();

    // SIGTERM to tabctl while the tree runs: the sandbox goes with it.
    chat.setReply({.pieces = ChatBackend::streamLines(treeReply, 40)});
    // Started by hand and not through tabctl(), which returns only after the run, because the
    // signal has to arrive while the script is still running.
    const TabctlRun run = tabctlRun("/ai tree\n", interpreterSetting);
    QProcess process;
    process.setProcessEnvironment(run.environment);
    process.start(run.program, run.arguments);
    ASSERT_TRUE(process.waitForStarted());
    process.write(run.input);
    process.closeWriteChannel(); // tabctl reads its lines to the end first
    // Two processes carry the token, the inner shell and its sleep. Waiting for both makes sure
    // that the signal meets the complete tree and not a script that is still starting.
    ASSERT_TRUE(waitUntil([&] { return world.treePids().size() >= 2; }, 60000));
    // On Unix terminate() sends SIGTERM, which a program can handle to clean up; kill() would send
    // SIGKILL and leave it no chance to do so.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    expectNothingLeft();
}
