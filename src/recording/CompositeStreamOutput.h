#pragma once

#include "recording/FrameCompositor.h"

#include <QImage>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Pemrox {

class GPUCompositor;
class MovieWriter;

// The recording's one clock: video frames and microphone samples both take
// their times as seconds since it was made. Shared by the screen and
// microphone threads. A recording with a microphone expects its sound before
// the first frame: frames wait until the first samples arrive, or until the
// deadline, after which the sound is given up and the movie has none.
class TimeSynchronizer final
{
public:
    enum class Sound { notExpected, waiting, flowing, gaveUp };

    TimeSynchronizer() : m_start(std::chrono::steady_clock::now()) {}

    double elapsedSeconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

    void setVideoStartTime(double seconds)
    {
        std::lock_guard lock(m_lock);
        if (!m_videoStartTime)
            m_videoStartTime = seconds;
    }
    std::optional<double> videoStartTime() const
    {
        std::lock_guard lock(m_lock);
        return m_videoStartTime;
    }

    // Once the microphone runs, before the first frame: the sound should flow
    // by then (seconds on this clock); nothing changes when it already does.
    void expectSound(double deadline)
    {
        std::lock_guard lock(m_lock);
        if (m_sound == Sound::notExpected) {
            m_sound = Sound::waiting;
            m_soundDeadline = deadline;
        }
    }
    // The microphone thread has samples: false once the sound was given up.
    bool soundArrived()
    {
        std::lock_guard lock(m_lock);
        if (m_sound != Sound::gaveUp)
            m_sound = Sound::flowing;
        return m_sound == Sound::flowing;
    }
    // Waiting turns into gaveUp at the deadline.
    Sound sound() const
    {
        const double now = elapsedSeconds();
        std::lock_guard lock(m_lock);
        if (m_sound == Sound::waiting && now >= m_soundDeadline)
            m_sound = Sound::gaveUp;
        return m_sound;
    }

private:
    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_lock;
    std::optional<double> m_videoStartTime;
    mutable Sound m_sound = Sound::notExpected;
    double m_soundDeadline = 0;
};

// What the compositor asks for on every frame; each provider takes its own lock.
struct CompositeStreamOutputProviders
{
    // The newest camera frame, or a null image.
    std::function<QImage()> cameraFrame;
    // Shortcuts of the last two seconds, oldest first.
    std::function<QList<KeyboardShortcutEvent>()> activeShortcuts;
    // The clock of the shortcut times; default: seconds since 1970.
    std::function<double()> captionClock;
};

// Takes every captured screen frame, composites it and hands it to the movie
// writer with its time on the recording clock. Made on the main thread for
// one recording (it runs the GPU check there); handleVideoFrame then runs on
// the screen-capture thread, one frame at a time. The providers take their
// own locks. Every failure costs one frame and is counted.
class CompositeStreamOutput final
{
public:
    using Providers = CompositeStreamOutputProviders;

    CompositeStreamOutput(MovieWriter *writer, CompositorConfig config, Providers providers, int targetFrameRate = 30);
    ~CompositeStreamOutput();

    // frame: the captured screen, premultiplied ARGB (a null image is ignored).
    // While the sound is awaited the frame is left out (and counted).
    void handleVideoFrame(const QImage &screen);

    TimeSynchronizer &timeSynchronizer() { return m_clock; }
    // The rate the sources deliver frames at.
    int targetFrameRate() const { return m_targetFrameRate; }
    bool useGPUAcceleration() const { return m_gpu != nullptr; }
    bool sessionStarted() const { return m_sessionStarted; }
    qint64 totalFramesWritten() const { return m_totalFramesWritten; }
    qint64 droppedFrames() const { return m_droppedFrames; }
    qint64 duplicateFrames() const { return m_duplicateFrames; }
    // Frames left out while the microphone had not started.
    qint64 framesBeforeSound() const { return m_framesBeforeSound; }
    // Time spent compositing, summed over the frames.
    double compositeSeconds() const { return m_compositeSeconds; }
    const FrameCompositor &compositor() const { return m_compositor; }

private:
    MovieWriter *m_writer;
    FrameCompositor m_compositor;
    Providers m_providers;
    int m_targetFrameRate;
    TimeSynchronizer m_clock;
    std::unique_ptr<GPUCompositor> m_gpu;
    bool m_sessionStarted = false;
    qint64 m_totalFramesWritten = 0;
    qint64 m_droppedFrames = 0;
    qint64 m_duplicateFrames = 0;
    qint64 m_framesBeforeSound = 0;
    double m_compositeSeconds = 0;
};

} // namespace Pemrox
