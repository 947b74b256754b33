/*
 * Runs real zsh lines through CommandExecutor and checks the text, exit codes and processes that
 * come of them, next to direct checks of its static script choices. The fixture starts a line with
 * execute(), whose two callbacks fill a shared Observed record, and the test waits until the
 * result is there or the process table shows what it needs. The cache is shared by the runs of one
 * test, so an applyCapture in the middle moves later runs from the fallback environment to the
 * captured one. Process ids are collected before a signal is sent, because a dead shell no longer
 * leads to its children.
 */
#include "ExecTestSupport.h"

#include "platform/UserDefaults.h"
#include "shell/CommandExecutor.h"
#include "shell/InteractiveCommandsManager.h"
#include "shell/ProcessTree.h"
#include "shell/ShellEnvironmentCache.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <memory>

using namespace Pemrox;
using Pemrox::Test::isAlive;
using Pemrox::Test::waitUntil;

namespace {

// Scripts are compared as whole text, so the order of these exports and the final newline count:
// what follows them must begin on a line of its own.
const QString colorExports = u"export CLICOLOR=1\nexport CLICOLOR_FORCE=1\nexport FORCE_COLOR=1\n"
                             u"export TERM=xterm-256color\n"_qs;

// What one execute() call delivered. The callbacks hold it through a shared_ptr, so one that runs
// after the test body has left still writes to a living object.
struct Observed
{
    QStringList chunks;
    // The chunks joined at the moment the result arrives. A chunk delivered later would show up in
    // chunks but not here, which is how the order of the callbacks is tested.
    QString chunksAtResult;
    std::optional<CommandResult> result;
    // A second delivery would merely overwrite result, so the count is what shows that there was
    // exactly one.
    int resultCount = 0;
};

struct CommandExecutorTest : ::testing::Test
{
    // Declared first so that HOME already points at the temporary folder while the members below
    // are built, and is put back only after they are destroyed.
    Pemrox::Test::ScopedHome home;
    UserDefaults store{home.filePath(u"settings.json"_qs)};
    InteractiveCommandsManager interactive{store};
    // Starts without a capture: a test stays on the unloaded forms until it calls applyCapture
    // itself.
    ShellEnvironmentCache cache{ShellEnvironmentCache::Start::Idle};
    // Built from cache and interactive, so it has to stay below both in the declaration order.
    CommandExecutor executor{cache, interactive};

    // Starts the line and returns without waiting, so a test can act on the running shell. A null
    // on means the fixture's own executor.
    std::shared_ptr<Observed> start(const QString &line, const std::optional<QString> &folder = std::nullopt,
                                    CommandExecutor *on = nullptr)
    {
        auto observed = std::make_shared<Observed>();
        (on ? on : &executor)->execute(
            line, folder, [observed](const QString &chunk) { observed->chunks.push_back(chunk); },
            [observed](const CommandResult &result) {
                // The snapshot is taken inside the callback itself; taken after the wait, it could
                // no longer tell a late chunk from a timely one.
                observed->chunksAtResult = observed->chunks.join(QString());
                observed->result = result;
                ++observed->resultCount;
            });
        return observed;
    }

    // Waits up to 20 seconds for the result. A timeout is recorded as a non-fatal failure, since a
    // fatal assertion cannot be used in a function that returns a value.
    CommandResult run(const QString &line, const std::optional<QString> &folder = std::nullopt)
    {
        auto observed = start(line, folder);
        EXPECT_TRUE(waitUntil([&] { return observed->result.has_value(); }, 20000)) << qPrintable(line);
        // -999 is neither a shell status (0 to 255) nor the -1 of a failed launch, so a run that
        // timed out cannot match an expected code.
        return observed->result.value_or(CommandResult{{}, {}, -999});
    }

