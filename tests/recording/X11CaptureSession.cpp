// Runs under Xvfb with Composite, openbox and a private PulseAudio whose null
// sink's monitor is the microphone (with-capture-session.sh).
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/X11Capture.h"
#include "recording/DeviceCapture.h"
#include "recording/KeyboardShortcutMonitor.h"
#include "recording/PermissionManager.h"
#include "recording/SystemCapture.h"

#include "RecordingFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// True only if the program ended within 60 seconds with exit code 0. The output is standard output
// followed by standard error, because sox prints its statistics on the latter. The wait blocks
// this thread without running the event loop.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return true;
}

// Records a real, shown label through the X server with the system's own capture, in a temporary
// folder. start() and stop() wait for the service's callbacks, and probe() reads the finished
// movie.
struct X11Recorder : ::testing::Test
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    RecordingSettings settings{defaults};
    ScreenRecordingService service{defaults, settings};
    QString folder = dir.filePath(QStringLiteral("Movies"));
    // Held by pointer so that a test can close the window in the middle of a recording.
    std::unique_ptr<QLabel> window = std::make_unique<QLabel>(QStringLiteral("Pemrox under test"));
    // Receiver for connections to objects that outlive a test, such as the shared shortcut
    // monitor; Qt drops them when it is destroyed.
    QObject context;
    QStringList errorsPosted;

    void SetUp() override
    {
        // The tests use winId() as an X window id, which it is only on this platform.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        settings.setOutputWidth(640);
        settings.setOutputHeight(360);
        service.moviesFolder = folder;
        window->setStyleSheet(QStringLiteral("background: #336699; color: white; font-size: 40px"));
        window->resize(640, 400);
        window->show();
        // The window has to be on the screen before anything can be grabbed from it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The lambda reads the pointer at each call, so after window.reset() it yields null and
        // not a dangling widget.
        SystemCaptureFactory::install(service, [this] { return window.get(); });
        // Errors that arise during a recording arrive here, not through the callback of the start.
        NotificationCenter::shared().observe(Notifications::recordingError, &context, [this](const QVariantMap &info) {
            errorsPosted << info.value(u"error"_qs).toString();
        });
    }

    std::optional<RecordingError> start()
    {
        // As the inner optional is the error, ASSERT_FALSE(start()) in the tests means "started
        // without an error".
        std::optional<std::optional<RecordingError>> result;
        service.startRecording([&](const std::optional<RecordingError> &e) { result = e; });
        EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return result.has_value(); }, 30000));
        return result.value_or(std::nullopt);
    }

    // Gives the movie's path, or an empty string after marking the test as failed with the reason.
    // Two minutes are allowed for the movie to be finished.
    QString stop()
    {
        std::optional<ScreenRecordingService::StopResult> result;
        service.stopRecording([&](const ScreenRecordingService::StopResult &r) { result = r; });
        EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return result.has_value(); }, 120000));
        if (!result || !result->filePath) {
            ADD_FAILURE() << (result && result->error ? result->error->description().toStdString() : "no result");
            return {};
        }
        return *result->filePath;
    }

    QString probe(const QString &file, const QString &stream, const QString &entries)
    {
        return Pemrox::Test::ffprobe(file, {u"-count_frames"_qs, u"-select_streams"_qs, stream, u"-show_entries"_qs,
                                            entries, u"-of"_qs, u"csv=p=0"_qs});
    }
};

} // namespace

TEST(X11Capture, ProbesSeeTheServer)
{
    PermissionManager manager;
    // The statuses below are read after this refresh.
    manager.refreshPermissions();
    EXPECT_EQ(manager.screenRecordingStatus(), PermissionStatus::authorized);
    EXPECT_EQ(manager.accessibilityStatus(), PermissionStatus::authorized); // XInput 2 answers
    EXPECT_EQ(manager.microphoneStatus(), PermissionStatus::authorized);    // the null sink's monitor
    QString error;
    auto grabber = X11::ScreenGrabber::open(&error);
    ASSERT_TRUE(grabber) << error.toStdString();
    const auto outputs = grabber->outputs();
    ASSERT_FALSE(outputs.isEmpty());
    // Has to agree with the screen size the session is started with.
    EXPECT_EQ(outputs.first().geometry.size(), QSize(1920, 1080));
}

