#pragma once

// Symbols of the icon map that cards draw many of: a view that follows a
// card colour across theme changes, and pixmaps kept for the next paint.

#include "views/kit/CardStyle.h"

#include <QPixmap>

class QWidget;

namespace Pemrox {

class SymbolView;

// A symbol of the icon map in a card colour, recoloured on theme changes.
SymbolView *themedSymbol(ThemeManager &theme, const QString &symbol, int side, CardColor color,
                         QWidget *parent = nullptr);

// A symbol's pixmap by name, colour, side and scale, kept for the next paint:
// a painted tile or row must not render an SVG on every frame.
QPixmap cachedSymbol(const QString &symbol, const QColor &color, int side, qreal dpr);

} // namespace Pemrox
