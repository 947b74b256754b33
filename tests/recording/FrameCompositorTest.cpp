/*
 * Checks how a screen picture, an optional camera picture and key captions are combined into one
 * output frame. Many of the tests build a FrameCompositor from a config, feed it flat-coloured
 * pictures and probe single pixels of the result. The geometry and opacity functions are static,
 * so the expected places and strengths can be had without drawing. The last argument of
 * compositeFrame is the current time, on the same clock as the shortcut timestamps; 0 will do
 * where no caption is passed. The last tests cover the reuse of output images and the splitting of
 * a frame into bands of rows.
 */
#include "recording/FrameCompositor.h"

#include "RecordingFixtures.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>

using namespace Pemrox;

namespace {

// An empty CompositorConfig gives this size too. The fixed pixel positions in the placement,
// camera and caption tests are worked out for it.
const QSize hd(1920, 1080);

// The fill sets every pixel, which a new QImage leaves undefined.
QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Left half green, right half blue: shows a mirror.
QImage halves(QSize size)
{
    QImage image = solid(size, Qt::green);
    // The temporary painter ends with this statement, so nothing is painting on the image when it
    // is returned. The blue part takes the remaining width instead of a second half, so an odd
    // width leaves no gap: 5 pixels become 2 green and 3 blue.
    QPainter(&image).fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), Qt::blue);
    return image;
}

// Compares red, green and blue one by one and leaves alpha out. A larger tolerance loosens an
// EXPECT_TRUE but tightens an EXPECT_FALSE: with 60, a pixel counts as "not red" only when some
// channel is more than 60 away from it.
bool near(QRgb pixel, QColor expected, int tolerance = 3)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
           && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

std::string describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).toStdString();
}

// About 25, 25, 30 on the 0 to 255 scale. It shows wherever nothing is drawn over the default
// background, so finding it means "nothing here".
const QColor fill = QColor::fromRgbF(0.1f, 0.1f, 0.12f);

} // namespace

TEST(FrameCompositor, BackgroundIsTheFlatFillOrTheStretchedImage)
{
    FrameCompositor plain(CompositorConfig{});
    const QImage frame = plain.compositeFrame(solid(QSize(800, 600), Qt::red), {}, {}, 0);
    ASSERT_EQ(frame.size(), hd);
    ASSERT_EQ(frame.format(), QImage::Format_ARGB32_Premultiplied);
    Pemrox::Test::saveShot(frame, QStringLiteral("compositor-plain"));
    // Two pixels in from each corner of the frame, far from the 800 × 600 screen, which covers x
    // 560 to 1360 and y 240 to 840.
    for (QPoint at : {QPoint(2, 2), QPoint(1917, 2), QPoint(2, 1077), QPoint(1917, 1077)})
        EXPECT_TRUE(near(frame.pixel(at), fill)) << describe(frame.pixel(at));

    // A 2 × 2 picture spread over the whole frame, whatever its proportions.
    QImage quad(2, 2, QImage::Format_ARGB32_Premultiplied);
    // The four calls set the whole picture, so it needs no fill first. The colours are opaque, so
    // their premultiplied values equal the plain ones.
    quad.setPixel(0, 0, qRgb(255, 0, 0));
    quad.setPixel(1, 0, qRgb(0, 255, 0));
    quad.setPixel(0, 1, qRgb(0, 0, 255));
    quad.setPixel(1, 1, qRgb(255, 255, 0));
    CompositorConfig withImage;
    withImage.backgroundImage = quad;
    FrameCompositor pictured(withImage);
    const QImage framed = pictured.compositeFrame(solid(QSize(100, 100), Qt::white), {}, {}, 0);
    // The tolerance of 8 leaves room for a little blending between the four source pixels when
    // they are enlarged this far.
    EXPECT_TRUE(near(framed.pixel(2, 2), Qt::red, 8)) << describe(framed.pixel(2, 2));
    EXPECT_TRUE(near(framed.pixel(1917, 2), Qt::green, 8));
    EXPECT_TRUE(near(framed.pixel(2, 1077), Qt::blue, 8));
    EXPECT_TRUE(near(framed.pixel(1917, 1077), Qt::yellow, 8));
}

