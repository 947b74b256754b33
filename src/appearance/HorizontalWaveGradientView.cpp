#include "appearance/HorizontalWaveGradientView.h"

#include "appearance/ThemeManager.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace Pemrox {

HorizontalWaveGradientView::HorizontalWaveGradientView(ThemeManager &themeManager,
                                                       std::optional<QColor> primaryColor, double gradientOpacity,
                                                       QWidget *parent)
    : AccentAnimationView(themeManager, primaryColor, parent)
    , m_gradientOpacity(gradientOpacity)
{
}

double HorizontalWaveGradientView::layerOpacity(int layer, double opacity)
{
    const double p = 0.25 * layer;
    return opacity * (1.0 - 0.2 * p);
}

namespace {

// One layer's crest: y at x for a view of width w and height h.
struct Crest
{
    double base;
    double amplitude;
    double phase3; // of sin(3u + ...), reduced to one turn
    double phase5; // of sin(5u + ...), reduced to one turn
    double width;

    Crest(int layer, double time, QSizeF size)
    {
        const double p = 0.25 * layer;
        const double speed = 1.2 + 0.3 * p;
        const double offset = std::numbers::pi * p;
        const double t = speed * time;
        const double turn = 2 * std::numbers::pi;
        // The wall clock is large (~1e9 s): reduce each phase once here, not
        // in every sine (the reduction of huge arguments is slow).
        base = (0.3 + 0.15 * p) * size.height();
        amplitude = 0.15 * size.height();
        phase3 = std::fmod(std::fmod(t, turn) + 2 * offset, turn);
        phase5 = std::fmod(std::fmod(0.7 * t, turn) + offset, turn);
        width = size.width();
    }

    double at(double x) const
    {
        const double u = std::numbers::pi * x / width;
        return base + amplitude * (std::sin(3 * u + phase3) + 0.5 * std::sin(5 * u + phase5)) / 1.5;
    }
};

// The area of a cell [0, length] x [top, top + height] under a line from
// (0, ya) to (length, yb) that lies below it (y grows downwards).
double cellCoverage(double top, double height, double ya, double yb, double length)
{
    // g = bottom - y: how far the cell's bottom is below the line.
    const double bottom = top + height;
    const double ga = bottom - ya;
    const double gb = bottom - yb;
    // Integral of clamp(g, 0, height) from -inf to v.
    const auto integral = [height](double v) {
        return v <= 0 ? 0.0 : v >= height ? height * (v - 0.5 * height) : 0.5 * v * v;
    };
    if (std::abs(gb - ga) < 1e-9)
        return length * std::clamp(ga, 0.0, height);
    return length * (integral(gb) - integral(ga)) / (gb - ga);
}

} // namespace

