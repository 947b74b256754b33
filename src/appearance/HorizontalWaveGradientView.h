#pragma once

#include "appearance/AccentAnimationView.h"

#include <QImage>
#include <QPainterPath>

namespace Pemrox {

// Four translucent wave layers drifting along the view, a function of the
// wall clock, the colour (default: the theme's accent) and the size.
class HorizontalWaveGradientView final : public AccentAnimationView
{
    Q_OBJECT

public:
    static constexpr int layerCount = 4;

    HorizontalWaveGradientView(ThemeManager &themeManager, std::optional<QColor> primaryColor, double gradientOpacity,
                               QWidget *parent = nullptr);

    // Layer i's top colour opacity: opacity * (1 - 0.2 * 0.25 * i).
    static double layerOpacity(int layer, double opacity);
    // Layer i's closed outline: the crest from x = 0 in steps of 2, then down
    // to the bottom corners.
    static QPainterPath layerPath(int layer, double time, QSizeF size);
    // The four layers filled as layerPath outlines with their gradients (top
    // left opacity to 0.3 of it at the bottom right), in device pixels.
    static QImage renderWaves(double time, QSizeF size, const QColor &color, double opacity,
                              qreal devicePixelRatio = 1.0);
    // The same into image, which keeps its memory when it has the size already
    // (the view renders every frame into one image).
    static void renderWaves(QImage &image, double time, QSizeF size, const QColor &color, double opacity,
                            qreal devicePixelRatio = 1.0);
    static void paintWaves(QPainter &painter, double time, QSizeF size, const QColor &color, double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_gradientOpacity;
    QImage m_frame;
};

} // namespace Pemrox