    // The descendants of the running shell once at least count of them exist.
    QList<pid_t> waitForDescendants(pid_t shell, qsizetype count)
    {
        // The outcome of the wait is dropped: on a timeout the last list found is returned and may
        // be shorter than count, so callers check its size or read it with value().
        QList<pid_t> found;
        waitUntil([&] {
            found = ProcessTree::descendants(shell, ProcessTree::snapshot());
            return found.size() >= count;
        });
        return found;
    }
};

// One typed line and whether it is expected to need the full profile environment.
struct FullEnvironmentCase
{
    const char *line;
    bool full;
};

class FullEnvironmentChoice : public ::testing::TestWithParam<FullEnvironmentCase>
{
};

} // namespace

TEST_P(FullEnvironmentChoice, PicksTheProfileFormForVersionManagersAndRelativePaths)
{
    EXPECT_EQ(CommandExecutor::needsFullShellEnvironment(QString::fromUtf8(GetParam().line)), GetParam().full)
        << GetParam().line;
}

// A bare name may have blanks around it, but a name with arguments must begin the line: " \tnode
// " is true and " npm install" is false. Case and the end of the word count as well, so "NODE" and
// "nodemon app.js" are false although both resemble "node".
INSTANTIATE_TEST_SUITE_P(Lines, FullEnvironmentChoice,
                         ::testing::Values(FullEnvironmentCase{"npm install left-pad", true},
                                           FullEnvironmentCase{"npm\nls", true},
                                           FullEnvironmentCase{"node", true},
                                           FullEnvironmentCase{" \tnode  ", true},
                                           FullEnvironmentCase{"conda", true},
                                           FullEnvironmentCase{"./build.sh", true},
                                           FullEnvironmentCase{"../tool", true},
                                           FullEnvironmentCase{". ~/.profile", true},
                                           FullEnvironmentCase{"source env.sh", true},
                                           FullEnvironmentCase{"nodemon app.js", false},
                                           FullEnvironmentCase{"NODE", false},
                                           FullEnvironmentCase{"NPM install", false},
                                           FullEnvironmentCase{" npm install", false},
                                           FullEnvironmentCase{"node\t", true},
                                           FullEnvironmentCase{"ls -la", false}));

TEST_F(CommandExecutorTest, ScriptFormsFollowTheCacheState)
{
    // homePath() follows HOME and so gives the temporary folder. The path goes through the same
    // shellQuote as in the script, or a character that needs quoting would make the two differ.
    const QString homeExport = u"export HOME="_qs + ShellEnvironmentCache::shellQuote(QDir::homePath()) + u'\n';

    // Not loaded: exports, then the line as typed.
    EXPECT_EQ(CommandExecutor::composeScript(u"ll  -a"_qs, cache), homeExport + colorExports + u"ll  -a"_qs);

    // The brew prefix only for a line that starts with "brew ".
    const QString brewPrefix = u"export HOMEBREW_NO_AUTO_UPDATE=1; export HOMEBREW_NO_INSTALL_CLEANUP=1; "_qs;
    // The prefix shares a line with the command, behind the newline that ends the exports.
    EXPECT_TRUE(CommandExecutor::composeScript(u"brew list"_qs, cache).endsWith(u'\n' + brewPrefix + u"brew list"_qs));
    for (const QString &line : {u"brewer list"_qs, u" brew list"_qs})
        EXPECT_FALSE(CommandExecutor::composeScript(line, cache).contains(u"HOMEBREW_NO_AUTO_UPDATE"_qs)) << qPrintable(line);

    // From here on the cache counts as loaded and ll stands for "ls -l". Only that word is
    // replaced and the typed spacing stays: "ll  -a" becomes "ls -l  -a" with both blanks.
    cache.applyCapture({{u"PATH"_qs, u"/usr/bin:/bin"_qs}}, {{u"ll"_qs, u"ls -l"_qs}}, {});
    // Loaded: the environment script, one empty line, the alias-expanded line.
    EXPECT_EQ(CommandExecutor::composeScript(u"ll  -a"_qs, cache),
              colorExports + cache.envScript() + u'\n' + u"ls -l  -a"_qs);
    // This newline ends the last line of the environment script, which is why the single newline
    // added above produces an empty line.
    EXPECT_TRUE(cache.envScript().endsWith(u'\n'));

    // The profile form wins even when loaded, and never expands aliases.
    const QString npm = CommandExecutor::composeScript(u"npm ll"_qs, cache);
    // HOME is exported before NVM_DIR because the shell expands $HOME while it reads that second
    // line.
    EXPECT_TRUE(npm.startsWith(homeExport + u"export NVM_DIR=\"$HOME/.nvm\"\n"_qs));
    EXPECT_TRUE(npm.contains(u"[ -f ~/.zshrc ] && source ~/.zshrc 2>/dev/null\n"_qs));
    EXPECT_TRUE(npm.endsWith(u"2>/dev/null\nnpm ll"_qs));
    EXPECT_FALSE(npm.contains(cache.envScript()));
}

