#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace Pemrox::Test {

// A moving test pattern: colour bars whose offset follows the frame index.
QImage testPattern(QSize size, int index);

// Interleaved stereo samples of a 440 Hz tone starting at sample `first`.
std::vector<float> tone(qint64 first, int count);

// ffprobe's answer for the file, or empty when it cannot run.
QString ffprobe(const QString &file, const QStringList &arguments);

// Saves the image as NAME.png into $PEMROX_CARD_SHOTS when it is set.
void saveShot(const QImage &image, const QString &name);

} // namespace Pemrox::Test
