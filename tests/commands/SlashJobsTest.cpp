/*
 * Tests the slash commands that keep working after dispatch, the font download and the update,
 * against a local HTTP server. start() returns while the job may still be running; finish() waits
 * for it and gives the exit code, and outputsAfter() picks that command's text out of the
 * transcript. Each group of tests builds its own services around the shared fixture and serves its
 * files before the command that fetches them. Slowing the server down opens a window in which a
 * test can interrupt a job or start a second one.
 */
#include "FakeTabContext.h"
#include "LoopbackServer.h"
#include "SigningKey.h"
#include "TestSupport.h"
#include "UpdateArchiveFixture.h"

#include "account/UpdateService.h"
#include "appearance/FontDownloader.h"
#include "appearance/ThemeManager.h"
#include "appearance/ThemeTransitionManager.h"
#include "commands/SlashCommands.h"
#include "commands/SlashJobs.h"
#include "platform/UsageReporter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Keeps only the names of the events in order; the parameters are dropped.
class EventLog final : public UsageReporter
{
public:
    void configure() override {}
    void setUserId(const std::optional<QString> &) override {}
    void logEvent(const QString &name, const QVariantMap &) override { names << name; }
    QStringList names;
};

// Serves files by path; a file may be sent slowly, in small pieces, and a
// missing one answers 404.
class FileServer
{
public:
    FileServer()
    {
        m_http.server().Get(R"(/.*)", [this](const httplib::Request &request, httplib::Response &response) {
            std::string body;
            int pause = 0;
            {
                // Requests are handled on the server's threads while the test changes the files,
                // so body and pause are copied under the lock. The lock is released before sending
                // starts, so a slow transfer does not hold up serve() or setPause().
                std::lock_guard lock(m_mutex);
                const auto found = m_files.find(request.path);
                if (found == m_files.end()) {
                    response.status = 404;
                    return;
                }
                body = found->second;
                pause = m_pauseMs;
            }
            // The content is sent after this handler has returned, so the provider needs shared
            // ownership of the body. A transfer that has begun keeps its text and its pause even
            // if the test changes either.
            auto shared = std::make_shared<std::string>(std::move(body));
            response.set_content_provider(shared->size(), "application/octet-stream",
                                          [this, shared, pause](size_t offset, size_t length, httplib::DataSink &sink) {
                                              if (m_stopped)
                                                  return false;
                                              // Sends at most 64 KiB per call and is called again
                                              // until the whole length is out. The pause applies
                                              // to each piece: a body of 4 MiB makes 64 pieces,
                                              // which at 50 ms take about 3.2 seconds.
                                              const size_t piece = std::min<size_t>(length, 64 * 1024);
                                              if (pause > 0)
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                                              sink.write(shared->data() + offset, piece);
                                              return true;
                                          });
        });
        m_http.start();
    }
    ~FileServer()
    {
        // Set before stop() so that a slow transfer gives up at its next piece and does not hold
        // up the shutdown.
        m_stopped = true;
        m_http.stop();
    }
    // Serving the same path again replaces the body for later requests.
    void serve(const std::string &path, const QByteArray &body)
    {
        std::lock_guard lock(m_mutex);
        m_files[path] = body.toStdString();
    }
    void setPause(int ms)
    {
        std::lock_guard lock(m_mutex);
        m_pauseMs = ms;
    }
    QString url(const QString &path) const { return m_http.url(path); }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    int m_pauseMs = 0;
    std::atomic<bool> m_stopped = false;
    // Declared last so that it is destroyed first, while the lock and the file table that its
    // handler uses still exist.
    LoopbackServer m_http;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects the output entries between this command and the next one, so several commands in one
// tab can be checked separately. Entries of other types in between are skipped.
QStringList outputsAfter(const FakeTabContext &tab, const CommandRun &run)
{
    QStringList texts;
    bool after = false;
    for (const auto &entry : tab.session().history()) {
        if (entry.id == run.entryId)
            after = true;
        else if (after && entry.type == EntryType::output)
            texts << entry.content;
        else if (after && entry.type == EntryType::command)
            break;
    }
    return texts;
}

class SlashJobsTest : public ::testing::Test
{
protected:
    // A derived fixture fills in the services it needs and calls this from its constructor; the
    // reporter, the themes and the current version are then set here, over whatever it passed.
    void registerWith(SlashCommandServices services)
    {
        services.reporter = &events;
        services.themeManager = &themes;
        services.themeTransitions = &transitions;
        services.currentVersion = u"1.0.0"_qs;
        registrations = registerSlashCommands(table, nullptr, std::move(services));
    }
    // Returns as soon as dispatch does, so a job may still be in flight.
    CommandRun start(const QString &line)
    {
        const CommandRun run = tab.beginCommand(line);
        table.dispatch(tab, run, line);
        return run;
    }
    std::optional<std::int32_t> finish(const CommandRun &run)
    {
        EXPECT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 60000));
        // Anything late would land now.
        QTest::qWait(300);
        return tab.exitCodeOf(run);
    }

    FakeTabContext tab;
    ThemeManager themes{tab.settings()};
    ThemeTransitionManager transitions{themes};
    EventLog events;
    SlashCommandTable table;
    std::vector<Registration> registrations;
    FileServer server;
};

