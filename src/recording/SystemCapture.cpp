/*
 * Gathers the screen, camera, microphone and shortcut sources of one recording and feeds them to a
 * CompositeStreamOutput and a MovieWriter. start() checks the screen source first, then opens the
 * other sources, and sets the grabbing going last, so a failed check leaves nothing running.
 * Screen frames come from a worker thread under X11 or from a main-thread timer on the offscreen
 * platform, and both paths end in handleVideoFrame(). Camera frames go into a storage shared with
 * the factory, which the output's camera provider reads. stop() ends the screen before the rest
 * and may run twice, since the destructor calls it too.
 */
#include "recording/SystemCapture.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "platform/X11Capture.h"
#include "recording/FrameBands.h"
#include "recording/KeyboardShortcutMonitor.h"
#include "recording/PermissionManager.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace Pemrox {

namespace {

void say(const QString &line)
{
    printDiagnostic(lcRecording, line);
}

// After this many failed grabs in a row (half a second) the stream counts as dead.
constexpr int maxFailedGrabs = 15;

// The shortcut monitor and the permission manager are borrowed pointers, while the devices, the
// grabber and the thread are owned here. The grab loop and the timer hold `this` and the output by
// reference, so both must stay alive until stopScreen() has returned.
class SystemCapture final : public RecordingCapture
{
public:
    SystemCapture(const RecordingPreferences &prefs, const SystemCaptureFactory::Environment &env,
                  std::shared_ptr<CameraFrameStorage> camera)
        : m_prefs(prefs), m_env(env), m_cameraFrames(std::move(camera))
    {
        // Both pointers are filled in here so that the methods below can use them unchecked.
        if (!m_env.shortcuts)
            m_env.shortcuts = &KeyboardShortcutMonitor::shared();
        if (!m_env.permissions)
            m_env.permissions = &PermissionManager::shared();
    }

    ~SystemCapture() override { stop(); }

    CompositeStreamOutputProviders providers() override
    {
        CompositeStreamOutputProviders p;
        // The lambda holds its own share of the storage, so it stays usable after this object is
        // gone.
        p.cameraFrame = [frames = m_cameraFrames] { return frames->frame(); };
        if (m_prefs.showKeyboardShortcuts) {
            // Copied to a local so that the lambda does not hold `this`; the monitor itself has to
            // outlive the providers.
            KeyboardShortcutMonitor *monitor = m_env.shortcuts;
            p.activeShortcuts = [monitor] { return monitor->getActiveShortcuts(); };
            p.captionClock = monitor->clock;
        }
        return p;
    }

    std::optional<RecordingError> start(CompositeStreamOutput &output, MovieWriter &writer) override
    {
        m_cameraFrames->clear(); // never a face from an earlier recording
        // The only step whose failure makes start() fail; trouble with the camera or microphone
        // merely leaves that part out.
        if (auto error = prepareScreen())
            return error;
        if (m_prefs.cameraEnabled)
            startCamera();
        if (m_prefs.micEnabled)
            startMicrophone(output, writer);
        if (m_prefs.showKeyboardShortcuts) {
            m_env.shortcuts->startMonitoring();
            // Remembered so that stop() makes exactly one matching stopMonitoring() call, and none
            // when captions are off.
            m_monitoring = true;
        }
        // A rate above 0 in the environment wins: 10 there gives 10 fps whatever the output's
        // target is.
        const int rate = m_env.frameRate > 0 ? m_env.frameRate : output.targetFrameRate();
        say(QStringLiteral("🚀 STARTING CAPTURE SOURCES (%1fps)...").arg(rate));
        startScreen(output, rate);
        say(QStringLiteral("🖥️ Screen capture started (%1fps)").arg(rate));
        return std::nullopt;
    }

