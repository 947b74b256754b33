#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

class QKeyEvent;

namespace Pemrox {

// The main window's own shortcuts.
enum class WindowShortcut {
    toggleSplitScreen,
    screenshot,
    clearTerminal,
    closeTab,
    selectTab,
    interrupt,
    toggleRecording,
    newTab,
    commandPalette,
    openSettings,
};

// One shortcut: the design's keys and the Linux keys they map to.
struct WindowShortcutBinding
{
    WindowShortcut action;
    QString designKeys; // "⌘T"
    QKeySequence keys;  // Ctrl+Shift+T
    int tabNumber = 0;  // 1-9 for selectTab
};

// Every window shortcut in the order the key monitor tests them, with its
// Linux keys from the one mapping function.
const QList<WindowShortcutBinding> &windowShortcutBindings();

// The binding a key press stands for. Modifiers must match exactly: on Linux
// an extra Alt or Shift turns a shortcut into another one (⌘⇧S is
// Ctrl+Shift+Alt+S), and keys outside the table reach the focused view.
std::optional<WindowShortcutBinding> matchWindowShortcut(const QKeyEvent &event);

// The Linux keys of a shortcut as shown to the user ("Ctrl+Shift+T").
QString shortcutLabel(WindowShortcut action);

// The rows of the shortcuts overlay.
struct ShortcutItem
{
    QString keys;
    QString description;
};

struct ShortcutCategory
{
    QString title;
    QString icon;
    QList<ShortcutItem> shortcuts;
};

// General, Tabs and Terminal, with the Linux keys.
QList<ShortcutCategory> shortcutOverlayCategories();

} // namespace Pemrox
