#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace Pemrox {

class MovieWriter;
class TimeSynchronizer;

// The newest camera picture, copied out of the camera's own buffer so the
// camera can reuse it at once. Written on the camera's thread, read by the
// compositor on the screen thread; one per recording service, emptied at the
// start and the end of every recording.
class CameraFrameStorage final
{
public:
    void updateFrame(const QImage &frame);
    QImage frame() const;
    void clear();

private:
    mutable std::mutex m_lock;
    QImage m_frame;
};

// A camera that hands its pictures to a callback (on any thread) until stopped.
class CameraSource
{
public:
    virtual ~CameraSource() = default;
    virtual QString name() const = 0;
    virtual bool start(std::function<void(const QImage &)> onFrame, QString *error) = 0;
    // Returns once no more pictures arrive.
    virtual void stop() = 0;
};

// The camera with that device id, else (empty id) the default camera;
// null when there is no such camera.
std::unique_ptr<CameraSource> openSystemCamera(const QString &deviceId);

// The microphone's receiver: amplifies each block of samples with a soft
// knee, times it on the recording clock and appends it to the writer.
// Blocks arrive on the microphone's thread, one at a time.
class MicrophoneReceiver final
{
public:
    MicrophoneReceiver(MovieWriter *writer, TimeSynchronizer &clock, double micBoost);

    // Interleaved stereo floats at 48 kHz.
    void handleAudioSamples(std::span<float> interleaved);
    qint64 audioSamplesWritten() const { return m_written; }

    // Gain with a knee at 0.8 of full scale: the excess is cut to 30 %,
    // never beyond full scale.
    static void applyBoost(std::span<float> samples, double gain);
    static void applyBoost(std::span<qint16> samples, double gain);

private:
    MovieWriter *m_writer;
    TimeSynchronizer &m_clock;
    double m_boost;
    bool m_first = true;
    qint64 m_written = 0;
};

// A microphone feeding a receiver at 48 kHz stereo from a thread of its own.
class MicrophoneSource
{
public:
    virtual ~MicrophoneSource() = default;
    virtual QString name() const = 0;
    virtual bool start(std::function<void(std::span<float>)> onSamples, QString *error) = 0;
    virtual void stop() = 0;
};

// The input with that device id, else the default input; null when none exists.
std::unique_ptr<MicrophoneSource> openSystemMicrophone(const QString &deviceId);

} // namespace Pemrox
