#include "appearance/ShimmerWaveView.h"

#include "appearance/ThemeManager.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace Pemrox {

ShimmerWaveView::ShimmerWaveView(ThemeManager &themeManager, std::optional<QColor> color, qreal shimmerWidth,
                                 QWidget *parent)
    : QWidget(parent)
    , m_themeManager(&themeManager)
    , m_color(color)
    , m_shimmerWidth(shimmerWidth)
    , m_ticker(new FrameTicker(this, [this] { update(); }))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QRectF ShimmerWaveView::bandRect(double time, QSizeF size, qreal shimmerWidth)
{
    double phase = std::fmod(time, periodSeconds) / periodSeconds;
    if (phase < 0)
        phase += 1.0;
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

QColor ShimmerWaveView::resolvedColor() const
{
    if (m_color)
        return *m_color;
    return m_themeManager ? m_themeManager->accentColor() : QColor(Qt::white);
}

void ShimmerWaveView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintShimmer(painter, m_clock(), QSizeF(size()), resolvedColor(), m_shimmerWidth);
}

} // namespace Pemrox
