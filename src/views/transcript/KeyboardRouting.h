#pragma once

class QKeyEvent;
class QWidget;

namespace Pemrox {

class FocusManager;

// The widget side of the keyboard rules (see FocusManager): which widgets
// take keys of their own and where a key pressed in the window goes.

// Marks a widget that takes keys while it holds the toolkit's focus (the
// input line, the key views of a running command or program, an overlay);
// editable text fields count without a mark.
void markTakesKeys(QWidget *widget);
bool takesKeys(const QWidget *widget);

// The first stop of a key in the window, before its shortcuts: the card that
// owns the keyboard, and typed text it does not take, which goes to the input bar.
bool routeKeyBeforeShortcuts(FocusManager &focus, const QKeyEvent &event);
// After the shortcuts: a key that would reach a widget that takes no keys
// (or none at all) goes to the input bar while it owns the keyboard.
bool routeKeyAfterShortcuts(FocusManager &focus, const QKeyEvent &event);
// After a click: while the input bar owns the keyboard, a toolkit focus left
// on a widget that takes no keys (a scroll bar's area, a button) goes back to
// the input line.
void keepKeyboardAfterClick(FocusManager &focus);

// A card that holds the keyboard and is scrolled out of the viewport gives it back.
void releaseIfScrolledAway(FocusManager &focus, const QWidget *viewport);

} // namespace Pemrox
