/*
 * Runs ScriptExecutor end to end against a fake swift and checks what reaches the caller and what
 * is left on the machine. The fixture's start hands the executor two callbacks that fill a shared
 * Run, and runToEnd waits for its result; fakeCase builds the code that picks the fake's
 * behaviour. Tests that cancel or destroy the executor use start, since they must act while the
 * run is still going. The world's log and process ids then show what really ran and whether it is
 * gone.
 */
#include "ai/ScriptExecutor.h"

#include "FakeSwift.h"
#include "TestSupport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::FakeSwiftWorld;
using Pemrox::Test::fakeCase;

namespace {

// A test may call runToEnd several times; each call replaces the executor and lastChunks, so
// checks on the chunks must come before the next run.
class ScriptExecutorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // No outcome leaves the script behind.
        EXPECT_TRUE(world.scriptFiles().isEmpty()) << world.scriptFiles().join(u' ').toStdString();
    }

    // Held by shared pointer in both callbacks, so a callback that comes late still writes to live
    // memory, and a test can read it after the executor is gone.
    struct Run
    {
        QStringList chunks;
        // Empty until the end callback comes, which is how the tests tell a run in progress from
        // one that ended with default values.
        std::optional<ScriptRunResult> result;
    };

    // Starts a run; the executor stays alive with the fixture.
    std::shared_ptr<Run> start(const QString &code, ScriptRunOptions options = {})
    {
        // The options are a copy, so filling in the world's folder does not touch the caller's.
        if (options.workingDirectory.isEmpty())
            options.workingDirectory = world.folder.path();
        auto run = std::make_shared<Run>();
        // The new executor is made before the assignment destroys the one from an earlier run.
        executor = std::make_unique<ScriptExecutor>(world.environment);
        executor->executeSwiftCode(
            code, options, [run](const QString &chunk) { run->chunks.append(chunk); },
            [run](const ScriptRunResult &result) {
                // Each run may report its end once; a repeat fails the test here, whatever the
                // later checks say.
                EXPECT_FALSE(run->result) << "a second result";
                run->result = result;
            });
        return run;
    }

    ScriptRunResult runToEnd(const QString &code, const ScriptRunOptions &options = {})
    {
        auto run = start(code, options);
        // Gives up after 60 seconds. The expectation then fails, and value_or below returns a
        // default result rather than reading an empty optional.
        EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return run->result.has_value(); }, 60000));
        lastChunks = run->chunks;
        return run->result.value_or(ScriptRunResult{});
    }

    FakeSwiftWorld world;
    // Declared after world and so destroyed before it: a run still going is ended while the
    // environment the executor was given exists.
    std::unique_ptr<ScriptExecutor> executor;
    QStringList lastChunks;
};

TEST_F(ScriptExecutorTest, StreamsChunksInOrderAndReturnsTheWholeOutput)
{
    const ScriptRunResult result = runToEnd(fakeCase(u"chunks"_qs));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.output, u"one\ntwo\nthree\n"_qs);
    // Compares the joined text and not the number of chunks, as reads need not match the program's
    // writes.
    EXPECT_EQ(lastChunks.join(QString()), result.output);
    for (const QString &chunk : std::as_const(lastChunks))
        EXPECT_FALSE(chunk.isEmpty());
}

TEST_F(ScriptExecutorTest, ACharacterCutAcrossWritesArrivesWhole)
{
    const ScriptRunResult result = runToEnd(fakeCase(u"cut"_qs));
    // The euro sign is three bytes in UTF-8. Decoding each read by itself would turn the cut parts
    // into replacement characters, which the loop below looks for.
    EXPECT_EQ(result.output, u"price € end\n"_qs);
    for (const QString &chunk : std::as_const(lastChunks))
        EXPECT_FALSE(chunk.contains(QChar::ReplacementCharacter)) << chunk.toStdString();

    // A character still unfinished at the end is shown, not dropped.
    const QString tail = runToEnd(fakeCase(u"badtail"_qs)).output;
    EXPECT_TRUE(tail.startsWith(u'x'));
    // At least one replacement character must follow the x, and nothing else: for x and one such
    // character the size is 2 and the count 1. How many the decoder makes of a cut sequence is
    // left open.
    EXPECT_TRUE(tail.size() > 1 && QStringView(tail).sliced(1).count(QChar::ReplacementCharacter) == tail.size() - 1)
        << tail.toStdString();
}

