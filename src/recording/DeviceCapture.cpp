/*
 * Brings camera pictures and microphone samples from Qt's multimedia classes into a recording.
 * Camera pictures go to the callback given to start(), and CameraFrameStorage keeps one picture
 * under a lock for another thread to read. Sound is read on a thread of its own, turned into
 * stereo floats whatever sample format was agreed with the device, and passed to a callback of the
 * shape that MicrophoneReceiver::handleAudioSamples has. That method boosts the block, dates it on
 * the recording clock and appends it to the writer. Both sources accept repeated stops, and their
 * destructors stop them too.
 */
#include "recording/DeviceCapture.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "recording/CompositeStreamOutput.h"
#include "recording/MovieWriter.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Pemrox {

void CameraFrameStorage::updateFrame(const QImage &frame)
{
    // A deep copy in our own format: the camera's buffer is not kept.
    QImage copy = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // convertToFormat() returns a shared image when the format already matches, so equal pointers
    // mean that nothing has been copied yet.
    if (copy.constBits() == frame.constBits())
        copy.detach();
    // Converted before locking, so a reader waits for a move and not for a whole picture.
    std::lock_guard lock(m_lock);
    m_frame = std::move(copy);
}

QImage CameraFrameStorage::frame() const
{
    std::lock_guard lock(m_lock);
    // Shares the pixels instead of copying them. updateFrame() replaces m_frame and never paints
    // into it, so a picture handed out earlier stays as it was.
    return m_frame;
}

void CameraFrameStorage::clear()
{
    std::lock_guard lock(m_lock);
    m_frame = QImage();
}

// --- camera

namespace {

// Good for one start: stop() lowers m_live for good, so pictures of a later start() would be held
// back. The session is the parent of camera and sink, and deleting it frees all three.
class QtCamera final : public CameraSource
{
public:
    explicit QtCamera(const QCameraDevice &device) : m_device(device) {}
    ~QtCamera() override { stop(); }

    QString name() const override { return m_device.description(); }

    bool start(std::function<void(const QImage &)> onFrame, QString *error) override
    {
        m_session = new QMediaCaptureSession;
        m_camera = new QCamera(m_device, m_session);
        m_sink = new QVideoSink(m_session);
        m_session->setCamera(m_camera);
        m_session->setVideoSink(m_sink);
        // The handler holds its own reference to the flag, because the session may be deleted
        // later on the main thread, when this object is already gone.
        auto live = m_live;
        QObject::connect(m_sink, &QVideoSink::videoFrameChanged, m_sink, [live, onFrame](const QVideoFrame &frame) {
            if (*live)
                onFrame(frame.toImage());
        });
        configureFormat();
        m_camera->start();
        if (m_camera->error() != QCamera::NoError) {
            *error = m_camera->errorString();
            // Releases the session and its children, so a failed start leaves nothing running.
            stop();
            return false;
        }
        return true;
    }

    // From any thread: the objects belong to the main thread and end there.
    void stop() override
    {
        *m_live = false;
        // Nothing was started, or an earlier stop() has already taken the session.
        if (!m_session)
            return;
        // The pointers move into locals before the closure is made: it may run after this object
        // has ended, so it must not touch members.
        QMediaCaptureSession *session = std::exchange(m_session, nullptr);
        QPointer<QCamera> camera = std::exchange(m_camera, nullptr);
        m_sink = nullptr;
        auto end = [session, camera] {
            if (camera)
                camera->stop();
            delete session;
        };
        if (QThread::currentThread() == session->thread())
            end();
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), end, Qt::QueuedConnection);
    }

private:
    // 1280 × 720 (or the nearest size) at the recording's 30 fps, clamped to
    // what the format supports.
    void configureFormat()
    {
        constexpr int requested = 30;
        const QList<QCameraFormat> formats = m_device.videoFormats();
        if (formats.isEmpty())
            return;
        // Lower is better: the difference in width plus that in height, with 10000 added below 30
        // fps. 1280 × 720 at 15 fps scores 10000, 1920 × 1080 at 30 fps scores 640 + 360 = 1000
        // and 640 × 480 at 30 fps scores 640 + 240 = 880, so the last one wins.
        auto distance = [](const QCameraFormat &f) {
            return std::abs(f.resolution().width() - 1280) + std::abs(f.resolution().height() - 720) +
                   (f.maxFrameRate() >= requested ? 0 : 10000);
        };
        const QCameraFormat best = *std::min_element(formats.begin(), formats.end(), [&](const auto &a, const auto &b) {
            return distance(a) < distance(b);
        });
        // A format of 15 to 24 fps gives 24. The upper bound is at least 1, even when the maximum
        // rate truncates to 0.
        const int rate = std::clamp(requested, int(best.minFrameRate()), std::max(1, int(best.maxFrameRate())));
        printDiagnostic(lcRecording, QString::asprintf("📹 Camera supports %d-%d fps, using %d fps", int(best.minFrameRate()), int(best.maxFrameRate()), rate));
        m_camera->setCameraFormat(best);
        printDiagnostic(lcRecording, QString::asprintf("📹 Camera configured for %d fps (requested: %d)", rate, requested));
    }

    QCameraDevice m_device;
    std::shared_ptr<std::atomic<bool>> m_live = std::make_shared<std::atomic<bool>>(true);
    QMediaCaptureSession *m_session = nullptr;
    QCamera *m_camera = nullptr;
    QVideoSink *m_sink = nullptr;
};

} // namespace

