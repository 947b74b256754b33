#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/X11Capture.h"
#include "recording/DeviceCapture.h"
#include "recording/KeyboardShortcutMonitor.h"
#include "recording/PermissionManager.h"
#include "recording/SystemCapture.h"

#include "RecordingFixtures.h"
#include "RecordingRuns.h"
#include "TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <atomic>

using namespace Pemrox;

namespace {

// A monitor on a pinned clock, hearing only what the test hands it.
struct Monitor : ::testing::Test
{
    KeyboardShortcutMonitor monitor;
    double now = 1000;

    void SetUp() override
    {
        // The clock reads the fixture's field at each call, so a test ages the captions by adding
        // to now instead of sleeping.
        monitor.clock = [this] { return now; };
        // The source hands back no handle and an error text. The tests below still get captions
        // through handleKey, so monitoring has to run without a global source.
        monitor.globalSource = [](KeyboardShortcutMonitor::KeyHandler, QString *error) {
            *error = QStringLiteral("none in this test");
            return std::shared_ptr<void>();
        };
        monitor.startMonitoring();
    }

    // Asks the monitor afresh at each call, so the entries are judged by the value now has at that
    // moment; the oldest comes first.
    QStringList captions()
    {
        QStringList texts;
        for (const auto &e : monitor.getActiveShortcuts())
            texts << e.displayText;
        return texts;
    }
};

} // namespace