    void stop() override
    {
        stopScreen();
        if (m_microphone) {
            // Stopped before m_receiver is freed below, because the microphone's callback holds a
            // raw pointer to the receiver.
            m_microphone->stop();
            m_microphone.reset();
            say(QStringLiteral("🎤 Microphone stopped"));
        }
        m_receiver.reset();
        // The clock belongs to the output, so the pointer is dropped with the sound. warnings()
        // must be asked before this to include sound that never came.
        m_clock = nullptr;
        if (m_camera) {
            m_camera->stop();
            m_camera.reset();
            say(QStringLiteral("📹 Camera stopped"));
        }
        // Cleared after the camera has stopped, so no frame of this recording stays in the storage
        // that the factory keeps.
        m_cameraFrames->clear();
        if (m_monitoring) {
            m_env.shortcuts->stopMonitoring();
            m_monitoring = false;
        }
    }

private:
    // Picks the source for the session and fills the members that grab() and startScreen() read:
    // m_widget offscreen, or m_grabber with either m_window or m_rect under X11.
    std::optional<RecordingError> prepareScreen()
    {
        m_session = m_env.session ? m_env.session() : DisplaySession::none;
        switch (m_session) {
        case DisplaySession::wayland:
            return RecordingError::platform(waylandCaptureUnsupported);
        case DisplaySession::none:
            return RecordingError::captureError(QStringLiteral("There is no display to capture"));
        case DisplaySession::offscreen: {
            m_widget = m_env.window ? m_env.window() : nullptr;
            if (!m_widget || !m_widget->window()->isVisible())
                return RecordingError::of(RecordingError::Kind::noWindowFound);
            say(QStringLiteral("🖥️ No display server: recording the window's own picture, without the cursor"));
            return std::nullopt;
        }
        case DisplaySession::x11:
            break;
        }
        QString error;
        m_grabber = X11::ScreenGrabber::open(&error);
        if (!m_grabber)
            return RecordingError::captureError(error);
        if (m_prefs.captureTarget == CaptureTarget::display) {
            const QList<X11::DisplayOutput> outputs = m_grabber->outputs();
            if (outputs.isEmpty())
                return RecordingError::of(RecordingError::Kind::noDisplayFound);
            // The first output is the fallback: it stays when no display id is set or when no
            // listed output has the wanted id.
            m_rect = outputs.first().geometry;
            for (const auto &o : outputs)
                if (m_prefs.displayId && o.id == *m_prefs.displayId)
                    m_rect = o.geometry;
            static std::once_flag told;
            // Told once per process, not once per recording.
            std::call_once(told, [] {
                say(QStringLiteral("⚠️ On X11 the panels and other windows cannot be hidden: the display is recorded as it is"));
            });
        } else {
            QWidget *widget = m_env.window ? m_env.window() : nullptr;
            if (!widget || !widget->window()->isVisible())
                return RecordingError::of(RecordingError::Kind::noWindowFound);
            // winId() creates the native window if there is none yet. The id is that of the
            // top-level window, even when the widget sits inside it.
            m_window = quint32(widget->window()->winId());
            if (m_grabber->windowGeometry(m_window).isEmpty())
                return RecordingError::of(RecordingError::Kind::noWindowFound);
        }
        // One grab now: a source that cannot deliver fails the start.
        if (grab(&error).isNull())
            return RecordingError::captureError(QStringLiteral("Screen capture failed: ") + error);
        return std::nullopt;
    }

    // A nonzero m_window selects the window, and 0 means the rectangle m_rect. After the first
    // trial grab only the grab thread calls this, so m_grabber needs no lock.
    QImage grab(QString *error)
    {
        return m_window ? m_grabber->grabWindow(m_window, error) : m_grabber->grabRect(m_rect, error);
    }

