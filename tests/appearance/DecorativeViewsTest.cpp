/*
 * Tests the animated and decorative widgets in three ways: pure functions of time are compared
 * with worked values, grabbed images are checked pixel by pixel, and timers are watched as widgets
 * are shown and hidden. Fixture tests share one theme manager per test, and changing its theme or
 * overrides must reach widgets that already exist. Drawing tests replace the clock with a constant
 * so that a frame is repeatable, while the timer tests run the real event loop. Several tests also
 * save shots of what they draw.
 */
#include "CardShots.h"

#include "appearance/ColorfulLoadingCircle.h"
#include "appearance/FrameTicker.h"
#include "appearance/HorizontalWaveGradientView.h"
#include "appearance/ShimmerWaveView.h"
#include "appearance/StatusBadge.h"
#include "appearance/ThemeManager.h"
#include "appearance/VisualEffectView.h"
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace Pemrox;

namespace {

void saveShot(QWidget &widget, const QString &name)
{
    Test::saveCardShot(widget, name);
}

// Draws a view over a dark backdrop, as it appears in the app, for the shots.
void saveShotOnBackground(QWidget &view, const QColor &background, const QString &name)
{
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    backdrop.setPalette(palette);
    backdrop.resize(view.size());
    view.setParent(&backdrop);
    view.move(0, 0);
    saveShot(backdrop, name);
    // Detaches the view before the backdrop goes out of scope. A QWidget deletes its children, and
    // callers pass views that live on their own stack, so leaving the parent set would destroy
    // them twice.
    view.setParent(nullptr);
}

struct ViewsTest : ::testing::Test
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + u"/settings.json"_qs};
    ThemeManager theme{store};
};

QColor pixel(QWidget &widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

} // namespace

TEST_F(ViewsTest, BadgeLabelsAndColoursFollowTheTheme)
{
    struct Case
    {
        StatusType status;
        const char16_t *label;
        ThemeColorRole role;
        const char16_t *shot;
    };
    const Case cases[] = {
        {StatusType::running, u"RUN", ThemeColorRole::accent, u"status-badge-running"},
        {StatusType::done, u"DONE", ThemeColorRole::success, u"status-badge-done"},
        {StatusType::error, u"ERR", ThemeColorRole::error, u"status-badge-error"},
        {StatusType::warning, u"WARN", ThemeColorRole::warning, u"status-badge-warning"},
    };
    for (const Case &c : cases) {
        // The previous pass ended on another theme, so each pass has to select this one again
        // before its badge is compared with the theme's default colours.
        theme.setCurrentTheme(TerminalTheme::berlin);
        StatusBadge badge(c.status, 10, theme);
        // No layout sizes this badge, so it is given its preferred size by hand. The edge sample
        // below only falls on the capsule's border at that size.
        badge.resize(badge.sizeHint());
        EXPECT_EQ(StatusBadge::label(c.status), QString::fromUtf16(c.label));
        EXPECT_EQ(badge.statusColor(), defaultColor(TerminalTheme::berlin, c.role));
        // The capsule's middle edge pixel carries the status colour.
        const QPoint edge(3, badge.height() / 2);
        EXPECT_EQ(pixel(badge, edge).rgb(), defaultColor(TerminalTheme::berlin, c.role).rgb());
        saveShotOnBackground(badge, defaultColor(TerminalTheme::berlin, ThemeColorRole::background),
                             QString::fromUtf16(c.shot));

        // The badge is not touched here: the next grab has to pick the new colour up from the
        // theme. The override belongs to one theme only, which is why the default colour of the
        // other theme is expected after the switch.
        theme.setColorOverride(TerminalTheme::berlin, c.role, QColor(0x10, 0x20, 0x30));
        EXPECT_EQ(pixel(badge, edge).rgb(), QColor(0x10, 0x20, 0x30).rgb()) << "an override shows at once";
        theme.setCurrentTheme(TerminalTheme::nord);
        EXPECT_EQ(badge.statusColor(), defaultColor(TerminalTheme::nord, c.role));
        theme.resetOverrides(TerminalTheme::berlin);
    }
}