TEST(ShortcutText, ModifiersInTheirOrderThenTheKey)
{
    struct Case
    {
        unsigned mods;
        const char *key;
        const char *text;
    };
    // The sign order is fixed: control, alt, shift, super. The last case names the modifiers in
    // reverse and still expects ⌃⌥⇧⌘, because a bit mask carries no order.
    const Case cases[] = {
        {superKey, "C", "⌘C"},
        {controlKey | shiftKey, "Tab", "⌃⇧Tab"},
        {altKey | superKey, "Left", "⌥⌘Left"},
        {superKey | shiftKey | altKey | controlKey, "K", "⌃⌥⇧⌘K"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyboardShortcutMonitor::formatShortcut(c.mods, QString::fromUtf8(c.key)).toStdString(), c.text);
}

TEST(ShortcutText, KeyNames)
{
    struct Case
    {
        quint32 keysym;
        int qtKey;
        const char *name; // empty: no caption
    };
    // Each row goes through both lookups, by keysym and by Qt key, which must agree so that a key
    // has the same caption whichever way it arrives. Backspace is called Delete, which is why the
    // Delete key needs the longer name.
    const Case cases[] = {
        {XK_c, Qt::Key_C, "C"},          {XK_7, Qt::Key_7, "7"},
        {XK_grave, Qt::Key_QuoteLeft, "`"}, {XK_backslash, Qt::Key_Backslash, "\\"},
        {XK_BackSpace, Qt::Key_Backspace, "Delete"}, {XK_Delete, Qt::Key_Delete, "Fwd Delete"},
        {XK_Prior, Qt::Key_PageUp, "Page Up"}, {XK_Escape, Qt::Key_Escape, "Esc"},
        {XK_F12, Qt::Key_F12, "F12"},     {XK_F13, Qt::Key_F13, ""},
        {XK_KP_Enter, Qt::Key_Enter, ""}, {XK_Control_L, Qt::Key_Control, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11::keyNameForKeysym(c.keysym).toStdString(), c.name);
        EXPECT_EQ(keyNameForQtKey(c.qtKey, false).toStdString(), c.name);
    }
    EXPECT_EQ(keyNameForQtKey(Qt::Key_5, true), QString()); // keypad digits have no name
}

TEST_F(Monitor, KeepsOnlyShortcutsWithControlAltOrSuper)
{
    // Shift alone is ordinary typing and does not make a shortcut; together with alt, as in the
    // Right case below, it is kept and shown.
    monitor.handleKey(shiftKey, QStringLiteral("A"), 0);
    monitor.handleKey(0, QStringLiteral("A"), 0);
    monitor.handleKey(superKey, QString(), 76); // a key without a name
    EXPECT_TRUE(captions().isEmpty());
    monitor.handleKey(controlKey, QStringLiteral("A"), 38);
    monitor.handleKey(altKey | shiftKey, QStringLiteral("Right"), 114);
    EXPECT_EQ(captions(), (QStringList{u"⌃A"_qs, u"⌥⇧Right"_qs}));
}

TEST_F(Monitor, RepeatsMoveToTheEndThreeAtMostTwoSecondsEach)
{
    monitor.handleKey(superKey, QStringLiteral("C"), 0);
    now += 0.5;
    monitor.handleKey(superKey, QStringLiteral("V"), 0);
    now += 0.5;
    monitor.handleKey(superKey, QStringLiteral("C"), 0); // again: one entry, newest place, new time
    EXPECT_EQ(captions(), (QStringList{u"⌘V"_qs, u"⌘C"_qs}));
    // The clock stands at 1001 here. C, X and Z fill the three places, so V from 1000.5 is pushed
    // out by the limit, being only half a second old.
    monitor.handleKey(superKey, QStringLiteral("X"), 0);
    monitor.handleKey(superKey, QStringLiteral("Z"), 0);
    EXPECT_EQ(captions(), (QStringList{u"⌘C"_qs, u"⌘X"_qs, u"⌘Z"_qs}));
    // The three remaining entries date from 1001, so at 1003 their age is exactly 2.0 and the
    // limit is exclusive. Had the repeated C kept its first time of 1000, it would have gone a
    // second earlier.
    now += 2.0; // exactly two seconds: gone
    EXPECT_TRUE(captions().isEmpty());
}

TEST_F(Monitor, StopForgetsAndIgnoresLaterKeys)
{
    monitor.handleKey(superKey, QStringLiteral("C"), 0);
    monitor.stopMonitoring();
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_TRUE(captions().isEmpty());
    // A key that arrives after the stop must not bring a caption back, so handleKey has to check
    // that monitoring is on.
    monitor.handleKey(superKey, QStringLiteral("V"), 0);
    EXPECT_TRUE(captions().isEmpty());
    monitor.stopMonitoring(); // twice: nothing
}

TEST(MicrophoneGain, SoftKneeAboveFourFifths)
{
    float f[] = {0.5f, 0.3f, -0.9f, 0.0f};
    // Samples are multiplied first and bent afterwards. 0.3 becomes 0.75, below the knee at 0.8,
    // and stays linear. 0.5 becomes 1.25, and the 0.45 above the knee counts at 0.3, giving 0.8 +
    // 0.135 = 0.935. -0.9 becomes -2.25, which bends to -1.235 and is clamped to -1.
    MicrophoneReceiver::applyBoost(std::span<float>(f), 2.5);
    EXPECT_NEAR(f[0], 0.935f, 1e-6);
    EXPECT_NEAR(f[1], 0.75f, 1e-6);
    EXPECT_FLOAT_EQ(f[2], -1.0f);
    EXPECT_FLOAT_EQ(f[3], 0.0f);
    qint16 s[] = {20000, -4000, 12000, -12000};
    // The same curve scaled to 32767, with the knee at 26213.6. 12000 becomes 30000, and 26213.6 +
    // 0.3 * 3786.4 = 27349.52 is cut to 27349, not rounded; the negative sample mirrors it. 20000
    // becomes 50000, bends to about 33349 and is clamped, which keeps it from wrapping round in 16
    // bits.
    MicrophoneReceiver::applyBoost(std::span<qint16>(s), 2.5);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -10000);
    EXPECT_EQ(s[2], 27349);
    EXPECT_EQ(s[3], -27349);
}

TEST(CapturePermissionStatus, TextsReadBack)
{
    for (auto s : {PermissionStatus::unknown, PermissionStatus::notDetermined, PermissionStatus::restricted,
                   PermissionStatus::denied, PermissionStatus::authorized})
        EXPECT_EQ(permissionStatusFromText(permissionStatusText(s)), s);
    EXPECT_EQ(permissionStatusText(PermissionStatus::notDetermined), QStringLiteral("Not Determined"));
    // Reading back is exact about case: the lower-case enumerator name is not one of the texts.
    EXPECT_FALSE(permissionStatusFromText(QStringLiteral("authorized")));
}

