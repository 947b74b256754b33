/*
 * Plays a one-shot wave with particles and sparkles over a host widget, in the new theme's
 * colours. The overlay object creates the view when the manager reports a transition; the view
 * starts its clock when first shown, and paintEvent derives each frame from the elapsed time
 * through stateAt. After endMs the view sets the manager's flag back to false, and the overlay
 * answers that change by deleting the view. Random values are drawn once in the constructor, so
 * particles and sparkles don't jump between frames.
 */
#include "app/ThemeTransitionView.h"

#include "app/OverlayAnimation.h"
#include "appearance/ThemeTransitionManager.h"
#include "appearance/FrameTicker.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace Pemrox {

namespace {

using namespace OverlayAnimation;

double uniform(double low, double high)
{
    return low + (high - low) * QRandomGenerator::global()->generateDouble();
}

QColor faded(QColor color, double opacity)
{
    // Scales the colour's own alpha instead of replacing it: 0.5 faded by 0.3 becomes 0.15.
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

// A four-pointed sparkle of the given radius around the origin.
QPainterPath sparkleShape(double radius)
{
    QPainterPath path;
    const double inner = radius * 0.28;
    for (int i = 0; i < 8; ++i) {
        // Eight points 45 degrees apart, starting straight up. Even ones lie on the full radius
        // and odd ones on the inner radius, so radius 8 alternates between 8 and 2.24.
        const double angle = i * std::numbers::pi / 4 - std::numbers::pi / 2;
        const double r = i % 2 == 0 ? radius : inner;
        const QPointF point(r * std::cos(angle), r * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

} // namespace

ThemeTransitionView::ThemeTransitionView(ThemeTransitionManager &manager, ThemeManager &themeManager,
                                         TerminalTheme newTheme, QWidget *parent)
    : QWidget(parent)
    , m_manager(&manager)
    , m_themeManager(themeManager)
    , m_newTheme(newTheme)
    , m_ticker(new FrameTicker(this, [this] { update(); }))
{
    setObjectName(QStringLiteral("themeTransitionView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The widget owns the effect. paintEvent casts it back without a check, so it must stay a blur
    // effect.
    setGraphicsEffect(new QGraphicsBlurEffect(this));
    static_cast<QGraphicsBlurEffect *>(graphicsEffect())->setBlurRadius(0);
    for (int i = 0; i < particleCount; ++i)
        m_particles.push_back({uniform(4, 12), uniform(0, 1), uniform(-50, 50), uniform(50, 150)});
    for (int i = 0; i < sparkleCount; ++i)
        m_sparkles.push_back({uniform(-20, 20), uniform(0.8, 1.2), uniform(-45, 45)});
}

ThemeTransitionView::State ThemeTransitionView::stateAt(double t)
{
    State s;
    s.waveOffset = tween(t, 0, 0.6, 1, 0, easeInOut);
    // The rise is planned for 0.6 s but held at its 0.4 s value, and the fall starts from that
    // same value, so the opacity doesn't jump when the branches switch. The fall ends at 0.7 s.
    const double risen = tween(std::min(t, 0.4), 0, 0.6, 0, 1, easeInOut);
    s.particleOpacity = t < 0.4 ? risen : tween(t, 0.4, 0.3, risen, 0, easeOut);
    s.showSparkles = t >= 0 && t < 0.4;
    // Fade and blur run together from 0.5 to 0.9 s, so they begin while the wave is still in its
    // last 0.1 s.
    s.fadeOutOpacity = tween(t, 0.5, 0.4, 1, 0, easeOut);
    s.blurAmount = tween(t, 0.5, 0.4, 0, 20, easeOut);
    return s;
}

QPainterPath ThemeTransitionView::wavePath(QSizeF size, double progress)
{
    const double w = size.width();
    const double h = size.height();
    // y grows downwards, so progress 0 puts the wave at the bottom edge and 1 at the top. The
    // amplitude shrinks along the way: with h 600 and progress 0.5, the base is 300 and the swing
    // 20, and at 1 the top is flat and the area fully covered.
    const double base = h * (1 - progress);
    const double amplitude = 40 * (1 - progress);
    const double phase = progress * 2 * std::numbers::pi;
    QPainterPath path;
    path.moveTo(0, h);
    path.lineTo(0, base);
    // One sample every 5 pixels; 3 pi across the width makes one and a half waves, and the phase
    // slides them sideways as progress grows.
    for (double x = 0; x <= w; x += 5)
        path.lineTo(x, base + amplitude * std::sin(x / w * 3 * std::numbers::pi + phase));
    path.lineTo(w, h);
    path.closeSubpath();
    return path;
}

void ThemeTransitionView::freezeAt(double seconds)
{
    // A frozen time overrides the clock for painting only; the end timer started in showEvent
    // still runs.
    m_frozen = seconds;
    update();
}

double ThemeTransitionView::elapsedSeconds() const
{
    if (m_frozen)
        return *m_frozen;
    // Before the first show the clock hasn't started, so the opening frame's time is used.
    return m_clock.isValid() ? double(m_clock.elapsed()) / 1000.0 : 0.0;
}

void ThemeTransitionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the view again must not restart the clock or queue a second end timer.
    if (m_started)
        return;
    m_started = true;
    m_clock.start();
    // Bound to this, so the timer is dropped if the view goes first. Clearing the flag can delete
    // this view during the call, so nothing after it may touch the view.
    QTimer::singleShot(endMs, this, [this] {
        if (m_manager)
            m_manager->setTransitioning(false);
    });
}

void ThemeTransitionView::paintEvent(QPaintEvent *)
{
    const double t = elapsedSeconds();
    const State s = stateAt(t);
    if (auto *blur = static_cast<QGraphicsBlurEffect *>(graphicsEffect()))
        blur->setBlurRadius(s.blurAmount);

    const QColor background = m_themeManager.color(m_newTheme, ThemeColorRole::background);
    const QColor accent = m_themeManager.color(m_newTheme, ThemeColorRole::accent);
    const QColor secondary = m_themeManager.color(m_newTheme, ThemeColorRole::secondary);
    const double w = width();
    const double h = height();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(s.fadeOutOpacity);

    // Runs from the bottom edge (0) to the top edge (1).
    QLinearGradient fill(0, h, 0, 0);
    fill.setColorAt(0, faded(background, 0.95));
    fill.setColorAt(0.5, faded(accent, 0.3));
    fill.setColorAt(1, background);
    p.fillPath(wavePath(size(), 1 - s.waveOffset), fill);

    const double crest = h * (1 - s.waveOffset);
    for (int i = 0; i < particleCount; ++i) {
        const Particle &particle = m_particles[std::size_t(i)];
        // Each particle starts 0.03 s after the one before and lasts 0.5 s, so the one at i = 2
        // runs from 0.06 to 0.56 s.
        const double local = t - i * 0.03;
        const double rise = tween(local, 0, 0.5, 0, -particle.rise, easeOut);
        const double own = tween(local, 0, 0.5, 1, 0, easeOut);
        const double scale = tween(local, 0, 0.5, 0.5, 1.5, easeOut);
        const QColor color = i % 2 == 0 ? accent : secondary;
        // size is a diameter: a particle of size 8 grows from radius 2 to radius 6 while its own
        // opacity falls to 0.
        const double radius = particle.size * 0.5 * scale;
        const QPointF centre(particle.x * w, crest + particle.yJitter + rise);
        QRadialGradient glow(centre, std::max(radius, 0.1));
        glow.setColorAt(0, color);
        glow.setColorAt(1, faded(color, 0.3));
        p.save();
        // setOpacity replaces the painter's value, so the overall fade has to be multiplied in
        // again here and for the sparkles.
        p.setOpacity(s.fadeOutOpacity * s.particleOpacity * own);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, radius, radius);
        p.restore();
    }

    if (s.showSparkles) {
        for (int i = 0; i < sparkleCount; ++i) {
            const Sparkle &sparkle = m_sparkles[std::size_t(i)];
            // The spring may overshoot, which shows in the scale up to 1.5; rotation and opacity
            // cap it at 1.
            const double in = std::clamp(spring(t, 0.3, 0.5), 0.0, 1.5);
            const double out = tween(t, 0.3, 0.2, 1, 0, easeOut);
            const double scale = sparkle.scale * in * out;
            const double opacity = std::min(in, 1.0) * out;
            p.save();
            // Moving first, then rotating and scaling, keeps both about the sparkle's own centre.
            // Neighbours are an eighth of the width apart, 100 pixels at width 800, before jitter.
            p.translate(w * i * 0.125 + sparkle.xJitter, crest);
            p.rotate(sparkle.rotation * std::min(in, 1.0));
            p.scale(scale, scale);
            p.setOpacity(s.fadeOutOpacity * opacity);
            p.fillPath(sparkleShape(8), accent);
            p.restore();
        }
    }
}

// --- ThemeTransitionOverlay

ThemeTransitionOverlay::ThemeTransitionOverlay(QWidget *host, ThemeTransitionManager &manager,
                                               ThemeManager &themeManager)
    : QObject(host)
    , m_host(host)
    , m_manager(manager)
    , m_themeManager(themeManager)
{
    host->installEventFilter(this);
    connect(&manager, &ThemeTransitionManager::isTransitioningChanged, this, &ThemeTransitionOverlay::update);
    // Picks up a transition already under way, whose signal came before the connection.
    update(manager.isTransitioning());
}

void ThemeTransitionOverlay::update(bool transitioning)
{
    if (!transitioning) {
        delete m_view.data();
        return;
    }
    // A repeated start keeps the running view, along with the target theme it was created with.
    if (m_view)
        return;
    m_view = new ThemeTransitionView(m_manager, m_themeManager, m_manager.targetTheme(), m_host);
    m_view->setGeometry(m_host->rect());
    m_view->show();
    m_view->raise();
}

bool ThemeTransitionOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The view isn't in a layout, so it has to be resized with the host by hand.
    if (watched == m_host && event->type() == QEvent::Resize && m_view)
        m_view->setGeometry(m_host->rect());
    return QObject::eventFilter(watched, event);
}

} // namespace Pemrox