TEST_F(ViewsTest, BadgeGeometryAndPulse)
{
    StatusBadge done(StatusType::done, 10, theme);
    StatusBadge running(StatusType::running, 10, theme);
    StatusBadge larger(StatusType::done, 14, theme);
    // Rebuilds the font the badge is expected to use, the application font at 10 points in
    // demi-bold, so the expected sizes follow whatever font the machine has.
    const QFontMetricsF metrics([] {
        QFont f = QApplication::font();
        f.setPointSizeF(10);
        f.setWeight(QFont::DemiBold);
        return f;
    }());
    // The capsule adds 16 to the label's width and 6 to its height, and rounds up so that no
    // fraction of a glyph is cut: a label 30.2 wide gives 46.2, so 47. The running badge needs 12
    // more for its dot.
    EXPECT_EQ(done.sizeHint().width(), int(std::ceil(metrics.horizontalAdvance(u"DONE"_qs) + 16)));
    EXPECT_EQ(done.sizeHint().height(), int(std::ceil(metrics.height() + 6)));
    EXPECT_GT(larger.sizeHint().width(), done.sizeHint().width()) << "the capsule grows with the label";
    EXPECT_EQ(running.sizeHint().width(), int(std::ceil(metrics.horizontalAdvance(u"RUN"_qs) + 16 + 12)));

    // The pulse climbs from 0.3 to 1.0 in 0.6 s and falls back in the next 0.6 s, so it repeats
    // every 1.2 s. Halfway up or down it is 0.3 + 0.7 * 0.5 = 0.65, and 1.8 s is one period plus a
    // full climb, so 1.0.
    EXPECT_DOUBLE_EQ(StatusBadge::pulseOpacity(0), 0.3);
    EXPECT_DOUBLE_EQ(StatusBadge::pulseOpacity(0.6), 1.0);
    EXPECT_NEAR(StatusBadge::pulseOpacity(0.3), 0.65, 1e-9);
    EXPECT_NEAR(StatusBadge::pulseOpacity(1.2), 0.3, 1e-9);
    EXPECT_NEAR(StatusBadge::pulseOpacity(0.9), 0.65, 1e-9);
    EXPECT_NEAR(StatusBadge::pulseOpacity(1.8), 1.0, 1e-9);

    // Before being shown the dot rests at the pulse's starting opacity, and no timer runs for it.
    EXPECT_FALSE(running.isAnimating());
    EXPECT_DOUBLE_EQ(running.dotOpacity(), 0.3);
    running.show();
    EXPECT_TRUE(running.isAnimating());
    done.show();
    EXPECT_FALSE(done.isAnimating()) << "no dot, no pulse";
}

TEST(ShimmerGeometryTest, BandCrossesAtConstantSpeed)
{
    const QSizeF size(600, 40);
    // The band starts just outside the left edge and travels the width plus twice its own, 600 +
    // 200 = 800. At 1.25 s, half of the 2.5 s period, it is at -100 + 400 = 300.
    EXPECT_EQ(ShimmerWaveView::bandRect(0.0, size, 100), QRectF(-100, 0, 100, 40));
    EXPECT_EQ(ShimmerWaveView::bandRect(1.25, size, 100), QRectF(300, 0, 100, 40));
    // A thousand whole periods later the band must be at the same place, so a large clock value
    // must not shift it.
    EXPECT_EQ(ShimmerWaveView::bandRect(2.5 * 1000 + 1.25, size, 100), QRectF(300, 0, 100, 40));
    // 800 points in 2.5 s: 320 points per second.
    EXPECT_NEAR(ShimmerWaveView::bandRect(1.0, size, 100).x() - ShimmerWaveView::bandRect(0.5, size, 100).x(), 160,
                1e-9);
}

