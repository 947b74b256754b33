#pragma once

#include "appearance/ThemeManager.h"

#include <QObject>
#include <QTimer>

namespace Pemrox {

// Plays a theme change: remembers the target theme, raises the transitioning
// flag and 0.3 s later makes the theme current and saves it. The overlay over
// the window (ThemeTransitionView) lowers the flag when its animation ends;
// requests while the flag is up are dropped. Should no overlay end it, the
// manager lowers the flag itself after a grace period, so later changes still
// apply. One shared instance for the app; the theme picker and the theme
// command call it.
class ThemeTransitionManager final : public QObject
{
    Q_OBJECT

public:
    static constexpr int applyDelayMs = 300;
    // Longer than the overlay's 0.9 s timeline.
    static constexpr int stuckTimeoutMs = 3000;

    explicit ThemeTransitionManager(ThemeManager &themeManager, QObject *parent = nullptr);
    static ThemeTransitionManager &shared();

    bool isTransitioning() const { return m_isTransitioning; }
    TerminalTheme targetTheme() const { return m_targetTheme; }

    void startTransition(TerminalTheme theme);
    // The overlay's binding: false ends the transition.
    void setTransitioning(bool transitioning);

Q_SIGNALS:
    void isTransitioningChanged(bool transitioning);
    void targetThemeChanged(Pemrox::TerminalTheme theme);
    // The theme was made current and saved.
    void themeApplied(Pemrox::TerminalTheme theme);

private:
    ThemeManager &m_themeManager;
    bool m_isTransitioning = false;
    TerminalTheme m_targetTheme = TerminalTheme::berlin;
    QTimer m_stuckTimer;
};

} // namespace Pemrox
