#include "appearance/HorizontalWaveGradientView.h"

#include "appearance/ThemeManager.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace Pemrox {

HorizontalWaveGradientView::HorizontalWaveGradientView(ThemeManager &themeManager,
                                                       std::optional<QColor> primaryColor, double gradientOpacity,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_themeManager(&themeManager)
    , m_primaryColor(primaryColor)
    , m_gradientOpacity(gradientOpacity)
    , m_ticker(new FrameTicker(this, [this] { update(); }))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

double HorizontalWaveGradientView::layerOpacity(int layer, double opacity)
{
    const double p = 0.25 * layer;
    return opacity * (1.0 - 0.2 * p);
}

QPainterPath HorizontalWaveGradientView::layerPath(int layer, double time, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    const double p = 0.25 * layer;
    const double speed = 1.2 + 0.3 * p;
    const double offset = std::numbers::pi * p;
    const double base = (0.3 + 0.15 * p) * h;
    const double amplitude = 0.15 * h;
    const double t = speed * time;

    QPainterPath path;
    if (w <= 0)
        return path;
    for (int x = 0; x <= int(std::floor(w)); x += 2) {
        const double u = std::numbers::pi * x / w;
        const double y =
            base + amplitude * (std::sin(3 * u + t + 2 * offset) + 0.5 * std::sin(5 * u + 0.7 * t + offset)) / 1.5;
        if (x == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    path.lineTo(w, h);
    path.lineTo(0, h);
    path.closeSubpath();
    return path;
}

void HorizontalWaveGradientView::paintWaves(QPainter &painter, double time, QSizeF size, const QColor &color,
                                            double opacity)
{
    if (size.isEmpty() || opacity <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < layerCount; ++i) {
        const double o = layerOpacity(i, opacity);
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, withOpacity(color, o));
        gradient.setColorAt(1, withOpacity(color, 0.3 * o));
        painter.setBrush(gradient);
        painter.drawPath(layerPath(i, time, size));
    }
}

QColor HorizontalWaveGradientView::resolvedColor() const
{
    if (m_primaryColor)
        return *m_primaryColor;
    return m_themeManager ? m_themeManager->accentColor() : QColor(Qt::white);
}

void HorizontalWaveGradientView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintWaves(painter, m_clock(), QSizeF(size()), resolvedColor(), m_gradientOpacity);
}

} // namespace Pemrox
