#pragma once

#include <QString>

namespace Pemrox {

// The installed colour emoji family ("Noto Color Emoji" and the like), or empty.
QString colorEmojiFamily();

// Rich text with every emoji sequence (a symbol with the emoji variation
// selector U+FE0F, a pictograph of the emoji planes, with their joiners,
// keycaps and skin tones) wrapped in a span of the colour emoji font, so it
// comes before the text font that would draw ⚠️ ℹ️ ⚙️ in black and white.
// Works on escaped HTML; the text is unchanged without an emoji font.
QString withColorEmoji(const QString &html);

} // namespace Pemrox
