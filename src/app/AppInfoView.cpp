/*
 * Paints an information overlay by hand and animates it as a function of time. stateAt() turns the
 * elapsed seconds, and the moment of dismissal if there is one, into opacities, a scale and a wave
 * phase for paintEvent(). A click or Escape calls dismiss(), which starts the exit and later
 * reports false through the callback. textBottom() repeats the heights that painting steps through
 * and contentHeight() estimates them, so a layout change has to be made in all three.
 */
#include "app/AppInfoView.h"

#include "app/OverlayAnimation.h"
#include "appearance/FrameTicker.h"
#include "appearance/ThemeManager.h"
#include "views/transcript/KeyboardRouting.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTextOption>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace Pemrox {

namespace {

using namespace OverlayAnimation;
using namespace Qt::StringLiterals;

constexpr double twoPi = 2 * std::numbers::pi;

double uniform(double low, double high)
{
    return low + (high - low) * QRandomGenerator::global()->generateDouble();
}

// Multiplies the colour's own alpha, so fading compounds: 0.5 faded by 0.5 gives 0.25. The clamp
// keeps the product in the 0 to 1 range that Qt accepts.
QColor faded(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QString infoText(const QVariantMap &info, const QString &key, const QString &fallback)
{
    // A missing key gives an invalid variant and takes the fallback, as does a value of another
    // type; a number is not converted to text.
    const QVariant value = info.value(key);
    if (value.metaType() != QMetaType::fromType<QString>())
        return fallback;
    return value.toString();
}

// Outlines the area below a sine that makes one full cycle across the width. Points are 2 pixels
// apart, so a width of 5 gives x = 0, 2 and 4, and the line to the bottom right corner closes the
// rest. Phases 0 and 2π give the same curve, so wavePhase can wrap without a jump.
QPainterPath waveShape(QSizeF size, double phase, double amplitude)
{
    const double w = size.width();
    const double h = size.height();
    QPainterPath path;
    path.moveTo(0, h);
    for (int i = 0; 2.0 * i <= w; ++i) {
        const double x = 2.0 * i;
        path.lineTo(x, h * 0.5 + amplitude * std::sin(twoPi * x / w + phase));
    }
    path.lineTo(w, h);
    path.closeSubpath();
    return path;
}

QFont styledFont(qreal points, QFont::Weight weight, bool italic = false)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

const QString greeting = u"Hi, I'm Sam, and I build Pemrox."_s;
const QString firstParagraph =
    u"I spend my days in a terminal, and I wanted one that keeps up: one that shows git, packages and files "
    "as things you can look at and act on, not only as walls of text."_s;
const QString secondParagraph =
    u"Pemrox is for developers who live on the command line and would like a little help there, from an "
    "assistant that knows where you are and what you are working on."_s;
const QString thanks = u"Thank you for using it."_s;
const QString signature = u"Sam"_s;

} // namespace

AppInfoView::AppInfoView(ThemeManager &themeManager, std::function<void(bool)> setShowing, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(themeManager)
    , m_setShowing(std::move(setShowing))
    , m_ticker(new FrameTicker(this, [this] { update(); }))
{
    setObjectName(u"appInfoView"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    markTakesKeys(this);
    // Drawn at random once and kept, so each particle follows the same path from frame to frame.
    for (int i = 0; i < 20; ++i)
        m_particles.push_back({uniform(4, 10), uniform(0, 1), uniform(0, 1), uniform(-40, 40), uniform(3, 5)});
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

AppInfoView::~AppInfoView()
{
    removeKeyMonitor();
}

QVariantMap &AppInfoView::bundleInfo()
{
    static QVariantMap info;
    return info;
}

QString AppInfoView::appVersion(const QVariantMap &info)
{
    return infoText(info, u"CFBundleShortVersionString"_s, u"1.0"_s);
}

QString AppInfoView::buildNumber(const QVariantMap &info)
{
    return infoText(info, u"CFBundleVersion"_s, u"1"_s);
}

QString AppInfoView::versionLine(const QVariantMap &info)
{
    return u"Version "_s + appVersion(info) + u" ("_s + buildNumber(info) + u")"_s;
}

AppInfoView::State AppInfoView::stateAt(double t, std::optional<double> dismissedAt)
{
    State s;
    // The entrance halts at the moment of dismissal, so an exit begun at 0.2 s fades from the
    // values reached at 0.2 s and does not jump to full opacity first.
    const double shown = dismissedAt ? std::min(t, *dismissedAt) : t;
    s.backgroundOpacity = tween(shown, 0, 0.5, 0, 1, easeOut);
    const double grow = spring(shown - 0.15, 0.6, 0.8);
    // Any overshoot of the spring is cut off for the opacity but kept in the scale, which runs
    // from 0.8 at 0 to 1.0 at 1.
    s.contentOpacity = std::clamp(grow, 0.0, 1.0);
    s.titleScale = 0.8 + 0.2 * grow;
    // The glow and the waves follow t and not the halted time, so they go on moving during the
    // exit.
    s.logoGlow = autoreverse(t, 2.0);
    // One cycle takes ten seconds: at t = 12.5 the fraction is 0.25 and the phase π/2.
    s.wavePhase = std::fmod(std::max(t, 0.0) / 10.0, 1.0) * twoPi;
    s.particlesVisible = t >= 0.2;
    if (dismissedAt) {
        s.contentOpacity = tween(t, *dismissedAt, 0.25, s.contentOpacity, 0, easeIn);
        s.titleScale = tween(t, *dismissedAt, 0.25, s.titleScale, 0.9, easeIn);
        s.backgroundOpacity = tween(t, *dismissedAt, 0.25, s.backgroundOpacity, 0, easeIn);
    }
    return s;
}

double AppInfoView::elapsedSeconds() const
{
    if (m_frozen)
        return *m_frozen;
    // Before the first show the clock is not valid and the time counts as 0.
    return m_clock.isValid() ? double(m_clock.elapsed()) / 1000.0 : 0.0;
}

void AppInfoView::freezeAt(double seconds)
{
    m_frozen = seconds;
    update();
}

void AppInfoView::dismiss()
{
    // A second close restarts the exit and schedules another reset; the flag ends false either way.
    m_dismissedAt = elapsedSeconds();
    // The view does not hide itself; it reports false and leaves the rest to the callback. The
    // timer is bound to this view, so the call is dropped if the view is deleted first.
    QTimer::singleShot(closeDelayMs, this, [this] {
        if (m_setShowing)
            m_setShowing(false);
    });
}

void AppInfoView::installKeyMonitor()
{
    if (m_keyMonitor)
        return;
    // Watching the application lets Escape close the overlay even while another widget of the
    // window has the focus.
    qApp->installEventFilter(this);
    m_keyMonitor = true;
}

void AppInfoView::removeKeyMonitor()
{
    if (!m_keyMonitor)
        return;
    qApp->removeEventFilter(this);
    m_keyMonitor = false;
}

void AppInfoView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Started at the first show only; after a hide and another show the animation carries on
    // instead of replaying.
    if (!m_clock.isValid())
        m_clock.start();
    installKeyMonitor();
}

void AppInfoView::hideEvent(QHideEvent *event)
{
    removeKeyMonitor();
    QWidget::hideEvent(event);
}

bool AppInfoView::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in another top-level window passes through. So do events sent to objects that are not
    // widgets, such as the QWindow that Qt delivers a key to before the focus widget.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // One delivery per key press: the application sees it first; swallow it there.
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window()) {
            dismiss();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppInfoView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    dismiss();
}

int AppInfoView::contentHeight() const
{
    // The same column as in paintEvent(): the width, counted as 700 at most, less 120, and never
    // under 100. A width of 500 gives 380, and 900 gives 580.
    const int noteWidth = std::max(100, std::min(width(), 700) - 120);
    QFontMetrics body(styledFont(15, QFont::Normal));
    const QRect paragraph = body.boundingRect(QRect(0, 0, noteWidth, 10000), Qt::TextWordWrap, firstParagraph);
    const QRect paragraph2 = body.boundingRect(QRect(0, 0, noteWidth, 10000), Qt::TextWordWrap, secondParagraph);
    const int top = std::max(int(0.1 * height()), 40);
    // Comes to about 56 more than textBottom(), plus three tenths of the paragraph heights, so a
    // hint that ends 50 below the text stays within the scroll range.
    return top + 240 + 16 + 60 + 16 + 22 + 24 + 26 + 20 + paragraph.height() * 1.3 + 20
           + paragraph2.height() * 1.3 + 20 + 30 + 20 + 26 + 60;
}

double AppInfoView::textBottom() const
{
    // The heights the painting below steps through, top to bottom.
    const double w = width();
    const double noteWidth = std::max(100.0, std::min(w, 700.0) - 120);
    const QFontMetricsF body(styledFont(15, QFont::Normal));
    double y = std::max(0.1 * height(), 40.0) + 240 + 16 + 60 + 16 + 4 + 22 + 24 + 26 + 20;
    for (const QString &text : {firstParagraph, secondParagraph})
        y += body.boundingRect(QRectF(0, 0, noteWidth, 10000), Qt::TextWordWrap | Qt::AlignHCenter, text).height() + 20;
    return y + 8 + 22 + 20 + 26;
}

double AppInfoView::closeHintTop() const
{
    // The painter is already shifted up by m_scroll, so adding it here pins the hint to the
    // window. At height 800, unscrolled, the pinned top is 750; text ending at 740 pushes the hint
    // to 770 instead.
    return std::max(textBottom() + 30, height() - 30.0 - 20 + m_scroll);
}

void AppInfoView::wheelEvent(QWheelEvent *event)
{
    // Zero when everything fits, which stops scrolling and keeps the upper bound of clamp() from
    // falling below the lower.
    const int limit = std::max(0, contentHeight() - height());
    // An ordinary wheel notch reports 120 and so moves the content by 60 pixels.
    m_scroll = std::clamp(m_scroll - event->angleDelta().y() / 2, 0, limit);
    update();
}

void AppInfoView::paintEvent(QPaintEvent *)
{
    const double t = elapsedSeconds();
    const State s = stateAt(t, m_dismissedAt);
    const QColor accent = m_themeManager.accentColor();
    const QColor secondary = m_themeManager.secondaryColor();
    const double w = width();
    const double h = height();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Backdrop and waves.
    p.fillRect(rect(), faded(Qt::black, s.backgroundOpacity * 0.85));
    struct Layer
    {
        double phase, amplitude;
        QColor from, to;
        bool reversed;
        double height, move;
    };
    const Layer layers[] = {
        {s.wavePhase, 50, faded(accent, 0.3), faded(secondary, 0.15), false, 300, 0.6},
        {s.wavePhase + std::numbers::pi / 2, 35, faded(secondary, 0.2), faded(accent, 0.1), true, 250, 0.65},
        {s.wavePhase + std::numbers::pi, 25, faded(accent, 0.15), faded(secondary, 0.1), false, 200, -0.3},
    };
    p.save();
    p.setOpacity(s.backgroundOpacity);
    for (const Layer &layer : layers) {
        // Centres the layer, then shifts it by a share of the height. At h = 800 the first layer
        // starts at 250 + 480 = 730 and the third, with its negative move, at 300 - 240 = 60.
        const double top = (h - layer.height) / 2 + layer.move * h;
        QLinearGradient fill(layer.reversed ? w : 0, 0, layer.reversed ? 0 : w, 0);
        fill.setColorAt(0, layer.from);
        fill.setColorAt(1, layer.to);
        p.save();
        p.translate(0, top);
        p.fillPath(waveShape(QSizeF(w, layer.height), layer.phase, layer.amplitude), fill);
        p.restore();
    }
    p.restore();

    // Particles.
    if (s.particlesVisible) {
        for (int i = 0; i < int(m_particles.size()); ++i) {
            const Particle &particle = m_particles[std::size_t(i)];
            // Each particle fades in 0.08 s after the one before: the first at 0.2 s, when
            // particlesVisible turns true, and the twentieth at 1.72 s.
            const double delay = 0.2 + i * 0.08;
            const double opacity = tween(t, delay, 0.4, 0, 1, easeOut);
            const double bob = particle.travel * autoreverse(t - delay, particle.period);
            const QColor color = i % 2 == 1 ? faded(secondary, 0.4) : faded(accent, 0.5);
            p.save();
            p.setOpacity(opacity * std::max(s.backgroundOpacity, 0.0));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(particle.x * w, particle.y * h + bob), particle.width / 2, particle.width / 2);
            p.restore();
        }
    }

    // Card, scaled about the centre.
    p.save();
    p.setOpacity(s.contentOpacity);
    p.translate(w / 2, h / 2);
    p.scale(s.titleScale, s.titleScale);
    // Undoes the move to the centre and applies the scroll, so the drawing below works in
    // unscrolled positions; closeHintTop() counts on this.
    p.translate(-w / 2, -h / 2 - m_scroll);
    const double centreX = w / 2;
    double y = std::max(0.1 * h, 40.0);

    // Icon group.
    const QPointF iconCentre(centreX, y + 120);
    QRadialGradient halo(iconCentre, 120);
    // Inside a radius of 40 the gradient repeats its first colour, so the glow is even there and
    // fades out by 120.
    halo.setColorAt(40.0 / 120.0, faded(accent, s.logoGlow * 0.5));
    halo.setColorAt(1, faded(accent, 0));
    p.fillRect(QRectF(centreX - 120, y, 240, 240), halo);
    const QIcon icon = QApplication::windowIcon();
    // Without a window icon only the halo is drawn; y still advances by the whole group, so the
    // text keeps its place.
    if (!icon.isNull()) {
        const QRectF iconRect(centreX - 50, y + 70, 100, 100);
        QPainterPath clip;
        clip.addRoundedRect(iconRect, 22, 22);
        p.save();
        p.setClipPath(clip);
        icon.paint(&p, iconRect.toRect());
        p.restore();
    }
    y += 240 + 16;

    // Title.
    QFont title = styledFont(48, QFont::Bold);
    p.setFont(title);
    const QRectF titleRect(0, y, w, 60);
    QLinearGradient titleFill(centreX - 110, 0, centreX + 110, 0);
    titleFill.setColorAt(0, Qt::white);
    titleFill.setColorAt(1, accent);
    p.setPen(QPen(QBrush(titleFill), 1));
    p.drawText(titleRect, Qt::AlignCenter, u"PEMROX"_s);
    y += 60 + 16 + 4;

    QFont version = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    version.setPointSizeF(13);
    version.setWeight(QFont::Medium);
    p.setFont(version);
    p.setPen(faded(Qt::white, 0.4));
    p.drawText(QRectF(0, y, w, 22), Qt::AlignCenter, versionLine());
    y += 22 + 24;

    // The maker's note.
    const double noteWidth = std::max(100.0, std::min(w, 700.0) - 120);
    const double left = centreX - noteWidth / 2;
    p.setFont(styledFont(18, QFont::DemiBold));
    p.setPen(Qt::white);
    p.drawText(QRectF(left, y, noteWidth, 26), Qt::AlignCenter, greeting);
    y += 26 + 20;
    p.setFont(styledFont(15, QFont::Normal));
    p.setPen(faded(Qt::white, 0.7));
    for (const QString &text : {firstParagraph, secondParagraph}) {
        // textBottom() measures with the same font, width and flags. If they differed, the text
        // could wrap into another number of lines and the hint would be misplaced.
        const QRectF bounds = p.boundingRect(QRectF(left, y, noteWidth, 10000), Qt::TextWordWrap | Qt::AlignHCenter,
                                             text);
        p.drawText(QRectF(left, y, noteWidth, bounds.height()), Qt::TextWordWrap | Qt::AlignHCenter, text);
        y += bounds.height() + 20;
    }
    y += 8;
    p.setFont(styledFont(15, QFont::Medium, true));
    p.setPen(faded(Qt::white, 0.6));
    p.drawText(QRectF(left, y, noteWidth, 22), Qt::AlignCenter, thanks);
    y += 22 + 20;
    QFont name = styledFont(18, QFont::Bold);
    const QFontMetricsF dashMetrics(QApplication::font());
    const QFontMetricsF nameMetrics(name);
    // The dash and the name use different fonts, so the row is measured in two parts and centred
    // as a whole.
    const double rowWidth = dashMetrics.horizontalAdvance(u"-"_s) + 4 + nameMetrics.horizontalAdvance(signature);
    double x = centreX - rowWidth / 2;
    p.setFont(QApplication::font());
    p.setPen(faded(Qt::white, 0.4));
    p.drawText(QRectF(x, y, 20, 26), Qt::AlignVCenter | Qt::AlignLeft, u"-"_s);
    x += dashMetrics.horizontalAdvance(u"-"_s) + 4;
    QLinearGradient nameFill(x, 0, x + nameMetrics.horizontalAdvance(signature), 0);
    nameFill.setColorAt(0, accent);
    nameFill.setColorAt(1, secondary);
    p.setFont(name);
    p.setPen(QPen(QBrush(nameFill), 1));
    p.drawText(QRectF(x, y, nameMetrics.horizontalAdvance(signature) + 4, 26), Qt::AlignVCenter | Qt::AlignLeft,
               signature);

    // Closing hint: at the bottom of the window, or below the text when the
    // window is too short for both (it then scrolls with the text).
    p.setOpacity(s.contentOpacity * 0.7);
    p.setFont(styledFont(12, QFont::Medium));
    p.setPen(faded(Qt::white, 0.4));
    p.drawText(QRectF(0, closeHintTop(), w, 20), Qt::AlignCenter, closeHint);
    p.restore();
}

} // namespace Pemrox
