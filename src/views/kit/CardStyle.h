#pragma once

#include "appearance/ThemeManager.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

class QPainter;

#include <functional>
#include <optional>

namespace Pemrox {

// A card colour: a role of the current theme or a fixed colour, at an
// opacity. Cards keep these and resolve them at every paint, so a theme
// change or a colour override recolours an open card without rebuilding it.
class CardColor final
{
public:
    constexpr CardColor() = default;
    static CardColor role(ThemeColorRole role, qreal opacity = 1) { return CardColor(role, {}, opacity); }
    static CardColor fixed(const QColor &color, qreal opacity = 1) { return CardColor({}, color, opacity); }
    static CardColor clear() { return fixed(Qt::transparent); }

    // The same colour at another opacity (multiplied with the fixed colour's own alpha).
    CardColor withOpacity(qreal opacity) const { return CardColor(m_role, m_fixed, opacity); }
    std::optional<ThemeColorRole> themeRole() const { return m_role; }
    qreal opacity() const { return m_opacity; }

    QColor resolve(const ThemeManager &theme) const;
    bool operator==(const CardColor &) const = default;

private:
    CardColor(std::optional<ThemeColorRole> role, QColor fixed, qreal opacity)
        : m_role(role)
        , m_fixed(fixed)
        , m_opacity(opacity)
    {
    }

    std::optional<ThemeColorRole> m_role;
    QColor m_fixed = Qt::transparent;
    qreal m_opacity = 1;
};

// The platform's fixed system colours that card Parts name.
namespace SystemColor {
inline const QColor red(255, 59, 48);
inline const QColor orange(255, 149, 0);
inline const QColor yellow(255, 204, 0);
inline const QColor green(52, 199, 89);
inline const QColor blue(0, 122, 255);
inline const QColor purple(175, 82, 222);
inline const QColor pink(255, 45, 85);
inline const QColor gray(142, 142, 147);
} // namespace SystemColor

// The colour of code-like panels, the same in every theme.
inline const QColor codePanelColor(0x1a, 0x1b, 0x26);

// The system font at a size in points (one point is one logical pixel, as
// the design measures) and weight; monospaced for the fixed-width design.
QFont cardFont(qreal points, QFont::Weight weight = QFont::Normal, bool monospaced = false);
inline QFont monoCardFont(qreal points, QFont::Weight weight = QFont::Normal)
{
    return cardFont(points, weight, true);
}

// A path or address as a word-wrapped label shows it: it may break after
// each "/" (a zero-width space there), so a long one wraps instead of being cut.
inline QString wrappablePath(QString path)
{
    return path.replace(u'/', u"/\u200B"_qs);
}

// A rounded rectangle with continuous corners: each corner eases from the
// straight edge into the curve over about 1.53 radii instead of meeting a
// circular arc at a hard tangent. The radius shrinks to fit small rectangles.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

// The part of a tall box that a paint of `exposed` needs: cut above and below
// the exposed band with room for the corners, so its shape looks the same
// there as the whole box's, at a cost that does not grow with the box.
QRectF exposedPartOf(const QRectF &box, qreal radius, const QRectF &exposed);

// Paints the exposed part of a continuous box in bands, each clipped to its
// band: where the sides are straight, paint(box, false) with box a plain
// rectangle (nothing to rasterise but rectangles); the corner zones as
// paint(box, true), box to be drawn as the rounded shape. Painted so, a tall
// box costs what its exposed part does.
void paintInBands(QPainter &painter, const QRectF &box, qreal radius, const QRectF &exposed,
                  const std::function<void(const QRectF &box, bool rounded)> &paint);

// Fills the continuous shape and strokes a 1-point outline inside it (no
// outline when its alpha is 0); only what shows in `exposed` when given.
void paintContinuousBox(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &fill,
                        const QColor &outline, const QRectF &exposed = {});

} // namespace Pemrox
