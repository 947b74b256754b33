#pragma once

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace Pemrox {

// The installed colour emoji family ("Noto Color Emoji" and the like), or empty.
QString colorEmojiFamily();

// Where the emoji sequences of plain text start and end (a symbol with the
// emoji variation selector U+FE0F, a pictograph of the emoji planes, with
// their joiners, keycaps and skin tones), in order.
std::vector<std::pair<qsizetype, qsizetype>> emojiSequences(QStringView text);

// Rich text with every emoji sequence wrapped in a span of the colour emoji
// font, so it comes before the text font that would draw ⚠️ ℹ️ ⚙️ in black
// and white.
// Works on escaped HTML; the text is unchanged without an emoji font.
QString withColorEmoji(const QString &html);

} // namespace Pemrox
