/*
 * Builds each movie frame from a background, the captured screen on a rounded card, the camera
 * picture and the shortcut captions. compositeFrame() takes a free image from a pool, copies the
 * prepared base into it and draws the screen in parallel bands; camera and captions follow on the
 * calling thread. What stays the same between frames is kept: the base for one screen size, the
 * camera mask and the caption shadows. These caches and the pool have no lock, so one frame must
 * be finished before the next begins.
 */
#include "recording/FrameCompositor.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace Pemrox {

namespace {

const QColor backgroundFill = QColor::fromRgbF(0.1f, 0.1f, 0.12f);
constexpr double cardShadowBlur = 50;
constexpr double cardShadowOffset = 15; // toward the bottom of the frame
constexpr double pillShadowBlur = 15;
constexpr double pillShadowOffset = 4; // toward the top
// The card's shadow is blurred at a quarter of its size and enlarged when drawn, which leaves a
// sixteenth of the pixels to blur.
constexpr int shadowDownscale = 4;

// Three box passes approximate a Gaussian of sigma blur / 2 on the alpha of a
// premultiplied black image, in place.
void blurAlpha(QImage &image, double sigma)
{
    const int w = image.width();
    const int h = image.height();
    // The card's shadow has sigma 50 / 2 / 4 = 6.25, which gives radius 5 and a window of 11
    // pixels. The captions have sigma 7.5, radius 7 and a window of 15.
    const int radius = std::max(1, int(std::lround(sigma * 0.87)));
    std::vector<int> alpha(std::size_t(w) * h), scratch(alpha.size());
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[std::size_t(y) * w + x] = qAlpha(line[x]);
    }
    // Averages along `count` lines of `length` pixels; `step` leads to the next pixel of a line
    // and `stride` to the next line. The sum slides along, adding one pixel and dropping one, so
    // the cost does not grow with the radius. Beyond the ends the edge pixel is repeated.
    auto pass = [&](std::vector<int> &src, std::vector<int> &dst, int length, int count, int step, int stride) {
        const int window = 2 * radius + 1;
        for (int i = 0; i < count; ++i) {
            const std::size_t base = std::size_t(i) * stride;
            int sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += src[base + std::size_t(std::clamp(k, 0, length - 1)) * step];
            for (int j = 0; j < length; ++j) {
                dst[base + std::size_t(j) * step] = sum / window;
                const int out = std::clamp(j - radius, 0, length - 1);
                const int in = std::clamp(j + radius + 1, 0, length - 1);
                sum += src[base + std::size_t(in) * step] - src[base + std::size_t(out) * step];
            }
        }
    };
    // Each round goes across into scratch and down back into alpha, so the result ends up in
    // alpha.
    for (int round = 0; round < 3; ++round) {
        pass(alpha, scratch, w, h, 1, w);
        pass(scratch, alpha, h, w, w, 1);
    }
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(0, 0, 0, alpha[std::size_t(y) * w + x]);
    }
}

// A blurred shadow of a rounded rectangle of that size, drawn at 1/scale,
// with `pad` pixels of room on every side (in full-size pixels).
QImage roundedShadow(QSizeF size, double radius, double blur, int pad, int scale)
{
    // Rounded up so that nothing is cut off: a card 1632 wide with 75 pixels of room on both sides
    // needs 1782 / 4 = 445.5, hence 446 pixels.
    const QSize small(int(std::ceil((size.width() + 2 * pad) / scale)), int(std::ceil((size.height() + 2 * pad) / scale)));
    QImage image(small, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(1.0 / scale, 1.0 / scale);
        QPainterPath path;
        path.addRoundedRect(QRectF(pad, pad, size.width(), size.height()), radius, radius);
        p.fillPath(path, Qt::black);
    }
    // The blur is given in full-size pixels and has to shrink with the image.
    blurAlpha(image, blur / 2 / scale);
    return image;
}

