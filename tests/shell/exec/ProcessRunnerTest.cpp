/*
 * Runs real programs through ProcessRunner and checks what comes back: arguments, standard input,
 * both output streams, exit codes and failures. Most tests pass a request to the start helper,
 * whose callbacks file each chunk and result into a Collected, and then wait until the result has
 * arrived. The interrupt tests also look into /proc, so they depend on Linux. The last test sends
 * quoted text through /bin/sh to check shellQuote against a real shell.
 */
#include "shell/ProcessRunner.h"
#include "shell/ShellQuote.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace Pemrox;
using Pemrox::Test::waitUntil;

namespace {

struct Collected
{
    QList<std::pair<ProcessStream, QString>> chunks;
    std::optional<ProcessResult> result;
    // Counts deliveries, because the optional alone looks the same after one result as after two.
    int results = 0;
};

void start(ProcessRunner &runner, const ProcessRequest &request, Collected &into)
{
    runner.start(
        request, [&into](ProcessStream stream, const QString &chunk) { into.chunks.push_back({stream, chunk}); },
        [&into](const ProcessResult &result) {
            into.result = result;
            ++into.results;
        });
}

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still answers it,
// so the state letter after the bracketed command name in stat is read as well, and state Z counts
// as gone.
bool processExists(pid_t pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    return ::kill(pid, 0) == 0 && stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

} // namespace

TEST(ProcessRunner, ArgumentsReachTheProgramUnchanged)
{
    // Each of these would change if a shell or a split at blanks came between the runner and the
    // program: runs of blanks, quotes, substitutions, option look-alikes, an empty argument, a
    // line feed.
    const QStringList arguments{u"with blanks  inside"_qs, u"it's \"quoted\""_qs, u"$HOME `id` $(id)"_qs,
                                u"-n"_qs,                  u"--"_qs,                  u""_qs,
                                u"ünï\ncode"_qs};
    ProcessRunner runner;
    Collected got;
    // printf repeats its format for each further argument, so each one comes out in its own
    // brackets and the empty one still shows as [].
    start(runner, {u"printf"_qs, QStringList{u"[%s]"_qs} + arguments, {}, {}}, got);
    ASSERT_TRUE(waitUntil([&] { return got.result.has_value(); }));
    QString expected;
    for (const auto &argument : arguments)
        expected += u'[' + argument + u']';
    EXPECT_EQ(got.result->output, expected);
    EXPECT_EQ(got.result->exitCode, 0);
}

TEST(ProcessRunner, StandardInputIsTheRequestsOrNothing)
{
    // A script larger than a pipe's buffer arrives whole; without one the program reads end of file.
    const QByteArray big(200000, 'x');
    ProcessRunner fed;
    Collected withInput;
    ProcessRequest request{u"wc"_qs, {u"-c"_qs}, {}, {}};
    request.standardInput = big;
    start(fed, request, withInput);
    ProcessRunner empty;
    Collected without;
    start(empty, {u"wc"_qs, {u"-c"_qs}, {}, {}}, without);
    ASSERT_TRUE(waitUntil([&] { return withInput.result && without.result; }));
    EXPECT_EQ(withInput.result->output.trimmed(), u"200000"_qs);
    EXPECT_EQ(without.result->output.trimmed(), u"0"_qs);
}

TEST(ProcessRunner, EnvironmentFolderAndSeparateStreamsInOrder)
{
    QTemporaryDir dir;
    ProcessRunner runner;
    Collected got;
    // The pause lets e1 arrive well before o2. Output and error are separate streams, so without
    // it their relative order could not be checked.
    const QString script = u"pwd; printf 'o1\\n'; printf 'e1\\n' >&2; sleep 0.2; printf 'o2 %s\\n' \"$PEMROX_PROBE\"; "
                           u"printf 'e2\\n' >&2; exit 3"_qs;
    start(runner, {u"/bin/sh"_qs, {u"-c"_qs, script}, {{u"PEMROX_PROBE"_qs, u"a b"_qs}}, dir.path()}, got);
    ASSERT_TRUE(waitUntil([&] { return got.result.has_value(); }));
    // The temporary folder may lie behind a symbolic link, so the expected path is resolved before
    // it is compared with what pwd prints.
    const QString folder = QDir(dir.path()).canonicalPath();
    EXPECT_EQ(got.result->output, folder + u"\no1\no2 a b\n"_qs);
    EXPECT_EQ(got.result->error, u"e1\ne2\n"_qs);
    EXPECT_EQ(got.result->exitCode, 3);
    // The combined text keeps arrival order across the pause.
    EXPECT_LT(got.result->combined.indexOf(u"e1"_qs), got.result->combined.indexOf(u"o2"_qs));
    // Joined without regard to stream, the chunks must give the combined text, so none is lost,
    // repeated or reordered.
    QString fromChunks;
    for (const auto &[stream, chunk] : got.chunks)
        fromChunks += chunk;
    EXPECT_EQ(fromChunks, got.result->combined);
}

TEST(ProcessRunner, InterruptGives130AndLeavesNoChild)
{
    ProcessRunner runner;
    Collected got;
    // The shell waits for a child of its own: the interrupt reaches the whole group.
    start(runner, {u"/bin/sh"_qs, {u"-c"_qs, u"sleep 301 & wait"_qs}, {}, {}}, got);
    ASSERT_TRUE(waitUntil([&] { return runner.processId() > 0; }));
    const pid_t pid = runner.processId();
    // The kernel lists a task's child processes here. Waiting for an entry makes sure sleep is
    // already running, or the interrupt could reach the shell before there is a child to leave
    // behind.
    ASSERT_TRUE(waitUntil([&] {
        QFile children(u"/proc/%1/task/%1/children"_qs.arg(pid));
        return children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty();
    }));
    runner.interrupt();
    ASSERT_TRUE(waitUntil([&] { return got.result.has_value(); }));
    // 128 plus 2, the number of SIGINT.
    EXPECT_EQ(got.result->exitCode, 130);
    // The other tests sleep for 300, so 301 finds only this test's child.
    EXPECT_TRUE(waitUntil([] { return !Pemrox::Test::processRuns({u"sleep"_qs, u"301"_qs}); }));
    EXPECT_FALSE(processExists(pid));
}

// From an app that ignores SIGINT (nohup): the program gets it at its
// default; one that ignores it itself is killed after the grace.
TEST(ProcessRunner, InterruptReachesProgramsOfAnAppThatIgnoresSigint)
{
    // An ignored signal stays ignored across fork and exec, so a child that simply inherited this
    // would sleep through the interrupt.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previous);
    ProcessRunner runner;
    Collected got;
    start(runner, {u"sleep"_qs, {u"300"_qs}, {}, {}}, got);
    ASSERT_TRUE(waitUntil([&] { return runner.processId() > 0; }));
    runner.interrupt();
    EXPECT_TRUE(waitUntil([&] { return got.result.has_value(); }));
    EXPECT_EQ(got.result.value_or(ProcessResult{}).exitCode, 130);

    ProcessRunner stubborn;
    Collected ignored;
    // The empty trap makes the shell ignore SIGINT, and exec passes that on to sleep under the
    // same process id. Once the command line starts with sleep, the trap is known to be in place.
    start(stubborn, {u"/bin/sh"_qs, {u"-c"_qs, u"trap '' INT; exec sleep 300"_qs}, {}, {}}, ignored);
    ASSERT_TRUE(waitUntil([&] { return stubborn.processId() > 0; }));
    ASSERT_TRUE(waitUntil([&] { // past the trap
        QFile command(u"/proc/%1/cmdline"_qs.arg(stubborn.processId()));
        return command.open(QIODevice::ReadOnly) && command.readAll().startsWith("sleep");
    }));
    stubborn.interrupt(std::chrono::milliseconds(300));
    EXPECT_TRUE(waitUntil([&] { return ignored.result.has_value(); }));
    // 128 plus 9: SIGKILL ended it after the 300 ms grace.
    EXPECT_EQ(ignored.result.value_or(ProcessResult{}).exitCode, 137);
    sigaction(SIGINT, &previous, nullptr);
}

TEST(ProcessRunner, FailuresComeOnceAndLater)
{
    ProcessRunner runner;
    Collected missing;
    start(runner, {u"/nonexistent/program"_qs, {}, {}, {}}, missing);
    EXPECT_FALSE(missing.result.has_value()); // never inside start
    ASSERT_TRUE(waitUntil([&] { return missing.result.has_value(); }));
    EXPECT_EQ(missing.result->exitCode, -1);
    EXPECT_FALSE(missing.result->error.isEmpty());

    // The same runner is started again with a program that would exit with 0. It reports -1, so a
    // runner serves one start only, and the refusal still comes through the callback.
    Collected second;
    start(runner, {u"true"_qs, {}, {}, {}}, second);
    ASSERT_TRUE(waitUntil([&] { return second.result.has_value(); }));
    EXPECT_EQ(second.result->exitCode, -1);
    // The condition never holds, so this just waits 100 ms, giving a surplus result time to arrive
    // before the count.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(missing.results + second.results, 2);
}

TEST(ShellQuote, RoundTripsThroughAShell)
{
    for (const QString &text : {u""_qs, u"plain"_qs, u"it's"_qs, u"$HOME `id` \"x\""_qs, u"a\nb"_qs, u"'''"_qs}) {
        ProcessRunner runner;
        Collected got;
        // printf %s adds no line feed, so the output must equal the text exactly.
        start(runner, {u"/bin/sh"_qs, {u"-c"_qs, u"printf %s "_qs + shellQuote(text)}, {}, {}}, got);
        ASSERT_TRUE(waitUntil([&] { return got.result.has_value(); }));
        EXPECT_EQ(got.result->output, text);
    }
}