std::unique_ptr<CameraSource> openSystemCamera(const QString &deviceId)
{
    if (deviceId.isEmpty()) {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return nullptr;
        return std::make_unique<QtCamera>(device);
    }
    // A stored camera that is gone is not replaced by another one.
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        if (QString::fromUtf8(device.id()) == deviceId)
            return std::make_unique<QtCamera>(device);
    return nullptr;
}

// --- microphone

MicrophoneReceiver::MicrophoneReceiver(MovieWriter *writer, TimeSynchronizer &clock, double micBoost)
    : m_writer(writer)
    , m_clock(clock)
    , m_boost(micBoost)
{
    printDiagnostic(lcRecording, QString::asprintf("🎤 MicrophoneDelegate initialized with boost: %sx", qPrintable(QString::number(micBoost, 'g', 17))));
}

// Boosts in place. With gain 2, a sample of 0.5 becomes 1.0, and its excess of 0.2 over the knee
// shrinks to 0.06, giving 0.86. Full scale is reached at about 1.47 before the knee. The knee also
// applies at gain 1, where a sample of 1.0 comes out as 0.86.
void MicrophoneReceiver::applyBoost(std::span<float> samples, double gain)
{
    for (float &x : samples) {
        const float y = float(double(x) * gain);
        const float a = std::fabs(y);
        if (a >= 0.8f)
            x = std::copysign(std::min(1.0f, 0.8f + (a - 0.8f) * 0.3f), y);
        else
            x = y;
    }
}

// The same curve in integer units, with the knee at 26213.6. With gain 2, 20000 becomes 40000,
// then 26213.6 + 13786.4 × 0.3 = 30349.52, stored as 30349. Truncation goes toward zero, so −20000
// gives −30349.
void MicrophoneReceiver::applyBoost(std::span<qint16> samples, double gain)
{
    constexpr double knee = 0.8 * 32767;
    for (qint16 &x : samples) {
        double y = double(x) * gain;
        const double a = std::fabs(y);
        if (a >= knee)
            y = std::copysign(std::min(32767.0, knee + (a - knee) * 0.3), y);
        x = qint16(std::trunc(y));
    }
}

void MicrophoneReceiver::handleAudioSamples(std::span<float> interleaved)
{
    if (!m_writer || interleaved.size() < 2)
        return;
    // Read before soundArrived(), so waiting for the clock's lock does not shift the block's time.
    // That call also marks the sound as flowing, which ends the wait of the video frames.
    const double elapsed = m_clock.elapsedSeconds();
    if (!m_clock.soundArrived())
        return; // too late: the movie went on without sound
    if (m_first) {
        m_first = false;
        printDiagnostic(lcRecording, QString::asprintf("🎤 First audio sample at %.3fs since recording start", elapsed));
    }
    applyBoost(interleaved, m_boost);
    // Timed by when the block ends: its first sample lies a block earlier.
    const int frames = int(interleaved.size() / 2);
    // A block of 4800 frames that arrives at 2.0 s starts at 1.9 s. A first block that reaches
    // back before the clock began is placed at 0.
    const double start = elapsed - double(frames) / MovieWriter::audioSampleRate;
    m_writer->appendAudio(interleaved.data(), frames, std::max(0.0, start));
    // Goes up once per block, so the message appears every 200 blocks.
    if (++m_written % 200 == 0)
        printDiagnostic(lcRecording, QString::asprintf("🎤 Audio: %lld samples, PTS: %.2fs", static_cast<long long>(m_written), elapsed));
}

