// Shell and tab robustness end to end through the headless driver: cd in its
// shell forms, files the viewer must not wait on, launch failures as an
// unprivileged user, and a standard output that holds only the JSON array.
#include "Tabctl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.left(300).toStdString() << '"';
}

namespace {

using Pemrox::Test::byCommand;
using Entry = Pemrox::Test::TabctlEntry;
using Result = Pemrox::Test::TabctlResult;

// Runs tabctl (through prefix, when given, e.g. setpriv) on the lines; stdout
// must parse as one JSON array, nothing else.
Result tabctl(const QStringList &lines, const QStringList &arguments, const QStringList &prefix = {},
              const QStringList &environment = {})
{
    // The driver is told not to insist on success, because the tests compare result.exitCode
    // themselves and can then show standard error with a mismatch.
    Pemrox::Test::TabctlRun run;
    run.arguments = arguments;
    run.input = Pemrox::Test::tabctlInput(lines);
    run.prefix = prefix;
    // A pair is cut at its first equals sign only: "A=b=c" sets A to "b=c", because the second
    // section call runs to the end of the string. The pairs are added on top of whatever
    // environment the run already has.
    for (const QString &pair : environment)
        run.environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    run.expectSuccess = false;
    return Pemrox::Test::runTabctl(run);
}

// Joins what a command printed. The first entry of a group is the command itself, so mid(1) skips
// it; a command that printed nothing gives an empty string. Output may come in several entries, so
// tests compare the joined text.
QString outputOf(const QList<Entry> &group)
{
    QString text;
    for (const auto &e : group.mid(1))
        text += e.content;
    return text;
}

} // namespace

TEST(ShellRobustness, CdInItsShellFormsAndQuotedNames)
{
    QTemporaryDir dir;
    // The folder is resolved first, as the temporary path may contain a symbolic link and the
    // paths compared below are partly resolved ones.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QDir(root).mkpath(u"my dir"_qs);
    QFile file(root + u"/my dir/my file.txt"_qs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("inside\n");
    file.close();
    const QString home = QDir::homePath();

    // A command's workingPath is the folder it started in, so each cd is judged by the entry of
    // the line after it. The closing true does nothing but record where the last cd led. Going
    // back and forth with cd - also needs the tab to remember its previous folder between lines.
    const auto groups = byCommand(tabctl({u"cd 'my dir'"_qs, u"cat 'my file.txt'"_qs, u"cd -"_qs, u"cd \"my dir\""_qs,
                                          u"cd $HOME"_qs, u"cd ~"_qs, u"cd ${HOME}/../"_qs, u"true"_qs},
                                         {u"--cwd"_qs, root})
                                      .entries);
    ASSERT_EQ(groups.size(), 8);
    for (const auto &g : groups)
        EXPECT_EQ(g[0].exitCode, 0) << g[0].content.toStdString();
    EXPECT_EQ(groups[1][0].workingPath, root + u"/my dir"_qs);
    ASSERT_EQ(groups[1].size(), 2);
    EXPECT_EQ(groups[1][1].type, "fileViewerUI");
    EXPECT_TRUE(groups[1][1].content.contains(u"inside"_qs));
    EXPECT_EQ(outputOf(groups[2]), root + u'\n'); // cd - says where it went
    // Started after cd -, so the tab is back in root; the next line then proves the double-quoted
    // form from the same starting point.
    EXPECT_EQ(groups[3][0].workingPath, root);
    EXPECT_EQ(groups[4][0].workingPath, root + u"/my dir"_qs);
    EXPECT_EQ(groups[5][0].workingPath, QFileInfo(home).canonicalFilePath()); // through the shell: pwd -P
    // The result of cd ~ is compared with the home path as Qt spells it, without resolving links,
    // unlike the $HOME forms before and after it.
    EXPECT_EQ(groups[6][0].workingPath, home);
    EXPECT_EQ(groups[7][0].workingPath, QFileInfo(home + u"/.."_qs).canonicalFilePath());
}

TEST(ShellRobustness, ShellMessagesReadAsInAShell)
{
    QTemporaryDir dir;
    const auto groups = byCommand(
        tabctl({u"no-such-command-here"_qs, u"cd $HOME/no-such-folder"_qs}, {u"--cwd"_qs, dir.path()}).entries);
    ASSERT_EQ(groups.size(), 2);
    // 127 is the shell's code for a command it cannot find.
    EXPECT_EQ(groups[0][0].exitCode, 127);
    EXPECT_EQ(outputOf(groups[0]), u"zsh: command not found: no-such-command-here\n"_qs);
    EXPECT_EQ(groups[1][0].exitCode, 1);
    // The message names the folder after $HOME has been expanded, not the text that was typed.
    EXPECT_EQ(outputOf(groups[1]), u"cd: no such file or directory: "_qs + QDir::homePath() + u"/no-such-folder\n"_qs);
}

// Opening a FIFO for reading blocks until a writer opens it too. Nothing writes to these, so a
// builtin that simply opened one would hang, and tabctl would wait with it.
TEST(ShellRobustness, PipesNeverHoldTheBuiltinsAndTabctlExits)
{
    QTemporaryDir dir;
    QStringList lines;
    for (int i = 0; i < 32; ++i) {
        const QString fifo = dir.filePath(u"fifo%1"_qs.arg(i));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        lines << u"cat fifo%1"_qs.arg(i);
    }
    // An ordinary command at the end shows that the tab still works after 32 refusals.
    lines << u"ls"_qs;
    const Result result = tabctl(lines, {u"--cwd"_qs, dir.path()});
    EXPECT_EQ(result.exitCode, 0);
    const auto groups = byCommand(result.entries);
    // 32 cat lines and one ls.
    ASSERT_EQ(groups.size(), 33);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(groups[i][0].exitCode, 1);
        // The text names the file's type, so cat failed because it looked at the file first, not
        // because a read timed out.
        EXPECT_TRUE(outputOf(groups[i]).contains(u": is a named pipe;"_qs)) << outputOf(groups[i]).toStdString();
    }
    EXPECT_EQ(groups[32][0].exitCode, 0);
    ASSERT_EQ(groups[32].size(), 2);
    EXPECT_EQ(groups[32][1].type, "fileListUI");
}