TEST(FrameCompositor, ScreenPlacementAndCornerRadius)
{
    // The screen may take up 85 % of each side, 1632 × 918 here. The height is the tighter limit:
    // 918 / 2234 = 0.41092, against 1632 / 3456 = 0.4722 for the width. The drawn width is then
    // 3456 × 0.41092 = 1420.15, the left edge (1920 − 1420.15) / 2 = 249.93, and the radius of 30
    // shrinks by the same factor to 12.33.
    const auto large = FrameCompositor::screenPlacement(hd, QSize(3456, 2234));
    EXPECT_NEAR(large.scale, 0.41092, 1e-5);
    EXPECT_NEAR(large.rect.x(), 249.93, 0.01);
    EXPECT_NEAR(large.rect.y(), 81, 0.01);
    EXPECT_NEAR(large.rect.width(), 1420.15, 0.01);
    EXPECT_NEAR(large.rect.height(), 918, 0.01);
    EXPECT_NEAR(large.radius, 12.33, 0.01);

    // A screen that already fits is not enlarged. The scale stays at 1, so the rectangle is exact,
    // (1920 − 800) / 2 = 560 and (1080 − 600) / 2 = 240, and the radius keeps its full 30.
    const auto small = FrameCompositor::screenPlacement(hd, QSize(800, 600));
    EXPECT_EQ(small.scale, 1.0);
    EXPECT_EQ(small.rect, QRectF(560, 240, 800, 600));
    EXPECT_EQ(small.radius, 30);

    // Another aspect ratio is pillarboxed: 85 % of the height, centred.
    const auto tall = FrameCompositor::screenPlacement(hd, QSize(1000, 2000));
    // The scale is 918 / 2000 = 0.459, which makes the screen 459 wide and leaves broad bars of
    // background on both sides.
    EXPECT_NEAR(tall.rect.height(), 918, 0.01);
    EXPECT_NEAR(tall.rect.center().x(), 960, 0.01);
}

TEST(FrameCompositor, ScreenIsDrawnInsideItsRoundedCard)
{
    struct Case
    {
        QSize screen;
        QPoint corner;  // top-left of the drawn screen
        double radius;
    };
    // One screen that is scaled down and one drawn at its own size. The first corner is the
    // placement of 249.93 by 81 rounded to whole pixels.
    for (const Case &c : {Case{QSize(3456, 2234), QPoint(250, 81), 12.33}, Case{QSize(800, 600), QPoint(560, 240), 30}}) {
        FrameCompositor compositor(CompositorConfig{});
        const QImage frame = compositor.compositeFrame(solid(c.screen, Qt::red), {}, {}, 0);
        Pemrox::Test::saveShot(frame, QStringLiteral("compositor-screen-%1").arg(c.screen.width()));
        const QRectF rect = FrameCompositor::screenPlacement(hd, c.screen).rect;
        SCOPED_TRACE(c.screen.width());
        EXPECT_TRUE(near(frame.pixel(rect.center().toPoint()), Qt::red));
        // Together with the next check this pins the left edge to within a few pixels: red one
        // pixel inside it, clearly not red two pixels outside. Half-way down the side, the rounded
        // corners play no part.
        EXPECT_TRUE(near(frame.pixel(c.corner.x() + 1, int(rect.center().y())), Qt::red));
        EXPECT_FALSE(near(frame.pixel(c.corner.x() - 2, int(rect.center().y())), Qt::red, 60));
        // Along the diagonal of the top-left corner: outside the arc at 0.2 r, inside at 0.5 r.
        const int out = int(c.radius * 0.2);
        // A point d in from both sides is (r − d) × √2 away from the arc's centre, so the arc
        // crosses the diagonal at about 0.29 r. For r = 30 the outer point is at 6, 33.9 from the
        // centre and so cut off, and the inner one at 15, 21.2 from it and so drawn.
        const int in = int(c.radius * 0.5);
        EXPECT_FALSE(near(frame.pixel(c.corner + QPoint(out, out)), Qt::red, 60)) << describe(frame.pixel(c.corner + QPoint(out, out)));
        EXPECT_TRUE(near(frame.pixel(c.corner + QPoint(in, in)), Qt::red));
        // The same at the bottom-right corner.
        const QPoint far(int(rect.right()) - 1, int(rect.bottom()) - 1);
        // The right and bottom of a QRectF are x + width and y + height, one past the last pixel,
        // hence the − 1 above. For the 800 × 600 screen the far corner is pixel 1359, 839.
        EXPECT_FALSE(near(frame.pixel(far - QPoint(out, out)), Qt::red, 60));
        EXPECT_TRUE(near(frame.pixel(far - QPoint(in, in)), Qt::red));
    }
}

