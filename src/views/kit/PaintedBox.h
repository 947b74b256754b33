#pragma once

#include <QPainter>
#include <QWidget>

#include <functional>

namespace Pemrox {

// A widget whose look is one paint function: cards use it for
// pills, dots, capsules, dividers and progress tracks, and as a container
// that paints its own background under a layout.
class PaintedBox final : public QWidget
{
public:
    using Paint = std::function<void(QPainter &painter, const QRectF &rect)>;

    explicit PaintedBox(Paint paint, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Paint m_paint;
};

// Fills and outlines a rounded rectangle that lies inside rect (the 1-point
// outline is stroked on the inside).
void paintRoundedBox(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &fill, const QColor &outline);

} // namespace Pemrox