TEST_F(CommandExecutorTest, CollectsBothStreamsAndTheExitStatus)
{
    auto observed = start(u"printf out; printf err >&2; exit 3"_qs);
    ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
    EXPECT_EQ(observed->result->output, u"out"_qs);
    EXPECT_EQ(observed->result->error, u"err"_qs);
    EXPECT_EQ(observed->result->exitCode, 3);
    // The streams are read from separate pipes, so either chunk may come first. Sorting a copy
    // gives "err|out" in both cases, and also shows that each stream came as a single chunk.
    QStringList chunks = observed->chunks;
    chunks.sort();
    EXPECT_EQ(chunks.join(u'|'), u"err|out"_qs);
    EXPECT_EQ(observed->resultCount, 1);
}

TEST_F(CommandExecutorTest, ExitStatusOfSignalledShells)
{
    // An ordinary status passes through unchanged. A shell ended by a signal gives 128 plus its
    // number: SIGINT is 2, so 130, and SIGKILL is 9, so 137.
    EXPECT_EQ(run(u"exit 3"_qs).exitCode, 3);
    EXPECT_EQ(run(u"kill -INT $$"_qs).exitCode, 130);
    EXPECT_EQ(run(u"kill -KILL $$"_qs).exitCode, 137);
}

TEST_F(CommandExecutorTest, LaunchFailureIsAResultAfterExecuteReturns)
{
    auto observed = start(u"echo hi"_qs, home.filePath(u"missing-folder"_qs));
    // Nothing may be delivered from inside execute(), even when the launch cannot work: the caller
    // gets control back first and the failure comes later, like any other result.
    EXPECT_EQ(observed->resultCount, 0);
    ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
    EXPECT_EQ(observed->result->exitCode, -1);
    EXPECT_TRUE(observed->result->output.isEmpty());
    EXPECT_FALSE(observed->result->error.isEmpty());
    EXPECT_TRUE(observed->chunks.isEmpty());
    EXPECT_FALSE(executor.isRunning());
}

TEST_F(CommandExecutorTest, LaunchProblemsCarryTheReasonAndErrno)
{
    // A regular file where a folder is expected, for the ENOTDIR case below.
    home.write(u"plain.txt"_qs, "x");
    struct Case
    {
        QString shell;
        QString folder;
        int error;
        QString message;
    };
    // Each row has one thing wrong. The last one uses a folder that exists, so the missing shell
    // program is the only possible reason.
    const Case cases[] = {
        {u"/bin/zsh"_qs, home.filePath(u"gone"_qs), ENOENT, u"working folder "_qs + home.filePath(u"gone"_qs) + u" no longer exists"_qs},
        {u"/bin/zsh"_qs, home.filePath(u"plain.txt"_qs), ENOTDIR,
         u"working folder "_qs + home.filePath(u"plain.txt"_qs) + u" is not a folder"_qs},
        {home.filePath(u"no-zsh"_qs), home.path(), ENOENT, home.filePath(u"no-zsh"_qs) + u": No such file or directory"_qs},
    };
    for (const auto &c : cases) {
        // A new executor for each row keeps the changed shell program away from the fixture's
        // executor and from the next row.
        CommandExecutor other(cache, interactive);
        other.setShellProgram(c.shell);
        auto observed = start(u"echo hi"_qs, c.folder, &other);
        ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
        EXPECT_EQ(observed->result->exitCode, -1);
        EXPECT_EQ(observed->result->launchError, c.error) << qPrintable(c.message);
        EXPECT_EQ(observed->result->error, c.message);
        EXPECT_TRUE(observed->chunks.isEmpty());
    }
}

