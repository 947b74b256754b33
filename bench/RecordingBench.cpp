// The recording's per-frame cost. composite: one output frame from a
// 3456 × 2234 screen with the camera picture-in-picture and two captions, at
// 1080p and 2160p, on the calling thread (30 fps needs < 33 ms). encode: the
// movie writer's throughput (libx265 Main 10, 12 Mbit/s, as frames per
// second) at 1080p. sixtySeconds: 1800 composited 1080p frames through the
// writer as fast as it takes them, with the peak RSS and the RSS after 10 s
// of movie, to show that memory stays flat.
#include "recording/FrameCompositor.h"
#include "recording/MovieWriter.h"

#include "BenchSupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

QImage pattern(QSize size, int index)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 30, 40));
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(28);
    p.setFont(font);
    for (int y = 0; y < size.height(); y += 40)
        p.drawText(20 + (index * 7) % 200, y + 30, QStringLiteral("build/bin/pemrox --version && git status  # line %1").arg(y / 40 + index));
    p.fillRect(QRect((index * 13) % size.width(), 0, 120, size.height()), QColor(200, 80, 40));
    return image;
}

// Camera size and margin double with the output width: 200 and 40 for 1920 pixels, 400 and 80 for
// 3840. The camera thus covers the same share of the frame at both sizes, and the two results
// differ by scale and not by layout.
CompositorConfig benchConfig(QSize output)
{
    CompositorConfig config;
    config.outputSize = output;
    config.cameraEnabled = true;
    config.cameraPipSize = output.width() >= 3840 ? 400 : 200;
    config.cameraPipMargin = output.width() >= 3840 ? 80 : 40;
    config.showKeyboardShortcuts = true;
    return config;
}

// The numbers lie 1.0 and 0.5 below the 100.0 that each compositeFrame() call here passes. That
// time never moves, so the captions have the same age in every frame and the work per frame stays
// even.
const QList<KeyboardShortcutEvent> captions{{QStringLiteral("⌘ S"), 99.0}, {QStringLiteral("⌃ R"), 99.5}};

