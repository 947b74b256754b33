#pragma once

#include "views/kit/CardStyle.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace Pemrox {

// The ring a focused card draws over itself: a continuous rounded rectangle
// stroked inside an area of its target (the card's frame), on top of the
// target's children and invisible to the mouse. Follows the target's size; a
// clear colour or a zero width draws nothing.
class FocusRing final : public QWidget
{
public:
    using Area = std::function<QRectF()>;
    // area: where the ring goes in target (empty: all of it).
    FocusRing(ThemeManager &theme, QWidget *target, Area area = {}, qreal radius = 8);

    void setRing(CardColor color, qreal width);
    CardColor color() const { return m_color; }
    qreal lineWidth() const { return m_width; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<ThemeManager> m_theme;
    QPointer<QWidget> m_target;
    Area m_area;
    qreal m_radius;
    CardColor m_color = CardColor::clear();
    qreal m_width = 0;
};

} // namespace Pemrox