TEST_F(X11Recorder, WindowWithTheCursorDrawnIn)
{
    QString error;
    auto grabber = X11::ScreenGrabber::open(&error);
    ASSERT_TRUE(grabber);
    const quint32 id = quint32(window->winId());
    const QRect rect = grabber->windowGeometry(id);
    ASSERT_EQ(rect.size(), window->size());
    // First a picture without the cursor: the pointer goes 200 pixels to the right of the window's
    // edge.
    ASSERT_TRUE(run(u"xdotool"_qs, {u"mousemove"_qs, QString::number(rect.right() + 200), u"10"_qs}));
    const QImage away = grabber->grabWindow(id, &error);
    ASSERT_FALSE(away.isNull()) << error.toStdString();
    // The style sheet's background colour, near the corner and clear of the text; this also shows
    // that red, green and blue are not swapped.
    EXPECT_EQ(away.pixelColor(5, 5), QColor(0x33, 0x66, 0x99));
    ASSERT_TRUE(run(u"xdotool"_qs, {u"mousemove"_qs, QString::number(rect.x() + 20), QString::number(rect.y() + 20)}));
    // The pointer is now at (20, 20) in the window, inside the compared square that runs from (10,
    // 10) to (39, 39). Grabs are repeated because the first one may still come too early. Only a
    // difference is required, not a particular cursor shape.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] {
        const QImage over = grabber->grabWindow(id, &error);
        return !over.isNull() && over.copy(10, 10, 30, 30) != away.copy(10, 10, 30, 30);
    }));
}

// A tone plays into the sound server from before the start: the sound
// track starts with the first frame and holds the tone from its first 100 ms.
TEST_F(X11Recorder, ThreeSecondsOfTheWindowWithTheMicrophone)
{
    const QString tone = dir.filePath(u"tone.wav"_qs);
    // Twelve seconds of tone outlast the lead of 0.3 s, the start and the 3 s of recording.
    ASSERT_TRUE(run(u"sox"_qs, {u"-n"_qs, u"-r"_qs, u"48000"_qs, u"-c"_qs, u"2"_qs, tone, u"synth"_qs, u"12"_qs,
                                u"sine"_qs, u"440"_qs, u"vol"_qs, u"0.3"_qs}));
    QProcess player;
    player.start(u"paplay"_qs, {u"--device=null"_qs, tone});
    ASSERT_TRUE(player.waitForStarted());
    // Gives the player time to get the tone flowing, so that it is already sounding when the
    // recording starts.
    QTest::qWait(300);
    defaults.setValue(RecordingPreferences::micEnabledKey, true);
    ASSERT_FALSE(start());
    EXPECT_TRUE(service.startWarnings().isEmpty()) << service.startWarnings().join(u'\n').toStdString();
    QTest::qWait(3000);
    const QString movie = stop();
    // Stopped before the next assertion can leave the test, and without waiting for the rest of
    // the tone.
    player.kill();
    player.waitForFinished();
    ASSERT_FALSE(movie.isEmpty());
    const double duration = probe(movie, u"v:0"_qs, u"stream=duration"_qs).toDouble();
    EXPECT_GT(duration, 2.5);
    EXPECT_LT(duration, 4.5);
    // 45 frames in 3 s is 15 per second, half the rate of 30, which leaves room for a slow
    // machine.
    EXPECT_GE(probe(movie, u"v:0"_qs, u"stream=nb_read_frames"_qs).toInt(), 45);
    ASSERT_EQ(probe(movie, u"a:0"_qs, u"stream=codec_name"_qs), u"aac"_qs);
    const double videoStart = probe(movie, u"v:0"_qs, u"stream=start_time"_qs).toDouble();
    const double soundStart = probe(movie, u"a:0"_qs, u"stream=start_time"_qs).toDouble();
    // The two tracks may start at most one frame apart, 33 ms at 30 frames per second.
    EXPECT_LE(std::abs(soundStart - videoStart), 1.0 / 30) << soundStart << " against " << videoStart;
    const QString sound = dir.filePath(u"sound.wav"_qs);
    ASSERT_TRUE(run(u"ffmpeg"_qs, {u"-v"_qs, u"error"_qs, u"-i"_qs, movie, u"-vn"_qs, sound}));
    // Takes the first column, the overall level. Full silence is printed as -inf, which parses to
    // minus infinity and fails the limit below.
    const QRegularExpression rms(u"RMS lev dB\\s+(-?[0-9.]+|-inf)"_qs);
    // An empty part measures the whole sound, the other only its first 0.1 s. A sine at volume 0.3
    // has a level of 0.3 / √2 = 0.21, about -13.5 dB, well above the limit of -30.
    for (const QStringList &part : {QStringList{}, QStringList{u"trim"_qs, u"0"_qs, u"0.1"_qs}}) {
        QString stats;
        ASSERT_TRUE(run(u"sox"_qs, QStringList{sound, u"-n"_qs} + part + QStringList{u"stats"_qs}, &stats));
        const auto match = rms.match(stats);
        ASSERT_TRUE(match.hasMatch()) << stats.toStdString();
        EXPECT_GT(match.captured(1).toDouble(), -30.0) << part.join(u' ').toStdString() << stats.toStdString(); // the tone, not silence
    }
}

