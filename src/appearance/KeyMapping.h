#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringView>

#include <optional>

namespace Pemrox {

// A shortcut as the design writes it: ⌘ ⌥ ⇧ ⌃ with one key.
struct MacShortcut
{
    bool command = false;
    bool option = false;
    bool shift = false;
    bool control = false;
    Qt::Key key = Qt::Key_unknown;

    // Reads "⌘⇧T", "⌥⌘Left", "⌃⇧Tab", "⌘+S", "⌘,": modifier glyphs in any order,
    // an optional "+" before the key, then one character or a key name
    // (Left, Right, Up, Down, Tab, Return, Escape, Space, Delete, Backspace,
    // Home, End, PageUp, PageDown, F1-F12) or an arrow, ⏎, ↩, ⎋, ⌫, ⇥ glyph.
    static std::optional<MacShortcut> parse(QStringView text);

    bool operator==(const MacShortcut &) const = default;
};

// Where the shortcut is pressed: the window at large, or inside a focused
// text editor or search field of a card.
enum class ShortcutScope { window, textField };

// The one mapping from the design's shortcuts to Linux keys:
// ⌘ becomes Ctrl+Shift, and a ⌘ shortcut that already holds ⇧ or ⌃ adds Alt;
// ⌘1-⌘9 become Alt+1-9; ⌘, becomes Ctrl+,; ⌃ stays Ctrl; ⌥ is Alt; ⇧ is Shift.
// In a text field the ⌘ editing keys (save, copy, cut, paste, select all,
// find, undo, redo) become plain Ctrl.
QKeySequence linuxKeySequence(const MacShortcut &shortcut, ShortcutScope scope = ShortcutScope::window);
std::optional<QKeySequence> linuxKeySequence(QStringView macText, ShortcutScope scope = ShortcutScope::window);

// The text that shows a shortcut to the user, e.g. "Ctrl+Shift+T".
QString shortcutText(const MacShortcut &shortcut, ShortcutScope scope = ShortcutScope::window);
// The same from the design's text; the input unchanged when it does not parse.
QString shortcutText(QStringView macText, ShortcutScope scope = ShortcutScope::window);

} // namespace Pemrox
