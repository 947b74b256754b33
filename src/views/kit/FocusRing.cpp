/*
 * Lays a transparent child over the target and strokes a rounded outline on it. An event filter
 * keeps it at the target's size and on top, while setRing() and theme changes only repaint it.
 */
#include "views/kit/FocusRing.h"

#include <QEvent>
#include <QPainter>

namespace Pemrox {

FocusRing::FocusRing(ThemeManager &theme, QWidget *target, Area area, qreal radius)
    : QWidget(target)
    , m_theme(&theme)
    , m_target(target)
    , m_area(std::move(area))
    , m_radius(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    follow();
}

void FocusRing::setRing(CardColor color, qreal width)
{
    // Adding 1 to both sides makes the fuzzy comparison usable when a width is 0.
    if (color == m_color && qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_color = color;
    m_width = width;
    update();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    // A child added later would be stacked above the ring, so it is raised again.
    if (watched == m_target && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        follow();
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow()
{
    if (!m_target)
        return;
    setGeometry(m_target->rect());
    raise();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    if (!m_theme || m_width <= 0)
        return;
    const QColor color = m_color.resolve(*m_theme);
    if (color.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, m_width));
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path; moving a 2 pixel line in by 1 keeps it within the area.
    const qreal inset = m_width / 2;
    painter.drawPath(continuousRoundedRect((m_area ? m_area() : QRectF(rect())).adjusted(inset, inset, -inset, -inset), m_radius));
}

} // namespace Pemrox
