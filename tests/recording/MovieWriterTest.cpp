/*
 * Writes short movies with MovieWriter and reads them back with ffprobe or movieFrame, so the
 * checks are on the finished file and not only on what the writer reports. The fixture gives each
 * test its own folder, a config and a started writer. The order of calls is start, any number of
 * video and audio appends, then finish, whose result holds the counts and the error. The file is
 * examined only after finish.
 */
#include "recording/MovieWriter.h"

#include "recording/MovieProbe.h"

#include "RecordingFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::ffprobe;

namespace {

struct Writer : ::testing::Test
{
    // Declared before path, whose initial value comes from it. The folder and the movie in it are
    // removed when the test ends.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("movie.mov"));

    MovieWriterConfig config(QSize size, bool audio)
    {
        MovieWriterConfig c;
        c.filePath = path;
        c.width = size.width();
        c.height = size.height();
        c.audioEnabled = audio;
        c.queueCapacity = 1000; // these tests count every frame
        return c;
    }

    // ASSERT macros only work in functions returning void, so a failure is merely recorded here
    // and the null writer is handed back. Callers must therefore assert on it before using it.
    std::unique_ptr<MovieWriter> start(const MovieWriterConfig &c)
    {
        QString error;
        auto writer = MovieWriter::start(c, &error);
        EXPECT_TRUE(writer) << error.toStdString();
        return writer;
    }

    // 90 frames at 30 fps and, with sound, 3 s of tone in 10 ms buffers.
    MovieWriterResult writeThreeSeconds(MovieWriter &writer, QSize size, bool audio)
    {
        // Times start at 5.0, yet the movie must come out 3 s long, so the first frame's time has
        // to become the movie's start. The picture goes in before its sound because sound ahead of
        // the first frame is dropped. Ten buffers go with each frame until 300 are sent, so all
        // the sound is in after 30 frames, well ahead of the picture: 300 × 480 = 144000 samples,
        // 3 s at 48000 Hz.
        for (int i = 0; i < 90; ++i) {
            EXPECT_TRUE(writer.appendVideoFrame(Pemrox::Test::testPattern(size, i), 5.0 + i / 30.0));
            if (audio) {
                for (int k = 0; k < 10 && i * 10 + k < 300; ++k) {
                    const qint64 first = qint64(i * 10 + k) * 480;
                    const auto samples = Pemrox::Test::tone(first, 480);
                    writer.appendAudio(samples.data(), 480, 5.0 + double(first) / 48000);
                }
            }
        }
        return writer.finish();
    }
};

} // namespace

TEST_F(Writer, WritesHevcMain10WithAacSoundTaggedBt709)
{
    const QSize size(320, 240);
    auto writer = start(config(size, true));
    ASSERT_TRUE(writer);
    const MovieWriterResult result = writeThreeSeconds(*writer, size, true);
    ASSERT_TRUE(result.saved) << result.error.toStdString();
    EXPECT_EQ(result.videoFramesWritten, 90);
    EXPECT_EQ(result.droppedFrames, 0);

    EXPECT_EQ(ffprobe(path, {"-select_streams", "v:0", "-show_entries", "stream=codec_name,profile,codec_tag_string,width,height",
                             "-of", "csv=p=0"}),
              QStringLiteral("hevc,Main 10,hvc1,320,240"));
    EXPECT_EQ(ffprobe(path, {"-select_streams", "v:0", "-show_entries", "stream=color_primaries,color_transfer,color_space",
                             "-of", "csv=p=0"}),
              QStringLiteral("bt709,bt709,bt709"));
    EXPECT_EQ(ffprobe(path, {"-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0"}),
              QStringLiteral("aac,48000,2"));
    // 90 frames at 30 fps make 3 s. One frame's length of tolerance covers small differences in
    // how the tracks end.
    const double duration = ffprobe(path, {"-show_entries", "format=duration", "-of", "csv=p=0"}).toDouble();
    EXPECT_NEAR(duration, 3.0, 1.0 / 30);
    // Every frame decodes, and a key frame comes at least every 30 frames.
    // (csv adds a line for each piece of side data of the first frame)
    QStringList keys;
    // The side data leaves stray commas and blank lines behind. Both are removed so that one entry
    // remains for each frame, which the count of 90 depends on.
    for (QString line : ffprobe(path, {"-select_streams", "v:0", "-show_entries", "frame=key_frame", "-of", "csv=p=0"}).split(u'\n')) {
        line.remove(u',');
        if (!line.trimmed().isEmpty())
            keys << line.trimmed();
    }
    EXPECT_EQ(keys.size(), 90);
    int sinceKey = 0;
    for (const QString &key : keys) {
        // Counts the frames since the last key frame. With a key at frame 0, frames 1 to 29 give 1
        // to 29, and frame 30 must be a key or the count reaches 30 and fails.
        sinceKey = key == u"1" ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 30);
    }
}

