#pragma once

#include "appearance/FrameTicker.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace Pemrox {

class ThemeManager;

// A soft band of colour that sweeps across the view from left to right every
// 2.5 s, in step with every other shimmer (the phase comes from the wall
// clock). The colour defaults to the current theme's accent. Redraws every
// frame while shown, not at all while hidden.
class ShimmerWaveView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr double periodSeconds = 2.5;

    ShimmerWaveView(ThemeManager &themeManager, std::optional<QColor> color, qreal shimmerWidth,
                    QWidget *parent = nullptr);

    // The band at a time: x = (W + 2w) * phase - w, full height.
    static QRectF bandRect(double time, QSizeF size, qreal shimmerWidth);
    static void paintShimmer(QPainter &painter, double time, QSizeF size, const QColor &color, qreal shimmerWidth);

    QColor resolvedColor() const;
    void setClock(AnimationClock clock) { m_clock = std::move(clock); }
    bool isAnimating() const { return m_ticker->isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_themeManager;
    std::optional<QColor> m_color;
    qreal m_shimmerWidth;
    AnimationClock m_clock = wallClockSeconds;
    FrameTicker *m_ticker;
};

} // namespace Pemrox