QPainterPath HorizontalWaveGradientView::layerPath(int layer, double time, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    QPainterPath path;
    if (w <= 0)
        return path;
    const Crest crest(layer, time, size);
    for (int x = 0; x <= int(std::floor(w)); x += 2) {
        const double y = crest.at(x);
        if (x == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    path.lineTo(w, h);
    path.lineTo(0, h);
    path.closeSubpath();
    return path;
}

// The layers' outlines filled with their gradients, with exact area coverage
// at the crests, composed in one pass over the pixels: the same picture as
// filling layerPath with QPainter, without a rasterizer pass and blend per
// layer (which also hands large fills to the GUI thread pool each frame).
QImage HorizontalWaveGradientView::renderWaves(double time, QSizeF size, const QColor &color, double opacity,
                                               qreal devicePixelRatio)
{
    QImage image;
    renderWaves(image, time, size, color, opacity, devicePixelRatio);
    return image;
}

void HorizontalWaveGradientView::renderWaves(QImage &image, double time, QSizeF size, const QColor &color,
                                             double opacity, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int columns = int(std::ceil(size.width() * ratio));
    const int rows = int(std::ceil(size.height() * ratio));
    const QSize imageSize(std::max(columns, 1), std::max(rows, 1));
    if (image.size() != imageSize || image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(imageSize, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    if (size.isEmpty() || opacity <= 0 || columns <= 0 || rows <= 0) {
        image.fill(Qt::transparent);
        return;
    }

    const double w = size.width();
    const double h = size.height();
    // Each layer's outline in device pixels: knots at x = 0, 2, ... (logical), then (w, h).
    struct Layer
    {
        std::vector<double> knotX;
        std::vector<double> knotY;
        double alpha; // of the gradient's first stop; the last has 0.3 of it
    };
    std::array<Layer, layerCount> layers;
    for (int i = 0; i < layerCount; ++i) {
        const Crest crest(i, time, size);
        Layer &layer = layers[std::size_t(i)];
        for (int x = 0; x <= int(std::floor(w)); x += 2) {
            layer.knotX.push_back(x * ratio);
            layer.knotY.push_back(crest.at(x) * ratio);
        }
        if (layer.knotX.back() < w * ratio) {
            layer.knotX.push_back(w * ratio);
            layer.knotY.push_back(h * ratio);
        }
        layer.alpha = withOpacity(color, layerOpacity(i, opacity)).alphaF();
    }

    // The gradient runs from (0, 0) to (w, h): its position at a pixel centre.
    const double norm = w * w + h * h;
    const double tRow = h / ratio / norm;
    // The outline's bottom edge may cut the last row (a fractional device height).
    const double deviceHeight = h * ratio;
    const auto rowHeight = [deviceHeight](int row) { return std::clamp(deviceHeight - row, 0.0, 1.0); };
    const int wholeRows = std::min(rows, int(std::floor(deviceHeight)));
    const double red = color.redF();
    const double green = color.greenF();
    const double blue = color.blueF();
    std::vector<double> clear(static_cast<std::size_t>(rows)); // the product of (1 - layer alpha) per row
    std::array<std::size_t, layerCount> segment{};
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int column = 0; column < columns; ++column) {
        std::fill(clear.begin(), clear.end(), 1.0);
        const double left = column;
        const double right = column + 1;
        // The gradient's position t at a pixel centre: tColumn + (row + 0.5) * tRow.
        const double tColumn = (column + 0.5) / ratio * w / norm;
        for (int i = 0; i < layerCount; ++i) {
            const Layer &layer = layers[std::size_t(i)];
            const std::size_t last = layer.knotX.size() - 1;
            if (layer.knotX[last] <= left)
                continue;
            // The pieces of the outline over this column, as (length, y at both ends).
            struct Piece
            {
                double length, ya, yb;
            };
            Piece pieces[4];
            int count = 0;
            double top = 1e300;
            double bottom = -1e300;
            std::size_t &k = segment[std::size_t(i)];
            if (column == 0)
                k = 0;
            while (k < last && layer.knotX[k + 1] <= left)
                ++k;
            for (std::size_t s = k; s < last && layer.knotX[s] < right && count < 4; ++s) {
                const double x0 = layer.knotX[s];
                const double x1 = layer.knotX[s + 1];
                const double a = std::max(x0, left);
                const double b = std::min(x1, right);
                if (b <= a)
                    continue;
                const double slope = (layer.knotY[s + 1] - layer.knotY[s]) / (x1 - x0);
                const double ya = layer.knotY[s] + slope * (a - x0);
                const double yb = layer.knotY[s] + slope * (b - x0);
                pieces[count++] = {b - a, ya, yb};
                top = std::min({top, ya, yb});
                bottom = std::max({bottom, ya, yb});
            }
            if (count == 0)
                continue;
            double covered = 0;
            for (int p = 0; p < count; ++p)
                covered += pieces[p].length;
            const int firstRow = std::clamp(int(std::floor(top)), 0, rows);
            const int firstFull = std::clamp(int(std::ceil(bottom)), firstRow, rows);
            // Alpha at a row's centre: layer alpha * (1 - 0.7 t), t linear in the
            // row and within [0, 1] inside the view.
            const double alphaAtZero = layer.alpha * (1.0 - 0.7 * (tColumn + 0.5 * tRow));
            const double alphaStep = -layer.alpha * 0.7 * tRow;
            for (int row = firstRow; row < firstFull; ++row) {
                double coverage = 0;
                for (int p = 0; p < count; ++p)
                    coverage += cellCoverage(row, rowHeight(row), pieces[p].ya, pieces[p].yb, pieces[p].length);
                clear[std::size_t(row)] *= 1.0 - (alphaAtZero + row * alphaStep) * std::min(coverage, 1.0);
            }
            const double full = std::min(covered, 1.0);
            double *remaining = clear.data();
            const int lastFull = std::max(firstFull, wholeRows);
            for (int row = firstFull; row < lastFull; ++row)
                remaining[row] *= 1.0 - (alphaAtZero + row * alphaStep) * full;
            for (int row = lastFull; row < rows; ++row)
                remaining[row] *= 1.0 - (alphaAtZero + row * alphaStep) * full * rowHeight(row);
        }
        // Every pixel is written: the image may hold the last frame.
        for (int row = 0; row < rows; ++row) {
            const double alpha = 1.0 - clear[std::size_t(row)];
            if (alpha <= 0) {
                reinterpret_cast<QRgb *>(bits + row * stride)[column] = 0;
                continue;
            }
            const double scale = alpha * 255.0;
            const auto channel = [scale](double value) { return int(value * scale + 0.5); };
            reinterpret_cast<QRgb *>(bits + row * stride)[column] =
                qRgba(channel(red), channel(green), channel(blue), channel(1.0));
        }
    }
}

void HorizontalWaveGradientView::paintWaves(QPainter &painter, double time, QSizeF size, const QColor &color,
                                            double opacity)
{
    if (size.isEmpty() || opacity <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawImage(QPointF(0, 0), renderWaves(time, size, color, opacity, ratio));
}

void HorizontalWaveGradientView::paintEvent(QPaintEvent *)
{
    if (size().isEmpty() || m_gradientOpacity <= 0)
        return;
    QPainter painter(this);
    renderWaves(m_frame, now(), QSizeF(size()), resolvedColor(), m_gradientOpacity, devicePixelRatioF());
    painter.drawImage(QPointF(0, 0), m_frame);
}

} // namespace Pemrox