TEST_F(ScriptExecutorTest, StandardErrorAndExitStatus)
{
    const ScriptRunResult warned = runToEnd(fakeCase(u"stderr"_qs));
    EXPECT_EQ(warned.exitStatus, 0);
    // The error text can be set with exit status 0, so its presence alone does not mean the run
    // failed.
    EXPECT_EQ(warned.error, u"warning: unused value\n"_qs);
    EXPECT_TRUE(warned.output.isEmpty());
    // Standard error is handed over with the result and does not pass through the chunk callback.
    EXPECT_TRUE(lastChunks.isEmpty());

    const ScriptRunResult failed = runToEnd(fakeCase(u"fail"_qs));
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.output, u"partial\n"_qs);
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->contains(u"error: cannot find x in scope"));
    EXPECT_FALSE(failed.cancelled);

    // Output that is not kept still streams; standard error is kept.
    ScriptRunOptions streamOnly;
    streamOnly.keepOutput = false;
    const ScriptRunResult unkept = runToEnd(fakeCase(u"fail"_qs), streamOnly);
    // These are the chunks of the latest run, so the text did stream although the result's output
    // below is empty.
    EXPECT_EQ(lastChunks.join(QString()), u"partial\n"_qs);
    EXPECT_TRUE(unkept.output.isEmpty());
    EXPECT_EQ(unkept.exitStatus, 1);
    ASSERT_TRUE(unkept.error);
    EXPECT_TRUE(unkept.error->contains(u"error: cannot find x in scope"));
}

TEST_F(ScriptExecutorTest, ASignalEndsTheRunAsCancelledWithTheOutputBeforeIt)
{
    const ScriptRunResult result = runToEnd(fakeCase(u"signal"_qs));
    // The plain signal number, SIGTERM, and not the 128 + 15 a shell would report. The run counts
    // as cancelled although no test code called cancel.
    EXPECT_EQ(result.exitStatus, 15);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.error, ScriptExecutor::cancelledText);
    EXPECT_EQ(result.output, u"before\n"_qs);
}