TEST(FrameCompositor, CameraBoxForEveryPosition)
{
    struct Case
    {
        CameraOverlayPosition position;
        QPointF topLeft; // circle, P = 200, M = 40, 1920 × 1080
    };
    // Left and top are the margin, 40. Centre and middle are (1920 − 200) / 2 = 860 and (1080 −
    // 200) / 2 = 440. Right and bottom are 1920 − 200 − 40 = 1680 and 1080 − 200 − 40 = 840.
    const Case cases[] = {
        {CameraOverlayPosition::topLeft, {40, 40}},       {CameraOverlayPosition::topCenter, {860, 40}},
        {CameraOverlayPosition::topRight, {1680, 40}},    {CameraOverlayPosition::middleLeft, {40, 440}},
        {CameraOverlayPosition::middleCenter, {860, 440}}, {CameraOverlayPosition::middleRight, {1680, 440}},
        {CameraOverlayPosition::bottomLeft, {40, 840}},   {CameraOverlayPosition::bottomCenter, {860, 840}},
        {CameraOverlayPosition::bottomRight, {1680, 840}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.position).toStdString());
        EXPECT_EQ(FrameCompositor::cameraBox(hd, CameraOverlayShape::circle, c.position, 200, 40),
                  QRectF(c.topLeft, QSizeF(200, 200)));

        CompositorConfig config;
        config.cameraEnabled = true;
        config.cameraPosition = c.position;
        FrameCompositor compositor(config);
        // The config sets no size, margin or shape, so the drawn circle lands on the box above
        // only while the defaults are 200, 40 and circle. The square camera picture fills the
        // circle without losing any of its width, which keeps the green and blue border on the
        // centre line.
        const QImage frame = compositor.compositeFrame(solid(QSize(64, 64), Qt::white), halves(QSize(640, 640)), {}, 0);
        Pemrox::Test::saveShot(frame, QStringLiteral("compositor-camera-") + rawValue(c.position));
        // The probes at 50 left and right lie well inside the radius of 100. The last one, 8 in
        // from the box's corner, is 92 away from the centre both ways, about 130 in all, and so
        // outside the circle.
        const QPoint centre = (c.topLeft + QPointF(100, 100)).toPoint();
        // Mirrored: the camera's right half (blue) shows on the left.
        EXPECT_TRUE(near(frame.pixel(centre + QPoint(-50, 0)), Qt::blue)) << describe(frame.pixel(centre + QPoint(-50, 0)));
        EXPECT_TRUE(near(frame.pixel(centre + QPoint(50, 0)), Qt::green));
        // The box's corner lies outside the circle.
        EXPECT_TRUE(near(frame.pixel(c.topLeft.toPoint() + QPoint(8, 8)), fill));
    }
}

TEST(FrameCompositor, RectangleCameraIsSixteenByNineWithRoundedCorners)
{
    // For a rectangle the size of 200 is not the width: the box is 1.5 times as wide, 300, and 300
    // × 9 / 16 = 168.75 high. The margin is taken from the right and bottom edges as for the
    // circle.
    const QRectF box = FrameCompositor::cameraBox(hd, CameraOverlayShape::rectangle, CameraOverlayPosition::bottomRight, 200, 40);
    EXPECT_EQ(box, QRectF(1920 - 300 - 40, 1080 - 168.75 - 40, 300, 168.75));

    CompositorConfig config;
    config.cameraEnabled = true;
    config.cameraShape = CameraOverlayShape::rectangle;
    FrameCompositor compositor(config);
    // The camera picture is 16:9 like the box, so nothing is cropped and green must reach all of
    // its edges.
    const QImage frame = compositor.compositeFrame(solid(QSize(64, 64), Qt::white), solid(QSize(1280, 720), Qt::green), {}, 0);
    Pemrox::Test::saveShot(frame, QStringLiteral("compositor-camera-rectangle"));
    const QPoint topLeft = box.topLeft().toPoint();
    // One pixel in from the corner is cut away by the rounding, while 8 pixels in is already
    // picture. This bounds the corner radius from both sides without fixing its value.
    EXPECT_TRUE(near(frame.pixel(topLeft + QPoint(1, 1)), fill)) << describe(frame.pixel(topLeft + QPoint(1, 1)));
    EXPECT_TRUE(near(frame.pixel(topLeft + QPoint(8, 8)), Qt::green));
    EXPECT_TRUE(near(frame.pixel(topLeft + QPoint(150, 3)), Qt::green)); // top edge: a full-width picture
    EXPECT_TRUE(near(frame.pixel(topLeft + QPoint(3, 84)), Qt::green));
}

