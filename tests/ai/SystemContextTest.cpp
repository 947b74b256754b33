/*
 * Checks the text that describes the user's machine: file sizes, the listing of a folder, and the
 * full context with time, locale, permissions and command-line tools. The folder tests build a
 * real temporary folder and compare the listing with text put together by a helper. The context
 * tests pass in a fixed time and chosen facts, so the output does not depend on the machine. The
 * exception is the locale test, which reads the process's own time zone and locale and runs only
 * under a matching environment.
 */
#include "ai/SystemContext.h"
#include "appearance/AppSettings.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Pemrox;

namespace {

// Writes the given number of bytes, so a test controls the size that the listing shows. A failed
// ASSERT leaves only this helper; the calling test goes on and then fails on its comparison.
void makeFile(const QString &path, qsizetype bytes = 0)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

// The lines argument must end with a line break unless it is empty, since the summary follows it
// directly. The counts are filled into the summary text alone, so a percent sign in the folder's
// path is not taken for a placeholder.
QString overviewOf(const QTemporaryDir &dir, const QString &lines, int folders, int files)
{
    return u"- Current Directory: "_qs + dir.path() + u"\n- Directory Contents:\n"_qs + lines
           + u"- Summary: %1 folders, %2 files"_qs.arg(folders).arg(files);
}

// Set in UTC so that the locale test can show a conversion: Berlin is one hour ahead on this date,
// which turns 13:04:05 into 14:04:05.
const QDateTime fixedNow = QDateTime(QDate(2026, 3, 5), QTime(13, 4, 5), Qt::UTC);

} // namespace

TEST(FormatFileSizeTest, BinaryMultiplesWithOneDecimal)
{
    // The unit is chosen before rounding: 1048575 bytes is just under 1024 KB, so it stays in KB
    // and rounds to "1024.0 KB", while one byte more gives "1.0 MB". GB is the largest unit, so 3
    // shifted by 40 bits reads "3072.0 GB".
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"},          {512, "512 B"},         {1023, "1023 B"},         {1024, "1.0 KB"},
        {1536, "1.5 KB"},    {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},      {5242880, "5.0 MB"},
        {1073741824, "1.0 GB"}, {qint64(3) << 40, "3072.0 GB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(formatFileSize(bytes), QString::fromLatin1(text)) << bytes;
}

// Folders come before files, and both are sorted without regard to case, which puts
// "archive.tar.gz" ahead of "Makefile". Only the last suffix is shown, and a name without one gets
// no brackets.
TEST(DescribeDirectoryContentsTest, SortsCountsAndSizes)
{
    QTemporaryDir dir;
    for (const char *name : {"gamma", "beta", "Alpha"})
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
    // Hidden entries are treated differently by level: this one counts towards beta's two items,
    // while ".env" in the listed folder is neither shown nor counted.
    makeFile(dir.filePath(u"beta/.hidden"_qs));
    makeFile(dir.filePath(u"beta/one"_qs));
    makeFile(dir.filePath(u"Makefile"_qs), 1536);
    makeFile(dir.filePath(u"archive.tar.gz"_qs), 1023);
    makeFile(dir.filePath(u".env"_qs));
    // The target "gone" is never created, so this link must be missing from both the list and the
    // totals. The link to beta counts as a folder and shows beta's items, which makes four
    // folders.
    ASSERT_TRUE(QFile::link(dir.filePath(u"gone"_qs), dir.filePath(u"broken-link"_qs)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"beta"_qs), dir.filePath(u"link-to-beta"_qs)));

    EXPECT_EQ(describeDirectoryContents(dir.path()),
              overviewOf(dir,
                         u"  📁 Alpha/ (0 items)\n  📁 beta/ (2 items)\n  📁 gamma/ (0 items)\n"
                         "  📁 link-to-beta/ (2 items)\n"
                         "  📄 archive.tar.gz (1023 B) [gz]\n  📄 Makefile (1.5 KB)\n"_qs,
                         4, 2));
}

TEST(DescribeDirectoryContentsTest, CapsAtFifteenFoldersAndTwentyFiles)
{
    // The first pair sits exactly on the limits and must show no "more" line; the second is one
    // past both. The summary still gives the full totals, 16 and 21, not the number of lines
    // shown.
    for (const auto &[folders, files] : {std::pair{15, 20}, std::pair{16, 21}}) {
        QTemporaryDir dir;
        QString lines;
        for (int i = 0; i < folders; ++i) {
            // Two digits with a leading zero make the sorted order equal to the order of creation,
            // so the first 15 made are the 15 shown.
            const QString name = u"d%1"_qs.arg(i, 2, 10, QLatin1Char('0'));
            ASSERT_TRUE(QDir(dir.path()).mkdir(name));
            if (i < 15)
                lines += u"  📁 "_qs + name + u"/ (0 items)\n"_qs;
        }
        if (folders > 15)
            lines += u"  ... and 1 more folders\n"_qs;
        for (int i = 0; i < files; ++i) {
            const QString name = u"f%1.txt"_qs.arg(i, 2, 10, QLatin1Char('0'));
            makeFile(dir.filePath(name));
            if (i < 20)
                lines += u"  📄 "_qs + name + u" (0 B) [txt]\n"_qs;
        }
        if (files > 20)
            lines += u"  ... and 1 more files\n"_qs;
        EXPECT_EQ(describeDirectoryContents(dir.path()), overviewOf(dir, lines, folders, files)) << folders;
    }
}