TEST_F(ScriptExecutorTest, RunsTheScriptFileAloneInTheFolderWithThePathPrefix)
{
    // Lies in the machine's /tmp for the whole run, so that its absence from the sandbox's listing
    // below means something.
    QTemporaryFile outside(u"/tmp/pemrox-outside-XXXXXX"_qs);
    ASSERT_TRUE(outside.open());
    ScriptRunOptions options;
    options.variables.insert(u"PEMROX_OWN"_qs, u"1"_qs);
    const ScriptRunResult result = runToEnd(fakeCase(u"report"_qs), options);
    ASSERT_EQ(result.exitStatus, 0) << result.error.value_or(QString()).toStdString();
    const QStringList lines = result.output.split(u'\n', Qt::SkipEmptyParts);
    // The report is read by line index from here on, so the count has to be right first.
    ASSERT_EQ(lines.size(), 8) << result.output.toStdString();
    // One argument: a fresh file in the sandbox's own /tmp, the only one there.
    const QString path = lines[0].mid(5);
    // A second argument would follow after a space.
    EXPECT_FALSE(path.contains(u' '));
    EXPECT_TRUE(path.startsWith(u"/tmp/pemrox_ai_"_qs)) << path.toStdString();
    EXPECT_TRUE(path.endsWith(u".swift"));
    EXPECT_EQ(lines[1], u"pwd="_qs + world.folder.path());
    // The prefix comes first, then the PATH of the world's environment unchanged.
    EXPECT_EQ(lines[2], u"path=/usr/local/bin:"_qs + world.bin.path() + u":/usr/bin:/bin"_qs);
    EXPECT_EQ(lines[4], u"stdin=/dev/null"_qs);
    EXPECT_EQ(lines[5], u"marker=1"_qs); // the code is in the assembled script
    // A cleared environment: the few kept, the sandbox's own and the run's.
    QStringList names = lines[6].mid(4).split(u' ', Qt::SkipEmptyParts);
    names.removeAll(u"PWD"_qs); // the shell's own
    names.removeAll(u"OLDPWD"_qs);
    names.removeAll(u"SHLVL"_qs);
    // The comparison is by order as well as content. PEMROX_OWN is the one that came in through
    // the options.
    EXPECT_EQ(names, (QStringList{u"HOME"_qs, u"PATH"_qs, u"PEMROX_BROWSER_PATH"_qs, u"PEMROX_OWN"_qs,
                          u"PEMROX_SCRIPT_TOOL"_qs, u"TMPDIR"_qs, u"XDG_CACHE_HOME"_qs}))
        << lines[6].toStdString();
    // The machine's /tmp stays outside; only the folders the run needs are bound into its own.
    const QStringList tmp = lines[7].mid(4).split(u' ', Qt::SkipEmptyParts);
    // Dropping the five characters of "/tmp/" leaves the bare file name, as the listing has it.
    EXPECT_TRUE(tmp.contains(path.mid(5))) << lines[7].toStdString();
    EXPECT_FALSE(tmp.contains(QFileInfo(outside.fileName()).fileName())) << lines[7].toStdString();
    // The same path does not exist on the machine: the script was a file in the sandbox's /tmp
    // alone.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ScriptExecutorPathTest, PrefixByMachine)
{
    // The prefix depends on the exact machine name: arm64 gets /opt/homebrew/bin, while aarch64
    // gets /usr/local/bin like x86_64. With an empty inherited PATH four system folders stand in,
    // so the result does not end in a bare colon.
    struct Case
    {
        QString inherited, machine, expected;
    } cases[] = {
        {u"/usr/bin:/bin"_qs, u"arm64"_qs, u"/opt/homebrew/bin:/usr/bin:/bin"_qs},
        {u"/usr/bin:/bin"_qs, u"aarch64"_qs, u"/usr/local/bin:/usr/bin:/bin"_qs},
        {u"/usr/bin"_qs, u"x86_64"_qs, u"/usr/local/bin:/usr/bin"_qs},
        {QString(), u"x86_64"_qs, u"/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScriptExecutor::runPath(c.inherited, c.machine), c.expected) << c.machine.toStdString();
}

TEST_F(ScriptExecutorTest, NoToolchainRunsNothing)
{
    // No swift on PATH.
    QTemporaryDir empty;
    world.setEnvironment({}, empty.path() + u":/usr/bin:/bin"_qs);
    // The search is limited to the two system folders on the test's PATH; a swift in either would
    // be found and the first half could not hold.
    if (!QStandardPaths::findExecutable(u"swift"_qs, {u"/usr/bin"_qs, u"/bin"_qs}).isEmpty())
        GTEST_SKIP() << "a swift is installed in /usr/bin";
    ScriptRunResult result = runToEnd(fakeCase(u"chunks"_qs));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.error, ScriptExecutor::noToolchainText);
    EXPECT_FALSE(result.started);

    // A swift that is another program: its --version prints its usage.
    Pemrox::Test::writeProgram(empty.filePath(u"swift"_qs), "#!/bin/sh\necho \"usage: swift [--version] <subcommand>\"\n"
                                                    "echo \"run $*\" >> .fake-log\n");
    // The PATH set above still names this folder first, so the new run finds the program just
    // written there.
    result = runToEnd(fakeCase(u"chunks"_qs));
    EXPECT_EQ(result.exitStatus, 1);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->contains(u"is not a Swift toolchain")) << result.error->toStdString();
    // Only --version ran, in the sandbox where nothing is writable; no script was given to it.
    EXPECT_TRUE(world.log().isEmpty());
}

TEST_F(ScriptExecutorTest, TheInterpreterSettingNamesTheProgram)
{
    QTemporaryDir other;
    Pemrox::Test::writeProgram(other.filePath(u"my-swift"_qs), Pemrox::Test::fakeSwiftScript);
    // This PATH leaves out the folders of both fakes, so the setting is what leads to my-swift.
    world.setEnvironment({}, u"/usr/bin:/bin"_qs);
    ScriptRunOptions options;
    options.interpreterPath = other.filePath(u"my-swift"_qs);
    const ScriptRunResult result = runToEnd(fakeCase(u"chunks"_qs), options);
    EXPECT_EQ(result.exitStatus, 0) << result.error.value_or(QString()).toStdString();
    EXPECT_EQ(result.output, u"one\ntwo\nthree\n"_qs);
}

TEST_F(ScriptExecutorTest, TheSandboxKeepsTheNetworkOutWhileItIsOff)
{
    // Takes a free port on the machine's loopback and must stay open for both runs. It need not
    // accept: the system completes a connection to a listening socket by itself. A sandbox with
    // its own network has another loopback, where nothing listens on that port.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString code = fakeCase(u"tcp"_qs) + u"let port = \""_qs + QString::number(listener.serverPort()) + u"\"\n"_qs;
    ScriptRunOptions options;
    options.allowNetwork = false;
    EXPECT_EQ(runToEnd(code, options).output, u"refused\n"_qs);
    options.allowNetwork = true;
    EXPECT_EQ(runToEnd(code, options).output, u"connected\n"_qs);
}

TEST_F(ScriptExecutorTest, WithoutTheSandboxNothingRuns)
{
    QTemporaryDir other;
    // A bwrap that cannot make its namespaces.
    Pemrox::Test::writeProgram(other.filePath(u"bwrap"_qs),
                       "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n");
    struct Case
    {
        QString sandbox, reason;
    } cases[] = {
        {other.filePath(u"missing-bwrap"_qs), u"not found"_qs},
        {other.filePath(u"bwrap"_qs), u"No permissions to create a new namespace"_qs},
    };
    for (const Case &c : cases) {
        // Allowing the network does not waive the sandbox, so both settings must refuse to run.
        for (const bool network : {false, true}) {
            SCOPED_TRACE(c.sandbox.toStdString() + (network ? " with network" : ""));
            ScriptRunOptions options;
            options.sandboxProgram = c.sandbox;
            options.allowNetwork = network;
            // A fresh interpreter file: its check is not remembered from another test.
            options.interpreterPath = other.filePath(u"swift"_qs);
            // A working interpreter, so that the sandbox is the one thing that can stop the run.
            Pemrox::Test::writeProgram(options.interpreterPath, Pemrox::Test::fakeSwiftScript);
            const ScriptRunResult result = runToEnd(fakeCase(u"chunks"_qs), options);
            EXPECT_EQ(result.exitStatus, 1);
            ASSERT_TRUE(result.error);
            EXPECT_TRUE(result.error->contains(u"sandbox is not available")) << result.error->toStdString();
            // For the second case the reason is the text the program wrote to standard error,
            // which has to reach the caller.
            EXPECT_TRUE(result.error->contains(c.reason)) << result.error->toStdString();
            EXPECT_FALSE(result.started);
            EXPECT_TRUE(world.log().isEmpty());
        }
    }
}

TEST_F(ScriptExecutorTest, CancelKillsTheWholeTreeAndNothingElse)
{
    // A child of the test itself, outside the run. It must survive the cancel, which shows that
    // the kill is limited to the run's own tree.
    QProcess mine;
    mine.start(u"sleep"_qs, {u"300"_qs});
    ASSERT_TRUE(mine.waitForStarted());

    auto run = start(fakeCase(u"tree"_qs));
    // The chunks are joined because a read may cut the word. The process ids are read only after
    // it has arrived.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return run->chunks.join(QString()).contains(u"ready"); }, 60000));
    const QList<pid_t> tree = world.treePids();
    ASSERT_EQ(tree.size(), 3);
    // Without this, a tree that was already dead would let the check after the cancel pass.
    ASSERT_TRUE(Pemrox::Test::anyAlive(tree));
    executor->cancel();
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return run->result.has_value(); }, 30000));
    EXPECT_TRUE(run->result->cancelled);
    // The number of SIGKILL, reported in the same plain form as a signal from elsewhere.
    EXPECT_EQ(run->result->exitStatus, 9);
    EXPECT_EQ(run->result->error, ScriptExecutor::cancelledText);
    EXPECT_EQ(run->result->output, u"ready\n"_qs);
    // The result may come before the last process has gone, so this waits up to 10 seconds.
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return !Pemrox::Test::anyAlive(tree); }, 10000));
    EXPECT_EQ(mine.state(), QProcess::Running);
    mine.kill();
    mine.waitForFinished();
}

