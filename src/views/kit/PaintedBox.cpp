/*
 * Lets a widget's look be given as a function: each paint event hands it an antialiased painter
 * and the widget's whole rectangle.
 */
#include "views/kit/PaintedBox.h"

#include <QPainterPath>

namespace Pemrox {

PaintedBox::PaintedBox(Paint paint, QWidget *parent)
    : QWidget(parent)
    , m_paint(std::move(paint))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void PaintedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_paint)
        m_paint(painter, QRectF(rect()));
}

void paintRoundedBox(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &fill, const QColor &outline)
{
    QPainterPath path;
    // The half-point inset keeps the stroke of the 1-wide pen inside rect: a width of 20 gives a
    // path from 0.5 to 19.5.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, fill);
    if (outline.alpha() > 0) {
        painter.setPen(QPen(outline, 1));
        painter.drawPath(path);
    }
}

} // namespace Pemrox
