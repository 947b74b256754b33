/*
 * Runs commands in zsh on a pseudo-terminal through PTYProcess and checks what the child sees,
 * what it prints and how it ends. The fixture's start() passes callbacks that fill a shared
 * Observed record, and run() also waits for the exit code. A test that runs several commands puts
 * a new PTYProcess in place before each further one. Expected text has "\r\n" where the command
 * wrote "\n", because the terminal converts it on output. The last test calls childEnvironment()
 * directly and starts no process.
 */
#include "ExecTestSupport.h"

#include "shell/PTYProcess.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

using namespace Pemrox;
using Pemrox::Test::waitUntil;

namespace {

struct Observed
{
    QString output;
    // Copied when the exit code arrives, so output delivered after the completion would be missing
    // here.
    QString outputAtCompletion;
    // Shows whether output is batched: the text alone looks the same in one call or in thousands.
    int outputCalls = 0;
    std::optional<std::int32_t> exitCode;
    int completions = 0;
};

struct PTYProcessTest : ::testing::Test
{
    Pemrox::Test::ScopedHome home;
    // Held by pointer so that a test can replace it for another command or release it while the
    // child runs.
    std::unique_ptr<PTYProcess> pty = std::make_unique<PTYProcess>();

    std::shared_ptr<Observed> start(const QString &command, const std::optional<QString> &folder = std::nullopt)
    {
        auto observed = std::make_shared<Observed>();
        pty->startPTY(
            command, folder, std::nullopt,
            [observed](const QString &text) {
                observed->output += text;
                ++observed->outputCalls;
            },
            [observed](std::int32_t code) {
                observed->outputAtCompletion = observed->output;
                observed->exitCode = code;
                ++observed->completions;
            });
        return observed;
    }

