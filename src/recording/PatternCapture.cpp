/*
 * A worker thread paints a white bar moving over a solid colour and hands each frame to the
 * output's handleVideoFrame, until stop clears the running flag and joins the thread.
 */
#include "recording/PatternCapture.h"

#include "recording/CompositeStreamOutput.h"

#include <QImage>
#include <QPainter>

#include <chrono>

namespace Pemrox {

PatternCapture::PatternCapture(QSize size, int frameRate)
    : m_size(size)
    , m_frameRate(std::max(0, frameRate))
{
}

PatternCapture::~PatternCapture()
{
    stop();
}

std::optional<RecordingError> PatternCapture::start(CompositeStreamOutput &output, MovieWriter &)
{
    m_running = true;
    // At least 1, as the period divides by it.
    const int rate = std::max(1, m_frameRate > 0 ? m_frameRate : output.targetFrameRate());
    m_thread = std::thread([this, out = &output, rate] {
        const auto period = std::chrono::microseconds(1000000 / rate);
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; m_running; ++n) {
            QImage frame(m_size, QImage::Format_ARGB32_Premultiplied);
            frame.fill(QColor(0x33, 0x66, 0x99));
            QPainter p(&frame);
            // At width 640 the bar is 80 wide, moves 8 pixels a frame and is back at 0 on frame
            // 80.
            const int x = (n * 8) % std::max(1, m_size.width());
            p.fillRect(x, 0, m_size.width() / 8, m_size.height(), Qt::white);
            p.end();
            out->handleVideoFrame(frame);
            // Counted from the previous deadline, not from now, so painting time does not add up
            // to a slower rate.
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    return std::nullopt;
}

void PatternCapture::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

void PatternCapture::install(ScreenRecordingService &service, QSize size)
{
    service.captureFactory = [size](const RecordingPreferences &) { return std::make_unique<PatternCapture>(size); };
}

} // namespace Pemrox