// --- fonts

class FontCommandTest : public SlashJobsTest
{
protected:
    FontCommandTest()
    {
        SlashCommandServices services;
        // Roboto Mono has to count as missing, or the command would apply it without a download.
        services.isFontAvailable = [](FontConfiguration font) { return int(font) < 3; };
        // The table holds one font, whose address is on the test server. Plain HTTP has to be
        // allowed for that, and the temporary folder keeps the font out of the user's own.
        services.makeFontDownloader = [this](QObject *parent) {
            auto *downloader = new FontDownloader(
                FontDownloader::Table{{u"roboto"_qs, {QUrl(server.url(u"/RobotoMono-Regular.ttf"_qs)), {}}}}, parent);
            downloader->setAllowLoopbackHttpForTesting(true);
            downloader->setFontFolder(fonts.path());
            return downloader;
        };
        registerWith(std::move(services));
    }
    QTemporaryDir fonts;
};

TEST_F(FontCommandTest, DownloadAppliesAndSavesTheFont)
{
    // Sends a real font under the expected name, so the test needs DejaVu Sans Mono at this path;
    // readFile() gives an empty body where it is absent.
    server.serve("/RobotoMono-Regular.ttf", readFile(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"_qs));
    const CommandRun run = start(u"/font RobotoMono"_qs);
    EXPECT_EQ(finish(run), 0);
    EXPECT_EQ(outputsAfter(tab, run),
              (QStringList{u"⬇ Downloading Roboto Mono...\n"_qs, u"✓ Font Roboto Mono downloaded and applied!\n"_qs}));
    EXPECT_EQ(themes.currentFont(), FontConfiguration::roboto);
    EXPECT_EQ(tab.settings().value(ThemeManager::fontKey).toString(), u"Roboto Mono"_qs);
    EXPECT_EQ(events.names, QStringList{u"font_selected"_qs});
}

TEST_F(FontCommandTest, FailedOrInterruptedDownloadKeepsTheFont)
{
    const FontConfiguration before = themes.currentFont();
    // Nothing has been served yet, so the server answers 404. The command must report that, end
    // with 1 and leave the font alone.
    const CommandRun missing = start(u"/font robotomono"_qs);
    EXPECT_EQ(finish(missing), 1);
    const QStringList lines = outputsAfter(tab, missing);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).startsWith(u"✗ Failed to download font: The server did not send the font"_qs));

    // The transfer would take over three seconds, so the interrupt after 200 ms arrives while it
    // is still running.
    server.serve("/RobotoMono-Regular.ttf", QByteArray(4 << 20, 'x'));
    server.setPause(50);
    const CommandRun slow = start(u"/font robotomono"_qs);
    QTest::qWait(200);
    tab.interrupt(slow);
    EXPECT_EQ(finish(slow), 130);
    // Only the opening line may remain: an interrupted download reports neither success nor
    // failure.
    EXPECT_EQ(outputsAfter(tab, slow), QStringList{u"⬇ Downloading Roboto Mono...\n"_qs});
    EXPECT_EQ(themes.currentFont(), before);
    EXPECT_TRUE(events.names.isEmpty());
}

// --- updates

