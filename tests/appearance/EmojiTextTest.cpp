/*
 * Feeds HTML snippets to the emoji wrapper and compares the whole output, expecting each emoji
 * sequence in a span that names the colour font and everything else unchanged.
 */
#include "appearance/EmojiText.h"

#include <gtest/gtest.h>

using namespace Pemrox;

TEST(EmojiText, EmojiSequencesTakeTheColourFont)
{
    const QString family = colorEmojiFamily();
    // The expected spans contain the installed font's name, so without such a font there is
    // nothing to compare.
    if (family.isEmpty())
        GTEST_SKIP() << "no colour emoji font installed";
    const QString open = u"<span style=\"font-family:'"_qs + family + u"'\">"_qs;
    const QString close = u"</span>"_qs;
    // Digits, # and * can begin keycap emoji but stay plain on their own. Joined and skin-tone
    // sequences must end up in one span, since splitting them would break the glyph apart.
    const struct
    {
        QString html;
        QString expected;
    } cases[] = {
        {u"plain text 123 # *"_qs, u"plain text 123 # *"_qs},
        {u"⚠ bare sign"_qs, u"⚠ bare sign"_qs}, // text presentation stays with the text font
        {u"⚠️ The AI assistant"_qs, open + u"⚠️"_qs + close + u" The AI assistant"_qs},
        {u"ℹ️ and ⚙️"_qs, open + u"ℹ️"_qs + close + u" and "_qs + open + u"⚙️"_qs + close},
        {u"go 🚀!"_qs, u"go "_qs + open + u"🚀"_qs + close + u"!"_qs},
        {u"1️⃣ first"_qs, open + u"1️⃣"_qs + close + u" first"_qs},
        {u"👩‍💻 at work, 👍🏽"_qs, open + u"👩‍💻"_qs + close + u" at work, "_qs + open + u"👍🏽"_qs + close},
        {u"<b title=\"⚠️\">x</b>"_qs, u"<b title=\"⚠️\">x</b>"_qs}, // markup is left alone
    };
    for (const auto &c : cases)
        EXPECT_EQ(withColorEmoji(c.html), c.expected) << c.html.toStdString();
}