TEST(WaveGeometryTest, LayersFollowTheirConstants)
{
    // Each layer loses 5% of the base opacity per step: layer 3 gets 0.25 * (1 - 0.15) = 0.2125,
    // and layer 2 gets 1.0 * (1 - 0.1) = 0.9.
    EXPECT_DOUBLE_EQ(HorizontalWaveGradientView::layerOpacity(0, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(HorizontalWaveGradientView::layerOpacity(3, 0.25), 0.2125);
    EXPECT_DOUBLE_EQ(HorizontalWaveGradientView::layerOpacity(2, 1.0), 0.9);

    // Width 12: points at x = 0, 2, ..., 12, then the two bottom corners.
    const QPainterPath path = HorizontalWaveGradientView::layerPath(0, 0.0, QSizeF(12, 100));
    // Seven crest points, two corners and the element that QPainterPath adds when it closes the
    // outline back to its start.
    ASSERT_EQ(path.elementCount(), 7 + 2 + 1);
    EXPECT_DOUBLE_EQ(path.elementAt(6).x, 12);
    EXPECT_DOUBLE_EQ(path.elementAt(7).x, 12);
    EXPECT_DOUBLE_EQ(path.elementAt(7).y, 100);
    EXPECT_DOUBLE_EQ(path.elementAt(8).x, 0);
    // At time 0, layer 0's first crest point is b + a * (sin 0 + 0.5 sin 0) / 1.5 = 0.3 H.
    EXPECT_NEAR(path.elementAt(0).y, 30, 1e-9);
    const QPainterPath odd = HorizontalWaveGradientView::layerPath(0, 0.0, QSizeF(13, 100));
    // For an odd width the crest points still stop at 12, so the next element is the bottom corner
    // at the full width and the edge between them slants.
    EXPECT_DOUBLE_EQ(odd.elementAt(6).x, 12) << "13 itself is not a multiple of 2";
    EXPECT_DOUBLE_EQ(odd.elementAt(7).x, 13);

    // Every crest stays in the upper half: base line +- 0.15 H.
    for (int layer = 0; layer < 4; ++layer) {
        // The base line sinks by 3.75 per layer at this height: 30, 33.75, 37.5 and 41.25. The
        // loop leaves out the last three elements, which are the two corners and the closing point
        // rather than crest points.
        const QPainterPath p = HorizontalWaveGradientView::layerPath(layer, 12.34, QSizeF(600, 100));
        const double base = (0.3 + 0.15 * 0.25 * layer) * 100;
        for (int i = 0; i < p.elementCount() - 3; ++i)
            EXPECT_LE(std::abs(p.elementAt(i).y - base), 15.0 + 1e-9);
    }
}

// The waves as QPainter fills each layer's outline with its gradient.
QImage referenceWaves(double time, QSize size, const QColor &color, double opacity, qreal ratio)
{
    // The image is sized in device pixels but painted in logical ones through its pixel ratio:
    // 300x40 at ratio 2 gives 600x80. Sizes with a fraction are rounded by QSize, so 301x37 at 1.5
    // becomes 452x56.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, and the layers are blended over what is there, so it
    // has to be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < HorizontalWaveGradientView::layerCount; ++i) {
        const double o = HorizontalWaveGradientView::layerOpacity(i, opacity);
        // The gradient runs from corner to corner over the whole area, not over each layer's own
        // outline, and fades to 30% of the layer's opacity. Layers are painted from index 0
        // upwards, and since they blend, that order affects the result.
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, withOpacity(color, o));
        gradient.setColorAt(1, withOpacity(color, 0.3 * o));
        painter.setBrush(gradient);
        painter.drawPath(HorizontalWaveGradientView::layerPath(i, time, QSizeF(size)));
    }
    return image;
}