TEST_F(ScriptExecutorTest, ARunBeforeTheLoginEnvironmentWaitsForIt)
{
    // Nothing captured yet, and a login shell that takes its time.
    QTemporaryDir shellFolder;
    // Sleeps far longer than the 300 milliseconds watched below, so the capture cannot arrive from
    // the shell in that time.
    Pemrox::Test::writeProgram(shellFolder.filePath(u"slow-shell"_qs), "#!/bin/sh\nsleep 20\n");
    const QByteArray shell = qgetenv("SHELL");
    qputenv("SHELL", shellFolder.filePath(u"slow-shell"_qs).toUtf8());
    // SHELL belongs to the whole test process; the guard puts it back even when an ASSERT returns
    // early.
    const auto restore = qScopeGuard([&] { qputenv("SHELL", shell); });
    ShellEnvironmentCache later(ShellEnvironmentCache::Start::Idle, std::chrono::milliseconds(30000));
    // Uses the cache above and not the world's, and is destroyed before it.
    ScriptExecutor waiting(later);
    std::optional<ScriptRunResult> result;
    ScriptRunOptions options;
    options.workingDirectory = world.folder.path();
    waiting.executeSwiftCode(fakeCase(u"chunks"_qs), options, {}, [&](const ScriptRunResult &r) { result = r; });
    // The condition is never true, so this simply lets 300 milliseconds pass.
    Pemrox::Test::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(result);
    // A run that waits for the environment already counts as running.
    EXPECT_TRUE(waiting.isRunning());
    // The capture arrives: the interpreter is looked up on its PATH.
    later.applyCapture({{u"PATH"_qs, world.bin.path() + u":/usr/bin:/bin"_qs}}, {}, {});
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return result.has_value(); }, 60000));
    EXPECT_EQ(result->exitStatus, 0) << result->error.value_or(QString()).toStdString();
    EXPECT_EQ(result->output, u"one\ntwo\nthree\n"_qs);
}

TEST_F(ScriptExecutorTest, CancelBeforeTheStartRunsNothing)
{
    auto run = start(fakeCase(u"chunks"_qs));
    // Comes right after the start with no wait between, so the interpreter has not been run yet.
    // The caller still gets a result, marked cancelled and not started.
    executor->cancel();
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return run->result.has_value(); }));
    EXPECT_TRUE(run->result->cancelled);
    EXPECT_EQ(run->result->error, ScriptExecutor::cancelledText);
    EXPECT_FALSE(run->result->started);
    EXPECT_TRUE(world.log().isEmpty());
}

TEST_F(ScriptExecutorTest, DestroyingTheExecutorEndsTheRun)
{
    auto run = start(fakeCase(u"tree"_qs));
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return run->chunks.join(QString()).contains(u"ready"); }, 60000));
    const QList<pid_t> tree = world.treePids();
    executor.reset();
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return !Pemrox::Test::anyAlive(tree); }, 10000));
    // Destroying the executor ends the run without calling back. Checked after the tree is gone,
    // which gives a late result time to show up.
    EXPECT_FALSE(run->result);
}

} // namespace
