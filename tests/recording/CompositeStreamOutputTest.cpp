/*
 * Tests the step between capture and movie file: each screen image handed to the output is
 * composited with what the providers supply and passed to a real MovieWriter. The writer's queue
 * capacity decides which path is tested, a roomy queue for normal writing and a single place for
 * refusals. Frames are counted on both sides, and the counts are compared after finish.
 */
#include "recording/CompositeStreamOutput.h"

#include "recording/MovieWriter.h"

#include "RecordingFixtures.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

struct Output : ::testing::Test
{
    QTemporaryDir dir;

    // On failure this reports the writer's error and returns null, so callers must check the
    // pointer before using it.
    std::unique_ptr<MovieWriter> writer(int queueCapacity)
    {
        MovieWriterConfig config;
        config.filePath = dir.filePath(QStringLiteral("out.mov"));
        config.width = 320;
        config.height = 240;
        config.queueCapacity = queueCapacity;
        QString error;
        auto w = MovieWriter::start(config, &error);
        EXPECT_TRUE(w) << error.toStdString();
        return w;
    }
};

} // namespace

TEST_F(Output, CompositesEveryFrameIntoTheMovieAndAsksProvidersOnlyWhenOn)
{
    // Room for far more than the 20 frames sent, so a full queue cannot be what drops one.
    auto movie = writer(1000);
    ASSERT_TRUE(movie);
    int cameraCalls = 0;
    int shortcutCalls = 0;
    CompositeStreamOutput::Providers providers;
    providers.cameraFrame = [&] { ++cameraCalls; return QImage(); };
    providers.activeShortcuts = [&] { ++shortcutCalls; return QList<KeyboardShortcutEvent>{}; };
    CompositorConfig config;
    config.outputSize = QSize(320, 240);
    config.cameraEnabled = true;
    config.showKeyboardShortcuts = false;
    CompositeStreamOutput output(movie.get(), config, providers);

    EXPECT_FALSE(output.sessionStarted());
    // The null image is counted neither as written nor as dropped, and the camera is not asked for
    // it; hence the totals of 20 below.
    output.handleVideoFrame(QImage()); // starts the session, writes nothing
    EXPECT_TRUE(output.sessionStarted());
    EXPECT_TRUE(output.timeSynchronizer().videoStartTime().has_value());
    for (int i = 0; i < 20; ++i) {
        output.handleVideoFrame(Pemrox::Test::testPattern(QSize(640, 480), i));
        // One tick is about 1.67 ms, so a pause of at least 2 ms moves each frame to a later one.
        QThread::msleep(2); // distinct times on the 1/600 s grid
    }
    EXPECT_EQ(output.totalFramesWritten() + output.droppedFrames(), 20);
    EXPECT_EQ(output.duplicateFrames(), 0);
    EXPECT_EQ(cameraCalls, 20);
    EXPECT_EQ(shortcutCalls, 0);
    const MovieWriterResult result = movie->finish();
    ASSERT_TRUE(result.saved) << result.error.toStdString();
    EXPECT_EQ(result.videoFramesWritten, output.totalFramesWritten());
}

TEST_F(Output, FramesTheWriterRefusesAreCountedAsDropped)
{
    auto movie = writer(1);
    ASSERT_TRUE(movie);
    CompositorConfig config;
    config.outputSize = QSize(320, 240);
    config.cameraEnabled = true;
    int composites = 0; // the camera is asked once per composite
    CompositeStreamOutput::Providers providers;
    providers.cameraFrame = [&] { ++composites; return QImage(); };
    CompositeStreamOutput output(movie.get(), config, providers);
    const QImage screen = Pemrox::Test::testPattern(QSize(320, 240), 0);
    // Back to back: most frames find the queue full or repeat a time.
    for (int i = 0; i < 100; ++i)
        output.handleVideoFrame(screen);
    EXPECT_GT(output.droppedFrames(), 0);
    EXPECT_EQ(output.totalFramesWritten() + output.droppedFrames(), 100);
    const MovieWriterResult result = movie->finish();
    EXPECT_EQ(result.videoFramesWritten, output.totalFramesWritten());
    // A full queue costs no composite; only a repeated time is found after it.
    EXPECT_LT(composites, 100);
    // Frames that meet a full queue are turned away before compositing, while the writer's own
    // droppedFrames were composited first. With 5 written, 15 refused by the writer and 80 turned
    // away early, the camera would be asked 20 times.
    EXPECT_EQ(composites, output.totalFramesWritten() + result.droppedFrames);
}