QPainterPath roundedPath(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Serves both the camera's mask and its border, so the two edges coincide.
QPainterPath cameraOutline(const QRectF &box, CameraOverlayShape shape)
{
    QPainterPath path;
    if (shape == CameraOverlayShape::circle)
        path.addEllipse(box);
    else
        path.addRoundedRect(box, 12, 12);
    return path;
}

// Layout and drawing both use this font; otherwise the pills would not fit their text. The size is
// in pixels, so the display's DPI does not change it.
QFont captionFont()
{
    QFont font;
    font.setPixelSize(36);
    font.setBold(true);
    return font;
}

} // namespace

FrameCompositor::FrameCompositor(CompositorConfig config, int threads)
    : m_config(std::move(config))
    , m_bands(std::max(1, threads), "rec-composite")
{
    const QSize out = m_config.outputSize;
    m_background = QImage(out, QImage::Format_ARGB32_Premultiplied);
    if (m_config.backgroundImage.isNull()) {
        m_background.fill(backgroundFill);
    } else {
        // Black shows through where the picture is transparent. The picture is stretched to the
        // whole output, whatever its proportions.
        m_background.fill(Qt::black);
        QPainter p(&m_background);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), out), m_config.backgroundImage);
    }
}

FrameCompositor::ScreenPlacement FrameCompositor::screenPlacement(QSize output, QSize screen)
{
    ScreenPlacement placement;
    if (screen.isEmpty() || output.isEmpty())
        return placement;
    const double sw = screen.width();
    const double sh = screen.height();
    // At most 85 % of the output in either direction, and never enlarged. A 2560 × 1440 screen in
    // a 1920 × 1080 output gets the scale 0.6375: 1632 × 918 at (144, 81), with a corner radius of
    // 19.125. An 800 × 600 screen keeps its size.
    const double s = std::min({1.0, 0.85 * output.width() / sw, 0.85 * output.height() / sh});
    const double dw = sw * s;
    const double dh = sh * s;
    placement.scale = s;
    placement.rect = QRectF((output.width() - dw) / 2, (output.height() - dh) / 2, dw, dh);
    placement.radius = 30 * s;
    return placement;
}

QRectF FrameCompositor::cameraBox(QSize output, CameraOverlayShape shape, CameraOverlayPosition position, int size, int margin)
{
    const double W = output.width();
    const double H = output.height();
    const double P = size;
    const double M = margin;
    // `size` is the circle's diameter; the other shape is one and a half times as wide, at 16:9.
    // Size 200 gives 300 × 168.75, and with margin 20 in a 1920 × 1080 output the bottom right box
    // starts at (1600, 891.25).
    const double w = shape == CameraOverlayShape::circle ? P : 1.5 * P;
    const double h = shape == CameraOverlayShape::circle ? P : w * 9 / 16;
    const double xs[3] = {M, (W - w) / 2, W - w - M};
    const double ys[3] = {M, (H - h) / 2, H - h - M}; // from the top
    return QRectF(xs[gridColumn(position)], ys[gridRow(position)], w, h);
}

double FrameCompositor::captionOpacity(double timestamp, double now, bool newest)
{
    // Full strength for 1.5 seconds, then a linear fade over the last half second. At an age of
    // 1.75 s the newest caption has 0.25 × 2 = 0.5 and an older one 0.3. Both times must come from
    // the same clock.
    const double remaining = timestamp + 2 - now;
    return std::clamp(remaining * 2, 0.0, 1.0) * (newest ? 1.0 : 0.6);
}

