// Capture + composite + encode of a 1920 × 1080 window for 10 s at 30 fps,
// as the app records it. Run on an X server with Composite, e.g.
//   tests/recording/with-capture-session.sh build/bin/bench_capture
// Prints: frames grabbed, written and dropped (against the slots the clock
// allows), the time per frame of each stage, process CPU per written frame,
// the longest stall of the main thread (a 1 ms timer's largest gap) and the
// time from stop to the finished file.
#include "platform/UserDefaults.h"
#include "recording/RecordingSettings.h"
#include "recording/ScreenRecordingService.h"
#include "recording/SystemCapture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace Pemrox;

namespace {

// A window that changes every frame, like scrolling terminal output.
class Busy final : public QWidget
{
public:
    int tick = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 24, 32));
        p.setPen(Qt::white);
        for (int y = 0; y < height(); y += 24)
            p.drawText(10, y + 18, QStringLiteral("line %1  cargo build --release  Compiling pemrox v0.%2").arg(y / 24 + tick).arg(tick));
    }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    RecordingSettings settings(defaults); // 1920 × 1080
    ScreenRecordingService service(defaults, settings);
    service.moviesFolder = dir.path();
    Busy window;
    window.setGeometry(0, 0, 1920, 1080);
    window.show();
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, [&] {
        ++window.tick;
        window.update();
    });
    repaint.start(16);
    SystemCaptureFactory::install(service, [&] { return &window; });

    QElapsedTimer gapClock;
    qint64 longestGapNs = 0;
    bool measuring = false;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (measuring)
            longestGapNs = std::max(longestGapNs, gapClock.nsecsElapsed());
        gapClock.restart();
    });
    heartbeat.start(1);

    double cpuAtStart = 0;
    int status = 0;
    QTimer::singleShot(1500, [&] {
        service.startRecording([&](const std::optional<RecordingError> &error) {
            if (error) {
                std::fprintf(stderr, "start failed: %s\n", qPrintable(error->description()));
                status = 1;
                app.quit();
                return;
            }
            cpuAtStart = cpuSeconds();
            gapClock.restart();
            measuring = true;
            QTimer::singleShot(10'000, [&] {
                measuring = false;
                const double cpu = cpuSeconds() - cpuAtStart;
                const qint64 written = service.streamOutput()->totalFramesWritten();
                const qint64 compositorDropped = service.streamOutput()->droppedFrames();
                const double compositeMs = service.streamOutput()->compositeSeconds() * 1000;
                // The slots the clock allowed from the first frame to the stop.
                const TimeSynchronizer &clock = service.streamOutput()->timeSynchronizer();
                const qint64 slots = qint64((clock.elapsedSeconds() - clock.videoStartTime().value_or(0)) * 30) + 1;
                QElapsedTimer stopClock;
                stopClock.start();
                service.stopRecording([&, cpu, written, compositorDropped, compositeMs, slots, stopClock](const ScreenRecordingService::StopResult &r) {
                    const double stopMs = stopClock.nsecsElapsed() / 1e6;
                    if (!r.filePath) {
                        std::fprintf(stderr, "stop failed\n");
                        status = 1;
                    }
                    const qint64 delivered = written + compositorDropped;
                    const qint64 dropped = std::max<qint64>(0, slots - r.movie.videoFramesWritten);
                    std::printf("frame slots           %lld (from the first frame to the stop)\n", (long long)slots);
                    std::printf("frames grabbed        %lld (lost at the grab: %lld)\n", (long long)delivered,
                                (long long)std::max<qint64>(0, slots - delivered));
                    std::printf("frames in the movie   %lld (%.2f s; refused by the encoder queue %lld)\n",
                                (long long)r.movie.videoFramesWritten, r.movie.duration, (long long)r.movie.droppedFrames);
                    std::printf("frames dropped        %lld (%.2f %%)\n", (long long)dropped, 100.0 * dropped / std::max<qint64>(1, slots));
                    const double movieFrames = std::max<qint64>(1, r.movie.videoFramesWritten);
                    std::printf("per frame             composite %.1f ms (grab thread), convert %.1f ms, encode %.1f ms (encoder thread)\n",
                                delivered ? compositeMs / delivered : 0.0, r.movie.convertSeconds * 1000 / movieFrames,
                                r.movie.encodeSeconds * 1000 / movieFrames);
                    std::printf("CPU per frame         %.1f ms (process, all threads)\n", written ? cpu * 1000 / written : 0.0);
                    std::printf("longest main stall    %.1f ms\n", longestGapNs / 1e6);
                    std::printf("stop to file          %.0f ms (%lld bytes)\n", stopMs,
                                (long long)QFileInfo(r.filePath.value_or(QString())).size());
                    app.quit();
                });
            });
        });
    });
    app.exec();
    return status;
}
