#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace Pemrox {

// What a movie file says about itself: the container's duration and the
// first video stream's coded size. Each is empty when it cannot be read.
struct MovieInfo
{
    std::optional<double> duration; // seconds
    std::optional<QSize> size;
};

MovieInfo probeMovie(const QString &path);

// The frame shown at the given time (the last one before it when the movie is
// shorter), scaled to fit maxSize keeping its aspect ratio (an empty maxSize
// keeps the movie's size). Null when the file has no decodable video.
QImage movieFrame(const QString &path, double seconds, QSize maxSize = {});

// A recording background: an image file, decoded at a reduced size (keeping
// its aspect ratio, covering atLeast) when it is bigger and its format
// allows; or else a movie's first frame. Null when neither can be read. Any
// thread.
QImage readStillPicture(const QString &path, QSize atLeast);

} // namespace Pemrox
