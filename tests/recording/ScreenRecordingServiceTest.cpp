/*
 * Drives the recording service from idle through starting and recording back to idle, with a
 * generated picture source in place of a real screen and a temporary folder for settings and
 * movies. The fixture fixes the clock, the movie size and the folder, so that file names and probe
 * results can be compared exactly. A test usually installs a capture with feedPattern(), starts,
 * waits until the stream output has counted enough frames, stops, and then inspects the result,
 * the folder and the finished movie.
 */
#include "recording/ScreenRecordingService.h"

#include "platform/UserDefaults.h"
#include "recording/CompositeStreamOutput.h"
#include "recording/MovieProbe.h"

#include "RecordingFixtures.h"
#include "RecordingRuns.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Pemrox;

namespace {

// Feeds a moving pattern at about 30 frames per second until stopped.
class PatternCapture final : public RecordingCapture
{
public:
    // When set, start() returns it before a thread exists, so a later stop() has nothing to join.
    std::optional<RecordingError> startError;
    // Shared with the provider closure and the fixture, so the count stays readable after the
    // capture itself is gone.
    std::shared_ptr<std::atomic<int>> cameraCalls = std::make_shared<std::atomic<int>>(0);

    // Only the first of the three providers is filled; it counts its calls and hands out a still
    // 64x48 picture. The closure holds the counter, not this, and so does not depend on the
    // capture's lifetime.
    CompositeStreamOutputProviders providers() override
    {
        return {[calls = cameraCalls] {
                    ++*calls;
                    return Pemrox::Test::testPattern(QSize(64, 48), 0);
                },
                {}, {}};
    }

