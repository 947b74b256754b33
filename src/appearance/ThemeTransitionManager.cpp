/*
 * Runs a theme change in two timed steps on the event loop: the flag goes up at once, the theme
 * itself follows after the delay. Lowering the flag early does not cancel the pending apply,
 * because nothing ties the two timers together.
 */
#include "appearance/ThemeTransitionManager.h"

namespace Pemrox {

ThemeTransitionManager::ThemeTransitionManager(ThemeManager &themeManager, QObject *parent)
    : QObject(parent)
    , m_themeManager(themeManager)
{
    m_stuckTimer.setSingleShot(true);
    m_stuckTimer.setInterval(stuckTimeoutMs);
    connect(&m_stuckTimer, &QTimer::timeout, this, [this] { setTransitioning(false); });
}

ThemeTransitionManager &ThemeTransitionManager::shared()
{
    static auto *manager = new ThemeTransitionManager(ThemeManager::shared());
    return *manager;
}

void ThemeTransitionManager::startTransition(TerminalTheme theme)
{
    if (m_isTransitioning)
        return;
    if (m_targetTheme != theme) {
        m_targetTheme = theme;
        // Sent before the flag rises, so a listener to isTransitioningChanged already reads the
        // new target.
        Q_EMIT targetThemeChanged(theme);
    }
    setTransitioning(true);
    QTimer::singleShot(applyDelayMs, this, [this, theme] {
        m_themeManager.setCurrentTheme(theme);
        m_themeManager.saveTheme();
        Q_EMIT themeApplied(theme);
    });
}

void ThemeTransitionManager::setTransitioning(bool transitioning)
{
    // Runs before the equality test below, so a repeated true restarts the countdown.
    if (transitioning)
        m_stuckTimer.start();
    else
        m_stuckTimer.stop();
    if (m_isTransitioning == transitioning)
        return;
    m_isTransitioning = transitioning;
    Q_EMIT isTransitioningChanged(transitioning);
}

} // namespace Pemrox
