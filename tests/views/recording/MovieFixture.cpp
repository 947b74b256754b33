/*
 * Makes test movies by feeding single-colour frames one by one to a MovieWriter, handing back the
 * path only when finish() reports the file as saved.
 */
#include "MovieFixture.h"

#include "recording/MovieWriter.h"

#include <QImage>

#include <chrono>
#include <thread>

namespace Pemrox::Test {

QString makeFixtureMovie(const QString &path, QSize size, double seconds)
{
    MovieWriterConfig config;
    config.filePath = path;
    config.width = size.width();
    config.height = size.height();
    config.allowHardware = false;
    config.queueCapacity = 64;
    QString error;
    auto writer = MovieWriter::start(config, &error);
    if (!writer)
        return {};
    // The cast drops a part frame: at 30 frames per second, 0.99 s gives 29 frames.
    const int frames = int(seconds * config.frameRate);
    for (int n = 0; n < frames; ++n) {
        // Times count from 0, so at 30 frames per second frame 27 is the first red one.
        const double at = double(n) / config.frameRate;
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(at >= 0.9 ? QColor(220, 30, 30) : QColor(30, 60, 220));
        // A full queue drops the frame: give the encoder a moment and offer it again.
        for (int tries = 0; tries < 200 && !writer->appendVideoFrame(frame, at); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const MovieWriterResult result = writer->finish();
    return result.saved ? path : QString();
}

} // namespace Pemrox::Test