// A microphone that does not start: the tab is told, and the movie has no sound track.
TEST_F(X11Recorder, AMicrophoneThatFailsLeavesNoSoundTrackAndSaysSo)
{
    // Reports a good start but never delivers a sample, so only the wait for sound can find it
    // out.
    struct Silent final : MicrophoneSource
    {
        QString name() const override { return u"Silent"_qs; }
        bool start(std::function<void(std::span<float>)>, QString *) override { return true; }
        void stop() override {}
    };
    // Fails at once and gives its own reason, which has to appear in the warning.
    struct Broken final : MicrophoneSource
    {
        QString name() const override { return u"Broken"_qs; }
        bool start(std::function<void(std::span<float>)>, QString *error) override
        {
            *error = u"the device is busy"_qs;
            return false;
        }
        void stop() override {}
    };
    // Each case pairs a way to open the microphone with the reason expected in the warning. The
    // last one opens nothing at all.
    const std::pair<std::function<std::unique_ptr<MicrophoneSource>()>, QString> cases[] = {
        {[] { return std::make_unique<Broken>(); }, u"the device is busy"_qs},
        {[] { return std::make_unique<Silent>(); }, u"no sound came within 0.5 s"_qs},
        {[] { return std::unique_ptr<MicrophoneSource>(); }, u"the microphone was not found"_qs},
    };
    defaults.setValue(RecordingPreferences::micEnabledKey, true);
    for (const auto &[open, why] : cases) {
        SystemCaptureFactory::Environment env;
        env.window = [this] { return window.get(); };
        env.session = [] { return DisplaySession::x11; };
        // The initialiser in the capture is needed because C++17 does not let a lambda capture a
        // structured binding by its name.
        env.openMicrophone = [open = open](const QString &) { return open(); };
        // This is the 0.5 s named in the silent case's warning.
        env.soundStartWaitMs = 500;
        auto factory = std::make_shared<SystemCaptureFactory>(env);
        // Replaces the factory installed by SetUp(); the closure shares ownership, so the factory
        // lives as long as the service can call it.
        service.captureFactory = [factory](const RecordingPreferences &prefs) { return factory->make(prefs); };
        // A dead microphone does not fail the start; it only leaves one warning.
        ASSERT_FALSE(start());
        ASSERT_EQ(service.startWarnings().size(), 1);
        EXPECT_EQ(service.startWarnings().first(),
                  u"The microphone did not start (%1): the recording has no sound"_qs.arg(why));
        ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 10; }, 30000));
        const QString movie = stop();
        ASSERT_FALSE(movie.isEmpty());
        // An empty answer means that the movie has no audio stream at all, not a silent one.
        EXPECT_EQ(probe(movie, u"a"_qs, u"stream=codec_name"_qs), QString()) << why.toStdString();
        EXPECT_GE(probe(movie, u"v:0"_qs, u"stream=nb_read_frames"_qs).toInt(), 10);
    }
}