TEST_F(CommandExecutorTest, MessagesAndLimitsOfATypedLine)
{
    // Read as typed lines are: no script name or line number in zsh's messages,
    // and a line far past the limit of one argument still runs.
    const CommandResult missing = run(u"no-such-command-xyz"_qs);
    EXPECT_EQ(missing.error, u"zsh: command not found: no-such-command-xyz\n"_qs);
    EXPECT_EQ(missing.exitCode, 127);
    // 307200 characters, while Linux allows 131072 bytes for a single exec argument. The echo is a
    // shell builtin and adds a newline, so wc counts 307201.
    const QString word(300 * 1024, u'w');
    const CommandResult longLine = run(u"echo "_qs + word + u" | wc -c"_qs);
    EXPECT_EQ(longLine.output.trimmed(), QString::number(word.size() + 1));
    // The line's standard input is /dev/null, not the script.
    EXPECT_EQ(run(u"cat; echo done"_qs).output, u"done\n"_qs);
}

TEST_F(CommandExecutorTest, StreamedOnlyRunsKeepNoCopy)
{
    auto observed = std::make_shared<Observed>();
    // Called directly because start() has no parameter for the ResultText choice.
    executor.execute(
        u"echo out; echo err >&2"_qs, std::nullopt, [observed](const QString &chunk) { observed->chunks << chunk; },
        [observed](const CommandResult &result) { observed->result = result; }, CommandExecutor::ResultText::streamedOnly);
    ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
    EXPECT_TRUE(observed->result->output.isEmpty());
    EXPECT_TRUE(observed->result->error.isEmpty());
    // "out\n" and "err\n" make 8 characters. Only the size is compared, as the order of the two
    // streams is open.
    EXPECT_EQ(observed->chunks.join(QString()).size(), 8);
}

TEST_F(CommandExecutorTest, RunsInTheGivenFolder)
{
    // pwd -P prints the path with links resolved and canonicalFilePath() does the same, so a
    // temporary folder reached through a link still compares equal.
    EXPECT_EQ(run(u"pwd -P"_qs, home.path()).output.trimmed(), QFileInfo(home.path()).canonicalFilePath());
}

TEST_F(CommandExecutorTest, EveryChunkReachesOnOutputBeforeTheResult)
{
    // The last piece has no newline and is written right before the shell exits, when output is
    // most easily overtaken by the result.
    auto observed = start(u"seq 1 30000; printf tail"_qs);
    ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
    QStringList numbers;
    for (int i = 1; i <= 30000; ++i)
        numbers.push_back(QString::number(i));
    const QString expected = numbers.join(u'\n') + u"\ntail"_qs;
    EXPECT_EQ(observed->result->output, expected);
    EXPECT_EQ(observed->chunksAtResult, expected);
}

// Much more than the reader lets wait for the main thread, on both streams.
TEST_F(CommandExecutorTest, OutputBeyondTheReadAheadArrivesWholeAndInOrder)
{
    // The error stream starts at 7, so the two texts differ from their first character and a
    // mix-up of the streams cannot go unnoticed.
    auto observed = start(u"seq 1 500000; seq 7 500000 >&2; printf tail"_qs);
    ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }, 60000));
    const auto numbers = [](int from, int to) {
        QString text;
        for (int i = from; i <= to; ++i)
            text += QString::number(i) + u'\n';
        return text;
    };
    EXPECT_EQ(observed->result->output, numbers(1, 500000) + u"tail"_qs);
    EXPECT_EQ(observed->result->error, numbers(7, 500000));
    // Chunks of the two streams interleave in no fixed order, so only the total length can be
    // compared. It still shows that nothing was lost, doubled or delivered after the result.
    EXPECT_EQ(observed->chunksAtResult.size(), observed->result->output.size() + observed->result->error.size());
}