TEST(WaveGeometryTest, RenderedWavesMatchFilledOutlines)
{
    struct Case
    {
        QSize size;
        double time;
        QColor color;
        double opacity;
        qreal ratio;
    };
    const Case cases[] = {
        {{600, 44}, 0.0, QColor(0x4a, 0x9e, 0xff), 0.25, 1},
        {{1440, 44}, 851234567.891, QColor(0xff, 0x80, 0x20), 0.25, 1}, // the wall clock's size
        {{13, 30}, 12.34, QColor(Qt::white), 1.0, 1},                    // odd width: a last slanted edge
        {{300, 40}, 3.5, QColor(0x20, 0xc0, 0x60, 200), 0.8, 2},         // translucent colour, high density
        {{301, 37}, 7.25, QColor(0x90, 0x40, 0xd0), 0.5, 1.5},
    };
    for (const Case &c : cases) {
        const QImage expected = referenceWaves(c.time, c.size, c.color, c.opacity, c.ratio);
        const QImage actual = HorizontalWaveGradientView::renderWaves(c.time, QSizeF(c.size), c.color, c.opacity, c.ratio);
        // Must stop the test on a mismatch, because the loops below use the expected size to index
        // the scan lines of both images.
        ASSERT_EQ(actual.size(), expected.size());
        int worst = 0;
        double total = 0;
        for (int y = 0; y < expected.height(); ++y) {
            const auto *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
            const auto *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
            for (int x = 0; x < expected.width(); ++x) {
                // Compares the four 8-bit channels of each pixel separately, alpha included, so an
                // error in one cannot be hidden by another.
                for (const int shift : {0, 8, 16, 24}) {
                    const int difference = std::abs(int((e[x] >> shift) & 0xff) - int((a[x] >> shift) & 0xff));
                    worst = std::max(worst, difference);
                    total += difference;
                }
            }
        }
        // The two limits catch different errors. The largest difference allows small rounding at
        // antialiased edges, while the mean catches a slight shift over the whole area: being off
        // by 1 everywhere passes the first check but gives a mean of 1.0.
        const double mean = total / (4.0 * expected.width() * expected.height());
        EXPECT_LE(worst, 4) << c.size.width() << "x" << c.size.height() << " at " << c.ratio;
        EXPECT_LT(mean, 0.3) << c.size.width() << "x" << c.size.height() << " at " << c.ratio;

        // A frame rendered into the image of an earlier frame leaves nothing of it behind.
        QImage kept = HorizontalWaveGradientView::renderWaves(c.time + 0.8, QSizeF(c.size), QColor(Qt::red), 1.0, c.ratio);
        // The earlier frame is opaque red at another time, so any pixel that is not cleared or
        // overwritten would break the exact comparison with the fresh image.
        HorizontalWaveGradientView::renderWaves(kept, c.time, QSizeF(c.size), c.color, c.opacity, c.ratio);
        EXPECT_EQ(kept, actual) << c.size.width() << "x" << c.size.height() << " at " << c.ratio;
    }
}

TEST_F(ViewsTest, WaveViewsFollowTheAccentUnlessGivenAColour)
{
    ShimmerWaveView themed(theme, std::nullopt, 100);
    ShimmerWaveView fixed(theme, QColor(Qt::green), 100);
    HorizontalWaveGradientView waves(theme, std::nullopt, 0.25);
    // No theme has been chosen yet, so this is also a check of the starting theme.
    EXPECT_EQ(themed.resolvedColor(), defaultColor(TerminalTheme::berlin, ThemeColorRole::accent));
    theme.setCurrentTheme(TerminalTheme::dracula);
    EXPECT_EQ(themed.resolvedColor(), defaultColor(TerminalTheme::dracula, ThemeColorRole::accent));
    EXPECT_EQ(waves.resolvedColor(), defaultColor(TerminalTheme::dracula, ThemeColorRole::accent));
    // The view with its own colour ignores the theme change that the other two have just followed.
    EXPECT_EQ(fixed.resolvedColor(), QColor(Qt::green));

    HorizontalWaveGradientView invisible(theme, QColor(Qt::white), 0.0);
    invisible.resize(200, 40);
    invisible.setClock([] { return 3.0; });
    const QImage blank = invisible.grab().toImage();
    for (int y = 0; y < blank.height(); y += 5)
        for (int x = 0; x < blank.width(); x += 5)
            EXPECT_EQ(qAlpha(blank.pixel(x, y)), 0) << "opacity 0 draws nothing";
}

