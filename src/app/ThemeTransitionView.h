#pragma once

#include "appearance/ThemeManager.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QPainterPath;

namespace Pemrox {

class FrameTicker;
class ThemeTransitionManager;

// The full-window animation of a theme change: a rising wave in a gradient of
// the new theme, twenty glowing particles and eight sparkles, then a fade and a
// blur; 0.9 s after it came on screen it lowers the manager's flag. It takes no
// mouse input. Made by ThemeTransitionOverlay while the flag is up.
class ThemeTransitionView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int particleCount = 20;
    static constexpr int sparkleCount = 8;
    static constexpr int endMs = 900;

    struct State
    {
        double waveOffset = 1.0;
        double particleOpacity = 0.0;
        bool showSparkles = false;
        double fadeOutOpacity = 1.0;
        double blurAmount = 0.0;
    };

    ThemeTransitionView(ThemeTransitionManager &manager, ThemeManager &themeManager, TerminalTheme newTheme,
                        QWidget *parent = nullptr);

    // The overlay's fields at t seconds after it came on screen.
    static State stateAt(double t);
    // The wave outline for a progress 0 (bottom edge) to 1 (covers the rectangle).
    static QPainterPath wavePath(QSizeF size, double progress);

    // Draws the overlay at a fixed moment from now on (for still pictures).
    void freezeAt(double seconds);
    double elapsedSeconds() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Particle
    {
        double size, x, yJitter, rise;
    };
    struct Sparkle
    {
        double xJitter, scale, rotation;
    };

    QPointer<ThemeTransitionManager> m_manager;
    ThemeManager &m_themeManager;
    TerminalTheme m_newTheme;
    FrameTicker *m_ticker;
    QElapsedTimer m_clock;
    std::optional<double> m_frozen;
    std::vector<Particle> m_particles;
    std::vector<Sparkle> m_sparkles;
    bool m_started = false;
};

// Lays a ThemeTransitionView over host while the manager's flag is up: the
// "modifier" of the main window. Lives as a child of host.
class ThemeTransitionOverlay final : public QObject
{
    Q_OBJECT

public:
    ThemeTransitionOverlay(QWidget *host, ThemeTransitionManager &manager, ThemeManager &themeManager);

    ThemeTransitionView *view() const { return m_view; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update(bool transitioning);

    QWidget *m_host;
    ThemeTransitionManager &m_manager;
    ThemeManager &m_themeManager;
    QPointer<ThemeTransitionView> m_view;
};

} // namespace Pemrox