    std::optional<RecordingError> start(CompositeStreamOutput &output, MovieWriter &) override
    {
        if (startError)
            return startError;
        // The thread uses output by reference, so stop() must have joined it before the output is
        // destroyed.
        m_thread = std::thread([this, &output] {
            for (int i = 0; !m_stop; ++i) {
                output.handleVideoFrame(Pemrox::Test::testPattern(QSize(200, 150), i));
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
        return std::nullopt;
    }
    void stop() override
    {
        // Raise the flag before joining, or the join would wait for ever. The loop notices it
        // after at most one sleep and one frame. The flag is not lowered again, so an instance can
        // feed only one recording.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    // Destroying a std::thread that is still joinable ends the process, so a started capture has
    // to be stopped before it is destroyed.
    std::thread m_thread;
};

struct Recorder : ::testing::Test
{
    // The order of these members matters: settings and service are built from defaults, whose file
    // lies in dir. Destruction runs the other way, so the service goes first and the folder last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    RecordingSettings settings{defaults};
    ScreenRecordingService service{defaults, settings};
    QString folder = dir.filePath(QStringLiteral("Movies"));
    std::shared_ptr<std::atomic<int>> cameraCalls; // of the last capture made
    QList<bool> recordingChanges;

    void SetUp() override
    {
        settings.setOutputWidth(320);
        settings.setOutputHeight(240);
        service.moviesFolder = folder;
        service.settleMs = 10;
        // A standing clock gives the name pemrox_2025-01-31_14-05-09.mov, and gives it to each
        // recording a test makes.
        service.clock = [] { return QDateTime(QDate(2025, 1, 31), QTime(14, 5, 9)); };
        QObject::connect(&service, &ScreenRecordingService::isRecordingChanged, [this](bool on) { recordingChanges << on; });
    }

    // Each factory call makes a fresh capture and points cameraCalls at its counter, so
    // cameraCalls is null until a first capture has been made. The error is copied into the
    // closure and returned by that capture's start().
    void feedPattern(std::optional<RecordingError> error = std::nullopt)
    {
        service.captureFactory = [this, error](const RecordingPreferences &) {
            auto capture = std::make_unique<PatternCapture>();
            capture->startError = error;
            cameraCalls = capture->cameraCalls;
            return capture;
        };
    }

    std::optional<RecordingError> start() { return Pemrox::Test::startAndWait(service); }

    ScreenRecordingService::StopResult stop() { return Pemrox::Test::stopAndWait(service); }

    // A folder that does not exist lists as empty, so "no movie" also covers a folder that was
    // never made.
    QStringList movies() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
};

// Makes success and failure comparable as text, so that a failed check prints the reason.
std::string text(const std::optional<RecordingError> &error)
{
    return error ? error->description().toStdString() : "(none)";
}

} // namespace

TEST(RecordingErrorText, EveryCase)
{
    using K = RecordingError::Kind;
    EXPECT_EQ(RecordingError::captureError(QStringLiteral("Failed to start writing")).description(),
              QStringLiteral("Capture error: Failed to start writing"));
    EXPECT_EQ(RecordingError::of(K::noDisplayFound).description(), QStringLiteral("No display found for recording"));
    EXPECT_EQ(RecordingError::of(K::noWindowFound).description(), QStringLiteral("Could not find app window to record"));
    EXPECT_EQ(RecordingError::of(K::invalidOutputPath).description(), QStringLiteral("Invalid output path for recording"));
    EXPECT_EQ(RecordingError::of(K::notRecording).description(), QStringLiteral("Not currently recording"));
}

TEST_F(Recorder, StopWhileIdleFails)
{
    const auto result = stop();
    EXPECT_EQ(text(result.error), "Not currently recording");
    EXPECT_FALSE(result.filePath);
    EXPECT_TRUE(movies().isEmpty());
}

TEST_F(Recorder, RecordsAndSavesTheMovie)
{
    // Has to be stored before the start; the camera count checked at the end depends on it.
    defaults.setValue(RecordingPreferences::cameraEnabledKey, true);
    feedPattern();
    // The outer optional tells whether the callback has run, the inner one carries its error. A
    // set outer with an empty inner means success.
    std::optional<std::optional<RecordingError>> first, second;
    service.startRecording([&](const std::optional<RecordingError> &e) { first = e; });
    EXPECT_EQ(service.state(), ScreenRecordingService::State::starting);
    EXPECT_FALSE(service.isRecording());
    // While starting: a second start is refused and a stop finds nothing to stop.
    service.startRecording([&](const std::optional<RecordingError> &e) { second = e; });
    // The refusal is delivered before startRecording() returns, so no wait is needed, and the
    // first start carries on undisturbed.
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(text(*second), "Capture error: A recording is already starting");
    EXPECT_EQ(text(stop().error), "Not currently recording");

    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(text(*first), "(none)");
    EXPECT_TRUE(service.isRecording());
    // Starting again while recording succeeds at once and makes no second file.
    EXPECT_EQ(text(start()), "(none)");
    EXPECT_EQ(movies(), QStringList{QStringLiteral("pemrox_2025-01-31_14-05-09.mov")});

    // Waiting for ten written frames is what makes the lower limits of 10 below hold however slow
    // the machine is.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 10; }));
    const auto result = stop();
    ASSERT_TRUE(result.filePath) << text(result.error);
    EXPECT_EQ(*result.filePath, folder + QStringLiteral("/pemrox_2025-01-31_14-05-09.mov"));
    EXPECT_GE(result.movie.videoFramesWritten, 10);
    EXPECT_GE(*cameraCalls, 10); // the capture's camera reaches the compositor
    EXPECT_EQ(service.state(), ScreenRecordingService::State::idle);
    // One rise and one fall: neither the refused start nor the repeated one may signal a change.
    EXPECT_EQ(recordingChanges, (QList<bool>{true, false}));
    // The movie has the size from the settings, not the 200x150 of the frames that were fed in.
    EXPECT_EQ(Pemrox::Test::ffprobe(*result.filePath, {"-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0"}),
              QStringLiteral("320,240"));
}

TEST_F(Recorder, SecondRecordingInTheSameSecondKeepsTheFirst)
{
    feedPattern();
    // Both rounds see the same clock and so ask for the same file name.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(text(start()), "(none)");
        ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 3; }));
        ASSERT_TRUE(stop().filePath);
    }
    // The list is sorted by name, and '-' comes before '.', so the second movie stands first.
    EXPECT_EQ(movies(), (QStringList{QStringLiteral("pemrox_2025-01-31_14-05-09-2.mov"), QStringLiteral("pemrox_2025-01-31_14-05-09.mov")}));
}