// A background job inherits the output pipes; the run still ends with its shell.
TEST_F(CommandExecutorTest, ABackgroundJobHoldingThePipesDoesNotHoldTheResult)
{
    // The sleep outlasts the 20 seconds that run() waits, so a result that depended on the pipes
    // closing would come back as -999.
    const CommandResult result = run(u"sleep 300 & echo started"_qs);
    EXPECT_EQ(result.output, u"started\n"_qs);
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(CommandExecutorTest, CharactersSplitAcrossReadsSurvive)
{
    // The bytes of é are 303 251 and those of € are 342 202 254 in octal, so the first pause
    // splits é and the second splits €. An unfinished character has to be kept until the next
    // read. The byte 377 is never valid in UTF-8 and becomes U+FFFD.
    auto observed = start(u"printf '\\303'; sleep 0.3; printf '\\251\\342\\202'; sleep 0.3; printf '\\254!\\377'"_qs);
    ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
    const QString expected = u"é€!\uFFFD"_qs;
    EXPECT_EQ(observed->result->output, expected);
    EXPECT_EQ(observed->chunks.join(QString()), expected);
}

TEST_F(CommandExecutorTest, TerminateEndsTheWholeTree)
{
    // setsid moves its sleep into a session and process group of its own, where a signal to the
    // shell's group does not reach it. It can still be found through its parent, so ending it
    // takes a walk over the descendants.
    auto observed = start(u"setsid sleep 300 & sleep 300 | sleep 300; wait"_qs);
    ASSERT_TRUE(waitUntil([&] { return executor.isRunning(); }));
    const pid_t shell = executor.currentProcessId();
    // Taken while the shell lives: once it is dead its children get another parent and can no
    // longer be found from its id.
    const QList<pid_t> tree = waitForDescendants(shell, 3);
    ASSERT_GE(tree.size(), 3);

    // The diagnostic goes to the shell's logging category, not standard output.
    static QStringList messages;
    // A lambda used as a message handler is a plain function pointer and cannot capture, so the
    // list is static. It therefore outlives one execution of the test and has to be emptied first.
    messages.clear();
    // Debug messages of the category have to be switched on to reach the handler. The empty rule
    // set further down removes this again.
    QLoggingCategory::setFilterRules(u"pemrox.shell.debug=true"_qs);
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
        if (QByteArrayView(context.category) == "pemrox.shell")
            messages << text;
    });
    testing::internal::CaptureStdout();
    executor.terminateCommand();
    const std::string printed = testing::internal::GetCapturedStdout();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(printed.find("Terminating"), std::string::npos) << printed;
    EXPECT_EQ(messages, QStringList{u"Terminating process %1 and its children"_qs.arg(shell)});
    // The executor stops counting the run as current at once, before its result has been
    // delivered.
    EXPECT_FALSE(executor.isRunning());

    ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
    // 137 is 128 plus 9, so the shell was ended by SIGKILL.
    EXPECT_EQ(observed->result->exitCode, 137);
    // The processes vanish some time after the signal, so this polls. The group check also finds
    // members that were not in the earlier list.
    EXPECT_TRUE(waitUntil([&] {
        for (pid_t pid : tree) {
            if (isAlive(pid))
                return false;
        }
        return ProcessTree::groupMembers(shell, ProcessTree::snapshot()).isEmpty();
    }));
}

TEST_F(CommandExecutorTest, InterruptReachesThePipeline)
{
    auto observed = start(u"sleep 300 | sleep 300"_qs);
    ASSERT_TRUE(waitUntil([&] { return executor.isRunning(); }));
    const pid_t shell = executor.currentProcessId();
    const QList<pid_t> tree = waitForDescendants(shell, 2);
    executor.interruptCommand();
    ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
    EXPECT_EQ(observed->result->exitCode, 130);
    // value() gives 0 for an entry that is not there, where at() would abort on a list that came
    // back short.
    EXPECT_TRUE(waitUntil([&] { return !isAlive(tree.value(0)) && !isAlive(tree.value(1)); }));
}

