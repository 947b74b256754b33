// Clone, pull and push through the fake tab where real git cannot show it:
// a fake git for chunks real git never prints, the run's detachment from any
// terminal, a login nobody can answer, and a tab closed mid-push.
#include "git/GitEntryPoints.h"
#include "session/PayloadRecords.h"
#include "shell/ShellEnvironmentCache.h"

#include "FakeTabContext.h"
#include "GitTransferFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace Pemrox;
using Pemrox::Test::FakeTabContext;
using Pemrox::Test::TransferRepos;
using Pemrox::Test::waitUntil;

namespace {

// A login-shell environment whose PATH starts with folder (or is the test's own).
std::unique_ptr<ShellEnvironmentCache> environmentWith(const QString &folder = QString())
{
    auto cache = std::make_unique<ShellEnvironmentCache>(ShellEnvironmentCache::Start::Idle);
    // The given folder goes first, so its git is found before the real one, while the tools its
    // script calls still come from the rest of the PATH.
    const QString path = qEnvironmentVariable("PATH");
    // The capture is handed over directly, so the runs see these variables and do not depend on
    // what a login shell of the user would set.
    cache->applyCapture({{u"PATH"_qs, folder.isEmpty() ? path : folder + u':' + path},
                         {u"HOME"_qs, QDir::homePath()},
                         {u"TMPDIR"_qs, QDir::tempPath()}},
                        {}, {});
    return cache;
}

enum class Verb { clone, pull, push };

// A copy of what a finished line left in its tab, so the checks can outlive the tab. With the
// command entry gone, index 0 is the card.
struct Ran
{
    QList<HistoryEntry> entries; // after the command entry
    std::optional<int> exitCode;
    // Counted, not just flagged, so that a run completed twice is noticed.
    int completions = 0;

    // A wrong type or text is reported without stopping, and a default record is returned. The
    // caller's field checks then fail one by one instead of reading an empty optional.
    template<EntryType Type>
    PayloadRecordOf<Type> record(qsizetype index = 0) const
    {
        EXPECT_EQ(entries.value(index).type, Type);
        std::string error;
        const auto decoded = decodeRecord<PayloadRecordOf<Type>>(entries.value(index).content, &error);
        EXPECT_TRUE(decoded) << error << ": " << entries.value(index).content.toStdString();
        return decoded.value_or(PayloadRecordOf<Type>{});
    }
};

// Each verb has its own entry point with the same arguments. A new Verb needs a case here: without
// one nothing is started, and the caller waits until its time runs out.
void start(GitEntryPoints &git, Verb verb, TabContext &tab, const CommandRun &run, const QString &line)
{
    switch (verb) {
    case Verb::clone:
        return git.launchGitClone(tab, run, line);
    case Verb::pull:
        return git.runGitPull(tab, run, line);
    case Verb::push:
        return git.runGitPush(tab, run, line);
    }
}

// Runs one line from start to end in a tab of its own. beginCommand comes first because the entry
// point needs the run it returns. git is declared after tab, so it is destroyed before the tab it
// was given.
Ran runLine(const QString &folder, Verb verb, const QString &line, ShellEnvironmentCache &cache)
{
    FakeTabContext tab(folder);
    GitEntryPoints git(nullptr, &cache);
    const auto run = tab.beginCommand(line);
    start(git, verb, tab, run, line);
    EXPECT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 60000)) << line.toStdString();
    // One more pass over the event queue, so that whatever was posted as the run ended is in the
    // history before it is copied.
    QCoreApplication::processEvents();
    return {tab.session().history().mid(1), tab.exitCodeOf(run), tab.completionCount(run)};
}

} // namespace

