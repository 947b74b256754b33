#pragma once

#include "recording/ScreenRecordingService.h"

#include <QSize>

#include <atomic>
#include <thread>

namespace Pemrox {

// A screen source without a screen: a moving test pattern at the recording's
// frame rate. For tabctl and the tests, where no window is captured.
class PatternCapture final : public RecordingCapture
{
public:
    // frameRate 0: the recording's own.
    explicit PatternCapture(QSize size = QSize(640, 360), int frameRate = 0);
    ~PatternCapture() override;

    std::optional<RecordingError> start(CompositeStreamOutput &output, MovieWriter &writer) override;
    void stop() override;

    // Sets the service's factory to pattern captures.
    static void install(ScreenRecordingService &service, QSize size = QSize(640, 360));

private:
    QSize m_size;
    int m_frameRate;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

} // namespace Pemrox