// The app started under nohup or by a launcher that ignores SIGINT (and
// blocks signals on its thread): the children still get Ctrl+C as in a
// terminal. A program that ignores it itself ends after the grace.
TEST_F(CommandExecutorTest, InterruptEndsChildrenOfAnAppThatIgnoresSigint)
{
    // Ignored signals and the blocked mask pass through fork and exec, so the test process takes
    // on that state before it starts the run. The old values are kept because the change would
    // otherwise carry over into later tests.
    struct sigaction ignore {}, previousInt {}, previousPipe {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previousInt);
    sigaction(SIGPIPE, &ignore, &previousPipe);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    auto observed = start(u"yes >/dev/null"_qs);
    ASSERT_TRUE(waitUntil([&] { return executor.isRunning(); }));
    const pid_t shell = executor.currentProcessId();
    const QList<pid_t> yes = waitForDescendants(shell, 1);
    ASSERT_EQ(yes.size(), 1);
    // What the child starts with once it runs yes (between fork and exec the
    // shell may still block signals): nothing ignored, nothing blocked.
    ASSERT_TRUE(waitUntil([&] {
        QFile comm(u"/proc/%1/comm"_qs.arg(yes.front()));
        return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "yes";
    }));
    QFile status(u"/proc/%1/status"_qs.arg(yes.front()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QByteArray fields = status.readAll();
    // The masks are 16 hexadecimal digits with one bit for each signal, so a single ignored or
    // blocked signal changes the text. The newline in front ties the match to the start of the
    // field's own line.
    EXPECT_TRUE(fields.contains("\nSigBlk:\t0000000000000000\n")) << fields.constData();
    EXPECT_TRUE(fields.contains("\nSigIgn:\t0000000000000000\n")) << fields.constData();
    executor.interruptCommand();
    // Without a grace kill: only SIGINT can end it.
    EXPECT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
    // The check above is non-fatal, so the result may still be empty here; value_or avoids reading
    // it.
    EXPECT_EQ(observed->result.value_or(CommandResult{}).exitCode, 130);

    // An empty trap makes the shell ignore SIGINT and yes inherits that, so the interrupt ends
    // neither. After the 300 ms of grace comes SIGKILL, hence 137 instead of 130.
    auto stubborn = start(u"trap '' INT; yes >/dev/null"_qs);
    ASSERT_TRUE(waitUntil([&] { return executor.isRunning(); }));
    const QList<pid_t> tree = waitForDescendants(executor.currentProcessId(), 1);
    executor.interruptCommand(std::chrono::milliseconds(300));
    EXPECT_TRUE(waitUntil([&] { return stubborn->result.has_value(); }));
    EXPECT_EQ(stubborn->result.value_or(CommandResult{}).exitCode, 137);
    EXPECT_TRUE(waitUntil([&] { return !isAlive(tree.value(0)); }));

    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
}

// A grace kill is for the run it was asked for: once that shell has ended,
// the executor's next run is left alone.
TEST_F(CommandExecutorTest, GraceKillOfAnEndedRunHitsNothingElse)
{
    auto first = start(u"sleep 300"_qs);
    ASSERT_TRUE(waitUntil([&] { return executor.isRunning(); }));
    // SIGINT ends the sleep at once, long before the 300 ms are over, so the second run starts
    // while the grace is still counting.
    executor.interruptCommand(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitUntil([&] { return first->result.has_value(); }));
    EXPECT_EQ(first->result->exitCode, 130);
    // One second outlasts the remaining grace. A kill aimed at whatever shell is current would hit
    // this run midway and give 137 instead of 0.
    auto second = start(u"sleep 1; echo done"_qs);
    ASSERT_TRUE(waitUntil([&] { return second->result.has_value(); }));
    EXPECT_EQ(second->result->exitCode, 0);
    EXPECT_EQ(second->result->output, u"done\n"_qs);
}

TEST_F(CommandExecutorTest, TerminateWithNothingRunningDoesNothing)
{
    // A finished run comes first, so the calls below meet an executor that has had a shell, not
    // one that was never used.
    run(u"true"_qs);
    testing::internal::CaptureStdout();
    executor.terminateCommand();
    executor.interruptCommand();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(CommandExecutorTest, AnEarlierRunEndingKeepsTheLatestTerminable)
{
    // Two runs overlap on one executor, and terminateCommand() is for the one started last.
    auto first = start(u"sleep 0.2"_qs);
    auto second = start(u"sleep 300"_qs);
    ASSERT_TRUE(waitUntil([&] { return first->result.has_value(); }));
    // The first run's end must not clear what the executor keeps about the second; otherwise
    // nothing would be left to terminate.
    ASSERT_TRUE(executor.isRunning());
    testing::internal::CaptureStdout();
    executor.terminateCommand();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(waitUntil([&] { return second->result.has_value(); }));
    EXPECT_EQ(second->result->exitCode, 137);
}

TEST_F(CommandExecutorTest, ReleasedExecutorStillDeliversTheResult)
{
    auto other = std::make_unique<CommandExecutor>(cache, interactive);
    auto observed = start(u"sleep 0.2; printf done"_qs, std::nullopt, other.get());
    // The shell is still in its sleep here. Releasing the executor neither kills it nor drops the
    // callbacks, so the output and status 0 still arrive.
    other.reset();
    ASSERT_TRUE(waitUntil([&] { return observed->result.has_value(); }));
    EXPECT_EQ(observed->result->output, u"done"_qs);
    EXPECT_EQ(observed->result->exitCode, 0);
}

TEST_F(CommandExecutorTest, ChildEnvironmentIsTheFallbackUntilLoadedThenTheCapture)
{
    // The variable has to be set in this process, or "unset" below would not prove that the
    // child's environment is built anew. ${NAME-unset} gives "unset" only for a variable that does
    // not exist, not for an empty one.
    ASSERT_TRUE(qEnvironmentVariableIsSet("PEMROX_SOURCE_DIR"));
    EXPECT_EQ(run(u"printf '%s|%s' \"$LANG\" \"${PEMROX_SOURCE_DIR-unset}\""_qs).output, u"en_US.UTF-8|unset"_qs);

    // The capture replaces the fallback as a whole: LANG was there a moment ago and is gone now
    // because the captured set lacks it.
    cache.applyCapture({{u"PATH"_qs, qEnvironmentVariable("PATH")}, {u"CAPTURED"_qs, u"yes"_qs}}, {}, {});
    EXPECT_EQ(run(u"printf '%s|%s' \"$CAPTURED\" \"${LANG-unset}\""_qs).output, u"yes|unset"_qs);
}

TEST_F(CommandExecutorTest, CapturedValuesNeitherBreakTheScriptNorRunCode)
{
    // Holds both kinds of quotes, both forms of command substitution, and a backslash before a
    // line break. Wrong quoting would end the string early, run a touch or lose characters.
    const QString evil = u"a\"b $(touch pwned1) `touch pwned2` 'q' \\\nsecond line"_qs;
    cache.applyCapture({{u"PATH"_qs, qEnvironmentVariable("PATH")}, {u"JAVA_HOME"_qs, evil}},
                       {{u"say"_qs, u"printf '%s' \"it's\""_qs}, {u"odd"_qs, u"echo '$(touch pwned3)' \"`touch pwned4`\""_qs}},
                       {});
    // Run in the temporary folder because the touch commands use relative names: anything that did
    // run would leave its file where the last check looks. The alias odd is never called, so its
    // definition alone must not run anything.
    const CommandResult result = run(u"printf '%s' \"$JAVA_HOME\""_qs, home.path());
    EXPECT_EQ(result.output, evil) << qPrintable(result.error);
    EXPECT_EQ(result.exitCode, 0);
    // The alias runs with its quotes intact.
    EXPECT_EQ(run(u"say"_qs, home.path()).output, u"it's"_qs);
    EXPECT_TRUE(QDir(home.path()).entryList({u"pwned*"_qs}).isEmpty());
}
