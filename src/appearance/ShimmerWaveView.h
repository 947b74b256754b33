#pragma once

#include "appearance/AccentAnimationView.h"

#include <QRectF>

#include <optional>

namespace Pemrox {

// A soft band of colour that sweeps across the view from left to right every
// 2.5 s, in step with every other shimmer (the phase comes from the wall
// clock). The colour defaults to the current theme's accent.
class ShimmerWaveView final : public AccentAnimationView
{
    Q_OBJECT

public:
    static constexpr double periodSeconds = 2.5;

    ShimmerWaveView(ThemeManager &themeManager, std::optional<QColor> color, qreal shimmerWidth,
                    QWidget *parent = nullptr);

    // The band at a time: x = (W + 2w) * phase - w, full height.
    static QRectF bandRect(double time, QSizeF size, qreal shimmerWidth);
    static void paintShimmer(QPainter &painter, double time, QSizeF size, const QColor &color, qreal shimmerWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_shimmerWidth;
};

} // namespace Pemrox