TEST_F(Recorder, FailedStartsReportTheirReasonAndLeaveNoFile)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        std::string error;
    };
    // The first case runs without a capture factory, so its failure can only come from the writer.
    // In the second the size is valid and the capture's own start fails.
    const Case cases[] = {
        {"writer refuses the size", [this] { settings.setOutputWidth(321); },
         "Capture error: Failed to start writing: Invalid movie size 321x240"},
        {"capture finds no window", [this] { feedPattern(RecordingError::of(RecordingError::Kind::noWindowFound)); },
         "Could not find app window to record"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(text(start()), c.error);
        EXPECT_EQ(service.state(), ScreenRecordingService::State::idle);
        EXPECT_TRUE(movies().isEmpty()) << movies().join(u' ').toStdString();
        // Undo whatever the case arranged; otherwise the next one would fail on the width of 321
        // instead of its own reason.
        settings.setOutputWidth(320);
        service.captureFactory = {};
    }

    // A Movies folder that cannot exist: a file stands where its parent should be.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    service.moviesFolder = dir.filePath(QStringLiteral("file/Movies"));
    // This message stands without the prefix "Capture error: " that the writer's failure carries.
    EXPECT_EQ(text(start()), "The folder " + service.moviesFolder.toStdString() + " could not be created");
    EXPECT_FALSE(service.isRecording());
}

// The stored rate drives the writer and the sources; one that cannot be
// recorded gives 30.
TEST_F(Recorder, FrameRateFollowsTheSetting)
{
    // Stored rate, then expected rate. A rate out of range is replaced, not clamped: 121 gives 30
    // rather than 120.
    const std::pair<int, int> cases[] = {{60, 60}, {30, 30}, {24, 24}, {0, 30}, {-5, 30}, {121, 30}, {100000, 30}};
    for (const auto &[stored, expected] : cases) {
        SCOPED_TRACE(stored);
        settings.setTargetFPS(stored);
        feedPattern();
        ASSERT_EQ(text(start()), "(none)");
        // Read while the recording is running, when the stream output is known to exist.
        EXPECT_EQ(service.streamOutput()->targetFrameRate(), expected);
        ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 3; }));
        const auto result = stop();
        ASSERT_TRUE(result.filePath) << text(result.error);
        QFile::remove(*result.filePath);
    }
}

// The background is read off the main thread: the start reports back later,
// with the picture drawn; an unreadable one gives the plain fill.
TEST_F(Recorder, BackgroundImageIsReadBeforeTheFirstFrame)
{
    // The picture has the 4:3 shape of the movie: a fifth of 1600x1200 is 320x240.
    QImage picture(QSize(1600, 1200), QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    const QString image = dir.filePath(QStringLiteral("background.png"));
    ASSERT_TRUE(picture.save(image));
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    // The second colour is the plain fill, about 25, 25 and 30 out of 255, which is far enough
    // from the red picture to tell the two apart.
    for (const auto &[path, colour] : {std::pair{image, QColor(200, 40, 40)}, std::pair{broken, QColor::fromRgbF(0.1f, 0.1f, 0.12f)}}) {
        SCOPED_TRACE(path.toStdString());
        defaults.setValue(RecordingPreferences::backgroundPathKey, path);
        feedPattern();
        ASSERT_EQ(text(start()), "(none)");
        ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 3; }));
        const auto result = stop();
        ASSERT_TRUE(result.filePath) << text(result.error);
        // Frame 0 shows that the background was ready in time, and a pixel this near the corner
        // shows background rather than the captured pattern. Video encoding is lossy, hence the
        // tolerance of 4.
        const QColor corner = movieFrame(*result.filePath, 0).pixelColor(4, 4);
        EXPECT_NEAR(corner.red(), colour.red(), 4);
        EXPECT_NEAR(corner.green(), colour.green(), 4);
        EXPECT_NEAR(corner.blue(), colour.blue(), 4);
        QFile::remove(*result.filePath);
    }
}

TEST_F(Recorder, RecordingWithoutFramesIsNotSaved)
{
    ASSERT_EQ(text(start()), "(none)"); // no capture: nothing arrives
    // With no frame written, the stop gives an error in place of a path, the folder holds no movie
    // afterwards, and the service is idle again.
    const auto result = stop();
    EXPECT_FALSE(result.filePath);
    EXPECT_EQ(text(result.error), "Capture error: No video frames were recorded");
    EXPECT_TRUE(movies().isEmpty());
    EXPECT_EQ(service.state(), ScreenRecordingService::State::idle);
}