TEST_F(Writer, WithoutMicrophoneHasNoSoundTrack)
{
    const QSize size(160, 120);
    auto writer = start(config(size, false));
    ASSERT_TRUE(writer);
    // Four floats are two stereo samples, which is why the count passed on is 2.
    const float samples[4] = {};
    writer->appendAudio(samples, 2, 0); // ignored: no sound track
    ASSERT_TRUE(writeThreeSeconds(*writer, size, false).saved);
    EXPECT_EQ(ffprobe(path, {"-show_entries", "stream=codec_type", "-of", "csv=p=0"}), QStringLiteral("video"));
}

// Colours survive the trip into 10-bit BT.709 and back, for a frame of the
// movie's size (converted in bands) and one that is scaled into it, at a size
// whose bands do not split evenly.
TEST_F(Writer, ColoursComeBackAsTheyWentIn)
{
    const QColor colours[] = {Qt::white, Qt::black, QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                              QColor(128, 128, 128), QColor(250, 200, 30), QColor(20, 60, 140)};
    // 722 rows are 361 row pairs, an odd number, so they cannot be shared out equally among an
    // even number of bands.
    const QSize movie(1280, 722);
    for (const QSize frameSize : {movie, QSize(640, 360)}) {
        SCOPED_TRACE(frameSize.width());
        QImage frame(frameSize, QImage::Format_ARGB32_Premultiplied);
        const int columns = 4;
        // Four columns by two rows fill the frame exactly, 320 × 361 or 160 × 180 to a cell, so no
        // undefined pixel is left in the new image.
        const QSize cell(frameSize.width() / columns, frameSize.height() / 2);
        {
            // The inner block ends the painter before the frame is handed to the writer.
            QPainter p(&frame);
            for (int i = 0; i < 8; ++i)
                p.fillRect(QRect(QPoint(i % columns * cell.width(), i / columns * cell.height()), cell), colours[i]);
        }
        auto writer = start(config(movie, false));
        ASSERT_TRUE(writer);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(writer->appendVideoFrame(frame, i / 30.0));
        ASSERT_TRUE(writer->finish().saved);
        // 0.1 s is the fourth of the ten identical frames.
        const QImage decoded = movieFrame(path, 0.1);
        ASSERT_EQ(decoded.size(), movie);
        for (int i = 0; i < 8; ++i) {
            // Samples the middle of each cell, away from the borders where scaling and compression
            // mix neighbours. For i = 5, column 1 and row 1, that is x = 3 × 1280 / 8 = 480 and y
            // = 3 × 722 / 4 = 541.
            const QPoint centre((i % columns * 2 + 1) * movie.width() / (2 * columns), (i / columns * 2 + 1) * movie.height() / 4);
            const QColor got = decoded.pixelColor(centre);
            SCOPED_TRACE(colours[i].name().toStdString() + " came back as " + got.name().toStdString());
            EXPECT_NEAR(got.red(), colours[i].red(), 4);
            EXPECT_NEAR(got.green(), colours[i].green(), 4);
            EXPECT_NEAR(got.blue(), colours[i].blue(), 4);
        }
        // Both rounds use the same path, so the second must not find the first one's movie there.
        QFile::remove(path);
    }
}

