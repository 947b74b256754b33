/*
 * Makes repeatable pictures and sound for the recording tests, asks ffprobe about finished files
 * and optionally saves frames for viewing. Picture and sound depend only on the arguments.
 */
#include "RecordingFixtures.h"

#include <QDir>
#include <QPainter>
#include <QProcess>

#include <cmath>

namespace Pemrox::Test {

QImage testPattern(QSize size, int index)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    const int barWidth = std::max(1, size.width() / 8);
    // Nine bars, the first starting left of the image, fill the gap the shift opens. At width 320
    // a bar is 40 wide, so index 3 shifts by 24 and index 5 is back at 0.
    for (int i = 0; i < 9; ++i)
        p.fillRect(QRect((i - 1) * barWidth + (index * 8) % barWidth, 0, barWidth, size.height()), bars[i % 8]);
    return image;
}

std::vector<float> tone(qint64 first, int count)
{
    std::vector<float> samples(std::size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        // The phase follows the absolute sample number, so buffers made one after another join
        // smoothly.
        const float v = 0.3f * float(std::sin(2 * M_PI * 440 * double(first + i) / 48000));
        samples[2 * std::size_t(i)] = v;
        samples[2 * std::size_t(i) + 1] = v;
    }
    return samples;
}

QString ffprobe(const QString &file, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), QStringList{QStringLiteral("-v"), QStringLiteral("error")} + arguments + QStringList{file});
    // False on a failed start as well as after 60 s.
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void saveShot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace Pemrox::Test