TEST_F(ViewsTest, DecorativeShots)
{
    theme.setCurrentTheme(TerminalTheme::tokyoNight);
    const QColor background = theme.backgroundColor();

    HorizontalWaveGradientView waves(theme, std::nullopt, 0.25);
    waves.resize(600, 44);
    waves.setClock([] { return 5.0; });
    saveShotOnBackground(waves, background, u"wave-gradient"_qs);

    ShimmerWaveView shimmer(theme, std::nullopt, 100);
    shimmer.resize(600, 44);
    shimmer.setClock([] { return 1.25; });
    const QImage band = shimmer.grab().toImage();
    // With the clock fixed at 1.25 s the band spans x = 300 to 400, so 350 is its middle and 200
    // lies well clear of it.
    EXPECT_GT(qAlpha(band.pixel(350, 20)), 0) << "the band's middle at phase 0.5";
    EXPECT_EQ(qAlpha(band.pixel(200, 20)), 0);
    saveShotOnBackground(shimmer, background, u"shimmer-wave"_qs);

    ColorfulLoadingCircle ring;
    // The sample is taken 11 pixels above the centre, where the ring's stroke is expected.
    EXPECT_GT(qAlpha(ring.grab().toImage().pixel(ring.width() / 2, ring.height() / 2 - 11)), 0);
    saveShotOnBackground(ring, background, u"loading-circle"_qs);

    VisualEffectView material(VisualEffectMaterial::hudWindow, VisualEffectBlendingMode::behindWindow, theme);
    material.resize(120, 60);
    saveShot(material, u"visual-effect"_qs);
}

TEST_F(ViewsTest, LoadingRingRestartsAndLetsClicksThrough)
{
    // The window is declared before its stack-allocated children so that it is destroyed after
    // them. They detach themselves first, and the window's destructor finds nothing left to
    // delete.
    QWidget window;
    window.resize(100, 100);
    int clicks = 0;
    struct Target : QWidget
    {
        int *clicks;
        explicit Target(int *c, QWidget *p) : QWidget(p), clicks(c) {}
        void mousePressEvent(QMouseEvent *) override { ++*clicks; }
    } target(&clicks, &window);
    target.resize(100, 100);
    ColorfulLoadingCircle ring(&window);
    ring.move(10, 10);
    window.show();
    EXPECT_TRUE(ring.testAttribute(Qt::WA_TransparentForMouseEvents));
    // The ring was created later and so lies on top, but childAt passes over widgets that are
    // transparent for mouse events and finds the one below.
    EXPECT_EQ(window.childAt(ring.geometry().center()), &target);

    // One turn takes a second: 0.25 s gives 90 degrees, and 1.5 s gives 540, which wraps to 180.
    EXPECT_DOUBLE_EQ(ColorfulLoadingCircle::rotationAt(0.25), 90);
    EXPECT_DOUBLE_EQ(ColorfulLoadingCircle::rotationAt(1.5), 180);
    // The ring has to have turned visibly first, otherwise the reset to 0 on hiding would prove
    // nothing.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return ring.rotation() > 30; }, 5000));
    ring.hide();
    EXPECT_DOUBLE_EQ(ring.rotation(), 0.0);
    ring.show();
    // An upper limit instead of exactly 0, since a little time may pass after show(); 30 degrees
    // correspond to about 83 ms.
    EXPECT_LT(ring.rotation(), 30.0) << "starts from 0 degrees again";
}

TEST_F(ViewsTest, AnimationTimersRunOnlyWhileShown)
{
    QWidget window;
    // These views belong to the window, which deletes them, and they become visible only when it
    // is shown, so neither may animate before that.
    auto *shimmer = new ShimmerWaveView(theme, std::nullopt, 100, &window);
    auto *waves = new HorizontalWaveGradientView(theme, std::nullopt, 0.25, &window);
    EXPECT_FALSE(shimmer->isAnimating());
    window.show();
    EXPECT_TRUE(shimmer->isAnimating());
    EXPECT_TRUE(waves->isAnimating());
    window.hide(); // hiding the window hides its children too
    EXPECT_FALSE(shimmer->isAnimating());
    EXPECT_FALSE(waves->isAnimating());
    window.show();
    // Hiding one view stops only its own animation; its sibling must keep going.
    shimmer->hide();
    EXPECT_FALSE(shimmer->isAnimating());
    EXPECT_TRUE(waves->isAnimating());
}