TEST(CapturePermissionStatus, ReadinessFromProbes)
{
    struct Case
    {
        const char *name;
        DisplaySession session;
        QList<std::pair<QString, bool>> cameras;
        bool microphone;
        bool xinput;
        QStringList blocking;
        QStringList warnings;
        PermissionStatus screen, camera, accessibility;
    };
    const QString node = QStringLiteral("/dev/video0");
    // Only the session can block a recording; a refused camera or microphone and missing XInput 2
    // merely warn. Under Wayland accessibility counts as denied even though the XInput probe says
    // yes, so the session type outranks that probe.
    const Case cases[] = {
        {"X11, everything there", DisplaySession::x11, {{node, true}}, true, true, {}, {},
         PermissionStatus::authorized, PermissionStatus::authorized, PermissionStatus::authorized},
        // No camera: nothing refuses it, so no warning; its status is not determined.
        {"X11, no camera at all", DisplaySession::x11, {}, true, true, {}, {},
         PermissionStatus::authorized, PermissionStatus::notDetermined, PermissionStatus::authorized},
        {"X11, camera node refuses, no microphone, no XInput 2", DisplaySession::x11,
         {{node, false}, {QStringLiteral("/dev/video1"), false}}, false, false, {},
         {PermissionManager::cameraDenied, PermissionManager::microphoneDenied, PermissionManager::accessibilityMissing},
         PermissionStatus::authorized, PermissionStatus::denied, PermissionStatus::denied},
        {"Wayland without a portal", DisplaySession::wayland, {{node, true}}, true, true,
         {PermissionManager::waylandUnsupported}, {PermissionManager::accessibilityMissing},
         PermissionStatus::notDetermined, PermissionStatus::authorized, PermissionStatus::denied},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int micProbes = 0;
        // The probes refer to c and micProbes, so both managers below share one microphone
        // counter.
        CaptureProbes probes{[&] { return c.session; }, [&] { return c.cameras; },
                             [&] {
                                 ++micProbes;
                                 return c.microphone;
                             },
                             [&] { return c.xinput; }};
        PermissionManager manager(probes);
        EXPECT_EQ(manager.cameraStatus(), PermissionStatus::unknown); // nothing checked yet
        // The three flags ask for camera, microphone and captions. This call stores the screen and
        // camera statuses it finds, but leaves the accessibility status for refreshPermissions to
        // set.
        const RecordingReadiness r = manager.recordingReadinessWarnings(true, true, true);
        EXPECT_EQ(r.blockingIssues, c.blocking);
        EXPECT_EQ(r.warnings, c.warnings);
        EXPECT_EQ(r.canRecord, c.blocking.isEmpty());
        EXPECT_EQ(manager.screenRecordingStatus(), c.screen);
        EXPECT_EQ(manager.cameraStatus(), c.camera);
        EXPECT_EQ(manager.accessibilityStatus(), PermissionStatus::unknown); // read, not stored
        manager.refreshPermissions();
        EXPECT_EQ(manager.accessibilityStatus(), c.accessibility);

        // A recording without camera, microphone and captions asks only for the screen.
        PermissionManager fresh(probes);
        // Reset after the first manager's probes, so that the count below belongs to the fresh
        // manager alone.
        micProbes = 0;
        const RecordingReadiness plain = fresh.recordingReadinessWarnings(false, false, false);
        EXPECT_TRUE(plain.warnings.isEmpty());
        EXPECT_EQ(micProbes, 0);
        EXPECT_EQ(fresh.cameraStatus(), PermissionStatus::unknown);
    }
}

