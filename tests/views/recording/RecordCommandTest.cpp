// /record end to end through the headless driver (a test pattern stands in
// for the screen), and the saved record built from a real movie.
#include "MovieFixture.h"
#include "Tabctl.h"
#include "TestSupport.h"

#include "recording/MovieProbe.h"
#include "recording/RecordingCommands.h"
#include "session/PayloadRecords.h"
#include "session/RecordCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

using Entry = TabctlEntry;

QList<Entry> tabctl(const QStringList &lines, const QStringList &options)
{
    TabctlRun run;
    run.arguments = options;
    run.input = tabctlInput(lines);
    run.timeoutMs = 180000;
    return runTabctl(run).entries;
}

} // namespace

TEST(RecordCommand, StartThenStopAddsOneSavedEntryWithTheMoviesOwnMetadata)
{
    QTemporaryDir movies;
    // "sleep" keeps the recording running for a while between the toggles.
    const QList<Entry> entries =
        tabctl({u"/record"_qs, u"sleep 1.5"_qs, u"/record"_qs}, {u"--movies"_qs, movies.path(), u"--cwd"_qs, movies.path()});
    QStringList outputs;
    int saved = 0;
    std::optional<VideoSavedData> record;
    for (const Entry &e : entries) {
        if (e.type == "output")
            outputs << e.content;
        if (e.type == "videoSavedUI") {
            ++saved;
            record = decodeRecord<VideoSavedData>(e.content);
            // ISO 8601 in UTC without a fraction.
            EXPECT_TRUE(QRegularExpression(uR"("createdAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")"_qs).match(e.content).hasMatch())
                << e.content.toStdString();
        }
    }
    ASSERT_GE(entries.size(), 4);
    EXPECT_EQ(entries.front().type, "command");
    EXPECT_EQ(entries.front().exitCode, 0);
    EXPECT_EQ(entries.back().type, "videoSavedUI");
    const qsizetype preparing = outputs.indexOf(RecordingCommands::preparingLine);
    const qsizetype live = outputs.indexOf(u"🔴 LIVE (Ctrl+R to stop)\n"_qs);
    ASSERT_GE(preparing, 0);
    EXPECT_GT(live, preparing);
    ASSERT_EQ(saved, 1);
    ASSERT_TRUE(record);
    const QFileInfo movie(record->filePath);
    EXPECT_TRUE(movie.exists());
    EXPECT_EQ(movie.absolutePath(), QDir(movies.path()).absolutePath());
    EXPECT_TRUE(record->fileName.endsWith(u".mov"_qs));
    EXPECT_EQ(record->fileName, movie.fileName());
    EXPECT_EQ(record->fileSize, movie.size());
    // The writer's output size, read from the file; the duration is the movie's.
    EXPECT_EQ(record->resolution, u"1920x1080"_qs);
    EXPECT_GT(record->duration, 0.5);
    EXPECT_LT(record->duration, 30);
    // The stop's command entry completes with 0.
    int commands = 0;
    for (const Entry &e : entries)
        if (e.type == "command" && e.content == u"/record") {
            EXPECT_EQ(e.exitCode, 0) << ++commands;
        }
}

TEST(RecordCommand, AMissingScreenPermissionBlocksBeforeAnythingStarts)
{
    QTemporaryDir movies;
    const QList<Entry> entries = tabctl({u"/record"_qs}, {u"--movies"_qs, movies.path(), u"--capture-session"_qs, u"none"_qs});
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].exitCode, 1);
    EXPECT_EQ(entries[1].content,
              u"❌ Screen recording permission is required to capture the terminal and windows.\n"_qs);
    EXPECT_EQ(entries[2].content, RecordingCommands::permissionTip);
    EXPECT_TRUE(QDir(movies.path()).entryList(QDir::Files).isEmpty());
}

TEST(RecordCommand, RecordOfAFileFallsBackWhereTheMovieSaysNothing)
{
    QTemporaryDir dir;
    const QString moviePath = makeFixtureMovie(dir.filePath(u"clip.mov"_qs), QSize(320, 240), 2.0);
    ASSERT_FALSE(moviePath.isEmpty());
    const VideoSavedData movie = RecordingCommands::makeVideoSavedData(moviePath);
    EXPECT_EQ(movie.resolution, u"320x240"_qs);
    EXPECT_NEAR(movie.duration, 2.0, 0.2);
    EXPECT_EQ(movie.fileSize, QFileInfo(moviePath).size());

    // A movie background gives its first frame (blue); the frame at 1 s is red.
    const QImage first = movieFrame(moviePath, 0);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(320, 240));
    EXPECT_GT(first.pixelColor(160, 120).blue(), 150);
    const QImage later = movieFrame(moviePath, 1.0, QSize(64, 64));
    EXPECT_EQ(later.size(), QSize(64, 48));
    EXPECT_GT(later.pixelColor(32, 24).red(), 150);

    // Not a movie: size from the file, the Part's fallbacks for the rest.
    const QString text = dir.filePath(u"notes.mov"_qs);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    file.close();
    const VideoSavedData fallback = RecordingCommands::makeVideoSavedData(text);
    EXPECT_EQ(fallback.resolution, RecordingCommands::fallbackResolution);
    EXPECT_EQ(fallback.duration, 0);
    EXPECT_EQ(fallback.fileSize, 11);
    const VideoSavedData missing = RecordingCommands::makeVideoSavedData(dir.filePath(u"gone.mov"_qs));
    EXPECT_EQ(missing.fileSize, 0);
    EXPECT_EQ(missing.fileName, u"gone.mov"_qs);
}
