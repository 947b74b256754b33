#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace Pemrox {

// Turns the symbol names that records and views use ("folder.fill",
// "terminal", "doc.text") into monochrome icons from the Adwaita symbolic set,
// tinted with a theme colour; the few the set lacks are drawn by the map
// itself. An unknown name draws a generic icon. Stateless
// apart from a lazily built index of the icon files; main thread only.
struct IconMap final
{
    // The Adwaita icon name (without "-symbolic") for a symbol, or empty when
    // the symbol is unknown. Unknown suffixes such as ".fill" or ".circle" are
    // dropped one by one before giving up.
    static QString adwaitaName(QStringView symbol);
    static bool isKnown(QStringView symbol) { return !adwaitaName(symbol).isEmpty(); }

    // The SVG file of an Adwaita icon name, or empty when it is not installed.
    static QString iconFile(const QString &adwaitaName);
    // Whether an icon name (from adwaitaName) can be drawn: installed, or one of our own.
    static bool hasIcon(const QString &iconName);

    // The symbol drawn in color at the given logical size and device pixel ratio.
    static QPixmap pixmap(QStringView symbol, const QColor &color, QSize size, qreal devicePixelRatio = 1.0);
    static QIcon icon(QStringView symbol, const QColor &color, QSize size = QSize(16, 16));

    static QString themeRoot();
    // Lists the icon theme's files on a worker, ahead of the first icon.
    static void listIconsAhead();
    // The symbol names drawn so far that have no icon (the generic one was drawn).
    static QStringList unknownSymbolsDrawn();
};

} // namespace Pemrox