    void startScreen(CompositeStreamOutput &output, int frameRate)
    {
        // Whole nanoseconds per frame: 30 fps gives 33,333,333. The max() keeps a rate of 0 from
        // dividing by zero.
        const auto interval = std::chrono::nanoseconds(1'000'000'000 / std::max(1, frameRate));
        if (m_session == DisplaySession::offscreen) {
            // Widgets paint on the main thread only.
            m_timer = new QTimer;
            m_timer->setTimerType(Qt::PreciseTimer);
            // The cast drops the fraction, so 30 fps becomes 33 ms and 60 fps 16 ms.
            m_timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(interval));
            // The timer is also the context object, so deleting it removes the connection along
            // with the captured references.
            QObject::connect(m_timer, &QTimer::timeout, m_timer, [this, &output] {
                // The QPointer turns null when the widget is destroyed; later ticks then deliver
                // nothing.
                if (m_widget)
                    output.handleVideoFrame(m_widget->grab().toImage().convertToFormat(
                        QImage::Format_ARGB32_Premultiplied));
            });
            m_timer->start();
            return;
        }
        // Set before the thread exists, so no lock is needed here; from then on m_wakeLock guards
        // the flag.
        m_running = true;
        m_thread = std::thread([this, &output, interval] {
            FrameBands::nameThisThread("rec-grab");
            // A running deadline rather than a pause after each grab, so the time spent grabbing
            // does not add up as drift.
            auto next = std::chrono::steady_clock::now();
            int failures = 0;
            QString error;
            // Held while the flag is read or waited on, and released around the grab and the
            // hand-over, so a slow frame does not keep stopScreen() from setting the flag.
            std::unique_lock lock(m_wakeLock);
            while (m_running) {
                lock.unlock();
                const QImage frame = grab(&error);
                lock.lock();
                // A stop may have come during the grab; that last frame is thrown away.
                if (!m_running)
                    break;
                if (frame.isNull()) {
                    if (++failures >= maxFailedGrabs) {
                        // Runs on the grab thread with m_wakeLock held. A handler must pass the
                        // news to another thread instead of calling stop() itself, which takes
                        // this lock and joins this thread.
                        if (streamStopped)
                            streamStopped(error);
                        // The thread ends here but stays joinable, so stopScreen() still has to
                        // join it.
                        break;
                    }
                } else {
                    failures = 0;
                    lock.unlock();
                    output.handleVideoFrame(frame);
                    lock.lock();
                }
                next += interval;
                // A grab that came late is made up at once; only far behind
                // (the machine stalled) the missed slots are given up.
                const auto now = std::chrono::steady_clock::now();
                // With a 33 ms interval, a deadline 50 ms in the past is kept and the wait below
                // returns at once; one 100 ms in the past is reset to now.
                if (next + 2 * interval < now)
                    next = now;
                // The predicate ends the wait early on a stop and ignores spurious wake-ups.
                m_wake.wait_until(lock, next, [this] { return !m_running; });
            }
        });
    }

    // Serves both ways of grabbing and a screen that never started, since an absent timer or
    // thread is skipped. The grabber goes last, after the join, because the grab thread uses it.
    void stopScreen()
    {
        // The member is cleared first, so a second call finds no timer. From another thread the
        // blocking call waits for the deletion, which needs the main thread's event loop to be
        // running.
        if (QTimer *timer = std::exchange(m_timer, nullptr)) {
            // The timer belongs to the main thread; once it is gone no grab follows.
            if (QThread::currentThread() == timer->thread())
                delete timer;
            else
                QMetaObject::invokeMethod(qApp, [timer] { delete timer; }, Qt::BlockingQueuedConnection);
        }
        if (m_thread.joinable()) {
            {
                // Changing the flag under the lock keeps the wake-up from falling between the
                // thread's check and its wait.
                std::lock_guard lock(m_wakeLock);
                m_running = false;
            }
            m_wake.notify_all();
            // Waits for a grab or a handleVideoFrame() still in progress, so no frame is delivered
            // afterwards.
            m_thread.join();
        }
        m_grabber.reset();
    }

    // Each early return leaves m_camera empty, and the recording goes on without a camera picture.
    void startCamera()
    {
        if (!m_env.permissions->requestCameraAccess() || !m_env.openCamera)
            return;
        m_camera = m_env.openCamera(m_prefs.cameraDeviceId);
        if (!m_camera)
            return; // no such camera: left out silently
        QString error;
        // The callback holds the shared storage and not `this`, so a late frame touches nothing of
        // this object.
        if (!m_camera->start([frames = m_cameraFrames](const QImage &f) { frames->updateFrame(f); }, &error)) {
            say(QStringLiteral("❌ Camera setup failed: ") + error);
            m_camera.reset();
            return;
        }
        say(QStringLiteral("📹 Camera prepared: ") + m_camera->name());
        say(QStringLiteral("📹 Camera started (video frames for overlay)"));
    }