namespace {

// A camera that cannot exist here: a synthetic one through the same interface.
class SyntheticCamera final : public CameraSource
{
public:
    QString name() const override { return QStringLiteral("Synthetic"); }
    // Delivers a green 64x48 frame about every 20 ms on its own thread, so onFrame has to cope
    // with calls from outside the test's thread. The thread holds its own copy of onFrame, as the
    // parameter is gone once start returns.
    bool start(std::function<void(const QImage &)> onFrame, QString *) override
    {
        m_thread = std::thread([this, onFrame] {
            for (int i = 0; !m_stop; ++i) {
                QImage frame(64, 48, QImage::Format_RGB32);
                frame.fill(QColor(0, 200, 0));
                onFrame(frame);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        return true;
    }
    // Once this returns no further frame is delivered, because it waits for the thread to end. A
    // second call finds nothing to join and does no harm. The flag is not cleared again, so one
    // object serves one start.
    void stop() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Destroying a std::thread that is still joinable ends the program, so the camera stops itself
    // even if its owner did not.
    ~SyntheticCamera() override { stop(); }

private:
    // Written by the stopping thread while the camera thread reads it, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The recorder with the system capture on the offscreen platform.
struct OffscreenRecorder : ::testing::Test
{
    QTemporaryDir dir;
    // Members are built in the order declared: defaults needs dir, settings needs defaults, and
    // service needs both. Keep that order when adding a field.
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    RecordingSettings settings{defaults};
    ScreenRecordingService service{defaults, settings};
    QString folder = dir.filePath(QStringLiteral("Movies"));
    QLabel window{QStringLiteral("recorded")};
    KeyboardShortcutMonitor monitor;
    PermissionManager permissions{CaptureProbes{[] { return DisplaySession::offscreen; },
                                                [] { return QList<std::pair<QString, bool>>{}; },
                                                [] { return false; }, [] { return false; }}};
    std::unique_ptr<SystemCaptureFactory> factory;
    // Counts attempts to open a camera, including those that find none.
    int camerasOpened = 0;
    bool cameraPresent = true;
    DisplaySession session = DisplaySession::offscreen;
    QStringList errorsPosted;

    void SetUp() override
    {
        settings.setOutputWidth(320);
        settings.setOutputHeight(240);
        service.moviesFolder = folder;
        service.settleMs = 10;
        window.resize(200, 150);
        window.show();
        monitor.globalSource = {};
        SystemCaptureFactory::Environment env;
        env.window = [this] { return &window; };
        // Read through the fixture at each call, so a test can switch the session after the
        // factory has been made.
        env.session = [this] { return session; };
        env.shortcuts = &monitor;
        env.permissions = &permissions;
        // The return type is spelled out because the two returns differ in type and the compiler
        // could not deduce a common one. A null result means no camera, and the recording must go
        // on without it.
        env.openCamera = [this](const QString &) -> std::unique_ptr<CameraSource> {
            ++camerasOpened;
            if (!cameraPresent)
                return nullptr;
            return std::make_unique<SyntheticCamera>();
        };
        env.openMicrophone = [](const QString &) { return nullptr; };
        factory = std::make_unique<SystemCaptureFactory>(env);
        // One factory serves all recordings of a test and gets the current preferences at each
        // start. Its camera frame storage therefore outlives a single recording, which is why
        // stale frames matter below.
        service.captureFactory = [this](const RecordingPreferences &p) { return factory->make(p); };
        NotificationCenter::shared().observe(Notifications::recordingError, &window,
                                             [this](const QVariantMap &info) { errorsPosted << info.value(u"error"_qs).toString(); });
    }

    // Gives the error, or nothing on success; so ASSERT_FALSE(start()) means the recording did
    // start.
    std::optional<RecordingError> start() { return Pemrox::Test::startAndWait(service); }

    ScreenRecordingService::StopResult stop() { return Pemrox::Test::stopAndWait(service); }
};

} // namespace

TEST_F(OffscreenRecorder, CameraFramesReachTheMovieAndAreClearedAtStop)
{
    defaults.setValue(RecordingPreferences::cameraEnabledKey, true);
    // A face left from an earlier recording is not shown in this one.
    factory->cameraFrameStorage().updateFrame(QImage(8, 8, QImage::Format_RGB32));
    cameraPresent = true;
    ASSERT_FALSE(start());
    // The camera runs on its own thread, so its first frame may or may not have arrived by now.
    // Either state is fine, but the planted 8x8 frame must be gone.
    EXPECT_TRUE(factory->cameraFrameStorage().frame().isNull() ||
                factory->cameraFrameStorage().frame().size() == QSize(64, 48));
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] {
        return service.streamOutput()->totalFramesWritten() >= 10 && !factory->cameraFrameStorage().frame().isNull();
    }));
    const auto result = stop();
    ASSERT_TRUE(result.filePath);
    EXPECT_TRUE(factory->cameraFrameStorage().frame().isNull());
    EXPECT_EQ(camerasOpened, 1);
}

TEST_F(OffscreenRecorder, NoCameraAndCameraOffRecordWithoutOne)
{
    for (bool wanted : {true, false}) {
        SCOPED_TRACE(wanted ? "camera wanted, none present" : "camera off");
        // Set back for each pass, because both passes share the fixture and its counter.
        camerasOpened = 0;
        cameraPresent = false;
        defaults.setValue(RecordingPreferences::cameraEnabledKey, wanted);
        ASSERT_FALSE(start());
        ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 3; }));
        EXPECT_TRUE(stop().filePath);
        EXPECT_EQ(camerasOpened, wanted ? 1 : 0); // opened only when the recording uses it
    }
}

