#include "views/kit/CardStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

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

void paintContinuousBox(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &fill,
                        const QColor &outline, const QRectF &exposed)
{
    const QRectF box = exposedPartOf(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, exposed);
    if (box.isEmpty())
        return;
    const QPainterPath path = continuousRoundedRect(box, radius);
    painter.fillPath(path, fill);
    if (outline.alpha() > 0)
        painter.strokePath(path, QPen(outline, 1));
}

} // namespace Pemrox
