#pragma once

#include <QString>

class QWidget;

namespace Pemrox {

class ThemeManager;

// The scroll bars of the theme: thin, a rounded handle in the muted colour on
// a clear track, no arrow buttons. The style sheet text for a theme.
QString themedScrollBarSheet(const ThemeManager &theme);

// Gives every scroll bar inside root (the transcript and the cards in it) the
// theme's bars, now and at every change of the theme: each bar takes the sheet
// as it is polished, the root none, so the other widgets inside keep the
// application's style.
void followThemedScrollBars(QWidget *root, ThemeManager &theme);

} // namespace Pemrox
