#pragma once

#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QSize>

namespace Pemrox {

class ThemeManager;

// The app's own icon (resources/pemrox.svg, built in).
QIcon appIcon();
// Starts drawing appIcon()'s pictures on a worker.
void drawAppIconAhead();
// Waits for that drawing: a program that ends before its window (a second
// instance) does not leave it drawing while the application goes.
void finishAppIconDrawing();
QPixmap appIconPixmap(QSize size, qreal devicePixelRatio = 1.0);

// The palette of the current theme for the toolkit's own widgets: dialogs,
// menus, scroll bars, tool tips and fields read it instead of the light default.
QPalette themePalette(const ThemeManager &themeManager);

// Gives the application the theme's palette now and at every change of that
// theme manager's appearance, and the app icon. A later call follows its own
// theme manager instead.
void followThemeLook(ThemeManager &themeManager);

} // namespace Pemrox