TEST(ShellRobustness, DiagnosticsGoToStandardError)
{
    // An ignored signal stays ignored across exec, so sleep does not react to SIGINT either and
    // only the kill after the grace can end it. Anything the executor prints about that on
    // standard output would spoil the JSON array that the driver has to parse.
    QTemporaryDir dir;
    // SIGINT ignored: after the grace the executor ends the run and says so, on standard error.
    const Result result =
        tabctl({u"trap '' INT; sleep 30"_qs, u"echo after"_qs}, {u"--cwd"_qs, dir.path(), u"--interrupt-after"_qs, u"0.2"_qs});
    EXPECT_EQ(result.exitCode, 0);
    const auto groups = byCommand(result.entries);
    ASSERT_EQ(groups.size(), 2);
    // 130 is 128 + 2, the number of SIGINT: the entry carries the interrupt's code although a
    // later kill ended the process.
    EXPECT_EQ(groups[0][0].exitCode, 130);
    // The interrupt ended its own line only; the next one still ran.
    EXPECT_EQ(outputOf(groups[1]), u"after\n"_qs);
}

// The cases that need a user without root rights: run tabctl as nobody.
TEST(ShellRobustness, AsAnUnprivilegedUser)
{
    // Only root needs setpriv to drop its rights. Root passes over permission bits, so a folder at
    // mode 000 would refuse it nothing and the messages below would not appear.
    if (::geteuid() != 0 && ::getuid() != 0) {
        // Already unprivileged: run directly.
    } else if (!QFileInfo::exists(u"/usr/bin/setpriv"_qs)) {
        GTEST_SKIP() << "setpriv is missing: cannot run as an unprivileged user";
    }
    const bool root = ::geteuid() == 0;
    // User and group both change, and the supplementary groups are cleared, as a group kept from
    // root could still open a folder.
    const QStringList prefix = root ? QStringList{u"/usr/bin/setpriv"_qs, u"--reuid=65534"_qs, u"--regid=65534"_qs,
                                                  u"--clear-groups"_qs}
                                    : QStringList{};
    // A folder the throwaway user owns, outside the test's private (root-only) folders.
    QTemporaryDir base(u"/tmp/pemrox-unprivileged-XXXXXX"_qs);
    ASSERT_TRUE(base.isValid());
    // QTemporaryDir creates its folder with mode 0700. Without the wider mode the other user could
    // not pass through it to reach work and home.
    const QString top = base.path();
    ::chmod(QFile::encodeName(top).constData(), 0755);
    // locked is made before ownership is handed over, so chown -R covers it too. Its mode drops to
    // 000 only after that.
    for (const char *sub : {"home", "work", "work/locked"})
        QDir().mkpath(top + u'/' + QString::fromLatin1(sub));
    if (root && ::system(qPrintable(u"chown -R 65534:65534 '"_qs + top + u"/home' '"_qs + top + u"/work'"_qs)) != 0)
        GTEST_SKIP() << "cannot hand the folders to uid 65534";
    ::chmod(QFile::encodeName(top + u"/work/locked"_qs).constData(), 0000);
    const QString work = top + u"/work"_qs;
    const QString home = top + u"/home"_qs;
    // 204800 characters, above the 131072 bytes Linux allows for a single argument string with 4
    // KiB pages. The total limit for a command line is larger and is not what is hit here.
    const QString longArgument(200 * 1024, u'a');

    // The lines depend on each other. The third leaves the tab inside gone and the fourth removes
    // that folder from under it, so the fifth has nowhere to start. In the same way the seventh
    // enters shut and the eighth closes it, which makes the ninth fail. HOME and the XDG folders
    // point to a place the other user owns.
    const Result result = tabctl({u"cd locked"_qs, u"cat locked/x.txt"_qs, u"mkdir gone && cd gone"_qs, u"rmdir ../gone"_qs,
                                  u"echo hi"_qs, u"env echo "_qs + longArgument, u"mkdir shut && cd shut"_qs,
                                  u"chmod 000 ."_qs, u"echo hi"_qs},
                                 {u"--cwd"_qs, work}, prefix,
                                 {u"HOME="_qs + home, u"XDG_CONFIG_HOME="_qs + home + u"/.config"_qs,
                                  u"XDG_RUNTIME_DIR="_qs + home});
    ::chmod(QFile::encodeName(work + u"/locked"_qs).constData(), 0755);
    ::chmod(QFile::encodeName(work + u"/shut"_qs).constData(), 0755);
    // The modes are restored above this line because a failing ASSERT leaves the test at once, and
    // a folder at mode 000 could not be emptied when the temporary folder is removed by an
    // ordinary user.
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const auto groups = byCommand(result.entries);
    ASSERT_EQ(groups.size(), 9);

    EXPECT_EQ(groups[0][0].exitCode, 1);
    EXPECT_EQ(outputOf(groups[0]), u"cd: permission denied: "_qs + work + u"/locked\n"_qs);
    EXPECT_EQ(groups[1][0].workingPath, work); // the tab stayed
    EXPECT_EQ(outputOf(groups[1]), u"cat: "_qs + work + u"/locked/x.txt: Permission denied\n"_qs);

    // The command did not run, yet the tab recovered: it moved up to the nearest folder that still
    // exists, which the next entry's workingPath confirms.
    EXPECT_EQ(groups[4][0].exitCode, 127);
    EXPECT_EQ(outputOf(groups[4]), u"zsh: cannot start: working folder "_qs + work
                                       + u"/gone no longer exists; the tab is now in "_qs + work + u'\n');
    EXPECT_EQ(groups[5][0].workingPath, work);
    // A line past the system's limit for one argument: zsh's own message and code.
    EXPECT_EQ(groups[5][0].exitCode, 127);
    EXPECT_EQ(outputOf(groups[5]), u"zsh: argument list too long: env\n"_qs);

    // 126 rather than 127: the folder is still there but cannot be entered. The message names no
    // new folder, unlike the one for gone.
    EXPECT_EQ(groups[8][0].exitCode, 126);
    EXPECT_EQ(outputOf(groups[8]), u"zsh: cannot start: working folder "_qs + work
                                       + u"/shut cannot be entered: Permission denied\n"_qs);

}

// grep exits with 1 when nothing matches and with 2 on an error such as a missing folder. The card
// has to keep that difference, and the command entry and the card must agree.
TEST(ShellRobustness, GrepCardCarriesTheCommandsExitCode)
{
    QTemporaryDir dir;
    const auto groups = byCommand(tabctl({u"grep -r needle no-such-folder"_qs}, {u"--cwd"_qs, dir.path()}).entries);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0][0].exitCode, 2);
    const auto card = std::find_if(groups[0].begin(), groups[0].end(), [](const Entry &e) { return e.type == "grepResultsUI"; });
    // Stops the test before the iterator is read when there is no card.
    ASSERT_NE(card, groups[0].end());
    EXPECT_EQ(nlohmann::json::parse(card->content.toStdString())["exitCode"], 2);
}
