#include "views/kit/CardStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

#include <cmath>

#include <algorithm>

namespace Pemrox {

QColor CardColor::resolve(const ThemeManager &theme) const
{
    QColor color = m_role ? theme.color(*m_role) : m_fixed;
    color.setAlphaF(float(std::clamp(qreal(color.alphaF()) * m_opacity, 0.0, 1.0)));
    return color;
}

QFont cardFont(qreal points, QFont::Weight weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(std::max(1, qRound(points)));
    font.setWeight(weight);
    return font;
}

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    // How far a corner reaches along each edge, in radii.
    constexpr qreal reach = 1.52866483;
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2 / reach);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // One corner in a frame where the corner point is the origin, the first
    // edge runs along -x and the second along +y (the top-right corner);
    // the other corners are the same points mirrored.
    const auto corner = [&](QPointF origin, qreal sx, qreal sy, bool swap) {
        const auto at = [&](qreal along, qreal into) {
            // along: distance back along the incoming edge; into: distance inwards.
            qreal x = -along, y = into;
            if (swap)
                std::swap(x, y);
            return origin + QPointF(x * sx, y * sy);
        };
        path.lineTo(at(reach * r, 0));
        path.cubicTo(at(1.08849323 * r, 0), at(0.86840689 * r, 0), at(0.63149399 * r, 0.07491100 * r));
        path.cubicTo(at(0.37282392 * r, 0.16838952 * r), at(0.16838952 * r, 0.37282392 * r),
                     at(0.07491100 * r, 0.63149399 * r));
        path.cubicTo(at(0, 0.86840689 * r), at(0, 1.08849323 * r), at(0, reach * r));
    };
    path.moveTo(rect.left() + reach * r, rect.top());
    corner(rect.topRight(), 1, 1, false);
    corner(rect.bottomRight(), -1, 1, true);
    corner(rect.bottomLeft(), -1, -1, false);
    corner(rect.topLeft(), 1, -1, true);
    path.closeSubpath();
    return path;
}

QRectF exposedPartOf(const QRectF &box, qreal radius, const QRectF &exposed)
{
    if (exposed.isEmpty())
        return box;
    // Past a corner's reach (1.53 radii), the outline and antialiasing.
    const qreal margin = 2 * std::max<qreal>(0, radius) + 4;
    const qreal top = std::max(box.top(), exposed.top() - margin);
    const qreal bottom = std::min(box.bottom(), exposed.bottom() + margin);
    if (bottom <= top)
        return {};
    return QRectF(box.left(), top, box.width(), bottom - top);
}

namespace {

constexpr qreal blendRows = 24;

} // namespace

void paintInBands(QPainter &painter, const QRectF &box, qreal radius, const QRectF &exposed,
                  const std::function<void(const QRectF &box, bool rounded)> &paint)
{
    const QRectF area = exposed.isEmpty() ? box : exposed.intersected(box.adjusted(-1, -1, 1, 1));
    if (area.isEmpty())
        return;
    // A corner reaches 1.53 radii along each edge; the outline and antialiasing a little more.
    const qreal zone = std::ceil(1.53 * std::max<qreal>(0, radius)) + 2;
    const auto clipped = [&](const QRectF &band, bool rounded) {
        if (!band.intersects(area))
            return;
        painter.save();
        painter.setClipRect(band.intersected(area), Qt::IntersectClip);
        paint(rounded ? exposedPartOf(box, radius, band) : box.intersected(band.adjusted(0, -1, 0, 1)), rounded);
        painter.restore();
    };
    if (box.height() <= 2 * zone + 8) {
        clipped(box.adjusted(-1, -1, 1, 1), true);
        return;
    }
    const qreal middleTop = box.top() + zone;
    const qreal middleBottom = box.bottom() - zone;
    clipped(QRectF(box.left() - 1, box.top() - 1, box.width() + 2, zone + 1), true);
    // A blend of 96 spans or more (an antialiased edge makes three a row) is
    // split over the GUI thread pool, and the paint waits for every thread,
    // which costs more than the blend: the straight middle goes in pieces of
    // rows. Each is the box's whole width, so its sides are drawn where they are.
    const qreal from = std::max(middleTop, area.top());
    const qreal to = std::min(middleBottom, area.bottom());
    for (qreal top = from; top < to;) {
        const qreal bottom = std::min(to, std::floor(top / blendRows) * blendRows + blendRows);
        clipped(QRectF(box.left() - 1, top, box.width() + 2, bottom - top), false);
        top = bottom;
    }
    clipped(QRectF(box.left() - 1, middleBottom, box.width() + 2, zone + 1), true);
}

void paintContinuousBox(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &fill,
                        const QColor &outline, const QRectF &exposed)
{
    paintInBands(painter, rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, exposed, [&](const QRectF &box, bool rounded) {
        if (!rounded) {
            painter.fillRect(box, fill);
            if (outline.alpha() > 0) {
                // The 1-point line on each straight side, as the stroke draws it.
                painter.fillRect(QRectF(box.left() - 0.5, box.top(), 1, box.height()), outline);
                painter.fillRect(QRectF(box.right() - 0.5, box.top(), 1, box.height()), outline);
            }
            return;
        }
        const QPainterPath path = continuousRoundedRect(box, radius);
        painter.fillPath(path, fill);
        if (outline.alpha() > 0)
            painter.strokePath(path, QPen(outline, 1));
    });
}

} // namespace Pemrox
