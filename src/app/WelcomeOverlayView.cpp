/*
 * Shows a banner and a tagline over a darkened window: they spring in, glow, fade out, and then
 * the visibility flag is lowered. Time drives the animation: the ticker's callback asks for
 * repaints, and paintEvent turns the elapsed seconds into a State through stateAt and draws from
 * it. The pictures are kept while colours and pixel ratio stay the same, and dropped on hiding.
 * Each showing restarts the clock, and m_showing ties its timer to it.
 */
#include "app/WelcomeOverlayView.h"

#include "app/OverlayAnimation.h"
#include "appearance/FrameTicker.h"
#include "appearance/ThemeManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace Pemrox {

namespace {

using namespace OverlayAnimation;
using namespace Qt::StringLiterals;

// Transparent border on each side of the banner picture. The layout in paintEvent takes it off
// again, so that positions refer to the letters.
constexpr double bannerMargin = 30;

// Multiplies the alpha the colour already has: 0.5 faded by 0.7 gives 0.35.
QColor faded(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QFont bannerFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font is the fallback; the block letters line up only if all characters
    // have the same width.
    f.setFamilies({u"DejaVu Sans Mono"_s, f.family()});
    f.setPointSizeF(11);
    f.setBold(true);
    f.setStyleHint(QFont::Monospace);
    return f;
}

// The banner drawn in one colour onto a transparent image.
QImage bannerImage(const QColor &color, qreal ratio)
{
    const QFont font = bannerFont();
    const QFontMetricsF metrics(font);
    const QStringList lines = WelcomeOverlayView::banner.split(u'\n');
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Room around the letters, so a blurred copy fades out inside the picture.
    const QSizeF size(width + 2 * bannerMargin, metrics.height() * lines.size() + 2 * bannerMargin);
    // Sized in real pixels: 400 by 160 points at ratio 2 become 800 by 320. Setting the ratio
    // afterwards lets the painter go on in points.
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(color);
    // drawText takes the baseline, so the ascent is added to reach the top line's letters.
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(bannerMargin, bannerMargin + metrics.ascent() + i * metrics.height()), lines.at(i));
    return image;
}