TEST(GitTransferEntry, ChunksRealGitNeverPrints)
{
    // Each script fails, so the card keeps the last progress it read.
    const struct
    {
        const char *name;
        // The body of the fake git. A percent sign is doubled because printf reads it as a format.
        QByteArray script;
        // What the card must end with: "4" and "5%" from two writes join to 45, 180% is held at
        // 100, and no output leaves 0.
        qint64 progress;
        // The entries expected after the card, in order. Progress lines are not among them: of the
        // second script's output only "fatal: early EOF" is left.
        QStringList outputs;
    } cases[] = {
        {"line cut across two writes", "printf 'Receiving objects:  4' >&2\nsleep 0.3\nprintf '5%% (9/20)\\r' >&2\nexit 1\n",
         45, {u"\nCommand failed with exit code 1\n"_qs}},
        {"percentage over 100", "printf 'Receiving objects: 180%% (36/20)\\rfatal: early EOF\\n' >&2\nexit 128\n", 100,
         {u"\nCommand failed with exit code 128\n"_qs, u"fatal: early EOF\n"_qs}},
        {"no output", "exit 128\n", 0, {u"\nCommand failed with exit code 128\n"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TransferRepos repos;
        // The fixture has built its repositories by now, and with the real git, since the fake
        // folder is only on the PATH of this cache.
        auto cache = environmentWith(repos.fakeGit(c.script));
        // --depth takes the next word as its value, so the 1 must not be read as the URL.
        const auto ran = runLine(repos.root(), Verb::clone, u"git clone --depth 1 file:///x/y.git"_qs, *cache);
        // The expected code is read off the script's last line, which is either "exit 1" or "exit
        // 128".
        EXPECT_EQ(ran.exitCode, c.script.endsWith("exit 1\n") ? 1 : 128);
        EXPECT_EQ(ran.completions, 1);
        // Fatal, because the loop below indexes the entries after the card.
        ASSERT_EQ(ran.entries.size(), 1 + c.outputs.size());
        const auto card = ran.record<EntryType::gitCloneUI>();
        EXPECT_EQ(card.url, u"file:///x/y.git"_qs);
        // No folder is typed, so the name comes from the URL: "y.git" gives "y".
        EXPECT_EQ(card.destination, u"y"_qs);
        EXPECT_EQ(card.progress, c.progress);
        EXPECT_EQ(card.status, u"Failed"_qs);
        EXPECT_EQ(card.phase, u"Error"_qs);
        EXPECT_TRUE(card.isComplete);
        EXPECT_EQ(card.error, u"Clone failed (Exit Code: %1)"_qs.arg(*ran.exitCode));
        for (qsizetype i = 0; i < c.outputs.size(); ++i)
            EXPECT_EQ(ran.entries[1 + i].content, c.outputs[i]);
    }
}

TEST(GitTransferEntry, GitRunsWithoutATerminalOrPrompts)
{
    TransferRepos repos;
    // The typed line's shell leads its own session (so no controlling terminal
    // reaches git), and git may not prompt.
    // In a session of its own, the process group is the session.
    const QString bin = repos.fakeGit("read -r _ _ _ _ group session _ < /proc/$$/stat\n"
                                      "echo \"fatal: group=$group session=$session prompt=$GIT_TERMINAL_PROMPT\" >&2\n"
                                      "exit 128\n");
    auto cache = environmentWith(bin);
    const auto ran = runLine(repos.root(), Verb::push, u"git push"_qs, *cache);
    EXPECT_EQ(ran.exitCode, 128);
    const QString message = ran.record<EntryType::gitPushUI>().message;
    // Takes the text between "group=" and the next space: "fatal: group=4242 session=4242
    // prompt=0" gives "4242".
    const QString group = message.section(u"group="_qs, 1).section(u' ', 0, 0);
    // Without this an empty group would pass, because the expected text below is built from it and
    // would have the same gaps.
    ASSERT_FALSE(group.isEmpty()) << message.toStdString();
    // arg fills both places marked %1 with the same number, so the line matches only if group and
    // session are equal.
    EXPECT_EQ(message.toStdString(), u"fatal: group=%1 session=%1 prompt=0"_qs.arg(group).toStdString());
}

TEST(GitTransferEntry, ARefusedLoginEndsWithGitsMessage)
{
    // An HTTP remote that asks for a login nobody can give.
    QTcpServer server;
    // With no port named, the system picks a free one, which is read back for the URL. The server
    // lives in this thread and answers only while the thread's events are handled.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        // One signal can stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // The request is thrown away: every path and every try gets the same refusal.
                socket->readAll();
                // The Basic challenge is what makes git look for a user name. The zero length and
                // the close tell it that the answer is complete.
                socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    TransferRepos repos;
    // No folder is given, so this is the git on the test's own PATH.
    auto cache = environmentWith();
    const QString url = u"http://127.0.0.1:%1/private.git"_qs.arg(server.serverPort());
    const auto ran = runLine(repos.root(), Verb::clone, u"git clone "_qs + url, *cache);
    EXPECT_EQ(ran.exitCode, 128);
    ASSERT_EQ(ran.entries.size(), 3);
    EXPECT_EQ(ran.record<EntryType::gitCloneUI>().status, u"Failed"_qs);
    EXPECT_EQ(ran.entries[1].content, u"\nCommand failed with exit code 128\n"_qs);
    EXPECT_TRUE(ran.entries[2].content.contains(u"fatal:"_qs)) << ran.entries[2].content.toStdString();
    // Shows that git gave up because it may not ask, and not because the connection or the address
    // failed.
    EXPECT_TRUE(ran.entries[2].content.contains(u"terminal prompts disabled"_qs)) << ran.entries[2].content.toStdString();
}

TEST(GitTransferEntry, InterruptOrCloseDuringASlowTransfer)
{
    TransferRepos repos;
    // For push and clone the script leaves a mark and then turns into sleep through exec, so no
    // shell stays in between. Other subcommands go on to the real git by its full path, since the
    // bare name would find this script again.
    const QString bin = repos.fakeGit("case \"$1\" in push|clone) touch \"$PWD/started\"; exec sleep 60;; esac\n"
                                      "exec /usr/bin/git \"$@\"\n");
    auto cache = environmentWith(bin);
    GitEntryPoints git(nullptr, cache.get());
    // The script writes its mark to the current folder, so it shows up here only because the tabs
    // are opened in work.
    const QString started = repos.work() + u"/started"_qs;

    // Ctrl+C: the entry ends as the failed outcome of what git printed so far.
    for (const Verb verb : {Verb::push, Verb::clone}) {
        // A mark left by the round before would end the wait below before this round's git had
        // started.
        QFile::remove(started);
        FakeTabContext tab(repos.work());
        const QString line = verb == Verb::push ? u"git push"_qs : u"git clone file:///x/y.git"_qs;
        const auto run = tab.beginCommand(line);
        start(git, verb, tab, run, line);
        // The interrupt must hit a transfer that is under way, so it waits for the script's mark.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }, 60000));
        EXPECT_EQ(tab.session().history().back().type, verb == Verb::push ? EntryType::gitTransferUI : EntryType::gitCloneUI);
        tab.interrupt(run);
        // Checked straight after the interrupt, with no wait, while the entry's final text is
        // waited for below.
        EXPECT_EQ(tab.exitCodeOf(run), 130);
        // The two verbs end differently. A push replaces its progress entry with one of another
        // type, while a clone keeps its type and is known by the 130 in its text.
        ASSERT_TRUE(waitUntil([&] { return tab.session().history().back().content.contains(u"130"_qs)
                                           || tab.session().history().back().type == EntryType::gitPushUI; }));
        const Ran ran{tab.session().history().mid(1), tab.exitCodeOf(run), tab.completionCount(run)};
        if (verb == Verb::push) {
            EXPECT_FALSE(ran.record<EntryType::gitPushUI>().success);
        } else {
            EXPECT_EQ(ran.record<EntryType::gitCloneUI>().error, u"Clone failed (Exit Code: 130)"_qs);
        }
        // The wait is shorter than the script's sleep, so the process must have been ended and
        // cannot just have run out.
        EXPECT_TRUE(waitUntil([&] { return !Pemrox::Test::processWorksIn(repos.work()); }, 30000));
    }

    // Closing the tab leaves no git behind.
    QFile::remove(started);
    auto tab = std::make_unique<FakeTabContext>(repos.work());
    // The same slow push as above, but nothing interrupts it: closing the tab alone has to end the
    // process.
    const auto run = tab->beginCommand(u"git push"_qs);
    git.runGitPush(*tab, run, u"git push"_qs);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }, 60000));
    EXPECT_EQ(tab->session().history().back().type, EntryType::gitTransferUI);
    tab->close();
    EXPECT_TRUE(waitUntil([&] { return !Pemrox::Test::processWorksIn(repos.work()); }, 30000));
}