TEST(FrameCompositor, WideCameraFillsTheCircleAndLosesItsSides)
{
    // A 4:3 picture with a red strip on its left tenth: drawn 200 high and
    // 266.7 wide, the strip falls in the 33-pixel overhang and is cut off.
    QImage camera = solid(QSize(400, 300), Qt::green);
    QPainter(&camera).fillRect(QRect(0, 0, 40, 300), Qt::red);
    CompositorConfig config;
    config.cameraEnabled = true;
    FrameCompositor compositor(config);
    const QImage frame = compositor.compositeFrame(solid(QSize(64, 64), Qt::white), camera, {}, 0);
    int red = 0;
    // The scan covers the whole default box at the bottom right. The picture is mirrored, so a
    // strip that was not cut off would turn up on the right, and looking at one side only could
    // miss it.
    for (int y = 840; y < 1040; ++y)
        for (int x = 1680; x < 1880; ++x)
            red += near(frame.pixel(x, y), Qt::red, 60) ? 1 : 0;
    EXPECT_EQ(red, 0);
    EXPECT_TRUE(near(frame.pixel(1780, 940), Qt::green));
}

TEST(FrameCompositor, CameraWithoutFrameOrSwitchedOffDrawsNothing)
{
    CompositorConfig on;
    on.cameraEnabled = true;
    CompositorConfig off;
    off.cameraEnabled = false;
    FrameCompositor enabled(on);
    FrameCompositor disabled(off);
    const QImage screen = solid(QSize(64, 64), Qt::white);
    // Either condition alone is enough to leave the camera out: switched on without a picture
    // here, a picture while switched off in the next check. The pixel is the centre of the default
    // camera circle.
    EXPECT_TRUE(near(enabled.compositeFrame(screen, {}, {}, 0).pixel(1780, 940), fill));
    EXPECT_TRUE(near(disabled.compositeFrame(screen, solid(QSize(64, 64), Qt::green), {}, 0).pixel(1780, 940), fill));
}

TEST(FrameCompositor, CaptionOpacityFadesOverTheLastHalfSecond)
{
    struct Case
    {
        double age;
        double newest;
        double older;
    };
    // A caption stays at full strength for 1.5 s and then fades evenly to nothing at 2 s. At 1.75
    // s that gives (2 − 1.75) / 0.5 = 0.5. A caption that is not the newest gets 0.6 of this, so
    // 0.3, and beyond 2 s the value stays at 0 instead of going negative.
    for (const Case &c : {Case{0, 1, 0.6}, Case{1.5, 1, 0.6}, Case{1.75, 0.5, 0.3}, Case{2, 0, 0}, Case{2.5, 0, 0}}) {
        SCOPED_TRACE(c.age);
        EXPECT_NEAR(FrameCompositor::captionOpacity(100 - c.age, 100, true), c.newest, 1e-9);
        EXPECT_NEAR(FrameCompositor::captionOpacity(100 - c.age, 100, false), c.older, 1e-9);
    }
}

