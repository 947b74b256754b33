/*
 * Turns a shortcut written with Mac glyphs into a QKeySequence in two steps. MacShortcut::parse
 * peels modifier glyphs off the front and hands the remainder to keyFromText; linuxKeySequence
 * then picks Ctrl, Alt and Shift from the flags, the key and the scope. The overloads that take
 * text parse first and pass the result on, so the modifier rules live in one function. Text that
 * does not parse gives nullopt from linuxKeySequence but comes back unchanged from shortcutText.
 */
#include "appearance/KeyMapping.h"

#include <array>
#include <utility>

namespace Pemrox {

namespace {

struct NamedKey
{
    QStringView name;
    Qt::Key key;
};

constexpr std::array namedKeys{
    NamedKey{u"Left", Qt::Key_Left},         NamedKey{u"Right", Qt::Key_Right},
    NamedKey{u"Up", Qt::Key_Up},             NamedKey{u"Down", Qt::Key_Down},
    NamedKey{u"Tab", Qt::Key_Tab},           NamedKey{u"Return", Qt::Key_Return},
    NamedKey{u"Enter", Qt::Key_Return},      NamedKey{u"Escape", Qt::Key_Escape},
    NamedKey{u"Esc", Qt::Key_Escape},        NamedKey{u"Space", Qt::Key_Space},
    NamedKey{u"Delete", Qt::Key_Delete},     NamedKey{u"Backspace", Qt::Key_Backspace},
    NamedKey{u"Home", Qt::Key_Home},         NamedKey{u"End", Qt::Key_End},
    NamedKey{u"PageUp", Qt::Key_PageUp},     NamedKey{u"PageDown", Qt::Key_PageDown},
    NamedKey{u"←", Qt::Key_Left},            NamedKey{u"→", Qt::Key_Right},
    NamedKey{u"↑", Qt::Key_Up},              NamedKey{u"↓", Qt::Key_Down},
    NamedKey{u"⇥", Qt::Key_Tab},             NamedKey{u"⏎", Qt::Key_Return},
    NamedKey{u"↩", Qt::Key_Return},          NamedKey{u"⎋", Qt::Key_Escape},
    NamedKey{u"⌫", Qt::Key_Backspace},       NamedKey{u"⌦", Qt::Key_Delete},
};

std::optional<Qt::Key> keyFromText(QStringView text)
{
    for (const NamedKey &named : namedKeys) {
        if (text.compare(named.name, Qt::CaseInsensitive) == 0)
            return named.key;
    }
    // A lone "F" is too short for this test and stays the letter key. "F5" gives n = 5 and so
    // Qt::Key_F1 + 4; "F13" fails the range, then the size check below, and yields nullopt.
    if (text.size() >= 2 && (text[0] == u'F' || text[0] == u'f')) {
        bool ok = false;
        const int n = text.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 12)
            return Qt::Key(Qt::Key_F1 + n - 1);
    }
    // Modifiers without a key arrive here as empty text and are rejected, as are unknown words.
    if (text.size() != 1)
        return std::nullopt;
    const QChar c = text[0].toUpper();
    // Printable Latin-1 keys share their Qt key code with the upper-case character.
    if (c.unicode() > 0x20 && c.unicode() < 0x7F)
        return Qt::Key(c.unicode());
    return std::nullopt;
}

bool isEditingKey(Qt::Key key)
{
    switch (key) {
    case Qt::Key_S: // save
    case Qt::Key_C: // copy
    case Qt::Key_X: // cut
    case Qt::Key_V: // paste
    case Qt::Key_A: // select all
    case Qt::Key_F: // find
    case Qt::Key_G: // find next
    case Qt::Key_Z: // undo, and redo with shift
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<MacShortcut> MacShortcut::parse(QStringView text)
{
    MacShortcut shortcut;
    qsizetype i = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'⌘')
            shortcut.command = true;
        else if (c == u'⌥')
            shortcut.option = true;
        else if (c == u'⇧')
            shortcut.shift = true;
        else if (c == u'⌃')
            shortcut.control = true;
        else
            break;
        any = true;
    }
    // "⌘⇧T" stops the loop at i = 2 and leaves "T". Spaces around the key are trimmed, but a space
    // between two modifiers ends the loop early, and the glyph left in front of the key makes the
    // parse fail.
    QStringView rest = text.mid(i).trimmed();
    // "⌘+S" writes a plus between the modifiers and the key; "⌘+" alone is the plus key.
    if (any && rest.size() > 1 && rest.startsWith(u'+'))
        rest = rest.mid(1);
    const auto key = keyFromText(rest);
    if (!key)
        return std::nullopt;
    shortcut.key = *key;
    return shortcut;
}

QKeySequence linuxKeySequence(const MacShortcut &s, ShortcutScope scope)
{
    Qt::KeyboardModifiers modifiers;
    if (s.command) {
        const bool onlyCommand = !s.option && !s.shift && !s.control;
        // Shift is let through so that ⌘⇧Z becomes Ctrl+Shift+Z in a text field; with ⌥ or ⌃ held,
        // the general rule below applies even there.
        if (scope == ShortcutScope::textField && isEditingKey(s.key) && !s.option && !s.control) {
            modifiers = Qt::ControlModifier;
            if (s.shift)
                modifiers |= Qt::ShiftModifier;
        } else if (onlyCommand && s.key >= Qt::Key_1 && s.key <= Qt::Key_9) {
            // The range test relies on Qt's digit key codes being consecutive. ⌘3 becomes Alt+3,
            // while ⌘0 and ⌘⇧3 fall through to the last branch.
            modifiers = Qt::AltModifier;
        } else if (onlyCommand && s.key == Qt::Key_Comma) {
            modifiers = Qt::ControlModifier;
        } else {
            // ⌘T becomes Ctrl+Shift+T. A further modifier shows up as Alt, so ⌘⇧T and ⌘⌥T both
            // give Ctrl+Shift+Alt+T.
            modifiers = Qt::ControlModifier | Qt::ShiftModifier;
            if (s.shift || s.control || s.option)
                modifiers |= Qt::AltModifier;
        }
    } else {
        if (s.control)
            modifiers |= Qt::ControlModifier;
        if (s.option)
            modifiers |= Qt::AltModifier;
        if (s.shift)
            modifiers |= Qt::ShiftModifier;
    }
    return QKeySequence(QKeyCombination(modifiers, s.key));
}

std::optional<QKeySequence> linuxKeySequence(QStringView macText, ShortcutScope scope)
{
    const auto shortcut = MacShortcut::parse(macText);
    if (!shortcut)
        return std::nullopt;
    return linuxKeySequence(*shortcut, scope);
}

QString shortcutText(const MacShortcut &shortcut, ShortcutScope scope)
{
    // PortableText does not depend on the locale, so the key names read the same in every
    // language.
    return linuxKeySequence(shortcut, scope).toString(QKeySequence::PortableText);
}

QString shortcutText(QStringView macText, ShortcutScope scope)
{
    const auto shortcut = MacShortcut::parse(macText);
    if (!shortcut)
        return macText.toString();
    return shortcutText(*shortcut, scope);
}

} // namespace Pemrox
