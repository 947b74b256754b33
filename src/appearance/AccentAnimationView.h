#pragma once

#include "appearance/FrameTicker.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace Pemrox {

class ThemeManager;

// A decoration that paints a function of the wall clock in a colour (by
// default the theme's accent): see-through, passes the mouse on, repaints on
// theme changes and every frame while shown, not at all while hidden.
class AccentAnimationView : public QWidget
{
    Q_OBJECT

public:
    QColor resolvedColor() const;
    void setClock(AnimationClock clock) { m_clock = std::move(clock); }
    bool isAnimating() const { return m_ticker->isActive(); }

protected:
    AccentAnimationView(ThemeManager &themeManager, std::optional<QColor> color, QWidget *parent);

    double now() const { return m_clock(); }

private:
    QPointer<ThemeManager> m_themeManager;
    std::optional<QColor> m_color;
    AnimationClock m_clock = wallClockSeconds;
    FrameTicker *m_ticker;
};

} // namespace Pemrox