    // A timeout is a non-fatal failure and leaves exitCode empty, which then compares unequal to
    // any expected code.
    std::shared_ptr<Observed> run(const QString &command, const std::optional<QString> &folder = std::nullopt)
    {
        auto observed = start(command, folder);
        EXPECT_TRUE(waitUntil([&] { return observed->exitCode.has_value(); }, 20000)) << qPrintable(command);
        return observed;
    }
};

// Whether signal is in a mask line of /proc/PID/status ("SigIgn:\t0000000000001000").
bool inMask(const QString &status, const QString &field, int signal)
{
    for (const QString &line : status.split(u'\n')) {
        // Signal n is bit n-1 of the hexadecimal mask: in 1000, bit 12 is set, which is signal 13,
        // SIGPIPE. The colon keeps a field from matching a longer name.
        if (line.startsWith(field + u':'))
            return (line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    // Without the line nothing is known about the signal. The true returned here also fails the
    // callers, which expect the bit to be clear.
    ADD_FAILURE() << "no " << qPrintable(field) << " line";
    return true;
}

} // namespace

TEST_F(PTYProcessTest, ChildSeesATerminalOfFortyByOneHundredTwenty)
{
    // Exported only in this profile, so seeing it in the output proves that the shell read .zshrc
    // from the temporary HOME.
    home.write(u".zshrc"_qs, "export FROM_ZSHRC=yes\n");
    auto observed = run(u"stty size; echo \"$TERM|$COLORTERM|$FROM_ZSHRC\"; [ -t 0 ] && echo tty"_qs);
    EXPECT_EQ(observed->exitCode, 0);
    // stty size prints rows before columns.
    EXPECT_EQ(observed->output, u"40 120\r\nxterm-256color|truecolor|yes\r\ntty\r\n"_qs);
    EXPECT_EQ(observed->completions, 1);
    EXPECT_FALSE(pty->isRunning());
    // Once the run is over, neither the descriptor nor the process id may linger, as the system
    // can give both numbers to something else.
    EXPECT_EQ(pty->masterFD(), -1);
    EXPECT_EQ(pty->childPID(), -1);
}

TEST_F(PTYProcessTest, ShellMessagesAreTheUsersNotTheWrappers)
{
    // As a terminal's zsh says it: no line number of the profile lines before the command.
    auto missing = run(u"no-such-program-7c1f --version"_qs);
    EXPECT_EQ(missing->exitCode, 127);
    EXPECT_EQ(missing->output, u"zsh: command not found: no-such-program-7c1f\r\n"_qs);
    // Other messages count the command's own lines only.
    pty = std::make_unique<PTYProcess>();
    auto file = run(u"./no-such-file-7c1f"_qs);
    EXPECT_EQ(file->output, u"zsh:1: no such file or directory: ./no-such-file-7c1f\r\n"_qs);
    // A profile's own handler stays in charge.
    pty = std::make_unique<PTYProcess>();
    // Written just before the last run, since the earlier ones need zsh's own message.
    home.write(u".zshrc"_qs, "command_not_found_handler() { echo \"mine: $1\"; return 127; }\n");
    EXPECT_EQ(run(u"no-such-program-7c1f"_qs)->output, u"mine: no-such-program-7c1f\r\n"_qs);
}

TEST_F(PTYProcessTest, ProgramsGitStartsGetTheTerminal)
{
    // git's editor runs on the same terminal, with its line modes and TERM.
    QTemporaryDir repo;
    // stty's words are put on lines of their own so that grep -x finds "opost" but not the
    // switched-off "-opost". The final colon takes the file name that git appends to the editor
    // command. The editor leaves the message empty, so git gives up on the commit, and only the
    // output is checked. The name and mail come by -c because the temporary HOME has no git
    // settings.
    auto observed = run(u"git init -q && GIT_EDITOR='stty -a | tr \" ;\" \"\\n\\n\" | grep -x -e opost -e onlcr; "
                        u"echo \"$TERM\"; [ -t 0 ] && [ -t 1 ] && echo tty; :' git -c user.name=a -c user.email=a@b "
                        u"commit -q --allow-empty"_qs,
                        repo.path());
    EXPECT_TRUE(observed->output.contains(u"opost\r\nonlcr\r\nxterm-256color\r\ntty\r\n"_qs))
        << observed->output.toStdString();
}

TEST_F(PTYProcessTest, ExitCodes)
{
    const QList<std::pair<QString, int>> cases = {
        {u"exit 3"_qs, 3}, {u"kill -INT $$"_qs, 130}, {u"kill -KILL $$"_qs, 137}, {u"true"_qs, 0}};
    for (const auto &[command, code] : cases) {
        pty = std::make_unique<PTYProcess>();
        EXPECT_EQ(run(command)->exitCode, code) << qPrintable(command);
    }
}

TEST_F(PTYProcessTest, LastOutputArrivesBeforeTheCompletion)
{
    auto observed = run(u"printf 'last words'; exit 3"_qs);
    EXPECT_EQ(observed->exitCode, 3);
    EXPECT_EQ(observed->outputAtCompletion, u"last words"_qs);
}

TEST_F(PTYProcessTest, LongOutputArrivesWholeAndInOrder)
{
    auto observed = run(u"seq 1 20000"_qs);
    QStringList numbers;
    for (int i = 1; i <= 20000; ++i)
        numbers.push_back(QString::number(i));
    EXPECT_EQ(observed->output, numbers.join(u"\r\n"_qs) + u"\r\n"_qs);
    EXPECT_LT(observed->outputCalls, 20000); // batched, not one call per line
}

TEST_F(PTYProcessTest, CharacterSplitAcrossReadsSurvives)
{
    // The first two of the three bytes of € arrive alone and have to be held back until the third
    // comes.
    auto observed = run(u"printf '\\342\\202'; sleep 0.3; printf '\\254\\n'"_qs);
    EXPECT_EQ(observed->output, u"€\r\n"_qs);
}

// With a byte handler the output comes as the bytes read, whole and in
// order before the completion, and the text handler gets none of it.
TEST_F(PTYProcessTest, ByteHandlerGetsTheRawBytesInstead)
{
    auto bytes = std::make_shared<QByteArray>();
    // Set before the start, so that even the first bytes go to it.
    pty->setByteOutputHandler([bytes](QByteArrayView more) { bytes->append(more); });
    auto observed = run(u"printf '\\342\\202'; sleep 0.3; printf '\\254 \\377'; seq 1 20000 | tail -n 1"_qs);
    EXPECT_EQ(observed->exitCode, 0);
    // The literal is split because a hexadecimal escape would take the digits of 20000 as its own.
    // The invalid byte stays as it is, where decoded text would have U+FFFD.
    EXPECT_EQ(*bytes, QByteArray("\xe2\x82\xac \xff" "20000\r\n"));
    EXPECT_TRUE(observed->output.isEmpty());
}

TEST_F(PTYProcessTest, WorkingFolderOrTheInheritedOne)
{
    EXPECT_EQ(run(u"pwd -P"_qs, home.path())->output.trimmed(), QFileInfo(home.path()).canonicalFilePath());
    pty = std::make_unique<PTYProcess>();
    // A folder that does not exist is no launch failure here: the child runs in the application's
    // current folder instead.
    EXPECT_EQ(run(u"pwd -P"_qs, home.filePath(u"missing"_qs))->output.trimmed(),
              QFileInfo(QDir::currentPath()).canonicalFilePath());
}

TEST_F(PTYProcessTest, ChildStartsCleanWhateverTheApplicationHolds)
{
    // Ignored signals and the blocked mask are inherited through fork and exec, so the child shows
    // them unless they are reset on the way.
    struct sigaction ignore {}, oldInt {}, oldPipe {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigset_t usr1, oldMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);
    // A descriptor without close-on-exec survives exec, so the child has it unless it is closed
    // explicitly.
    const int leaked = ::open("/dev/null", O_RDONLY); // no close-on-exec

    // The status is that of cat, which inherits its signal state from the shell, while $$ names
    // the shell itself for the descriptor check.
    auto observed = start(QStringLiteral("cat /proc/self/status; [ -e /proc/$$/fd/%1 ] && echo fd-open || echo fd-closed")
                              .arg(leaked));
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::close(leaked);

    ASSERT_TRUE(waitUntil([&] { return observed->exitCode.has_value(); }));
    const QString status = observed->output;
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE})
        EXPECT_FALSE(inMask(status, u"SigIgn"_qs, signal)) << signal;
    EXPECT_FALSE(inMask(status, u"SigBlk"_qs, SIGUSR1));
    EXPECT_TRUE(status.contains(u"fd-closed"_qs));
}

