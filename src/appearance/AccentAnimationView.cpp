/*
 * Joins a colour source to a frame ticker: ticks and theme changes both just request a repaint,
 * and the colour is looked up when asked for.
 */
#include "appearance/AccentAnimationView.h"

#include "appearance/ThemeManager.h"

namespace Pemrox {

AccentAnimationView::AccentAnimationView(ThemeManager &themeManager, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(&themeManager)
    , m_color(color)
    , m_ticker(new FrameTicker(this, [this] { update(); }))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QColor AccentAnimationView::resolvedColor() const
{
    if (m_color)
        return *m_color;
    // The guarded pointer turns null when the theme manager is destroyed; white then replaces its
    // accent.
    return m_themeManager ? m_themeManager->accentColor() : QColor(Qt::white);
}

} // namespace Pemrox