namespace {

// Lives on the microphone's own thread.
class AudioWorker final : public QObject
{
public:
    AudioWorker(QAudioDevice device, QAudioFormat format, std::function<void(std::span<float>)> onSamples)
        : m_device(std::move(device)), m_format(format), m_onSamples(std::move(onSamples))
    {
    }

    // Must run on the worker's thread, so that the audio source is created there and readyRead is
    // handled there. An empty string means success.
    QString start()
    {
        m_source = new QAudioSource(m_device, m_format, this);
        // The duration is in microseconds: 100 ms of stereo floats at 48 kHz are 4800 × 8 = 38400
        // bytes.
        m_source->setBufferSize(m_format.bytesForDuration(100'000));
        m_io = m_source->start();
        if (!m_io)
            return QStringLiteral("The microphone did not start");
        connect(m_io, &QIODevice::readyRead, this, &AudioWorker::read);
        return {};
    }

    void stop()
    {
        if (m_source)
            m_source->stop();
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
    }

private:
    void read()
    {
        const QByteArray bytes = m_io->readAll();
        const int channels = m_format.channelCount();
        const int frames = int(bytes.size() / m_format.bytesPerFrame());
        if (frames <= 0)
            return;
        m_buffer.resize(size_t(frames) * 2);
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < 2; ++c) {
                // With one channel, min(c, 0) picks the same sample for left and right; with two,
                // each side gets its own.
                const int from = f * channels + std::min(c, channels - 1);
                m_buffer[size_t(f) * 2 + c] = m_format.sampleFormat() == QAudioFormat::Float
                                                  ? reinterpret_cast<const float *>(bytes.constData())[from]
                                                  : reinterpret_cast<const qint16 *>(bytes.constData())[from] / 32768.0f;
            }
        }
        // The span points into m_buffer, which the next read overwrites, so the receiver may
        // change the samples but must not keep them.
        m_onSamples(m_buffer);
    }

    QAudioDevice m_device;
    QAudioFormat m_format;
    std::function<void(std::span<float>)> m_onSamples;
    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    std::vector<float> m_buffer;
};

class QtMicrophone final : public MicrophoneSource
{
public:
    explicit QtMicrophone(QAudioDevice device) : m_device(std::move(device)) {}
    ~QtMicrophone() override { stop(); }

    QString name() const override { return m_device.description(); }

    // Tries stereo float, then stereo 16-bit, then mono 16-bit; AudioWorker::read() evens out the
    // differences.
    bool start(std::function<void(std::span<float>)> onSamples, QString *error) override
    {
        QAudioFormat format;
        format.setSampleRate(MovieWriter::audioSampleRate);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Float);
        if (!m_device.isFormatSupported(format))
            format.setSampleFormat(QAudioFormat::Int16);
        if (!m_device.isFormatSupported(format))
            format.setChannelCount(1);
        if (!m_device.isFormatSupported(format)) {
            *error = QStringLiteral("The microphone does not record at 48 kHz");
            return false;
        }
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("micCapture"));
        // Made without a parent, since moveToThread() refuses an object that has one.
        m_worker = new AudioWorker(m_device, format, std::move(onSamples));
        m_worker->moveToThread(m_thread.get());
        m_thread->start(QThread::TimeCriticalPriority);
        QString failure;
        // Blocking keeps the local failure alive while the worker writes it, and makes the result
        // known before it is tested.
        QMetaObject::invokeMethod(m_worker, [this, &failure] { failure = m_worker->start(); },
                                  Qt::BlockingQueuedConnection);
        if (!failure.isEmpty()) {
            *error = failure;
            stop();
            return false;
        }
        return true;
    }

    void stop() override
    {
        if (!m_thread)
            return;
        // The source has to stop on its own thread while that thread's event loop still runs, so
        // this comes before quit(). Calling stop() from within onSamples would deadlock, as the
        // thread would wait for itself.
        QMetaObject::invokeMethod(m_worker, [this] { m_worker->stop(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete std::exchange(m_worker, nullptr); // its thread has ended
        m_thread.reset();
    }

private:
    QAudioDevice m_device;
    std::unique_ptr<QThread> m_thread;
    AudioWorker *m_worker = nullptr;
};

} // namespace

std::unique_ptr<MicrophoneSource> openSystemMicrophone(const QString &deviceId)
{
    // Only an empty id falls back to the default input; an id that matches no device gives null.
    if (deviceId.isEmpty()) {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        return device.isNull() ? nullptr : std::make_unique<QtMicrophone>(device);
    }
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        if (QString::fromUtf8(device.id()) == deviceId)
            return std::make_unique<QtMicrophone>(device);
    return nullptr;
}

} // namespace Pemrox
