/*
 * Runs the shell command installer against a scratch folder, and the installed launcher script
 * against a fake xdg-open, so no real root prompt or browser is involved. The fixture points the
 * installer's options at paths inside that folder; install() starts a run in a fake tab, waits for
 * it to end and returns the text that followed it together with the exit code. What the fakes saw
 * comes back through files they write beside themselves, which the tests read afterwards. Tests
 * steer the outcome by changing the options or the stored exit code before calling install().
 */
#include "FakeTabContext.h"
#include "TestSupport.h"

#include "commands/ShellInstaller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The ASSERT needs a function returning void and leaves only this helper when it fails, not the
// caller. Opening with WriteOnly truncates, so a second call on the same path replaces the old
// text.
void writeScript(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// An unreadable or absent file gives a null string, so callers see it as empty text rather than as
// an error.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The opening newline and top border of the closing message; tests match this start and leave the
// wording below it free.
const QString box = u"\n┌─────────────────────────────────────────────────────────┐\n"_qs;

class ShellInstallerTest : public ::testing::Test
{
protected:
    ShellInstallerTest()
    {
        // The fake pkexec records its arguments, runs the install itself and
        // exits with the code in the file "code" (0 when absent).
        writeScript(work.filePath(u"pkexec"_qs),
                    "#!/bin/sh\nhere=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$here/arguments\"\n"
                    "code=$(cat \"$here/code\" 2>/dev/null || echo 0)\n"
                    "[ \"$code\" = 0 ] && \"$@\"\nexit \"$code\"\n");
        // None of these targets exists yet, so the installer has to create the folders. The login
        // path leaves out userFolder, which is what sends the default setup through pkexec.
        options.pkexec = work.filePath(u"pkexec"_qs);
        options.systemTarget = work.filePath(u"usr/local/bin/pemr"_qs);
        options.userFolder = work.filePath(u"home/.local/bin"_qs);
        options.loginPath = [] { return u"/usr/bin:/bin"_qs; };
    }

    // Returns the contents of the entries that come after the run's own entry. Skipping up to that
    // entry keeps the output of earlier installs in the same tab out of the result, so one test
    // may call this several times.
    std::pair<QStringList, std::optional<std::int32_t>> install()
    {
        const CommandRun run = tab.beginCommand(u"/shell"_qs);
        installShellCommand(tab, run, options);
        EXPECT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 30000));
        QStringList lines;
        bool after = false;
        for (const auto &entry : tab.session().history()) {
            if (entry.id == run.entryId)
                after = true;
            else if (after)
                lines << entry.content;
        }
        return {lines, tab.exitCodeOf(run)};
    }
    // The code stays in the file until it is replaced, so it applies to later installs in the same
    // test too.
    void setCode(int code) { writeScript(work.filePath(u"code"_qs), QByteArray::number(code)); }
    QStringList arguments() const { return readText(work.filePath(u"arguments"_qs)).split(u'\n', Qt::SkipEmptyParts); }

    QTemporaryDir work;
    FakeTabContext tab;
    ShellInstallOptions options;
};

} // namespace

TEST_F(ShellInstallerTest, PkexecInstallsWithAnArgumentListAndTheStagingGoes)
{
    const auto [lines, code] = install();
    EXPECT_EQ(code, 0);
    const QStringList args = arguments();
    // The fake writes one argument per line, so six lines mean the command arrived as separate
    // words and not as one shell string: install, -D, -m, 0755, the staged file, the target.
    ASSERT_EQ(args.size(), 6);
    EXPECT_EQ(args.mid(0, 4), (QStringList{u"/usr/bin/install"_qs, u"-D"_qs, u"-m"_qs, u"0755"_qs}));
    EXPECT_EQ(args.at(5), options.systemTarget);
    EXPECT_TRUE(args.at(4).endsWith(u"/pemr"_qs));
    // The staged copy sits in a folder of its own, and that whole folder has to be gone once the
    // run has ended.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(args.at(4)).absolutePath()));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), u"🔧 Installing pemr shell command...\n"_qs);
    EXPECT_EQ(lines.at(1), u"📁 Creating "_qs + work.filePath(u"usr/local/bin"_qs) + u" directory...\n"_qs);
    EXPECT_EQ(lines.at(2), u"📍 Installed pemr to "_qs + options.systemTarget + u'\n');
    EXPECT_TRUE(lines.at(3).startsWith(box));
    // Counted in UTF-8 bytes, where a box-drawing character takes three, so a changed border or
    // word shows up here.
    EXPECT_EQ(lines.at(3).toUtf8().size(), 1176);
    EXPECT_EQ(readText(options.systemTarget), pemrScript());
    EXPECT_TRUE(QFileInfo(options.systemTarget).isExecutable());
}