class UpdateCommandTest : public SlashJobsTest
{
protected:
    UpdateCommandTest()
    {
        // The running test's name goes into the path, so the tests do not share an install folder.
        root = testHome() + u"/apps/"_qs
               + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir().mkpath(root + u"/bin"_qs);
        // A small executable script plays the installed program that the update replaces.
        QFile old(root + u"/bin/pemrox"_qs);
        old.open(QIODevice::WriteOnly);
        old.write("#!/bin/sh\n");
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        old.close();

        UpdateService::Options options;
        options.feedURL = server.url(u"/version.json"_qs);
        // Releases made with key.release() are signed with the matching private key, so the
        // service accepts them.
        options.publicKey = key.publicKey();
        options.currentVersion = u"1.0.0"_qs;
        options.installRoot = root;
        options.executableName = u"pemrox"_qs;
        options.allowLoopbackHttp = true;
        // No delay before quitting, and the restart is only pretended: nothing is launched and
        // success is reported.
        options.quitDelayMs = 0;
        options.startDetached = [](const QString &, const QStringList &) { return true; };
        // The service must exist before the commands are registered, because they are given a
        // plain pointer to it.
        service = std::make_unique<UpdateService>(options);
        SlashCommandServices services;
        services.updates = service.get();
        registerWith(std::move(services));
    }

    // Publishes a signed release: the feed describes the version and points to the archive, which
    // is served next to it. Both requests are subject to the pause set on the server.
    void offer(const QString &version, const std::optional<QString> &notes, const QByteArray &body)
    {
        VersionInfo info = key.release(body, version, server.url(u"/update.tar.gz"_qs), u"update.tar.gz"_qs);
        info.releaseNotes = notes;
        server.serve("/version.json", encodeRecord(info)->toUtf8());
        server.serve("/update.tar.gz", body);
    }

    QString root;
    SigningKey key;
    std::unique_ptr<UpdateService> service;
};