// A git that prints what the texts are read from: one chunk with two versions
// of a progress line, a failed pull, a rejected push and a failed clone.
TEST(GitTransferEntry, RewritesAndFailureTextsAsGitPrintsThem)
{
    // Keeps every text an entry was rewritten with. The history holds only the latest one, so the
    // steps in between could not be checked from there.
    struct Recording : FakeTabContext
    {
        using FakeTabContext::FakeTabContext;
        QStringList rewrites;
        qsizetype updateEntryContent(const QString &id, const QString &content) override
        {
            rewrites << content;
            // Still handed to the base class, so the session changes as it would in a plain fake
            // tab.
            return FakeTabContext::updateEntryContent(id, content);
        }
    };
    TransferRepos repos;
    // Kept as the bytes git would print, because the failed pull's message is compared with them
    // below. The script gets an escaped copy.
    const QByteArray pullFailure = "remote: Counting objects:  50% (1/2)\rremote: Counting objects: 100% (2/2), done.\n"
                                   "fatal: could not find remote ref bad\n";
    // The escaping undoes what printf does: "50%" is written as "50%%" and printed as "50%" again.
    // replace changes its object, so it works on a copy. In "git pull origin bad" the third
    // argument is "bad", which picks the failing branch.
    const QString bin = repos.fakeGit(
        "case \"$1\" in\n"
        "branch) echo main;;\n"
        "remote) echo origin;;\n"
        "rev-list) exit 1;;\n"
        "log) echo 'abc1234 Subject';;\n"
        "pull) if [ \"$3\" = bad ]; then printf '" + QByteArray(pullFailure).replace("%", "%%").replace("\n", "\\n").replace("\r", "\\r")
        + "' >&2; exit 1; fi\n"
          "  printf 'Receiving objects:  45%% (45/100)\\rReceiving objects: 100%% (100/100), done.\\n' >&2\n"
          "  echo 'Already up to date.';;\n"
          "push) printf 'To file:///x/origin.git\\n ! [rejected]        main -> main (fetch first)\\n"
          "error: failed to push some refs to x\\nhint: Updates were rejected\\n' >&2; exit 1;;\n"
          "clone) printf \"Cloning into 'y'...\\nfatal: repository 'file:///x/y.git' does not exist\\n\" >&2; exit 128;;\n"
          "esac\n");
    auto cache = environmentWith(bin);
    GitEntryPoints git(nullptr, cache.get());
    // Like runLine, but the caller owns the tab, so its rewrites can be read afterwards. All four
    // runs share one GitEntryPoints.
    const auto ran = [&](Verb verb, const QString &line, Recording &tab) {
        const auto run = tab.beginCommand(line);
        start(git, verb, tab, run, line);
        EXPECT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 60000)) << line.toStdString();
        QCoreApplication::processEvents();
        return Ran{tab.session().history().mid(1), tab.exitCodeOf(run), tab.completionCount(run)};
    };

    // One rewrite for each of the two lines of the chunk, then the result.
    Recording pulled(repos.work());
    const Ran pull = ran(Verb::pull, u"git pull"_qs, pulled);
    QStringList seen;
    for (const QString &json : pulled.rewrites) {
        const auto step = decodeRecord<GitTransferProgressData>(json);
        ASSERT_TRUE(step) << json.toStdString();
        seen << step->phase + u' ' + QString::number(step->progress);
    }
    // The list is compared whole, so a missing, extra or swapped rewrite fails.
    EXPECT_EQ(seen, (QStringList{u"Receiving objects 45"_qs, u"Receiving objects 100"_qs}));
    EXPECT_TRUE(pull.record<EntryType::gitPullUI>().success);

    // A failed pull's message is git's whole output, unchanged.
    Recording failing(repos.work());
    const Ran bad = ran(Verb::pull, u"git pull origin bad"_qs, failing);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_FALSE(bad.record<EntryType::gitPullUI>().success);
    // The carriage return and the "remote:" lines are still in it, although they were also read as
    // progress.
    EXPECT_EQ(bad.record<EntryType::gitPullUI>().message, QString::fromUtf8(pullFailure));

    // A rejected push's message is the error line alone.
    Recording pushed(repos.work());
    const auto rejected = ran(Verb::push, u"git push"_qs, pushed).record<EntryType::gitPushUI>();
    EXPECT_FALSE(rejected.success);
    // The "To", "[rejected]" and "hint:" lines are left out, yet the rejection still leads to the
    // suggestion checked next.
    EXPECT_EQ(rejected.message, u"error: failed to push some refs to x"_qs);
    EXPECT_TRUE(rejected.suggestedForceWithLease);

    // A failed clone: the card, the exit code line, then git's own words.
    Recording cloned(repos.root());
    // Opened in the root folder, so the clone does not run inside another repository.
    const Ran clone = ran(Verb::clone, u"git clone file:///x/y.git"_qs, cloned);
    EXPECT_EQ(clone.exitCode, 128);
    ASSERT_EQ(clone.entries.size(), 3);
    EXPECT_EQ(clone.record<EntryType::gitCloneUI>().error, u"Clone failed (Exit Code: 128)"_qs);
    EXPECT_EQ(clone.entries[1].content, u"\nCommand failed with exit code 128\n"_qs);
    EXPECT_EQ(clone.entries[2].content, u"Cloning into 'y'...\nfatal: repository 'file:///x/y.git' does not exist\n"_qs);
}
