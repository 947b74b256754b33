#pragma once

// Small pieces the file cards share: a symbol whose colour follows the theme,
// a key badge row and the texts of sizes and dates.

#include "views/kit/CardStyle.h"

#include <QDateTime>
#include <QWidget>

class QHBoxLayout;

namespace Pemrox {

class SymbolView;

// A symbol of the icon map in a card colour, recoloured on theme changes.
SymbolView *themedSymbol(ThemeManager &theme, const QString &symbol, int side, CardColor color,
                         QWidget *parent = nullptr);

// A symbol's pixmap by name, colour, side and scale, kept for the next paint:
// a painted tile or row must not render an SVG on every frame.
QPixmap cachedSymbol(const QString &symbol, const QColor &color, int side, qreal dpr);

// A row of key badges (key, meaning) with the given spacing.
QWidget *keyBadgeRow(ThemeManager &theme, const QList<std::pair<QString, QString>> &badges, int spacing,
                     QWidget *parent = nullptr);

// "MMM dd HH:mm" in the system locale and time zone.
QString fileDateText(const QDateTime &date);

// The extension of a file name, lower-cased ("gz" for archive.tar.gz).
QString lowerExtension(const QString &name);

// The objects under root that a click anywhere on a card should also reach:
// filter gets every mouse press on root's descendants.
void watchPresses(QWidget *root, QObject *filter);

} // namespace Pemrox