TEST_F(ShellInstallerTest, PkexecOutcomesByExitCode)
{
    setCode(126);
    auto [cancelled, cancelCode] = install();
    EXPECT_EQ(cancelCode, 1);
    EXPECT_EQ(cancelled.last(), u"⚠️ Installation cancelled by user.\n"_qs);
    // Cancelling must clean up the staged copy as well; the path is taken from the arguments the
    // fake recorded before it exited.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(arguments().at(4)).absolutePath()));

    setCode(1);
    auto [failed, failCode] = install();
    EXPECT_EQ(failCode, 1);
    EXPECT_TRUE(failed.last().startsWith(u"❌ Installation failed: "_qs));

    // No polkit agent (127), or no pkexec at all: the user's own folder.
    setCode(127);
    auto [local, localCode] = install();
    EXPECT_EQ(localCode, 0);
    // The installed line is second to last here. It carries the PATH hint because the login path
    // does not list the user folder.
    EXPECT_EQ(local.at(local.size() - 2), u"📍 Installed pemr to "_qs + options.userFolder + u"/pemr (add "_qs
                                              + options.userFolder + u" to your PATH to use it)\n"_qs);
    EXPECT_TRUE(QFileInfo(options.userFolder + u"/pemr"_qs).isExecutable());
    // The fake runs the install only for code 0, which this test has not used, so a file here
    // could only come from a write that went round pkexec.
    EXPECT_FALSE(QFileInfo::exists(options.systemTarget));

    options.pkexec = work.filePath(u"no-such-pkexec"_qs);
    EXPECT_EQ(install().second, 0);
}

TEST_F(ShellInstallerTest, UserFolderOnThePathNeedsNoRoot)
{
    // The folder is listed with a trailing slash, so the match has to treat "bin/" and "bin" as
    // the same folder.
    options.loginPath = [this] { return u"/usr/bin:"_qs + options.userFolder + u"/"_qs; };
    const auto [lines, code] = install();
    EXPECT_EQ(code, 0);
    // The fake writes this file whenever it is started, so its absence proves that pkexec was not
    // called.
    EXPECT_FALSE(QFileInfo::exists(work.filePath(u"arguments"_qs)));
    EXPECT_EQ(lines.at(1), u"📍 Installed pemr to "_qs + options.userFolder + u"/pemr\n"_qs);
    // Hidden files are listed too, so a temporary file left beside the finished script would fail
    // the test.
    EXPECT_EQ(QDir(options.userFolder).entryList(QDir::Files | QDir::Hidden), QStringList{u"pemr"_qs});
}

TEST_F(ShellInstallerTest, EmptyScriptIsAReadFailure)
{
    options.script = QString();
    const auto [lines, code] = install();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(lines, (QStringList{u"🔧 Installing pemr shell command...\n"_qs,
                                  u"❌ Failed to read pemr script from bundle\n"_qs}));
}

