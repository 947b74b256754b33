/*
 * Checks the translation of Mac shortcut texts into Linux key combinations. Each table row runs
 * through both the text form and the key sequence form, so the shown shortcut and the one that
 * triggers can't drift apart. The separate parse test covers the step before that: reading
 * modifiers and key from the text, and refusing what can't be read.
 */
#include "appearance/KeyMapping.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// One row: the Mac text, the place where it is pressed, and the expected Linux keys in Qt's
// portable notation.
struct KeyCase
{
    const char16_t *mac;
    ShortcutScope scope;
    const char *linux;
};

class KeyMappingTest : public ::testing::TestWithParam<KeyCase>
{
};

} // namespace

TEST_P(KeyMappingTest, MapsToLinuxKeys)
{
    const KeyCase &c = GetParam();
    EXPECT_EQ(shortcutText(QStringView(c.mac), c.scope), QString::fromLatin1(c.linux))
        << QString::fromUtf16(c.mac).toStdString();
    const auto sequence = linuxKeySequence(QStringView(c.mac), c.scope);
    ASSERT_TRUE(sequence.has_value());
    // The portable format keeps the comparison independent of the language of the system.
    EXPECT_EQ(*sequence, QKeySequence::fromString(QString::fromLatin1(c.linux), QKeySequence::PortableText));
}

// The scope changes some keys and not others: ⌘C is Ctrl+Shift+C in a window but Ctrl+C in a text
// field, while ⌘T and ⌘1 give the same in both. Alt is added for ⌘⇧S because Ctrl+Shift+S already
// belongs to ⌘S.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, KeyMappingTest,
    ::testing::Values(
        // window and app shortcuts: ⌘ becomes Ctrl+Shift
        KeyCase{u"⌘T", ShortcutScope::window, "Ctrl+Shift+T"}, KeyCase{u"⌘W", ShortcutScope::window, "Ctrl+Shift+W"},
        KeyCase{u"⌘C", ShortcutScope::window, "Ctrl+Shift+C"}, KeyCase{u"⌘V", ShortcutScope::window, "Ctrl+Shift+V"},
        KeyCase{u"⌘K", ShortcutScope::window, "Ctrl+Shift+K"}, KeyCase{u"⌘L", ShortcutScope::window, "Ctrl+Shift+L"},
        KeyCase{u"⌘+S", ShortcutScope::window, "Ctrl+Shift+S"},
        // ⌘ with ⇧, ⌃ or ⌥ adds Alt
        KeyCase{u"⌘⇧S", ShortcutScope::window, "Ctrl+Alt+Shift+S"},
        KeyCase{u"⌃⌘C", ShortcutScope::window, "Ctrl+Alt+Shift+C"},
        KeyCase{u"⌥⌘Left", ShortcutScope::window, "Ctrl+Alt+Shift+Left"},
        // tab numbers and settings
        KeyCase{u"⌘1", ShortcutScope::window, "Alt+1"}, KeyCase{u"⌘9", ShortcutScope::window, "Alt+9"},
        KeyCase{u"⌘0", ShortcutScope::window, "Ctrl+Shift+0"}, KeyCase{u"⌘,", ShortcutScope::window, "Ctrl+,"},
        // ⌃ stays Ctrl, ⌥ is Alt
        KeyCase{u"⌃S", ShortcutScope::window, "Ctrl+S"}, KeyCase{u"⌃C", ShortcutScope::window, "Ctrl+C"},
        KeyCase{u"⌃R", ShortcutScope::window, "Ctrl+R"}, KeyCase{u"⌃⇧Tab", ShortcutScope::window, "Ctrl+Shift+Tab"},
        KeyCase{u"⌥⇧Right", ShortcutScope::window, "Alt+Shift+Right"},
        KeyCase{u"⌃⌥S", ShortcutScope::window, "Ctrl+Alt+S"},
        // editing keys inside a focused text field become plain Ctrl
        KeyCase{u"⌘S", ShortcutScope::textField, "Ctrl+S"}, KeyCase{u"⌘C", ShortcutScope::textField, "Ctrl+C"},
        KeyCase{u"⌘A", ShortcutScope::textField, "Ctrl+A"}, KeyCase{u"⌘F", ShortcutScope::textField, "Ctrl+F"},
        KeyCase{u"⌘⇧Z", ShortcutScope::textField, "Ctrl+Shift+Z"},
        KeyCase{u"⌘T", ShortcutScope::textField, "Ctrl+Shift+T"},
        KeyCase{u"⌘1", ShortcutScope::textField, "Alt+1"}));

TEST(KeyMappingParseTest, ReadsModifiersInAnyOrder)
{
    const auto a = MacShortcut::parse(u"⌃⌥⇧⌘K");
    // The lower-case k must give the same key as K, besides the reversed order of the modifiers.
    const auto b = MacShortcut::parse(u"⌘⇧⌥⌃k");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE(a->command && a->option && a->shift && a->control);
    EXPECT_EQ(a->key, Qt::Key_K);
    // A plus at the end is the key itself, whereas in the table's "⌘+S" it merely separates
    // modifier and key.
    EXPECT_EQ(MacShortcut::parse(u"⌘+")->key, Qt::Key_Plus);
    EXPECT_EQ(MacShortcut::parse(u"⌘⏎")->key, Qt::Key_Return);
    EXPECT_EQ(MacShortcut::parse(u"Escape")->key, Qt::Key_Escape);
    // Refused are an empty text, a modifier without a key, an unknown key name and a letter
    // outside the known keys.
    for (const char16_t *bad : {u"", u"⌘", u"⌘Hyper", u"⌘é"})
        EXPECT_FALSE(MacShortcut::parse(QStringView(bad)).has_value()) << QString::fromUtf16(bad).toStdString();
    // A text that can't be parsed is shown unchanged rather than as nothing.
    EXPECT_EQ(shortcutText(u"⌘Hyper"), u"⌘Hyper"_qs);
}