// Separates a folder with nothing to show, which still gets a summary of zeros, from one that
// cannot be read, which gets a message and no summary.
TEST(DescribeDirectoryContentsTest, HiddenOnlyAndUnreadable)
{
    QTemporaryDir dir;
    makeFile(dir.filePath(u".a"_qs));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u".git"_qs));
    EXPECT_EQ(describeDirectoryContents(dir.path()), overviewOf(dir, QString(), 0, 0));

    const QString missing = dir.filePath(u"missing"_qs);
    EXPECT_EQ(describeDirectoryContents(missing), u"- Current Directory: "_qs + missing
                                                      + u"\n- Directory Contents:\n  (Unable to read directory contents)"_qs);
    // Compares the first line alone, because what lies in the home folder differs between
    // machines.
    EXPECT_EQ(describeDirectoryContents(u"~"_qs).section(u'\n', 0, 0), u"- Current Directory: "_qs + QDir::homePath());

    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: mode bits do not stop reading a folder";
    const QString locked = dir.filePath(u"locked"_qs);
    ASSERT_TRUE(QDir().mkdir(locked));
    // Takes away all permission bits, so the folder exists but cannot be listed. They are given
    // back at the end so that the temporary folder can be cleaned up.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    EXPECT_TRUE(describeDirectoryContents(locked).endsWith(u"- Directory Contents:\n  (Unable to read directory contents)"_qs));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(BuildSystemContextTest, WholeTextWithoutFolder)
{
    // The tools are given out of order. The expected "Node, git, zsh" is a case-sensitive sort,
    // where capitals come first. The empty braces leave the permissions at their defaults.
    SystemContextFacts facts{fixedNow, u"UTC"_qs, u"en_US"_qs, {}, {u"zsh"_qs, u"Node"_qs, u"git"_qs}};
    const QString head = u"### YOUR CURRENT CONTEXT\n- Local Date/Time: 2026-03-05 13:04:05\n- Timezone: UTC\n"
                         "- Locale: en_US\n"_qs;
    const QString permissions = u"### YOUR CURRENT PERMISSIONS\n- CREATE_FILES_OR_FOLDERS: `true`\n"
                                "- DELETE_FILES_OR_FOLDERS: `false`\n- OVERWRITE_FILES_OR_FOLDERS: `true`\n"
                                "- EXECUTE_SCRIPTS: `%1`\n- INSTALL_PACKAGES: `false`\n- NETWORK: `false`"_qs;
    // With script execution off, the text ends after the permissions and the tools are not
    // mentioned, although the facts hold three. Turning it on adds the section, and an empty tool
    // list then gives a fallback sentence.
    EXPECT_EQ(buildSystemContext(std::nullopt, facts), head + permissions.arg(u"false"_qs));

    facts.permissions.executeScripts = true;
    EXPECT_EQ(buildSystemContext(std::nullopt, facts),
              head + permissions.arg(u"true"_qs)
                  + u"\n### AVAILABLE CLI TOOLS\nThe following tools are installed and can be used with shell():\n"
                    "Node, git, zsh\n\n**Note:** Only use tools from this list. If a tool is not listed, it may not "
                    "be available."_qs);
    facts.installedTools.clear();
    EXPECT_TRUE(buildSystemContext(std::nullopt, facts)
                    .endsWith(u"\n### AVAILABLE CLI TOOLS\nNo CLI tools detected yet. Basic shell commands are available."_qs));

    // An empty folder path counts as present.
    EXPECT_TRUE(buildSystemContext(QString(), facts).contains(u"- Locale: en_US\n- Current Directory: \n"_qs));
}

TEST(BuildSystemContextTest, PermissionsAreTheSettingsWithTheirDefaults)
{
    QTemporaryDir dir;
    // The file does not exist yet in the new temporary folder, so the first text shows the
    // defaults for settings that were never stored.
    UserDefaults store(dir.filePath(u"settings.json"_qs));
    AppSettings settings(store);
    // Never stored: create and overwrite are on, as Settings shows them.
    const QString fresh = buildSystemContext(std::nullopt, {fixedNow, {}, {}, ContextPermissions::from(settings), {}});
    EXPECT_TRUE(fresh.contains(u"- CREATE_FILES_OR_FOLDERS: `true`\n"_qs));
    EXPECT_TRUE(fresh.contains(u"- OVERWRITE_FILES_OR_FOLDERS: `true`\n"_qs));
    settings.setOverwriteFilesOrFolders(false);
    settings.setNetwork(true);
    // The permissions are read from the settings again, since the facts carry values taken at the
    // time of the call. Script execution is still off, so the network line is the end of the text.
    const QString stored = buildSystemContext(std::nullopt, {fixedNow, {}, {}, ContextPermissions::from(settings), {}});
    EXPECT_TRUE(stored.contains(u"- OVERWRITE_FILES_OR_FOLDERS: `false`\n"_qs));
    EXPECT_TRUE(stored.endsWith(u"- NETWORK: `true`"_qs));
}

// Run by ai_context_locale_tests with TZ=Europe/Berlin and a German locale.
TEST(SystemContextLocaleTest, TimeZoneAndLocaleOfTheProcess)
{
    // Skips unless the time zone matches, because the expected text holds for that environment
    // only.
    if (qEnvironmentVariable("TZ") != u"Europe/Berlin"_qs)
        GTEST_SKIP() << "needs TZ=Europe/Berlin and LANG=de_DE.UTF-8 (ai_context_locale_tests)";
    const SystemContextFacts facts = SystemContextFacts::current(fixedNow, {}, {});
    EXPECT_TRUE(buildSystemContext(std::nullopt, facts)
                    .startsWith(u"### YOUR CURRENT CONTEXT\n- Local Date/Time: 2026-03-05 14:04:05\n"
                                "- Timezone: Europe/Berlin\n- Locale: de_DE\n"_qs));
    // Sizes keep the point whatever the locale.
    EXPECT_EQ(formatFileSize(1536), u"1.5 KB"_qs);
}
