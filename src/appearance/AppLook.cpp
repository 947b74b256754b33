/*
 * Turns the built-in SVG into icon pictures and the theme's colours into a palette, then applies
 * both to the application. Icon drawing is split by thread: a worker renders plain images into a
 * shared future, and appIcon() waits for them and converts them to pixmaps on the calling thread.
 * The palette is computed afresh from the theme manager at each change, with nothing cached
 * between changes. followThemeLook() ties the two together and keeps one live connection across
 * calls.
 */
#include "appearance/AppLook.h"

#include "appearance/AppIconSvg.h"
#include "appearance/ThemeManager.h"

#include <QApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <future>
#include <utility>

namespace Pemrox {

namespace {

// Moves each channel from a towards b by amount: red 0.2 towards 1.0 by 0.12 gives 0.296. Alpha is
// not carried over; the result is opaque.
QColor mixed(const QColor &a, const QColor &b, qreal amount)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * amount),
                            float(a.greenF() + (b.greenF() - a.greenF()) * amount),
                            float(a.blueF() + (b.blueF() - a.blueF()) * amount));
}

} // namespace

namespace {

QImage renderedImage(QSvgRenderer &renderer, QSize size, qreal devicePixelRatio)
{
    // Size in real pixels: 16 by 16 at ratio 1.5 gives 24 by 24. The floor of one pixel avoids a
    // null image, which cannot be painted on.
    QImage image((QSizeF(size) * devicePixelRatio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    // Set only after painting, so the drawing fills the raw pixels; from here on the image reports
    // its logical size.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QByteArray iconSvg()
{
    // The bytes are wrapped, not copied, so the array must outlive the result; its last byte is
    // left out.
    return QByteArray::fromRawData(appIconSvg, int(sizeof(appIconSvg) - 1));
}

// The application icon's sizes, drawn on a worker from the first call on
// (images: pixmaps are made on the main thread).
const std::shared_future<QList<QImage>> &appIconImages()
{
    // The async policy forces a real thread; the default could defer drawing to the first get().
    // Sharing the future lets several callers wait on it and read it.
    static const std::shared_future<QList<QImage>> images = std::async(std::launch::async, [] {
        QSvgRenderer renderer(iconSvg());
        QList<QImage> sizes;
        for (const int side : {16, 24, 32, 48, 64, 128, 256})
            sizes.push_back(renderedImage(renderer, QSize(side, side), 1));
        return sizes;
    }).share();
    return images;
}

} // namespace

void drawAppIconAhead()
{
    (void)appIconImages();
}

void finishAppIconDrawing()
{
    // If nothing has started the drawing yet, this starts it and then waits.
    appIconImages().wait();
}

QPixmap appIconPixmap(QSize size, qreal devicePixelRatio)
{
    // Renders anew at the exact size on each call, independent of the worker's fixed sizes.
    QSvgRenderer renderer(iconSvg());
    return QPixmap::fromImage(renderedImage(renderer, size, devicePixelRatio));
}

QIcon appIcon()
{
    // Made once for the application and its windows; kept for the process.
    static const QIcon *icon = [] {
        auto *made = new QIcon;
        for (const QImage &image : appIconImages().get())
            made->addPixmap(QPixmap::fromImage(image));
        return made;
    }();
    return *icon;
}

QPalette themePalette(const ThemeManager &themeManager)
{
    const QColor background = themeManager.backgroundColor();
    const QColor text = themeManager.textColor();
    const QColor muted = themeManager.mutedColor();
    const QColor accent = themeManager.accentColor();
    const bool dark = background.lightnessF() < 0.5;
    // Fields stand slightly off the window: on a dark theme an HSV value of 40 becomes 46. Pure
    // black stays black, since lighter() multiplies.
    const QColor base = dark ? background.lighter(115) : background.darker(103);
    const QColor button = mixed(background, text, 0.12);

    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor ink = disabled ? muted : text;
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, mixed(base, text, 0.05));
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::PlaceholderText, muted);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::BrightText, dark ? Qt::white : Qt::black);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Highlight, disabled ? mixed(background, accent, 0.4) : accent);
        // Selected text contrasts with the accent: lightness 0.7 gets black, 0.5 gets white.
        palette.setColor(group, QPalette::HighlightedText, accent.lightnessF() > 0.6 ? Qt::black : Qt::white);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::LinkVisited, mixed(accent, text, 0.3));
        // The shades the style draws frames, grooves and scroll bar handles with.
        palette.setColor(group, QPalette::Light, mixed(button, text, 0.25));
        palette.setColor(group, QPalette::Midlight, mixed(button, text, 0.12));
        palette.setColor(group, QPalette::Mid, mixed(background, text, 0.3));
        // On a light theme the dark shade leans towards the text colour instead of black.
        palette.setColor(group, QPalette::Dark, mixed(background, dark ? Qt::black : text, 0.4));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    return palette;
}

void followThemeLook(ThemeManager &themeManager)
{
    static QMetaObject::Connection following;
    // Palette and window icon need a QApplication; without one the call leaves everything as it
    // was.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    static bool iconSet = false;
    // Drops the earlier theme manager's connection first, or both would keep setting the palette.
    // At the first call there is nothing to drop.
    QObject::disconnect(following);
    if (!std::exchange(iconSet, true))
        QApplication::setWindowIcon(appIcon());
    QApplication::setPalette(themePalette(themeManager));
    // The captured reference cannot dangle in the handler, because the connection ends with the
    // theme manager.
    following = QObject::connect(&themeManager, &ThemeManager::appearanceChanged, qApp,
                                 [&themeManager] { QApplication::setPalette(themePalette(themeManager)); });
}

} // namespace Pemrox