    // The sound source opens before the first frame, and the frames wait for
    // its first samples: both tracks start together. Without sound the movie
    // has no sound track, and the tab is told why.
    void startMicrophone(CompositeStreamOutput &output, MovieWriter &writer)
    {
        if (!m_env.permissions->requestMicrophoneAccess() || !m_env.openMicrophone) {
            writer.dropSoundTrack(); // the readiness warning said so
            return;
        }
        m_microphone = m_env.openMicrophone(m_prefs.micDeviceId);
        if (!m_microphone) {
            writer.dropSoundTrack();
            m_warnings << noSoundTrack(QStringLiteral("the microphone was not found"));
            return;
        }
        // Made before start(), since samples may arrive as soon as the microphone runs.
        m_receiver = std::make_unique<MicrophoneReceiver>(&writer, output.timeSynchronizer(), m_prefs.micBoost);
        QString error;
        if (!m_microphone->start([receiver = m_receiver.get()](std::span<float> s) { receiver->handleAudioSamples(s); },
                                 &error)) {
            say(QStringLiteral("❌ Microphone setup failed: ") + error);
            // The microphone goes before the receiver that its callback points to.
            m_microphone.reset();
            m_receiver.reset();
            writer.dropSoundTrack();
            m_warnings << noSoundTrack(error);
            return;
        }
        // Set only after a successful start, so a failed one is reported through m_warnings alone
        // and not a second time by warnings().
        m_clock = &output.timeSynchronizer();
        // The deadline is a time on the recording's clock, in seconds: 5000 ms asked for at 0.2 s
        // gives 5.2 s.
        m_clock->expectSound(m_clock->elapsedSeconds() + m_env.soundStartWaitMs / 1000.0);
        say(QStringLiteral("🎤 Microphone prepared: ") + m_microphone->name());
        say(QStringLiteral("🎤 Microphone started"));
    }

    static QString noSoundTrack(const QString &why)
    {
        return QStringLiteral("The microphone did not start (%1): the recording has no sound").arg(why);
    }

public:
    // Adds to the stored warnings one worked out from the clock's state on each call, so the list
    // can grow while the recording runs.
    QStringList warnings() const override
    {
        QStringList all = m_warnings;
        if (m_clock && m_clock->sound() == TimeSynchronizer::Sound::gaveUp)
            all << noSoundTrack(QStringLiteral("no sound came within %1 s").arg(m_env.soundStartWaitMs / 1000.0));
        return all;
    }

private:
    RecordingPreferences m_prefs;
    SystemCaptureFactory::Environment m_env;
    std::shared_ptr<CameraFrameStorage> m_cameraFrames;
    DisplaySession m_session = DisplaySession::none;
    std::unique_ptr<X11::ScreenGrabber> m_grabber;
    quint32 m_window = 0;
    QRect m_rect;
    QPointer<QWidget> m_widget;
    // Owned although a raw pointer: stopScreen() deletes it on the thread it lives in.
    QTimer *m_timer = nullptr;
    std::thread m_thread;
    // Guards m_running; m_wake is notified when that turns false.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_running = false;
    std::unique_ptr<CameraSource> m_camera;
    std::unique_ptr<MicrophoneSource> m_microphone;
    std::unique_ptr<MicrophoneReceiver> m_receiver;
    TimeSynchronizer *m_clock = nullptr; // set while the microphone runs
    QStringList m_warnings;
    bool m_monitoring = false;
};

} // namespace

// An environment without a session function gets the system probe's, because prepareScreen() takes
// an unset one as no display.
SystemCaptureFactory::SystemCaptureFactory(Environment environment) : m_env(std::move(environment))
{
    if (!m_env.session)
        m_env.session = CaptureProbes::system().session;
}

// Each capture gets the same camera storage, which is why a capture clears it both at its start
// and at its stop.
std::unique_ptr<RecordingCapture> SystemCaptureFactory::make(const RecordingPreferences &prefs)
{
    return std::make_unique<SystemCapture>(prefs, m_env, m_camera);
}

// The lambda's shared_ptr keeps the factory, and with it the camera storage, alive for as long as
// the service holds the function.
void SystemCaptureFactory::install(ScreenRecordingService &service, std::function<QWidget *()> window)
{
    Environment env;
    env.window = std::move(window);
    auto factory = std::make_shared<SystemCaptureFactory>(std::move(env));
    service.captureFactory = [factory](const RecordingPreferences &prefs) { return factory->make(prefs); };
}

} // namespace Pemrox
