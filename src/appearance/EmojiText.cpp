/*
 * Finds emoji in text and wraps them in spans that name a colour emoji font. withColorEmoji walks
 * the HTML from tag to tag and passes only the text between them to emojiSequences, which returns
 * ranges in UTF-16 units relative to that piece. The font family is looked up once per process,
 * and without one the HTML comes back untouched.
 */
#include "appearance/EmojiText.h"

#include <QFontDatabase>
#include <QStringList>
#include <QStringView>

namespace Pemrox {

namespace {

constexpr char32_t variationSelector16 = 0xFE0F;
constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t combiningKeycap = 0x20E3;

bool isPictograph(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x1F1E6 && c <= 0x1F1FF);
}

bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

char32_t codePointAt(QStringView text, qsizetype i, qsizetype *length)
{
    const QChar c = text[i];
    // Characters above U+FFFF take two units. A surrogate without its partner is returned as it is
    // with length 1, so callers always move forward.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *length = 1;
    return c.unicode();
}

} // namespace

QString colorEmojiFamily()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        // The order is the preference: the first installed family wins.
        for (const QString &name : {u"Noto Color Emoji"_qs, u"Twemoji"_qs, u"JoyPixels"_qs, u"Apple Color Emoji"_qs}) {
            if (families.contains(name))
                return name;
        }
        return QString();
    }();
    return family;
}

std::vector<std::pair<qsizetype, qsizetype>> emojiSequences(QStringView text)
{
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype length = 0;
        const char32_t c = codePointAt(text, i, &length);
        qsizetype end = i + length;
        qsizetype nextLength = 0;
        const bool selected = end < text.size() && codePointAt(text, end, &nextLength) == variationSelector16;
        // A start is a pictograph, a non-ASCII character followed by the selector, or a keycap.
        // Plain digits are thus skipped, while 1, U+FE0F, U+20E3 gives the range 0 to 3.
        if (!isPictograph(c) && !(selected && c > 0x7F)
            && !(selected && end + 1 < text.size() && text[end + 1].unicode() == combiningKeycap)) {
            i = end;
            continue;
        }
        // Extend over selectors, keycaps, skin tones and joined pictographs.
        while (end < text.size()) {
            qsizetype n = 0;
            const char32_t next = codePointAt(text, end, &n);
            // The last condition joins the regional indicators that make up flags, so a flag is
            // one range of four units, and flags in a row share one range.
            if (next == variationSelector16 || next == combiningKeycap || isSkinTone(next)
                || (isPictograph(next) && isPictograph(c) && next >= 0x1F1E6 && next <= 0x1F1FF)) {
                end += n;
            } else if (next == zeroWidthJoiner && end + n < text.size()) {
                // Takes the joiner together with whatever character follows it: two pictographs
                // with a joiner between them make 2 + 1 + 2 = 5 units.
                qsizetype m = 0;
                codePointAt(text, end + n, &m);
                end += n + m;
            } else {
                break;
            }
        }
        ranges.emplace_back(i, end);
        i = end;
    }
    return ranges;
}

QString withColorEmoji(const QString &html)
{
    const QString family = colorEmojiFamily();
    if (family.isEmpty())
        return html;
    QString result;
    const QStringView text(html);
    // Source text before this position is already in result, while i is where scanning goes on.
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // The text up to the next tag; tags and their attributes stay as they are.
        qsizetype tag = html.indexOf(u'<', i);
        if (tag < 0)
            tag = text.size();
        for (const auto &[start, end] : emojiSequences(text.sliced(i, tag - i))) {
            if (result.isEmpty())
                result.reserve(html.size() + 64);
            result += text.sliced(copied, i + start - copied);
            result += u"<span style=\"font-family:'"_qs + family + u"'\">"_qs;
            result += text.sliced(i + start, end - start);
            result += u"</span>"_qs;
            copied = i + end;
        }
        if (tag == text.size())
            break;
        const qsizetype close = html.indexOf(u'>', tag);
        // An unclosed tag makes the rest of the text count as markup.
        i = close < 0 ? text.size() : close + 1;
    }
    // Each range found moves copied above 0, so 0 means there was nothing to wrap.
    if (copied == 0)
        return html;
    result += text.sliced(copied);
    return result;
}

} // namespace Pemrox