TEST_F(UpdateCommandTest, UpToDateAndFailedCheck)
{
    // The feed has not been served yet, so this first check gets a 404.
    const CommandRun failed = start(u"/update"_qs);
    EXPECT_EQ(finish(failed), 1);
    const QStringList failure = outputsAfter(tab, failed);
    ASSERT_EQ(failure.size(), 3);
    EXPECT_EQ(failure.at(0), u"🔍 Checking for updates... (current: v1.0.0)\n"_qs);
    EXPECT_TRUE(failure.at(1).startsWith(u"❌ Failed to check for updates: "_qs));
    EXPECT_EQ(failure.at(2), u"ℹ️  Make sure you have an internet connection.\n"_qs);

    server.serve("/version.json", R"({"version":"1.0.0","download_url":"https://example.org/a.zip"})");
    const CommandRun current = start(u"/update"_qs);
    EXPECT_EQ(finish(current), 0);
    EXPECT_EQ(outputsAfter(tab, current), (QStringList{u"🔍 Checking for updates... (current: v1.0.0)\n"_qs,
                                                       u"✅ You're running the latest version (v1.0.0)!\n"_qs}));
    // The event is logged for both runs, so a failed check counts as a use of the command too.
    EXPECT_EQ(events.names, (QStringList{u"slash_command"_qs, u"slash_command"_qs}));
}

TEST_F(UpdateCommandTest, NewerVersionDownloadsWithProgressAndInstalls)
{
    const QString notes = u"A long list of notes that goes on past the fifty-three characters of the box"_qs;
    offer(u"9.0.0.123456"_qs, notes, makeUpdateArchive(3));
    server.setPause(15);
    const CommandRun run = start(u"/update"_qs);
    EXPECT_EQ(finish(run), 0);
    QStringList lines = outputsAfter(tab, run);
    ASSERT_GE(lines.size(), 3);
    // The first line announces the check, the second is the whole box, then come the progress
    // lines and finally the result.
    EXPECT_EQ(lines.at(1), updateAvailableBox(u"1.0.0"_qs, u"9.0.0.123456"_qs, notes));
    EXPECT_TRUE(lines.at(1).contains(u"│  Current: v1.0.0     "_qs + QString(36, u' ') + u"│\n"_qs));
    // The box leaves ten characters for a version: "9.0.0.123456" is cut to "9.0.0.1234", and
    // "1.0.0" above is padded with five blanks. Notes are cut at 53 characters.
    EXPECT_TRUE(lines.at(1).contains(u"│  Latest:  v9.0.0.1234"_qs + QString(36, u' ') + u"│\n"_qs));
    EXPECT_TRUE(lines.at(1).contains(u"│  "_qs + notes.left(53) + u" │\n"_qs));
    EXPECT_TRUE(lines.last().contains(u"✅ Update installed successfully!"_qs));
    int last = 0;
    // Skips the first two lines and the last. With exactly three lines the range is empty, so a
    // download too quick for progress lines still passes.
    for (const QString &line : lines.mid(2, lines.size() - 3)) {
        ASSERT_TRUE(line.startsWith(u"   📥 Download progress: "_qs)) << line.toStdString();
        // The prefix is 25 UTF-16 units long, the emoji counting as two, and chopped(2) drops the
        // two characters after the number.
        const int percent = line.mid(25).chopped(2).toInt();
        EXPECT_EQ(percent % 10, 0);
        // Strictly rising from 0, so no step is repeated and 0 % itself is not reported.
        EXPECT_GT(percent, last);
        last = percent;
    }
}

TEST(UpdateProgress, OnlyNewStepsOfTenAreReported)
{
    int last = 0;
    QList<int> reported;
    // The loop does not change "last", so downloadProgressStep has to move it on. The values 0 and
    // 5 give nothing, 10 is reported once, 37 is skipped and not rounded down to 30, and 100 is
    // reported once.
    for (double sample : {0.0, 0.05, 0.10, 0.10, 0.37, 1.0, 1.0}) {
        if (const auto percent = downloadProgressStep(sample, last))
            reported << *percent;
    }
    EXPECT_EQ(reported, (QList<int>{10, 100}));
}

TEST_F(UpdateCommandTest, FailedDownloadAndInterruptedDownload)
{
    // The feed is valid and signed, but its archive address answers 404, so the failure comes
    // after the box has been shown.
    VersionInfo gone = key.release("x", u"9.0.0"_qs, server.url(u"/missing.tar.gz"_qs), u"missing.tar.gz"_qs);
    server.serve("/version.json", encodeRecord(gone)->toUtf8());
    const CommandRun failed = start(u"/update"_qs);
    EXPECT_EQ(finish(failed), 1);
    const QStringList failure = outputsAfter(tab, failed);
    ASSERT_EQ(failure.size(), 4);
    EXPECT_TRUE(failure.at(2).startsWith(u"❌ Update failed: "_qs));
    EXPECT_EQ(failure.at(3), u"ℹ️  Please try again or download manually from the website.\n"_qs);

    offer(u"9.0.0"_qs, std::nullopt, makeUpdateArchive(4));
    // Slow enough that the download is still running while the second command is refused and the
    // first one interrupted.
    server.setPause(100);
    const CommandRun slow = start(u"/update"_qs);
    // Waits for the download itself, because an interrupt during the check would test a different
    // stage.
    ASSERT_TRUE(waitUntil([&] { return service->state().kind == UpdateState::Kind::downloading; }));
    // A second /update while the first downloads is refused.
    const CommandRun second = start(u"/update"_qs);
    // Read straight after start() without waiting: the refusal happens inside dispatch, and no
    // check line comes before it.
    EXPECT_EQ(tab.exitCodeOf(second), 1);
    EXPECT_EQ(outputsAfter(tab, second), QStringList{u"⚠️ An update is already in progress.\n"_qs});
    tab.interrupt(slow);
    EXPECT_EQ(finish(slow), 130);
    const QStringList interrupted = outputsAfter(tab, slow);
    ASSERT_GE(interrupted.size(), 2);
    // With no notes in the release the box shows a standard text instead.
    EXPECT_TRUE(interrupted.at(1).contains(u"Bug fixes and improvements"_qs));
    // After the box only progress lines may follow, so an interrupted update prints neither an
    // error nor a success message.
    for (const QString &line : interrupted.mid(2))
        EXPECT_TRUE(line.startsWith(u"   📥"_qs)) << line.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + u"/data.bin"_qs));
}

} // namespace