const FrameCompositor::Base &FrameCompositor::baseFor(QSize screen)
{
    // Rebuilt only when the screen size changes. The returned reference stays good until a call
    // with another size.
    if (screen == m_baseScreenSize && !m_base.image.isNull())
        return m_base;
    m_baseScreenSize = screen;
    const QSize out = m_config.outputSize;
    Base base;
    base.placement = screenPlacement(out, screen);
    const QRectF card = base.placement.rect;
    const double radius = base.placement.radius;

    base.image = m_background.copy();
    QPainter p(&base.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int pad = int(cardShadowBlur * 1.5);
    const QImage shadow = roundedShadow(card.size(), radius, cardShadowBlur, pad, shadowDownscale);
    // 0.98 is the card's own opacity, which its shadow follows.
    p.setOpacity(0.6 * 0.98);
    // The target size comes from the shadow image and not from the card: 446 × 4 = 1784 rather
    // than 1782, so the rounding up does not squeeze the shadow.
    p.drawImage(QRectF(card.x() - pad, card.y() - pad + cardShadowOffset, shadow.width() * shadowDownscale,
                       shadow.height() * shadowDownscale),
                shadow);
    p.setOpacity(1);
    QColor cardFill = backgroundFill;
    cardFill.setAlphaF(0.98f);
    p.fillPath(roundedPath(card, radius), cardFill);
    p.end();

    // The screen is drawn unclipped; these patches put back what lies outside
    // its rounded corners (base × (1 − coverage)), which clipping would cost
    // on every frame.
    const int side = int(std::ceil(radius)) + 2;
    // The card may start between pixels, so its corners are taken from the enclosing whole pixels.
    // QRect::right() and bottom() name the last pixel inside, hence the + 1.
    const QRect aligned = card.toAlignedRect();
    const QPoint corners[4] = {aligned.topLeft(), QPoint(aligned.right() + 1 - side, aligned.top()),
                               QPoint(aligned.left(), aligned.bottom() + 1 - side),
                               QPoint(aligned.right() + 1 - side, aligned.bottom() + 1 - side)};
    for (const QPoint &at : corners) {
        const QRect patchRect = QRect(at, QSize(side, side)).intersected(QRect(QPoint(0, 0), out));
        if (patchRect.isEmpty())
            continue;
        QImage coverage(patchRect.size(), QImage::Format_ARGB32_Premultiplied);
        coverage.fill(Qt::transparent);
        {
            QPainter cp(&coverage);
            cp.setRenderHint(QPainter::Antialiasing);
            cp.translate(-patchRect.topLeft());
            cp.fillPath(roundedPath(card, radius), Qt::black);
        }
        QImage patch = base.image.copy(patchRect);
        for (int y = 0; y < patch.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(patch.scanLine(y));
            const auto *cov = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
            for (int x = 0; x < patch.width(); ++x) {
                // Inside the card keep is 0 and the patch lets the screen through; outside it is
                // 255 and the base covers the screen. An edge pixel with coverage 128 keeps 127 /
                // 255 of the base. Alpha is scaled along with the colours, as premultiplied pixels
                // require.
                const int keep = 255 - qAlpha(cov[x]);
                const QRgb c = line[x];
                line[x] = qRgba(qRed(c) * keep / 255, qGreen(c) * keep / 255, qBlue(c) * keep / 255, qAlpha(c) * keep / 255);
            }
        }
        base.corners.emplace_back(patchRect.topLeft(), std::move(patch));
    }
    m_base = std::move(base);
    return m_base;
}

int FrameCompositor::takeOutputImage()
{
    // An image is free when the pool holds the only reference to it. While a frame is still in use
    // elsewhere its reference count is higher, and the slot is passed over.
    for (std::size_t i = 0; i < m_pool.size(); ++i) {
        if (m_pool[i].isDetached()) {
            // The encoder thread's reads of this image come before its release.
            std::atomic_thread_fence(std::memory_order_acquire);
            return int(i);
        }
    }
    // With every image in use and the pool full, -1 makes compositeFrame() return a null image
    // instead of waiting.
    if (int(m_pool.size()) >= poolCapacity)
        return -1;
    QImage image(m_config.outputSize, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return -1;
    m_pool.push_back(std::move(image));
    return int(m_pool.size()) - 1;
}

QImage FrameCompositor::compositeFrame(const QImage &screen, const QImage &camera,
                                       const QList<KeyboardShortcutEvent> &shortcuts, double now)
{
    if (screen.isNull() || screen.size().isEmpty())
        return {};
    const Base &base = baseFor(screen.size());
    const int slot = takeOutputImage();
    if (slot < 0)
        return {};
    // Painted while only this function holds it (no detach), then shared
    // with the pool, which reuses it once the caller lets go. The base and
    // the screen go in horizontal bands on the band threads.
    QImage out = std::move(m_pool[std::size_t(slot)]);
    // Fetched once before the bands start: bits() may detach an image, which must not happen while
    // several threads write to it.
    uchar *bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const ScreenPlacement &placement = base.placement;
    // At full size on whole pixels the screen is copied without resampling. A screen 801 wide
    // centred in 1920 starts at 559.5 and takes the smooth path, although its scale is 1.
    const bool unscaled = placement.scale == 1.0 && placement.rect.topLeft() == placement.rect.topLeft().toPoint();
    // Two bands per thread let a thread that finishes early take over some of the rest. A low
    // picture is done in one band by the caller.
    const int bands = out.height() >= bandMinimumRows ? m_bands.threads() * 2 : 1;
    m_bands.run(bands, [&](int band) {
        const auto [first, end] = FrameBands::rows(band, bands, out.height());
        if (first >= end)
            return;
        // Also wipes what an earlier frame left in a reused image. Base and output share size and
        // format, so one stride fits both.
        std::memcpy(bits + first * stride, base.image.constScanLine(first), std::size_t((end - first) * stride));
        // A view of this band's rows, not a copy. Each band has its own painter, clipped to its
        // rows, and the shift lets it draw in whole-frame coordinates.
        QImage rows(bits + first * stride, out.width(), end - first, stride, out.format());
        QPainter p(&rows);
        p.translate(0, -first);
        if (unscaled) {
            p.drawImage(placement.rect.topLeft().toPoint(), screen);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(placement.rect, screen);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        }
        for (const auto &[at, patch] : base.corners)
            p.drawImage(at, patch);
    });

    QPainter p(&out);
    if (m_config.cameraEnabled && !camera.isNull())
        drawCamera(p, camera);
    if (m_config.showKeyboardShortcuts && !shortcuts.isEmpty())
        drawCaptions(p, shortcuts, now);
    // The painter must finish before the image is shared with the pool, since painting on a shared
    // image would detach it.
    p.end();
    m_pool[std::size_t(slot)] = out;
    return out;
}

void FrameCompositor::drawCamera(QPainter &painter, const QImage &camera)
{
    const QRectF box = cameraBox(m_config.outputSize, m_config.cameraShape, m_config.cameraPosition,
                                 m_config.cameraPipSize, m_config.cameraPipMargin);
    const QRect layerRect = box.toAlignedRect();
    if (layerRect.isEmpty() || camera.width() <= 0 || camera.height() <= 0)
        return;
    // Made again only when the box moves or changes size.
    if (m_cameraMask.isNull() || m_cameraLayerRect != layerRect) {
        m_cameraLayerRect = layerRect;
        m_cameraMask = QImage(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
        m_cameraMask.fill(Qt::transparent);
        QPainter mp(&m_cameraMask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.translate(-layerRect.topLeft());
        mp.fillPath(cameraOutline(box, m_config.cameraShape), Qt::black);
    }

    // Fill the box keeping the camera's proportions, centred, mirrored left to right.
    QImage layer(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::SmoothPixmapTransform);
        lp.translate(-layerRect.topLeft());
        const double r = double(camera.width()) / camera.height();
        const double w = box.width();
        const double h = box.height();
        // The longer side overhangs and is cut off. A 1280 × 720 camera in a 200 × 200 box is
        // drawn 355.6 × 200, losing about 78 pixels on either side; a 4:3 camera in 300 × 168.75
        // is drawn 300 × 225.
        const QSizeF drawn = r > w / h ? QSizeF(r * h, h) : QSizeF(w, w / r);
        const QPointF centre = box.center();
        // The origin moves to the box's centre before the flip; otherwise the mirrored picture
        // would land outside the box.
        lp.translate(centre);
        lp.scale(-1, 1);
        lp.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), camera);
        lp.resetTransform();
        // Keeps the layer only where the mask is opaque. It needs a layer of its own, because in
        // this mode the mask would also erase the frame beneath. The mask is in layer pixels,
        // hence the reset transform.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.drawImage(0, 0, m_cameraMask);
    }
    painter.drawImage(layerRect.topLeft(), layer);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = Qt::white;
    border.setAlphaF(0.3f);
    painter.strokePath(cameraOutline(box, m_config.cameraShape), QPen(border, 2));
    painter.restore();
}

const QImage &FrameCompositor::pillShadow(QSize size)
{
    const auto key = std::make_pair(size.width(), size.height());
    auto it = m_pillShadows.find(key);
    if (it == m_pillShadows.end()) {
        // Emptied before the new entry goes in, so the reference returned here stays good until a
        // later call clears the map.
        if (m_pillShadows.size() > 32)
            m_pillShadows.clear();
        it = m_pillShadows.emplace(key, roundedShadow(QSizeF(size), 16, pillShadowBlur, int(pillShadowBlur * 1.5), 1)).first;
    }
    return it->second;
}

QList<FrameCompositor::Caption> FrameCompositor::layoutCaptions(QSize output, const QList<KeyboardShortcutEvent> &shortcuts,
                                                               double now)
{
    const QFontMetricsF metrics(captionFont());
    QList<Caption> captions;
    // The newest caption sits lowest and the one before it is stacked above. With pills 67 high in
    // a 1080 high output, their tops lie at 933 and 852, which leaves a gap of 14.
    double bottom = 80; // from the frame's bottom
    const qsizetype count = std::min<qsizetype>(2, shortcuts.size());
    for (qsizetype i = 0; i < count; ++i) {
        const KeyboardShortcutEvent &event = shortcuts[shortcuts.size() - 1 - i];
        const double pw = metrics.horizontalAdvance(event.displayText) + 48;
        const double ph = metrics.ascent() + metrics.descent() + 24;
        captions.push_back({event.displayText, QRectF((output.width() - pw) / 2, output.height() - bottom - ph, pw, ph),
                            captionOpacity(event.timestamp, now, i == 0)});
        bottom += ph + 14;
    }
    return captions;
}

void FrameCompositor::drawCaptions(QPainter &painter, const QList<KeyboardShortcutEvent> &shortcuts, double now)
{
    const QFont font = captionFont();
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    for (const Caption &caption : layoutCaptions(m_config.outputSize, shortcuts, now)) {
        const double a = caption.opacity;
        if (a <= 0)
            continue;
        const QRectF &pill = caption.pill;
        // Rounded up to whole pixels, so that captions of nearly the same width share one cached
        // shadow.
        const QImage &shadow = pillShadow(QSize(int(std::ceil(pill.width())), int(std::ceil(pill.height()))));
        const int pad = int(pillShadowBlur * 1.5);
        // The shadow follows the fill's own alpha, as a drop shadow does.
        painter.setOpacity(0.7 * a * 0.9 * a);
        painter.drawImage(QPointF(pill.x() - pad, pill.y() - pad - pillShadowOffset), shadow);
        painter.setOpacity(1);
        const QPainterPath outline = roundedPath(pill, 16);
        // The fade is already in the colour's alpha, which is why the painter's opacity is back at
        // 1 here; the text below fades through the painter instead.
        painter.fillPath(outline, QColor::fromRgbF(0.05f, 0.05f, 0.08f, float(0.9 * a)));
        painter.strokePath(outline, QPen(QColor::fromRgbF(1, 1, 1, float(0.15 * a)), 1.5));

        painter.setOpacity(a);
        painter.setPen(Qt::white);
        const double th = metrics.ascent() + metrics.descent();
        // drawText() takes the baseline, so the font's descent is subtracted after centring the
        // line in the pill.
        const double baseline = pill.bottom() - (pill.height() - th) / 2 - metrics.descent();
        painter.drawText(QPointF(pill.x() + 24, baseline), caption.text);
        painter.setOpacity(1);
    }
    painter.restore();
}

} // namespace Pemrox