TEST(FrameCompositor, TwoNewestCaptionsStackFromTheBottom)
{
    const double now = 1000;
    // All three are fresh enough to show, so the oldest is left out because of the limit of two
    // and not because of its age.
    const QList<KeyboardShortcutEvent> shortcuts{
        {QStringLiteral("⌘ A"), now - 0.3}, {QStringLiteral("⌘ B"), now - 0.2}, {QStringLiteral("⌘ C"), now - 0.1}};
    const auto layout = FrameCompositor::layoutCaptions(hd, shortcuts, now);
    ASSERT_EQ(layout.size(), 2);
    // The layout runs from newest to oldest, the reverse of the input. The newest pill sits
    // lowest, 80 pixels above the frame's bottom, and the other is stacked 14 pixels above it.
    EXPECT_EQ(layout[0].text, QStringLiteral("⌘ C"));
    EXPECT_EQ(layout[1].text, QStringLiteral("⌘ B"));
    EXPECT_EQ(layout[0].pill.bottom(), 1080 - 80);
    EXPECT_EQ(layout[1].pill.bottom(), layout[0].pill.top() - 14);
    EXPECT_EQ(layout[0].pill.center().x(), 960);
    EXPECT_EQ(layout[0].opacity, 1.0);
    EXPECT_EQ(layout[1].opacity, 0.6);

    CompositorConfig config;
    config.showKeyboardShortcuts = true;
    FrameCompositor compositor(config);
    const QImage screen = solid(QSize(64, 64), Qt::black);
    const QImage frame = compositor.compositeFrame(screen, {}, shortcuts, now);
    Pemrox::Test::saveShot(frame, QStringLiteral("compositor-captions"));
    // The brightest text pixel of a pill, and whether its inside is the dark pill fill.
    auto brightest = [](const QImage &image, const QRectF &pill) {
        int best = 0;
        // The inset of 4 keeps the pill's edge and the background out of the search. A QRect's
        // right and bottom are its last pixels, so both loops include them.
        const QRect r = pill.toRect().adjusted(4, 4, -4, -4);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    auto darkInside = [](const QImage &image, const QRectF &pill) {
        // Eight pixels in from the left edge at half height is pill without text. It must be
        // darker than the background by more than 5, so a missing pill fails the check.
        return qRed(image.pixel(int(pill.left()) + 8, int(pill.center().y()))) < qRed(fill.rgb()) - 5;
    };
    EXPECT_TRUE(darkInside(frame, layout[0].pill));
    EXPECT_TRUE(darkInside(frame, layout[1].pill));
    EXPECT_GT(brightest(frame, layout[0].pill), 240);
    // White text at 0.6 over the dark background comes to about 0.6 × 255 + 0.4 × 25 = 163, clear
    // of both the limit of 200 and the 240 asked of the newest.
    EXPECT_LT(brightest(frame, layout[1].pill), 200); // drawn at 0.6
    // The oldest is not drawn: above the second pill there is only background.
    const int above = int(layout[1].pill.top()) - 60;
    EXPECT_TRUE(near(frame.pixel(960, above), fill));

    // 2.1 s later nothing is left; at 1.75 s the newest is drawn at half strength.
    const QImage gone = compositor.compositeFrame(screen, {}, shortcuts, now + 2.1);
    EXPECT_TRUE(near(gone.pixel(int(layout[0].pill.left()) + 8, int(layout[0].pill.center().y())), fill));
    EXPECT_EQ(brightest(gone, layout[0].pill), qGray(fill.rgb()));
    const QImage fading = compositor.compositeFrame(screen, {}, {{QStringLiteral("⌘ C"), now - 1.75}}, now);
    // The expected value is about 127 + 13 = 140. The text is the same as in the first layout, so
    // that layout's pill is where to look. The pill under the text is darker than the background,
    // which the tolerance of 20 allows for.
    EXPECT_NEAR(brightest(fading, layout[0].pill), 0.5 * 255 + 0.5 * qGray(fill.rgb()), 20);
}

TEST(FrameCompositor, OutputImagesAreReusedOnlyWhenReleased)
{
    FrameCompositor compositor(CompositorConfig{{320, 240}});
    const QImage screen = solid(QSize(64, 48), Qt::red);
    std::vector<QImage> held;
    // Each returned QImage shares its pixels with the pool, so keeping it in the vector is what
    // marks that buffer as in use.
    for (int i = 0; i < FrameCompositor::poolCapacity; ++i) {
        held.push_back(compositor.compositeFrame(screen, {}, {}, 0));
        ASSERT_FALSE(held.back().isNull());
    }
    // Every pooled image is still held: the frame is lost, none is overwritten.
    EXPECT_TRUE(compositor.compositeFrame(screen, {}, {}, 0).isNull());
    // constBits gives the address without detaching the image, so it can be compared later.
    // Erasing the entry then drops the last outside reference, and that very buffer must come
    // back.
    const uchar *reused = held.front().constBits();
    held.erase(held.begin());
    const QImage next = compositor.compositeFrame(solid(QSize(64, 48), Qt::blue), {}, {}, 0);
    EXPECT_EQ(next.constBits(), reused);
    // The front is now the second image drawn. It is still red, so the blue frame went into the
    // released buffer and not into one that is still held.
    EXPECT_TRUE(near(held.front().pixel(160, 120), Qt::red));
    EXPECT_TRUE(near(next.pixel(160, 120), Qt::blue));
}

// Bands cover every row once, in row pairs, however the rows divide.
TEST(FrameBands, EveryRowOnceInEvenBands)
{
    // One object serves every split below, so it must be ready for another run, with a different
    // count, after the previous one.
    FrameBands bands(4);
    // The splits include uneven ones: 1080 rows are 540 pairs, 67.5 for each of 8 bands. With 6
    // rows there are only 3 pairs for 8 bands, so some bands stay empty, and with 7 rows the last
    // one has no partner but must still be covered.
    for (const auto &[rows, count] : {std::pair{1080, 8}, std::pair{722, 8}, std::pair{6, 8}, std::pair{7, 3}, std::pair{2160, 1}}) {
        SCOPED_TRACE(std::to_string(rows) + " rows in " + std::to_string(count));
        // The counters are atomic because bands may run at the same time, and an overlap would
        // have two of them raising the same counter. They are read right after run, which must
        // therefore return only when all bands are done.
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
        bands.run(count, [&](int band) {
            const auto [first, end] = FrameBands::rows(band, count, rows);
            EXPECT_EQ(first % 2, 0);
            for (int y = first; y < end; ++y)
                ++seen[std::size_t(y)];
        });
        for (int y = 0; y < rows; ++y)
            ASSERT_EQ(seen[std::size_t(y)], 1) << "row " << y;
    }
}

// A frame drawn in bands on several threads is the frame drawn in one piece,
// for a screen drawn at its own size and one scaled down, with the camera and
// captions on top.
TEST(FrameCompositor, BandedFrameEqualsTheOneDrawnWhole)
{
    // The first size fits at scale 1, the second is reduced to 918 / 1200 = 0.765, so both ways of
    // drawing the screen cross the band borders.
    for (const QSize screenSize : {QSize(800, 600), QSize(1900, 1200)}) {
        SCOPED_TRACE(screenSize.width());
        CompositorConfig config{hd};
        config.backgroundImage = halves(QSize(640, 360));
        config.cameraEnabled = true;
        config.showKeyboardShortcuts = true;
        // The two compositors share one config and differ only in the second argument, 1 or 4, so
        // any difference in the pixels comes from the splitting.
        FrameCompositor whole(config, 1), banded(config, 4);
        const QImage screen = Pemrox::Test::testPattern(screenSize, 3);
        const QList<KeyboardShortcutEvent> shortcuts{{QStringLiteral("Ctrl+S"), 9.5}};
        const QImage a = whole.compositeFrame(screen, halves(QSize(640, 480)), shortcuts, 10);
        const QImage b = banded.compositeFrame(screen, halves(QSize(640, 480)), shortcuts, 10);
        ASSERT_EQ(a.size(), hd);
        int worst = 0;
        for (int y = 0; y < hd.height(); ++y) {
            // The format holds 32 bits for each pixel, so a row can be read as QRgb values. These
            // are premultiplied, and alpha is compared along with the colours.
            const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < hd.width(); ++x)
                worst = std::max({worst, std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                                  std::abs(qBlue(la[x]) - qBlue(lb[x])), std::abs(qAlpha(la[x]) - qAlpha(lb[x]))});
        }
        // One step in a channel is allowed for rounding. A seam or a shifted row would differ by
        // far more at the sharp colour edges.
        EXPECT_LE(worst, 1);
    }
}