// The shell leads a session of its own on the terminal, so Ctrl+C written
// to the terminal interrupts the program running in it.
TEST_F(PTYProcessTest, CtrlCReachesTheProgramThroughItsControllingTerminal)
{
    // The sixth field of the stat line is the session id; it equals the shell's own process id
    // only when the shell leads the session.
    auto observed = start(u"read -r _ _ _ _ _ sid _ < /proc/$$/stat; [ \"$sid\" = $$ ] && echo leader; "
                          u"echo ready; sleep 30"_qs);
    // Waits until the command line is running, so that the interrupt cannot arrive while the shell
    // is still starting.
    ASSERT_TRUE(waitUntil([&] { return observed->output.contains(u"ready"_qs); }, 20000));
    EXPECT_TRUE(observed->output.contains(u"leader"_qs)) << qPrintable(observed->output);
    // The byte 3 is what Ctrl+C sends; the terminal turns it into SIGINT for its foreground
    // process group.
    ASSERT_TRUE(pty->write("\x03"));
    ASSERT_TRUE(waitUntil([&] { return observed->exitCode.has_value(); }, 20000));
    EXPECT_EQ(observed->exitCode, 130);
}

TEST_F(PTYProcessTest, KeyWritesThatFillTheTerminalAreAllDelivered)
{
    // Raw mode lifts the limit on the length of an input line, and -echo keeps the bytes from
    // coming back as output. 300000 bytes are far more than a terminal holds at once, so the rest
    // has to follow as head reads.
    auto observed = start(u"stty raw -echo; echo ready; head -c 300000 | wc -c"_qs);
    ASSERT_TRUE(waitUntil([&] { return observed->output.contains(u"ready"_qs); }));
    ASSERT_TRUE(pty->write(QByteArray(300000, 'x')));
    ASSERT_TRUE(waitUntil([&] { return observed->exitCode.has_value(); }, 20000));
    EXPECT_TRUE(observed->output.contains(u"300000"_qs)) << qPrintable(observed->output);
    // After the end of the run a write is refused, not queued.
    EXPECT_FALSE(pty->write("late"));
}