void composite(benchmark::State &state)
{
    // Any height other than 2160 falls back to 1080p, here and in encode().
    const QSize output = state.range(0) == 2160 ? QSize(3840, 2160) : QSize(1920, 1080);
    FrameCompositor compositor(benchConfig(output));
    // Made before the loop, since painting them is not part of the cost being measured. The loop
    // switches between the two, so that consecutive frames never bring the same screen image.
    const QImage screens[2] = {pattern(QSize(3456, 2234), 0), pattern(QSize(3456, 2234), 1)};
    const QImage camera = pattern(QSize(1280, 720), 2);
    int i = 0;
    for (auto _ : state) {
        QImage frame = compositor.compositeFrame(screens[i++ % 2], camera, captions, 100.0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// Finds the line that begins with VmRSS: and reads the number after those six characters. atol
// skips the padding and stops at the unit, so "VmRSS:   204800 kB" gives 204800. Without such a
// line the result is 0.
long rssKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Appends until the writer takes the frame (a dropped frame keeps its time).
void appendPaced(MovieWriter &writer, const QImage &frame, double seconds)
{
    // Sleeps between tries instead of spinning, because processCpu() counts this thread too and a
    // busy wait would show up in cpu_ms_per_frame.
    while (!writer.appendVideoFrame(frame, seconds))
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

// User and system time of the whole process in seconds, over all its threads, so it can grow
// faster than the wall clock while the encoder runs in parallel. 1 s 500,000 µs of user time and
// 250,000 µs of system time give 1.75.
double processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void encode(benchmark::State &state)
{
    const QSize output = state.range(0) == 2160 ? QSize(3840, 2160) : QSize(1920, 1080);
    FrameCompositor compositor(benchConfig(output));
    std::vector<QImage> frames;
    // The eight frames are composited ahead so that the timed part holds the writer's work alone.
    // copy() makes each one own its pixels; without it the vector would go on holding images from
    // the compositor's pool.
    for (int i = 0; i < 8; ++i)
        frames.push_back(compositor.compositeFrame(pattern(QSize(3456, 2234), i), pattern(QSize(1280, 720), i), captions, 100.0).copy());
    QTemporaryDir dir;
    // 150 frames at 30 per second make five seconds of movie. The per-frame counters divide by
    // this number.
    const int count = 150;
    for (auto _ : state) {
        MovieWriterConfig config;
        config.filePath = dir.filePath(QStringLiteral("bench.mov"));
        config.width = output.width();
        config.height = output.height();
        QString error;
        auto writer = MovieWriter::start(config, &error);
        // The return is needed, as the code below dereferences writer and SkipWithError() does not
        // leave the loop by itself.
        if (!writer) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBefore = processCpu();
        for (int i = 0; i < count; ++i)
            appendPaced(*writer, frames[std::size_t(i) % frames.size()], i / 30.0);
        // finish() is called before the clock is read, so frames that the writer had accepted but
        // not yet written count towards the time as well.
        const MovieWriterResult result = writer->finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["fps"] = count / seconds;
        // Milliseconds of CPU per frame, over all threads: 3 s spent on 150 frames give 20. This
        // and the other counters are overwritten by each turn, so the last one is reported.
        state.counters["cpu_ms_per_frame"] = (processCpu() - cpuBefore) * 1000 / count;
        state.counters["convert_ms"] = result.convertSeconds * 1000 / count;
        state.counters["encode_ms"] = result.encodeSeconds * 1000 / count;
        state.counters["frames"] = double(result.videoFramesWritten);
        state.SetLabel(writer->encoderName().toStdString());
    }
}

// Runs compositor and writer together, 1,800 frames at 30 per second, with the times of a
// 60-second movie but no waiting for real time.
void sixtySeconds(benchmark::State &state)
{
    const QSize output(1920, 1080);
    FrameCompositor compositor(benchConfig(output));
    const QImage screens[2] = {pattern(QSize(3456, 2234), 0), pattern(QSize(3456, 2234), 1)};
    const QImage camera = pattern(QSize(1280, 720), 2);
    QTemporaryDir dir;
    for (auto _ : state) {
        MovieWriterConfig config;
        config.filePath = dir.filePath(QStringLiteral("sixty.mov"));
        QString error;
        auto writer = MovieWriter::start(config, &error);
        if (!writer) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        long rssAt10 = 0;
        for (int i = 0; i < 1800; ++i) {
            // The compositor's pool keeps a frame until the writer lets go; wait like the capture would not.
            QImage frame;
            while ((frame = compositor.compositeFrame(screens[i % 2], camera, captions, 100.0)).isNull())
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            appendPaced(*writer, frame, i / 30.0);
            // Frame 300 is stamped 300 / 30 = 10.0 s. By then the buffers have filled, so growth
            // from here to the end would mean memory that rises with the movie's length.
            if (i == 300)
                rssAt10 = rssKilobytes();
        }
        const MovieWriterResult result = writer->finish();
        rusage usage{};
        // ru_maxrss is in KiB on Linux and is the highest value since the process began, not since
        // this loop began.
        getrusage(RUSAGE_SELF, &usage);
        state.counters["frames"] = double(result.videoFramesWritten);
        state.counters["rss_at_10s_MB"] = rssAt10 / 1024.0;
        state.counters["rss_at_60s_MB"] = rssKilobytes() / 1024.0;
        state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
    }
}

} // namespace

BENCHMARK(composite)->ArgName("height")->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);
// The turns are fixed because each one already encodes 150 frames.
BENCHMARK(encode)->ArgName("height")->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(sixtySeconds)->Unit(benchmark::kSecond)->Iterations(1);

// A GUI application object is needed because pattern() draws text, and Qt's fonts depend on it.
int main(int argc, char **argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv, Platform::offscreenByDefault);
}