// The launcher hands xdg-open a URL that decodes back to exactly what was asked.
TEST(PemrLauncher, UrlsDecodeBackExactly)
{
    QTemporaryDir work;
    const QString fakeBin = work.filePath(u"bin"_qs);
    QDir().mkpath(fakeBin);
    // Stands in for the desktop's xdg-open and saves its first argument, without an added newline,
    // to the file named by PEMR_TEST_URL.
    writeScript(fakeBin + u"/xdg-open"_qs, "#!/bin/sh\nprintf '%s' \"$1\" > \"$PEMR_TEST_URL\"\n");
    writeScript(work.filePath(u"pemr"_qs), pemrScript().toUtf8());
    // The name mixes a blank, "#", "%" and non-ASCII letters, which would break or cut short a URL
    // if they went in unescaped.
    const QString odd = work.filePath(u"a b #50% Ünïcødé"_qs);
    QDir().mkpath(odd);
    QFile(odd + u"/file & co.txt"_qs).open(QIODevice::WriteOnly);
    // The temporary folder may be reached through a symbolic link, so the expected path is the
    // resolved one.
    const QString canonical = QFileInfo(odd).canonicalFilePath();

    const auto run = [&](const QStringList &arguments, const QString &folder) {
        QProcess pemr;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The fake folder comes first so that its xdg-open wins over an installed one.
        environment.insert(u"PATH"_qs, fakeBin + u":/usr/bin:/bin"_qs);
        environment.insert(u"PEMR_TEST_URL"_qs, work.filePath(u"url"_qs));
        pemr.setProcessEnvironment(environment);
        pemr.setWorkingDirectory(folder);
        // Removes the URL of the previous call; otherwise a launcher that opened nothing would
        // appear to have opened the old one.
        QFile::remove(work.filePath(u"url"_qs));
        pemr.start(u"/bin/sh"_qs, QStringList{work.filePath(u"pemr"_qs)} + arguments);
        pemr.waitForFinished(30000);
        return std::tuple{pemr.exitCode(), readText(work.filePath(u"url"_qs)), QString::fromUtf8(pemr.readAllStandardError())};
    };
    // Checks the raw text before decoding it. After the prefix only ASCII letters, digits and
    // %-._~ may appear, so "/" must arrive as %2F and a blank as %20; a "+" for a blank would
    // fail.
    const auto decoded = [](const QString &url, const QString &prefix) {
        EXPECT_TRUE(url.startsWith(prefix)) << url.toStdString();
        const QString encoded = url.mid(prefix.size());
        for (QChar c : encoded)
            EXPECT_TRUE((c.unicode() < 128 && c.isLetterOrNumber()) || QStringView(u"%-._~").contains(c)) << url.toStdString();
        return QUrl::fromPercentEncoding(encoded.toLatin1());
    };

    struct Case
    {
        QStringList arguments;
        QString folder;
        QString prefix;
        QString wanted;
    };
    // Without an argument the working folder is opened, just as with ".". Relative names are
    // resolved against the working folder, and the words after "ai" are joined with single blanks
    // into one prompt.
    const std::vector<Case> cases{
        {{}, odd, u"pemrox://open?path="_qs, canonical},
        {{u"."_qs}, odd, u"pemrox://open?path="_qs, canonical},
        {{u"file & co.txt"_qs}, odd, u"pemrox://open?path="_qs, canonical + u"/file & co.txt"_qs},
        {{odd}, work.path(), u"pemrox://open?path="_qs, canonical},
        {{u"ai"_qs, u"100%"_qs, u"sure"_qs, u"&"_qs, u"done?"_qs}, work.path(), u"pemrox://ai?prompt="_qs,
         u"100% sure & done?"_qs},
    };
    for (const Case &c : cases) {
        const auto [code, url, error] = run(c.arguments, c.folder);
        EXPECT_EQ(code, 0) << error.toStdString();
        EXPECT_EQ(decoded(url, c.prefix), c.wanted);
    }
    // A name that is neither a path nor a known word must fail, name itself on stderr and open
    // nothing.
    const auto [code, url, error] = run({u"no-such-thing"_qs}, work.path());
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(url.isEmpty());
    EXPECT_TRUE(error.contains(u"no-such-thing"_qs));
}
