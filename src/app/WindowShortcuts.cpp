/*
 * Keeps one table of key bindings and answers from it which binding a key press stands for and
 * which text an action shows. Design key strings become Linux sequences while the table is first
 * built; matching and labels then read those sequences. The overlay asks for its labels by action,
 * so its rows follow the table, except tab switching and two rows with fixed key texts that no
 * table entry backs.
 */
#include "app/WindowShortcuts.h"

#include "appearance/KeyMapping.h"

#include <QKeyEvent>

namespace Pemrox {

namespace {

WindowShortcutBinding binding(WindowShortcut action, const QString &designKeys, int tabNumber = 0)
{
    // A design string without a Linux mapping keeps its row but gets an empty sequence: no key
    // press matches it and its label is empty.
    return {action, designKeys, linuxKeySequence(designKeys).value_or(QKeySequence()), tabNumber};
}

} // namespace

const QList<WindowShortcutBinding> &windowShortcutBindings()
{
    // Built at the first call and kept for the process, so the returned reference stays valid.
    static const QList<WindowShortcutBinding> bindings = [] {
        QList<WindowShortcutBinding> list{
            binding(WindowShortcut::toggleSplitScreen, QStringLiteral("⌃S")),
            binding(WindowShortcut::screenshot, QStringLiteral("⌘⇧S")),
            binding(WindowShortcut::clearTerminal, QStringLiteral("⌘K")),
            binding(WindowShortcut::closeTab, QStringLiteral("⌘W")),
        };
        // Adds nine rows with one shared action, told apart by tabNumber: ⌘3 carries 3.
        for (int n = 1; n <= 9; ++n)
            list.append(binding(WindowShortcut::selectTab, QStringLiteral("⌘%1").arg(n), n));
        list.append({
            binding(WindowShortcut::interrupt, QStringLiteral("⌃C")),
            binding(WindowShortcut::toggleRecording, QStringLiteral("⌃R")),
            binding(WindowShortcut::newTab, QStringLiteral("⌘T")),
            binding(WindowShortcut::commandPalette, QStringLiteral("⌘L")),
            binding(WindowShortcut::openSettings, QStringLiteral("⌘,")),
        });
        return list;
    }();
    return bindings;
}

std::optional<WindowShortcutBinding> matchWindowShortcut(const QKeyEvent &event)
{
    const int key = event.key();
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt
        || key == Qt::Key_Meta)
        return std::nullopt;
    // Other modifier bits are dropped before comparing, so the keypad flag Qt adds to keypad
    // digits cannot spoil a match.
    constexpr Qt::KeyboardModifiers relevant = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    const QKeyCombination pressed(event.modifiers() & relevant, Qt::Key(key));
    for (const WindowShortcutBinding &b : windowShortcutBindings()) {
        // Compares only the first chord of a sequence, and the whole combination at once, so an
        // extra Shift is a mismatch.
        if (!b.keys.isEmpty() && b.keys[0] == pressed)
            return b;
    }
    return std::nullopt;
}

QString shortcutLabel(WindowShortcut action)
{
    for (const WindowShortcutBinding &b : windowShortcutBindings()) {
        if (b.action == action) {
            // The first selectTab row would name tab 1 alone, so its digit is widened to the
            // range: a text of Ctrl+1 becomes Ctrl+1-9.
            if (action == WindowShortcut::selectTab)
                return shortcutText(u"⌘1").replace(u'1', QStringLiteral("1-9"));
            return b.keys.toString(QKeySequence::PortableText);
        }
    }
    return {};
}

QList<ShortcutCategory> shortcutOverlayCategories()
{
    const auto item = [](WindowShortcut action, const char *description) {
        return ShortcutItem{shortcutLabel(action), QString::fromUtf8(description)};
    };
    return {
        {QStringLiteral("General"),
         QStringLiteral("command"),
         {item(WindowShortcut::openSettings, "Open Settings"), item(WindowShortcut::commandPalette, "Command Palette"),
          item(WindowShortcut::clearTerminal, "Clear Terminal")}},
        {QStringLiteral("Tabs"),
         QStringLiteral("rectangle.stack"),
         {item(WindowShortcut::newTab, "New Tab"), item(WindowShortcut::closeTab, "Close Tab"),
          item(WindowShortcut::selectTab, "Switch to Tab")}},
        {QStringLiteral("Terminal"),
         QStringLiteral("terminal"),
         {item(WindowShortcut::interrupt, "Interrupt Command"), item(WindowShortcut::toggleSplitScreen, "Split Screen"),
          item(WindowShortcut::toggleRecording, "Toggle Recording"),
          ShortcutItem{shortcutText(u"⌥↓"), QStringLiteral("Scroll to Bottom")},
          ShortcutItem{QStringLiteral("↑ ↓"), QStringLiteral("Command History")},
          item(WindowShortcut::screenshot, "Capture window screenshot & reveal folder")}},
    };
}

} // namespace Pemrox