TEST_F(X11Recorder, DisplayWithoutMicrophoneHasNoSoundTrack)
{
    QString error;
    const auto outputs = X11::ScreenGrabber::open(&error)->outputs();
    defaults.setValue(RecordingPreferences::captureTargetKey, u"display"_qs);
    // The display is chosen by its id, stored as text. The microphone setting is left alone.
    defaults.setValue(RecordingPreferences::displayIdKey, QString::number(outputs.last().id));
    ASSERT_FALSE(start());
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 10; }, 30000));
    const QString movie = stop();
    ASSERT_FALSE(movie.isEmpty());
    EXPECT_GE(probe(movie, u"v:0"_qs, u"stream=nb_read_frames"_qs).toInt(), 10);
    EXPECT_EQ(probe(movie, u"a"_qs, u"stream=codec_name"_qs), QString());
}

TEST_F(X11Recorder, CaptionsFromKeysOfAnotherClient)
{
    // The monitor is shared by the whole process, so the test counts only the captures signalled
    // after its own connection.
    KeyboardShortcutMonitor &monitor = KeyboardShortcutMonitor::shared();
    int captured = 0;
    QObject::connect(&monitor, &KeyboardShortcutMonitor::shortcutCaptured, &context, [&] { ++captured; });
    defaults.setValue(RecordingPreferences::showKeyboardShortcutsKey, true);
    ASSERT_FALSE(start());
    // Must hold before xdotool sends anything, or the first key could be missed.
    ASSERT_TRUE(monitor.isListeningGlobally());
    // xdotool is another X client; its XTest keys reach us as raw events.
    ASSERT_TRUE(run(u"xdotool"_qs, {u"key"_qs, u"ctrl+c"_qs}));
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return captured == 1; }));
    ASSERT_TRUE(run(u"xdotool"_qs, {u"key"_qs, u"c"_qs}));
    ASSERT_TRUE(run(u"xdotool"_qs, {u"key"_qs, u"shift+c"_qs}));
    ASSERT_TRUE(run(u"xdotool"_qs, {u"key"_qs, u"super+v"_qs})); // a marker that the letters were heard and dropped
    // Plain c and shift+c came before super+v, so a count of exactly 2 shows that they made no
    // caption.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return captured == 2; }));
    const auto captions = monitor.getActiveShortcuts();
    ASSERT_EQ(captions.size(), 2);
    // Captions use symbols for the modifiers: Ctrl is shown as ⌃ and Super as ⌘, each with the
    // letter in upper case.
    EXPECT_EQ(captions[0].displayText, u"⌃C"_qs);
    EXPECT_EQ(captions[1].displayText, u"⌘V"_qs);
    EXPECT_FALSE(stop().isEmpty());
    // Stopping the recording also ends the monitoring.
    EXPECT_FALSE(monitor.isMonitoring());
}

TEST_F(X11Recorder, WindowClosedMidwayIsReportedAndWhatWasWrittenIsSaved)
{
    ASSERT_FALSE(start());
    // Ensures that there is something to save before the window goes.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 10; }, 30000));
    // Deleting the label destroys its X window, so the capture loses its source.
    window.reset();
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return !errorsPosted.isEmpty(); }, 30000));
    EXPECT_TRUE(errorsPosted.first().startsWith(u"The screen capture stopped: "_qs)) << errorsPosted.first().toStdString();
    // Losing the source does not end the recording: the service stays in that state until stop(),
    // which then saves the frames written so far.
    EXPECT_TRUE(service.isRecording());
    EXPECT_FALSE(stop().isEmpty());
}