TEST_F(PTYProcessTest, KeysWrittenBeforeTheChildHasStartedReachIt)
{
    // The shell starts on a thread: keys typed at once wait in the terminal.
    auto observed = start(u"read -r line; echo \"got:$line\""_qs);
    // The return key sends "\r", which the terminal turns into the newline that read waits for.
    ASSERT_TRUE(pty->write("typed ahead\r"));
    ASSERT_TRUE(waitUntil([&] { return observed->exitCode.has_value(); }, 20000));
    EXPECT_EQ(observed->exitCode, 0);
    EXPECT_TRUE(observed->output.contains(u"got:typed ahead"_qs)) << qPrintable(observed->output);
}

TEST_F(PTYProcessTest, ReleasingARunningProcessHangsUpAndReapsTheChild)
{
    auto observed = start(u"sleep 300"_qs);
    ASSERT_TRUE(pty->isRunning());
    // isRunning() is already true while the child is still being started, so its process id has to
    // be waited for.
    ASSERT_TRUE(waitUntil([&] { return pty->childPID() > 0; }));
    const pid_t child = pty->childPID();
    pty.reset();
    // A process that has ended keeps its /proc entry until its parent collects it, so the entry
    // going away proves the reaping as well as the end.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(child)); }));
    // Lets anything still queued run first, so that a late completion would be counted: a released
    // process must not report one.
    QCoreApplication::processEvents();
    EXPECT_EQ(observed->completions, 0);
}

TEST(PTYProcessEnvironment, PathAndTerminalVariables)
{
    const QMap<QString, QString> noPath = {{u"USER"_qs, u"me"_qs}, {u"CLICOLOR_FORCE"_qs, u"0"_qs}};
    const auto plain = PTYProcess::childEnvironment(noPath, u"x86_64"_qs, std::nullopt);
    EXPECT_EQ(plain.value(u"PATH"_qs), u"/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"_qs);
    EXPECT_EQ(plain.value(u"USER"_qs), u"me"_qs);
    EXPECT_EQ(plain.value(u"CLICOLOR_FORCE"_qs), u"0"_qs); // not set here
    EXPECT_EQ(plain.value(u"HOME"_qs), QDir::homePath());
    for (const auto &[name, value] : QList<std::pair<QString, QString>>{{u"TERM"_qs, u"xterm-256color"_qs},
                                                                       {u"COLORTERM"_qs, u"truecolor"_qs},
                                                                       {u"LANG"_qs, u"en_US.UTF-8"_qs},
                                                                       {u"CLICOLOR"_qs, u"1"_qs},
                                                                       {u"FORCE_COLOR"_qs, u"1"_qs}})
        EXPECT_EQ(plain.value(name), value) << qPrintable(name);

    // The added folders go in front of the given PATH and repeats are kept: /usr/bin and /bin
    // appear twice.
    const auto arm = PTYProcess::childEnvironment({{u"PATH"_qs, u"/usr/bin:/bin"_qs}}, u"arm64"_qs, std::nullopt);
    EXPECT_EQ(arm.value(u"PATH"_qs), u"/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin:/usr/bin:/bin"_qs);

    // The extra variables are applied last and replace whole values, so PATH is just "/only",
    // without the folders added in front.
    const auto extra = PTYProcess::childEnvironment(
        {{u"PATH"_qs, u"/x"_qs}}, u"x86_64"_qs, QMap<QString, QString>{{u"PATH"_qs, u"/only"_qs}, {u"A"_qs, u"1"_qs}});
    EXPECT_EQ(extra.value(u"PATH"_qs), u"/only"_qs);
    EXPECT_EQ(extra.value(u"A"_qs), u"1"_qs);
}
