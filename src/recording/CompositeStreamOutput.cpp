/*
 * Turns each incoming screen frame into a finished movie frame: it gathers the camera picture and
 * shortcuts, composites them and appends the result with a timestamp. Nothing is written until the
 * clock has settled whether sound is coming. Frames lost after that are counted as dropped, and
 * recording goes on.
 */
#include "recording/CompositeStreamOutput.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "recording/GPUCompositor.h"
#include "recording/MovieWriter.h"

#include <QDateTime>

#include <cstdio>

namespace Pemrox {

CompositeStreamOutput::CompositeStreamOutput(MovieWriter *writer, CompositorConfig config, Providers providers,
                                             int targetFrameRate)
    : m_writer(writer)
    , m_compositor(std::move(config))
    , m_providers(std::move(providers))
    , m_targetFrameRate(targetFrameRate)
{
    // The fallback gives wall-clock seconds with a millisecond fraction: 1500 ms reads as 1.5.
    if (!m_providers.captionClock)
        m_providers.captionClock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    m_gpu = GPUCompositor::create(m_compositor.config().outputSize);
    printDiagnostic(lcRecording, m_gpu ? u"🚀 GPU acceleration enabled for frame compositing"_qs
                                       : u"⚠️ GPU acceleration unavailable, using CPU compositing"_qs);
}

CompositeStreamOutput::~CompositeStreamOutput() = default;

void CompositeStreamOutput::handleVideoFrame(const QImage &screen)
{
    if (!m_writer)
        return;
    if (!m_sessionStarted) {
        // While sound is awaited the frame is discarded and the next one asks again. If sound gave
        // up, its track is dropped before the first picture is appended.
        switch (m_clock.sound()) {
        case TimeSynchronizer::Sound::waiting:
            ++m_framesBeforeSound;
            return;
        case TimeSynchronizer::Sound::gaveUp:
            m_writer->dropSoundTrack();
            break;
        case TimeSynchronizer::Sound::notExpected:
        case TimeSynchronizer::Sound::flowing:
            break;
        }
        // Set once, even when this first frame turns out to be null below.
        m_sessionStarted = true;
        const double elapsed = m_clock.elapsedSeconds();
        m_clock.setVideoStartTime(elapsed);
        printDiagnostic(lcRecording, QString::asprintf("🎬 Video session started, elapsed: %.3fs, target: %dfps", elapsed, m_targetFrameRate));
    }
    if (screen.isNull())
        return;
    // The encoder is behind: the frame is lost before it costs a composite.
    if (!m_writer->isReadyForMoreMediaData()) {
        ++m_droppedFrames;
        return;
    }

    const CompositorConfig &config = m_compositor.config();
    QImage camera;
    if (config.cameraEnabled && m_providers.cameraFrame)
        camera = m_providers.cameraFrame();
    QList<KeyboardShortcutEvent> shortcuts;
    if (config.showKeyboardShortcuts && m_providers.activeShortcuts)
        shortcuts = m_providers.activeShortcuts();
    const double before = m_clock.elapsedSeconds();
    const QImage composite = m_compositor.compositeFrame(screen, camera, shortcuts, m_providers.captionClock());
    // Read once for two uses: the compositing cost and the frame's timestamp. From 2.000 to 2.012
    // adds 0.012 to the total and stamps the frame 2.012.
    const double seconds = m_clock.elapsedSeconds();
    m_compositeSeconds += seconds - before;
    if (composite.isNull()) {
        ++m_droppedFrames;
        return;
    }
    if (!m_writer->appendVideoFrame(composite, seconds)) {
        ++m_droppedFrames;
        return;
    }
    ++m_totalFramesWritten;
    if (m_totalFramesWritten % 300 == 0) {
        // An average over the whole elapsed time, not the recent rate: 300 frames at 10 seconds
        // give 30.0. The test avoids dividing by zero.
        const double rate = seconds > 0 ? double(m_totalFramesWritten) / seconds : 0;
        printDiagnostic(lcRecording, QString::asprintf("🎥 Video: %lld frames (%lld dup, %lld drop), ~%.1f fps", qlonglong(m_totalFramesWritten),
                    qlonglong(m_duplicateFrames), qlonglong(m_droppedFrames), rate));
    }
}

} // namespace Pemrox
