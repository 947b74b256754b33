/*
 * Paints a turning rainbow ring over a blurred glow of the same colours. The ticker asks for
 * repaints, and each paintEvent derives the angle from the seconds the ticker reports, so no angle
 * is stored between frames. The costly blur runs only when glow() finds no cached image of the
 * right pixel size; other frames reuse m_glow.
 */
#include "appearance/ColorfulLoadingCircle.h"

#include "appearance/FrameTicker.h"

#include <QConicalGradient>
#include <QPainter>

#include <cmath>
#include <vector>

namespace Pemrox {

namespace {

QConicalGradient ringGradient(const QList<QColor> &colors, QPointF centre)
{
    // Qt's conical gradient runs counter-clockwise; reversing the stops gives
    // the clockwise order from the start angle.
    QConicalGradient gradient(centre, 0);
    const int n = int(colors.size());
    // Needs at least two colours, as n - 1 is the divisor. With the eight default ones the stops
    // run 1, 6/7, 5/7 and so on down to 0; the first and last colour are the same red, so no seam
    // shows where the ends meet.
    for (int i = 0; i < n; ++i)
        gradient.setColorAt(1.0 - double(i) / double(n - 1), colors[i]);
    return gradient;
}

// Three box passes approximate a Gaussian blur of the given radius.
void blur(QImage &image, int radius)
{
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    // Holds a copy of the row or column being blurred, because the result is written back in place
    // and each window must read the values from before this pass.
    std::vector<QRgb> line(std::size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            const int length = horizontal ? w : h;
            const int lines = horizontal ? h : w;
            for (int l = 0; l < lines; ++l) {
                auto at = [&](int i) -> QRgb & {
                    return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(l))[i]
                                      : reinterpret_cast<QRgb *>(image.scanLine(i))[l];
                };
                for (int i = 0; i < length; ++i)
                    line[std::size_t(i)] = at(i);
                for (int i = 0; i < length; ++i) {
                    int a = 0, r = 0, g = 0, b = 0, count = 0;
                    for (int k = std::max(0, i - radius); k <= std::min(length - 1, i + radius); ++k) {
                        const QRgb p = line[std::size_t(k)];
                        a += qAlpha(p);
                        r += qRed(p);
                        g += qGreen(p);
                        b += qBlue(p);
                        ++count;
                    }
                    // Dividing by the full window even at the borders makes the edges fade out:
                    // with radius 4 the first pixel sums five values but divides by 9. The
                    // channels are premultiplied, so averaging them separately is correct, and
                    // rounding down keeps each colour at or below its alpha.
                    const int span = 2 * radius + 1; // outside the image counts as clear
                    (void)count;
                    at(i) = qRgba(r / span, g / span, b / span, a / span);
                }
            }
        }
    }
}

} // namespace

ColorfulLoadingCircle::ColorfulLoadingCircle(QWidget *parent)
    : QWidget(parent)
    , m_colors(defaultColors())
    , m_ticker(new FrameTicker(this, [this] { update(); }))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QList<QColor> ColorfulLoadingCircle::defaultColors()
{
    return {QColor(0xFF, 0x3B, 0x30), QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0xCC, 0x00), QColor(0x34, 0xC7, 0x59),
            QColor(0x00, 0x7A, 0xFF), QColor(0xAF, 0x52, 0xDE), QColor(0xFF, 0x2D, 0x55), QColor(0xFF, 0x3B, 0x30)};
}

double ColorfulLoadingCircle::rotationAt(double seconds)
{
    // Only the fraction of the second counts: 1.25 s gives 90 degrees. Negative times count as 0.
    return std::fmod(std::max(0.0, seconds), 1.0) * 360.0;
}

double ColorfulLoadingCircle::rotation() const
{
    return m_ticker->isActive() ? rotationAt(m_ticker->secondsShown()) : 0.0;
}

QSize ColorfulLoadingCircle::sizeHint() const
{
    // Room for the glow's blur around the 24-point ring.
    const int side = int(ringDiameter + 4 * glowRadius);
    return {side, side};
}

const QImage &ColorfulLoadingCircle::glow(qreal devicePixelRatio)
{
    const QSize pixels = (QSizeF(sizeHint()) * devicePixelRatio).toSize();
    // The pixel size is the cache key. At a ratio of 1.5 the 40-point widget needs 60 pixels, so
    // moving to a screen with another ratio rebuilds the glow.
    if (m_glow.size() == pixels)
        return m_glow;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before blur() touches the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        const QPointF centre(sizeHint().width() / 2.0, sizeHint().height() / 2.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ringGradient(m_colors, centre));
        painter.drawEllipse(centre, ringDiameter / 2, ringDiameter / 2);
    }
    blur(image, int(std::round(glowRadius * devicePixelRatio)));
    // Set only after drawing, since the painter above was already scaled by hand. From here on the
    // image measures 40 points, which lets paintEvent draw it at the origin unscaled.
    image.setDevicePixelRatio(devicePixelRatio);
    m_glow = image;
    return m_glow;
}

void ColorfulLoadingCircle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(glowOpacity);
    // Drawn before the rotation is applied, so the glow stays still.
    painter.drawImage(QPointF(0, 0), glow(devicePixelRatioF()));
    painter.setOpacity(1.0);

    const QPointF centre(width() / 2.0, height() / 2.0);
    // Moves the centre to the origin, turns, and moves back, so the ring spins about its own
    // middle.
    painter.translate(centre);
    painter.rotate(rotation());
    painter.translate(-centre);
    const qreal r = ringDiameter / 2 - lineWidth / 2; // stroked inside the 24-point frame
    painter.setPen(QPen(QBrush(ringGradient(m_colors, centre)), lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, r, r);
}

} // namespace Pemrox