// Animations shown together tick on one timer: two overlapping translucent
// views repaint in one pass per frame, not one pass per view.
TEST_F(ViewsTest, AnimationsShownTogetherPaintInOnePass)
{
    struct Counted final : QWidget
    {
        int paints = 0;
        void paintEvent(QPaintEvent *) override { ++paints; }
    };
    QWidget window;
    window.resize(200, 40);
    auto *first = new Counted;
    auto *second = new Counted;
    for (Counted *view : {first, second}) {
        view->setParent(&window);
        view->setAttribute(Qt::WA_TranslucentBackground);
        view->setGeometry(0, 0, 200, 40);
    }
    int firstTicks = 0;
    int secondTicks = 0;
    new FrameTicker(first, [&] { ++firstTicks; first->update(); });
    new FrameTicker(second, [&] { ++secondTicks; second->update(); }, 33);
    window.show();
    // Waits for enough ticks of both views to make the ratios below meaningful, since the first
    // few frames could agree by chance.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return firstTicks >= 20 && secondTicks >= 8; }));
    // Both counts are taken together, with no events handled in between. The limit below allows
    // three extra paints, for example those caused by showing the window: 20 ticks may come with
    // 23 paints, but not with 10 more from separate passes.
    const int ticks = firstTicks;
    const int paints = first->paints;
    // The lower view is repainted with the upper one; on separate timers that
    // would add a pass for each of the second view's ticks.
    EXPECT_LE(paints, ticks + 3) << secondTicks << " ticks of the 33 ms view";
    // With 20 ticks of the faster view, the slower one needs at least 8, as 8 * 2 = 20 - 4. This
    // rules out passing the paint check merely by starving the second view.
    EXPECT_GE(secondTicks * 2, firstTicks - 4) << "the slower view still ticks about every other frame";
}

TEST_F(ViewsTest, VisualEffectFallsBackToOpaqueWithoutACompositor)
{
    VisualEffectView view(VisualEffectMaterial::hudWindow, VisualEffectBlendingMode::behindWindow, theme);
    view.resize(40, 40);
    // The check is static and so shared by every view of this class. It is replaced after the view
    // was built, which means the fill colour has to be worked out when asked for rather than fixed
    // in the constructor.
    VisualEffectView::setCompositorCheck([] { return false; });
    EXPECT_EQ(view.fillColor(), theme.backgroundColor());
    EXPECT_EQ(qAlpha(view.grab().toImage().pixel(20, 20)), 255);

    VisualEffectView::setCompositorCheck([] { return true; });
    EXPECT_LT(view.fillColor().alphaF(), 1.0);
    const qreal behind = view.fillColor().alphaF();
    view.setBlendingMode(VisualEffectBlendingMode::withinWindow); // updated in place
    // Blending within the window must give a less transparent fill than blending with what lies
    // behind it.
    EXPECT_GT(view.fillColor().alphaF(), behind);
    view.setMaterial(VisualEffectMaterial::menu);
    EXPECT_EQ(view.material(), VisualEffectMaterial::menu);
    theme.setCurrentTheme(TerminalTheme::vscode);
    // rgb() leaves out the alpha, so the translucent fill can be compared with the theme's opaque
    // background.
    EXPECT_EQ(view.fillColor().rgb(), defaultColor(TerminalTheme::vscode, ThemeColorRole::background).rgb());
    // Without this reset the replaced check would stay in force for later tests in the same
    // process.
    VisualEffectView::setCompositorCheck(nullptr); // back to the default: offscreen has none
    EXPECT_FALSE(VisualEffectView::compositorAvailable());
}
