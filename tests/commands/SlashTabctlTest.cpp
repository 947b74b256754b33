/*
 * Feeds typed command lines to tabctl and checks the entries it records: exit codes, output text
 * and the type of card shown. The lines and settings go in through a TabctlRun, and runTabctl
 * hands back the entries in order, the command's own entry first and its messages or card after
 * it. The update and font tests also serve files from a loopback HTTP server and point the program
 * at it through environment variables, so the server and its routes must be in place before
 * runTabctl is called.
 */
#include "LoopbackServer.h"
#include "SigningKey.h"
#include "Tabctl.h"
#include "TestSupport.h"
#include "UpdateArchiveFixture.h"

#include "session/RecordCodec.h"
#include "session/CryptoRecords.h"
#include "session/UpdateRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <map>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The entries tabctl in folder recorded for the input.
QList<TabctlEntry> entriesOf(const QString &input, const QString &folder)
{
    TabctlRun run;
    run.arguments = {u"--cwd"_qs, folder};
    run.input = input.toUtf8();
    return runTabctl(run).entries;
}

} // namespace

TEST(SlashTabctl, EveryWordAnswersThroughTheInstalledTable)
{
    QTemporaryDir folder;
    const auto list = stepsOf(entriesOf(u"/\n/nope x\n/help\n/theme Tokyo-Night\n/theme solarized\n/font sfmono\n"
                                        u"/ai\n/ai hello\n/crypto @a pw\n/hidden a\n/history clean\n/permission\n"
                                        u"/process\n/system\n/record\n/git scm\n/drift\n/workspace\n/aspect 16:9\n"
                                        u"/exit\necho never\n"_qs,
                                        folder.path()));
    // Rows pair with the input lines by position: row 4, counted from 0, is "/theme solarized" and
    // must end with 1. A row whose start is QString() checks just the exit code in the loop,
    // because any string starts with an empty one; three of those four commands have their card
    // type checked further down.
    struct Expected
    {
        int exitCode;
        QString start;
    };
    const std::vector<Expected> expected{
        {1, u"Unknown command: /\nType /help"_qs},
        {1, u"Unknown command: /nope\n"_qs},
        {0, u"\n┌──"_qs},
        {0, u"✓ Theme changed to Tokyo Night\n"_qs},
        {1, u"✗ Unknown theme: solarized\n"_qs},
        {0, u"✓ Font changed to SF Mono\n"_qs},
        {0, u"Usage: /ai <message>"_qs},
        {1, u"⚠️ You need to login to use this feature.\n   Click the profile icon"_qs},
        {0, u"Usage: /crypto @FILE PASSWORD true/false\n"_qs},
        {0, u"Usage: /hidden @PATH true/false\n"_qs},
        {0, u"🗑 Command history is already empty.\n"_qs},
        {0, QString()},
        {0, QString()}, // a process list, or its empty-result line
        {0, QString()},
        {0, u"🎬 Preparing capture devices...\n"_qs}, // a test pattern stands in for the screen
        {1, u"⚠️ You need to login to use this feature.\n"_qs}, // signed out
        {1, u"No package.json found in the current directory.\n"_qs}, // the tab's folder has none
        {0, QString()}, // the workspace card
        {1, u"✗ Error: Could not find active window or screen\n"_qs},
        {-1, u"👋 Goodbye!\n"_qs},
    };
    // The input has 21 lines and the table 20 rows, so "echo never" must leave no step. This has
    // to be an ASSERT: the loop and the fixed indexes below would read past the end of a shorter
    // list.
    ASSERT_EQ(list.size(), expected.size()); // nothing runs after /exit
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(list[i].line.toStdString());
        EXPECT_EQ(list[i].exitCode, expected[i].exitCode);
        EXPECT_TRUE(list[i].output.startsWith(expected[i].start)) << list[i].output.toStdString();
    }
    // Index 2 is /help. Its output opens with a newline, so SkipEmptyParts drops the empty first
    // piece; each remaining line of the box must be 48 UTF-16 units long.
    for (const QString &line : list[2].output.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_EQ(line.size(), 48);
    // Indexes count the input lines from 0: 11 is /permission and 13 is /system. A command
    // inserted before them shifts both numbers.
    EXPECT_EQ(list[11].types, QStringList{u"permissionsUI"_qs});
    EXPECT_EQ(list[13].types, QStringList{u"systemInfoUI"_qs});
    // 20 rows less 3 gives 17, the /workspace line.
    EXPECT_EQ(list[expected.size() - 3].types, QStringList{u"workspaceContextUI"_qs});
}