TEST_F(OffscreenRecorder, FailedStartUndoesEverythingAndLeavesTheReportToTheCaller)
{
    defaults.setValue(RecordingPreferences::showKeyboardShortcutsKey, true);
    defaults.setValue(RecordingPreferences::cameraEnabledKey, true);
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString error;
    };
    // The cases run in this order on one fixture, and each arrange step first undoes the one
    // before it: the second restores the width of 320, the third the offscreen session. Moving a
    // case would make it fail for another's reason.
    const Case cases[] = {
        {"the writer fails", [this] { settings.setOutputWidth(321); },
         u"Capture error: Failed to start writing: Invalid movie size 321x240"_qs},
        {"under Wayland", [this] {
             settings.setOutputWidth(320);
             session = DisplaySession::wayland;
         },
         PermissionManager::waylandUnsupported},
        {"the window is gone", [this] {
             session = DisplaySession::offscreen;
             window.hide();
         },
         u"Could not find app window to record"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errorsPosted.clear();
        c.arrange();
        const auto error = start();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), c.error);
        EXPECT_EQ(service.state(), ScreenRecordingService::State::idle);
        // Captions are switched on for all three cases, so a monitor left running after the failed
        // start would show here.
        EXPECT_FALSE(monitor.isMonitoring());
        EXPECT_TRUE(errorsPosted.isEmpty()) << "the toggle shows it: no second line in the tab";
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
        // A failed start leaves nothing to stop, so stop answers with an error instead of a file.
        EXPECT_EQ(stop().error->description(), QStringLiteral("Not currently recording"));
    }
}

TEST_F(OffscreenRecorder, CaptionsHookRunsOnlyWhileARecordingWithCaptionsRuns)
{
    defaults.setValue(RecordingPreferences::showKeyboardShortcutsKey, true);
    EXPECT_FALSE(monitor.isMonitoring());
    ASSERT_FALSE(start());
    EXPECT_TRUE(monitor.isMonitoring());
    // Gives the monitor a caption to forget, so that the list is checked after stop with something
    // having been in it.
    monitor.handleKey(controlKey, QStringLiteral("C"), 0);
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 3; }));
    ASSERT_TRUE(stop().filePath);
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_TRUE(monitor.getActiveShortcuts().isEmpty());

    // The same service and monitor record again, so the captions setting must be taken anew at
    // each start, not remembered from the first.
    defaults.setValue(RecordingPreferences::showKeyboardShortcutsKey, false);
    ASSERT_FALSE(start());
    EXPECT_FALSE(monitor.isMonitoring());
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return service.streamOutput()->totalFramesWritten() >= 1; }));
    ASSERT_TRUE(stop().filePath);
}