TEST_F(Writer, RepeatedTimestampIsDroppedAndSoundBeforeFirstFrameToo)
{
    const QSize size(160, 120);
    auto writer = start(config(size, true));
    ASSERT_TRUE(writer);
    const auto early = Pemrox::Test::tone(0, 480);
    writer->appendAudio(early.data(), 480, 0.5); // before any frame
    const QImage frame = Pemrox::Test::testPattern(size, 0);
    EXPECT_TRUE(writer->appendVideoFrame(frame, 1.0));
    EXPECT_FALSE(writer->appendVideoFrame(frame, 1.0));         // same time
    // 0.0004 s is 0.24 of a 1/600 s step, so it rounds to the same step as 1.0. The next accepted
    // frame, 1/30 s later, is 20 steps on.
    EXPECT_FALSE(writer->appendVideoFrame(frame, 1.0 + 0.0004)); // the same on the 1/600 grid
    EXPECT_FALSE(writer->appendVideoFrame(frame, 0.9));          // earlier
    EXPECT_FALSE(writer->appendVideoFrame(QImage(), 1.02));      // no picture
    EXPECT_TRUE(writer->appendVideoFrame(frame, 1.0 + 1.0 / 30));
    // Half of this buffer lies before the first frame.
    const auto straddling = Pemrox::Test::tone(0, 960);
    // 960 samples last 20 ms and start 10 ms early, so the first 480 are cut and the other 480
    // kept.
    writer->appendAudio(straddling.data(), 960, 1.0 - 0.01);
    const MovieWriterResult result = writer->finish();
    ASSERT_TRUE(result.saved) << result.error.toStdString();
    EXPECT_EQ(result.videoFramesWritten, 2);
    // The four refused calls above, the one with a null picture included.
    EXPECT_EQ(result.droppedFrames, 4);
    // The whole early buffer and the first half of the straddling one. The count is in stereo
    // samples, not in single floats.
    EXPECT_EQ(result.droppedAudioSamples, 480 + 480);
}

TEST_F(Writer, FullQueueDropsInsteadOfGrowing)
{
    const QSize size(640, 480);
    MovieWriterConfig c = config(size, false);
    c.queueCapacity = 1;
    auto writer = start(c);
    ASSERT_TRUE(writer);
    const QImage frame = Pemrox::Test::testPattern(size, 0);
    int accepted = 0;
    // Frames are offered without a pause, faster than the encoder empties a queue of one. A full
    // queue makes the call return false at once instead of waiting.
    for (int i = 0; i < 200; ++i)
        accepted += writer->appendVideoFrame(frame, i / 30.0) ? 1 : 0;
    const MovieWriterResult result = writer->finish();
    ASSERT_TRUE(result.saved);
    EXPECT_GT(result.droppedFrames, 0);
    // A frame that was accepted must reach the file, and one that was not must be counted as
    // dropped, so the two numbers add up to the 200 offered.
    EXPECT_EQ(result.videoFramesWritten, accepted);
    EXPECT_EQ(result.droppedFrames + accepted, 200);
}

TEST_F(Writer, MovieWithoutFramesIsRemovedAndReported)
{
    // Sound is enabled, but that does not make a movie: without a picture finish reports failure
    // and leaves no file behind.
    auto writer = start(config(QSize(160, 120), true));
    ASSERT_TRUE(writer);
    const MovieWriterResult result = writer->finish();
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.error, QStringLiteral("No video frames were recorded"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(Writer, StartFailuresGiveTheirMessage)
{
    QString error;
    MovieWriterConfig odd = config(QSize(1921, 1080), false);
    // A failed start returns null and puts the reason into the string. The width of 1921 is
    // refused because it is odd.
    EXPECT_FALSE(MovieWriter::start(odd, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid movie size 1921x1080"));

    MovieWriterConfig missingFolder = config(QSize(160, 120), false);
    missingFolder.filePath = dir.filePath(QStringLiteral("no/such/folder/movie.mov"));
    EXPECT_FALSE(MovieWriter::start(missingFolder, &error));
    // Only the beginning is compared, as the rest of the message depends on the system.
    EXPECT_TRUE(error.startsWith(QStringLiteral("The movie file could not be opened: "))) << error.toStdString();
}

TEST(MovieFile, NameAndFolder)
{
    // The single-digit month, hour-of-day parts and seconds are padded to two digits, 5 minutes as
    // 05 and 9 seconds as 09, so names sort by time.
    EXPECT_EQ(movieFileName(QDateTime(QDate(2025, 1, 31), QTime(14, 5, 9))), QStringLiteral("pemrox_2025-01-31_14-05-09.mov"));
    EXPECT_TRUE(moviesFolderPath().startsWith(Pemrox::Test::testHome()));
}