TEST(SlashTabctl, ClearWithAnArgumentEmptiesTheTranscript)
{
    QTemporaryDir folder;
    // Empty means both that the entry of the earlier echo is gone and that /clear left none of its
    // own, despite the extra word.
    EXPECT_TRUE(entriesOf(u"echo before\n/clear x\n"_qs, folder.path()).isEmpty());
}

// /update in a tabctl installed in the home folder (so it may update itself),
// on a loopback feed: Ctrl+C during the download keeps 130 and nothing follows.
TEST(SlashTabctl, InterruptDuringTheUpdateDownload)
{
    const QString root = testHome() + u"/apps/tabctl-update"_qs;
    ASSERT_TRUE(QDir().mkpath(root + u"/bin"_qs));
    const QString tabctl = root + u"/bin/tabctl"_qs;
    // QFile::copy refuses to overwrite, so a binary left by an earlier run must go first.
    // QFile::link has the same limit, hence the second remove below.
    QFile::remove(tabctl);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TABCTL_PATH), tabctl));
    // Its modules beside it, as installed.
    ASSERT_TRUE(QDir().mkpath(root + u"/lib"_qs));
    QFile::remove(root + u"/lib/pemrox"_qs);
    ASSERT_TRUE(QFile::link(QFileInfo(QStringLiteral(TABCTL_PATH)).absolutePath() + u"/../lib/pemrox"_qs,
                            root + u"/lib/pemrox"_qs));

    SigningKey key;
    const QByteArray archive = makeUpdateArchive(8, u"tabctl"_qs);
    LoopbackServer http;
    const std::string body = archive.toStdString();
    // Set by the test's thread and read in the content provider on a server thread, hence atomic.
    std::atomic<bool> stopping = false;
    http.server().Get("/update.tar.gz", [&](const httplib::Request &, httplib::Response &response) {
        // Each call waits 100 ms and sends at most 64 KiB, which holds the download to about 640
        // KiB a second so that the interrupt can land in the middle of it. Returning false makes
        // httplib give up the response, which ends the transfer once the run is over.
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&](size_t offset, size_t length, httplib::DataSink &sink) {
                                          if (stopping)
                                              return false;
                                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                          sink.write(body.data() + offset, std::min<size_t>(length, 64 * 1024));
                                          return true;
                                      });
    });
    http.start();
    // The feed offers 9.0.0 while the program reports v1.0.0, so there is something newer to
    // download. The record must come from the same key whose public part goes into the
    // configuration below.
    const VersionInfo info = key.release(archive, u"9.0.0"_qs, http.url(u"/update.tar.gz"_qs), u"update.tar.gz"_qs);
    const std::string feed = encodeRecord(info)->toStdString();
    http.server().Get("/storage/v1/object/public/pemrox-release/version.json",
                      [&](const httplib::Request &, httplib::Response &response) {
                          response.set_content(feed, "application/json");
                      });

    QTemporaryDir config;
    QFile conf(config.filePath(u"pemrox.conf"_qs));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(("SUPABASE_URL=" + http.url() + u"\nUPDATE_PUBLIC_KEY="_qs + key.publicKey() + u'\n').toUtf8());
    // Closing flushes QFile's buffer; the program started below would otherwise find the file
    // empty or cut short.
    conf.close();

    TabctlRun run;
    run.program = tabctl;
    run.arguments = {u"--cwd"_qs, config.path(), u"--interrupt-after"_qs, u"4"_qs};
    run.input = "/update\n";
    run.environment.insert(u"PEMROX_CONFIG_FILE"_qs, conf.fileName());
    run.environment.insert(u"PEMROX_TEST_LOOPBACK"_qs, u"1"_qs);
    const TabctlResult result = runTabctl(run);
    stopping = true;

    const auto &entries = result.entries;
    // The shortest valid run has four entries: command, check, announcement and interrupt line.
    // The loop below then has no turn, so a run without progress lines passes too.
    ASSERT_GE(entries.size(), 4);
    // 130 is the shell convention for a process ended by Ctrl+C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(entries.at(0).exitCode, 130);
    EXPECT_EQ(entries.at(1).content, u"🔍 Checking for updates... (current: v1.0.0)\n"_qs);
    EXPECT_TRUE(entries.at(2).content.contains(u"🎉 Update Available!"_qs));
    for (qsizetype i = 3; i + 1 < entries.size(); ++i)
        EXPECT_TRUE(entries.at(i).content.startsWith(u"   📥 Download progress: "_qs));
    // The interrupt line is the last entry: no result of the cancelled job follows it.
    EXPECT_EQ(entries.last().content, u"\n🫡 terminated by human\n"_qs);
    EXPECT_FALSE(QFileInfo::exists(root + u"/data.bin"_qs));
}