// A soft copy: shrunk, and kept so; drawn scaled back up, which spreads it
// like a blur.
QImage blurred(const QImage &image, int radius)
{
    // Radius 20 shrinks by 10 and radius 10 by 5, and the divisor is at least 2. expandedTo keeps
    // one pixel each way, as an empty size would give a null image.
    const QSize small = (image.size() / std::max(2, radius / 2)).expandedTo(QSize(1, 1));
    return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

const QString WelcomeOverlayView::banner = QStringLiteral(
    "██████╗ ███████╗███╗   ███╗██████╗  ██████╗ ██╗  ██╗\n"
    "██╔══██╗██╔════╝████╗ ████║██╔══██╗██╔═══██╗╚██╗██╔╝\n"
    "██████╔╝█████╗  ██╔████╔██║██████╔╝██║   ██║ ╚███╔╝ \n"
    "██╔═══╝ ██╔══╝  ██║╚██╔╝██║██╔══██╗██║   ██║ ██╔██╗ \n"
    "██║     ███████╗██║ ╚═╝ ██║██║  ██║╚██████╔╝██╔╝ ██╗\n"
    "╚═╝     ╚══════╝╚═╝     ╚═╝╚═╝  ╚═╝ ╚═════╝ ╚═╝  ╚═╝");

WelcomeOverlayView::WelcomeOverlayView(ThemeManager &themeManager, std::function<void(bool)> setVisibleFlag,
                                       QWidget *parent)
    : QWidget(parent)
    , m_themeManager(themeManager)
    , m_setVisibleFlag(std::move(setVisibleFlag))
    , m_ticker(new FrameTicker(this, [this] { update(); }))
{
    setObjectName(u"welcomeOverlayView"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

WelcomeOverlayView::State WelcomeOverlayView::stateAt(double t)
{
    State s;
    const double in = spring(t, 0.6, 0.7);
    // The spring may run past 1. At 1.05 the scale overshoots to 1.035, while the opacity is held
    // at 1.
    s.scale = 0.3 + 0.7 * in;
    s.opacity = std::clamp(in, 0.0, 1.0);
    s.glowOpacity = tween(t, 0.3, 0.8, 0, 0.6, easeInOut);
    const double out = 2.0;
    if (t > out) {
        // The exit starts from the values reached at 2.0, so nothing jumps. The recursion ends
        // after one step, because 2.0 is not greater than itself.
        const State held = stateAt(out);
        s.scale = tween(t, out, 0.5, held.scale, 1.1, easeOut);
        s.opacity = tween(t, out, 0.5, held.opacity, 0, easeOut);
        s.glowOpacity = tween(t, out, 0.5, held.glowOpacity, 0, easeOut);
    }
    return s;
}

double WelcomeOverlayView::elapsedSeconds() const
{
    // A frozen moment takes precedence over the clock; before the first showing the clock is
    // invalid and the time is 0.
    if (m_frozen)
        return *m_frozen;
    return m_clock.isValid() ? double(m_clock.elapsed()) / 1000.0 : 0.0;
}

void WelcomeOverlayView::freezeAt(double seconds)
{
    m_frozen = seconds;
    update();
}

void WelcomeOverlayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every showing starts from the beginning.
    m_clock.start();
    // Showing and hiding both raise the number, so an old timer finds a different one and does
    // nothing. Shown (1), hidden (2), shown (3): the first timer carries 1 and cannot end the
    // third state early.
    const int showing = ++m_showing;
    QTimer::singleShot(endMs, this, [this, showing] {
        if (showing == m_showing && isVisible() && m_setVisibleFlag)
            m_setVisibleFlag(false);
    });
}

void WelcomeOverlayView::hideEvent(QHideEvent *event)
{
    ++m_showing;
    m_pictures.reset();
    QWidget::hideEvent(event);
}

void WelcomeOverlayView::mousePressEvent(QMouseEvent *event)
{
    // Keeps clicks from travelling on to the parent.
    event->accept();
}

// Returns the kept pictures if both colours and the ratio match, else makes them anew. The
// reference holds until the next rebuild or hide.
const WelcomeOverlayView::Pictures &WelcomeOverlayView::pictures(const QColor &accent, const QColor &secondary,
                                                                  qreal ratio)
{
    if (m_pictures && m_pictures->accent == accent.rgba() && m_pictures->secondary == secondary.rgba()
        && m_pictures->ratio == ratio)
        return *m_pictures;
    Pictures made{accent.rgba(), secondary.rgba(), ratio, {}, {}, {}};
    const QImage coloured = bannerImage(accent, ratio);
    made.wideGlow = blurred(coloured, 20);
    made.glow = blurred(coloured, 10);
    // The glows are shrunk, so their own size no longer tells how large to draw them; paintEvent
    // stretches them to this one.
    made.size = coloured.deviceIndependentSize();
    made.tinted = bannerImage(Qt::white, ratio);
    const QSizeF bannerSize = made.tinted.deviceIndependentSize();
    QPainter tint(&made.tinted);
    // SourceIn replaces the white with the gradient but keeps the letters' alpha, so the gradient
    // appears only inside them.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient fill(0, 0, bannerSize.width(), bannerSize.height());
    fill.setColorAt(0, accent);
    fill.setColorAt(1, secondary);
    tint.fillRect(QRectF(QPointF(0, 0), bannerSize), fill);
    // The painter has to finish before its image is moved into the cache.
    tint.end();
    m_pictures = std::move(made);
    return *m_pictures;
}

void WelcomeOverlayView::paintEvent(QPaintEvent *)
{
    const State s = stateAt(elapsedSeconds());
    const QColor accent = m_themeManager.accentColor();
    const QColor secondary = m_themeManager.secondaryColor();
    const qreal ratio = devicePixelRatioF();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Does not depend on the state: the dimming stays at full strength while the banner fades,
    // until the widget is hidden.
    p.fillRect(rect(), faded(Qt::black, 0.7));

    const Pictures &shown = pictures(accent, secondary, ratio);
    const QSizeF bannerSize = shown.tinted.deviceIndependentSize();
    QFont taglineFont = QApplication::font();
    taglineFont.setPointSizeF(14);
    taglineFont.setWeight(QFont::Medium);
    const QFontMetricsF taglineMetrics(taglineFont);
    // Letters, a gap of 20 and the tagline. A picture 160 high and a tagline of 20 give 160 - 60 +
    // 20 + 20 = 140.
    const double stackHeight = bannerSize.height() - 2 * bannerMargin + 20 + taglineMetrics.height();
    const QPointF centre(width() / 2.0, height() / 2.0);
    // In a window 600 high the letters then start at 300 - 70 = 230 and the picture, with its
    // border, at 200.
    const QPointF bannerTopLeft(centre.x() - bannerSize.width() / 2, centre.y() - stackHeight / 2 - bannerMargin);

    // Changes the painter's transform for good, so each use stands between save and restore.
    auto scaledAbout = [&](double scale) {
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
    };

    // Glow, a tenth larger than the banner.
    p.save();
    scaledAbout(s.scale * 1.1);
    p.setOpacity(s.glowOpacity);
    p.drawImage(QRectF(bannerTopLeft, shown.size), shown.wideGlow);
    p.restore();

    // Banner in the accent-to-secondary gradient, then the tagline.
    p.save();
    scaledAbout(s.scale);
    p.setOpacity(s.opacity * 0.5);
    p.drawImage(QRectF(bannerTopLeft, shown.size), shown.glow);
    p.setOpacity(s.opacity);
    p.drawImage(bannerTopLeft, shown.tinted);
    // Squared, the tagline is fainter than the banner during both fades: 0.25 when the banner is
    // at 0.5.
    p.setOpacity(s.opacity * s.opacity);
    p.setFont(taglineFont);
    p.setPen(faded(m_themeManager.textColor(), 0.7));
    // With the numbers above, 200 + 160 - 30 + 20 = 350, so the tagline ends at 370, the bottom of
    // the centred stack.
    p.drawText(QRectF(0, bannerTopLeft.y() + bannerSize.height() - bannerMargin + 20, width(), taglineMetrics.height()),
               Qt::AlignHCenter | Qt::AlignTop, tagline);
    p.restore();
}

} // namespace Pemrox
