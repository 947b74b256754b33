/*
 * Computes where a soft band lies at a given time and paints it with a horizontal gradient.
 * paintEvent feeds the static paintShimmer with the base class's time and colour; as that function
 * takes its inputs as arguments, the band can also be drawn without a ShimmerWaveView.
 */
#include "appearance/ShimmerWaveView.h"

#include "appearance/ThemeManager.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace Pemrox {

ShimmerWaveView::ShimmerWaveView(ThemeManager &themeManager, std::optional<QColor> color, qreal shimmerWidth,
                                 QWidget *parent)
    : AccentAnimationView(themeManager, color, parent)
    , m_shimmerWidth(shimmerWidth)
{
}

QRectF ShimmerWaveView::bandRect(double time, QSizeF size, qreal shimmerWidth)
{
    // fmod keeps the sign of the time, so -0.5 s gives -0.2, which is then lifted to 0.8.
    double phase = std::fmod(time, periodSeconds) / periodSeconds;
    if (phase < 0)
        phase += 1.0;
    // With W = 200 and w = 50 the band starts at x = -50, just out of sight, and moves towards
    // 250, so it is hidden again from x = 200 on.
    const qreal x = (size.width() + 2 * shimmerWidth) * phase - shimmerWidth;
    return {x, 0, shimmerWidth, size.height()};
}

void ShimmerWaveView::paintShimmer(QPainter &painter, double time, QSizeF size, const QColor &color,
                                   qreal shimmerWidth)
{
    if (shimmerWidth <= 0 || size.isEmpty())
        return;
    const QRectF band = bandRect(time, size, shimmerWidth);
    QLinearGradient gradient(band.left(), 0, band.right(), 0);
    gradient.setColorAt(0.0, withOpacity(color, 0));
    gradient.setColorAt(0.3, withOpacity(color, 0.15));
    gradient.setColorAt(0.5, withOpacity(color, 0.3));
    gradient.setColorAt(0.7, withOpacity(color, 0.15));
    gradient.setColorAt(1.0, withOpacity(color, 0));
    painter.fillRect(band, gradient);
}

void ShimmerWaveView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintShimmer(painter, now(), QSizeF(size()), resolvedColor(), m_shimmerWidth);
}

} // namespace Pemrox