// A downloadable font that is not installed: fetched from a loopback mirror,
// kept in the fonts folder and applied.
TEST(SlashTabctl, DownloadsAFontThatIsNotInstalled)
{
    // DejaVu's bytes are served under Roboto Mono's file name, so the test needs this font on the
    // machine, and success can't depend on the family name inside the file.
    QFile font(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"_qs);
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    const std::string body = font.readAll().toStdString();
    LoopbackServer http;
    std::atomic<int> requests = 0;
    http.server().Get("/fonts/RobotoMono-Regular.ttf", [&](const httplib::Request &, httplib::Response &response) {
        ++requests;
        response.set_content(body, "font/ttf");
    });
    http.start();

    // A fresh data folder keeps a font stored by an earlier run from being found, which would skip
    // the download.
    QTemporaryDir data;
    QTemporaryDir folder;
    TabctlRun run;
    run.arguments = {u"--cwd"_qs, folder.path()};
    run.input = "/font robotomono\n";
    run.environment.insert(u"XDG_DATA_HOME"_qs, data.path());
    run.environment.insert(u"PEMROX_TEST_LOOPBACK"_qs, u"1"_qs);
    run.environment.insert(u"PEMROX_TEST_FONT_BASE_URL"_qs, http.url(u"/fonts"_qs));
    const TabctlResult result = runTabctl(run);

    const auto &entries = result.entries;
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).exitCode, 0);
    EXPECT_EQ(entries.at(1).content, u"⬇ Downloading Roboto Mono...\n"_qs);
    EXPECT_EQ(entries.at(2).content, u"✓ Font Roboto Mono downloaded and applied!\n"_qs);
    // One request shows that the file was neither fetched twice nor taken from somewhere else.
    EXPECT_EQ(requests.load(), 1);
    QFile kept(data.filePath(u"pemrox/fonts/RobotoMono-Regular.ttf"_qs));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll().toStdString(), body);
}

// A camera or microphone that is not connected is neither granted nor
// refused: both rows say so alike (the card shows them as pending).
TEST(SlashTabctl, PermissionRowsOfMissingDevicesReadAlike)
{
    QTemporaryDir folder;
    const auto entries = entriesOf(u"/permission\n"_qs, folder.path());
    // Entry 0 is the command and entry 1 the card, whose content is an encoded record.
    ASSERT_EQ(entries.size(), 2);
    const auto data = decodeRecord<PermissionRequestData>(entries[1].content);
    ASSERT_TRUE(data);
    // Looking up a type that has no row yields an empty string, so a missing row fails the
    // comparisons below.
    std::map<PermissionRequestType, QString> status;
    for (const auto &item : data->permissions)
        status[item.type] = item.status;
    // Video devices are device files, which QDir lists under the System filter. With a camera
    // present its status depends on the machine, so it is checked just when there is none.
    const bool camera = !QDir(u"/dev"_qs).entryList({u"video*"_qs}, QDir::System).isEmpty();
    if (!camera)
        EXPECT_EQ(status[PermissionRequestType::camera], u"not determined"_qs);
    // Missing or there, never "denied" for a device that is not connected.
    EXPECT_TRUE(status[PermissionRequestType::microphone] == u"not determined"_qs
                || status[PermissionRequestType::microphone] == u"authorized"_qs)
        << status[PermissionRequestType::microphone].toStdString();
}
