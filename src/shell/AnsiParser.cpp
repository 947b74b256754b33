/*
 * Splits text at ESC characters into plain pieces and CSI sequences: a piece is appended as a
 * styled run, a sequence only changes the attributes for the pieces after it. One loop, parseInto,
 * serves both ways in. AnsiParser starts it from default attributes and keeps the final ones;
 * parseFromUnknownAttributes starts with no field known and records in a bit mask which fields
 * were set before each run. Once the attributes before such a piece are known, resolveAttributes
 * fills the fields whose bit is missing.
 */
#include "shell/AnsiParser.h"

#include <algorithm>
#include <limits>

namespace Pemrox {

namespace Internal {

// Needs i inside the text. The width is written even when the answer is false, because
// readAnsiSequence advances by it and must not stop in the middle of a surrogate pair.
bool isLetterAt(QStringView text, qsizetype i, qsizetype &width)
{
    const char16_t c = text[i].unicode();
    width = 1;
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        width = 2;
        return QChar::isLetter(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
    }
    // An unpaired surrogate ends up here too and is not a letter, so the scan steps over it as one
    // unit.
    return QChar::isLetter(c);
}

} // namespace Internal

namespace {
constexpr char16_t escape = 0x1B;
} // namespace

namespace Internal {

std::optional<qint64> readInteger(QStringView text)
{
    const char16_t *c = text.utf16();
    const char16_t *end = c + text.size();
    bool negative = false;
    if (c != end && (*c == u'+' || *c == u'-')) {
        negative = *c == u'-';
        ++c;
    }
    // A sign without digits is not a number.
    if (c == end)
        return std::nullopt;
    qint64 value = 0;
    for (; c != end; ++c) {
        // A character below '0' wraps round to a huge unsigned value, so the one comparison with 9
        // rejects both sides of the digit range.
        const unsigned digit = unsigned(*c) - u'0';
        if (digit > 9)
            return std::nullopt;
        // Negative values accumulate downwards so that the minimum fits too.
        if (__builtin_mul_overflow(value, 10, &value)
            || (negative ? __builtin_sub_overflow(value, qint64(digit), &value)
                         : __builtin_add_overflow(value, qint64(digit), &value)))
            return std::nullopt;
    }
    return value;
}

} // namespace Internal

namespace {

using Internal::isLetterAt;
using Internal::readInteger;

// Writes both forms of the colour, so that setting one clears the other and at most one is ever
// set. With two empty values it means the default colour, which still counts as known.
void setForeground(AnsiAttributes &a, std::optional<AnsiColor> basic, std::optional<ExtendedColor> extended,
                   std::uint16_t &known)
{
    a.foregroundColor = basic;
    a.foregroundExtended = extended;
    known |= Internal::foregroundField;
}

void setBackground(AnsiAttributes &a, std::optional<AnsiColor> basic, std::optional<ExtendedColor> extended,
                   std::uint16_t &known)
{
    a.backgroundColor = basic;
    a.backgroundExtended = extended;
    known |= Internal::backgroundField;
}

// Switching a style off marks its bit just as switching it on does: in a partial parse, false with
// the bit set is a decision, while false without it means not known yet.
void applyCode(qint64 code, AnsiAttributes &a, std::uint16_t &known)
{
    using namespace Internal;
    switch (code) {
    case 0:
        a = {};
        // A reset decides every field, so nothing before this point can show through any more.
        known = allFields;
        return;
    case 1: a.isBold = true; known |= boldField; return;
    case 2: a.isDim = true; known |= dimField; return;
    case 3: a.isItalic = true; known |= italicField; return;
    case 4:
    // There is a single underline flag, so 21 gives the same result as 4.
    case 21: a.isUnderline = true; known |= underlineField; return;
    case 7: a.isInverse = true; known |= inverseField; return;
    case 8: a.isInvisible = true; known |= invisibleField; return;
    case 9: a.isStrikethrough = true; known |= strikethroughField; return;
    // Bold and dim share this one off code, so both flags and both bits change.
    case 22:
        a.isBold = false;
        a.isDim = false;
        known |= boldField | dimField;
        return;
    case 23: a.isItalic = false; known |= italicField; return;
    case 24: a.isUnderline = false; known |= underlineField; return;
    case 27: a.isInverse = false; known |= inverseField; return;
    case 28: a.isInvisible = false; known |= invisibleField; return;
    case 29: a.isStrikethrough = false; known |= strikethroughField; return;
    case 39: setForeground(a, std::nullopt, std::nullopt, known); return;
    case 49: setBackground(a, std::nullopt, std::nullopt, known); return;
    default: break;
    }
    // The offset within each range is the AnsiColor value, the bright ranges starting at 8: 94
    // gives 94 - 90 + 8 = 12, brightBlue. Codes outside all ranges leave attributes and known bits
    // alone.
    if (code >= 30 && code <= 37)
        setForeground(a, AnsiColor(code - 30), std::nullopt, known);
    else if (code >= 40 && code <= 47)
        setBackground(a, AnsiColor(code - 40), std::nullopt, known);
    else if (code >= 90 && code <= 97)
        setForeground(a, AnsiColor(code - 90 + 8), std::nullopt, known);
    else if (code >= 100 && code <= 107)
        setBackground(a, AnsiColor(code - 100 + 8), std::nullopt, known);
}

// The one parse loop behind both the serial and the chunked parser.
void parseInto(QStringView text, AnsiAttributes &attributes, std::uint16_t &known, AttributedText &out,
               std::vector<std::uint16_t> *knownPerRun)
{
    out.text.reserve(text.size());
    // The known bits of the last run, kept beside it because the run itself has no place for them.
    std::uint16_t runKnown = known;
    const auto appendPiece = [&](QStringView piece) {
        if (piece.isEmpty())
            return;
        // In a partial parse, equal attributes are not enough to merge. Text before and after a
        // "22" at the start of a piece looks the same, but the first part may still turn out bold,
        // so different bits need separate runs.
        if (!out.runs.empty() && out.runs.back().attributes == attributes && (!knownPerRun || runKnown == known)) {
            out.runs.back().length += piece.size();
        } else {
            // The run starts at the text length before the append below; one entry in knownPerRun
            // goes with each new run to keep the two lists parallel.
            out.runs.push_back({out.text.size(), piece.size(), attributes});
            if (knownPerRun)
                knownPerRun->push_back(known);
            runKnown = known;
        }
        out.text.append(piece);
    };

    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        qsizetype esc = text.indexOf(QChar(escape), pos);
        if (esc < 0)
            esc = size;
        // Must come before the sequence is applied, since this text still has the old attributes.
        appendPiece(text.sliced(pos, esc - pos));
        if (esc == size)
            break;
        if (const auto sequence = readAnsiSequence(text, esc)) {
            // Sequences that are not SGR pass through here as well; they change nothing but are
            // still left out of the text.
            Internal::applySGRParameters(sequence->sequence, attributes, known);
            pos = sequence->next;
        } else {
            pos = esc + 1; // only the ESC goes
        }
    }
}

} // namespace

std::optional<AnsiSequence> readAnsiSequence(QStringView text, qsizetype escPosition)
{
    const qsizetype start = escPosition + 2;
    // The start may equal the size when "[" is the last character; the loop then finds no letter
    // and the result is none.
    if (start > text.size() || text[escPosition + 1] != u'[')
        return std::nullopt;
    for (qsizetype i = start; i < text.size();) {
        qsizetype width = 1;
        if (isLetterAt(text, i, width))
            return AnsiSequence{text.sliced(start, i + width - start), i + width};
        i += width;
    }
    return std::nullopt;
}

AttributedText AnsiParser::parseAnsi(QStringView text)
{
    AttributedText out;
    m_currentAttributes = {};
    // The starting attributes are known to be the defaults, so every bit is set and runs merge on
    // their attributes alone.
    std::uint16_t known = Internal::allFields;
    parseInto(text, m_currentAttributes, known, out, nullptr);
    return out;
}

AttributedText AnsiParser::parseAnsi(const QString &text)
{
    if (text.contains(QChar(escape)))
        return parseAnsi(QStringView(text));
    // Reset here too, or currentAttributes would still report the end of the text parsed before.
    m_currentAttributes = {};
    AttributedText out;
    if (!text.isEmpty()) {
        out.text = text;
        out.runs.push_back({0, text.size(), m_currentAttributes});
    }
    return out;
}

void AnsiParser::applySGRParameters(QStringView sequence, AnsiAttributes &attributes)
{
    // The caller's attributes are complete, so the collected bits are dropped.
    std::uint16_t known = 0;
    Internal::applySGRParameters(sequence, attributes, known);
}

void AnsiParser::applySGRCode(qint64 code, AnsiAttributes &attributes)
{
    std::uint16_t known = 0;
    applyCode(code, attributes, known);
}

namespace Internal {

// Walks the numbers with i on the current code; a branch that takes further numbers moves i to the
// last one it used, and the loop's own step goes on to the next code.
void applySGR(const SgrParameter *parameters, int count, AnsiAttributes &attributes, std::uint16_t &known)
{
    if (count == 0) {
        applyCode(0, attributes, known);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const SgrParameter &p = parameters[i];
        const int code = p.value;
        if (code == 38 || code == 48 || code == 58) {
            // 38;5;n, 38;2;r;g;b, 38:5:n, 38:2:id:r:g:b (the colour space id may be left out)
            const bool colon = p.colonAfter;
            // A colour code with no kind after it ends the sequence; codes applied before it stay
            // in force.
            if (i + 1 >= count)
                return;
            const int kind = parameters[i + 1].value;
            std::optional<ExtendedColor> colour;
            std::optional<AnsiColor> basic;
            int used = 1;
            if (kind == 5 && i + 2 < count) {
                // Out of range numbers are pulled to the nearest end, so 38;5;300 selects entry
                // 255.
                const int index = std::clamp(parameters[i + 2].value, 0, 255);
                // The first sixteen entries are stored as basic colours, so 38;5;1 equals 31 and
                // their runs can merge.
                if (index < 16)
                    basic = AnsiColor(index);
                else
                    colour = ExtendedColor{ExtendedColor::Kind::indexed, std::uint32_t(index)};
                used = 2;
            } else if (kind == 2) {
                int first = i + 2;
                // The colon form with a colour space: four sub-parameters follow.
                if (colon) {
                    // Counts the colons after the kind. 38:2:r:g:b has three, so red follows the
                    // kind directly; 38:2:id:r:g:b has four, so red is one place further.
                    int subs = 0;
                    for (int k = i + 1; k < count && parameters[k].colonAfter; ++k)
                        ++subs;
                    if (subs >= 4)
                        ++first;
                }
                // With a channel missing, the colour and the rest of the sequence are dropped.
                if (first + 2 >= count)
                    return;
                const auto channel = [&](int k) { return std::uint32_t(std::clamp(parameters[k].value, 0, 255)); };
                colour = ExtendedColor{ExtendedColor::Kind::rgb,
                                       channel(first) << 16 | channel(first + 1) << 8 | channel(first + 2)};
                // For 38;2;255;128;0 at i = 0, first is 2 and used is 4, so the next code read is
                // number 5; the colour is 0xFF8000.
                used = first + 2 - i;
            } else {
                // An unknown colour kind: skip its sub-parameters, or just the kind.
                while (i + used < count && parameters[i + used - 1].colonAfter)
                    ++used;
                i += used;
                continue;
            }
            // 58 has no attribute to set, but its numbers were taken above so that they are not
            // read as codes.
            if (code == 38)
                setForeground(attributes, basic, colour, known);
            else if (code == 48)
                setBackground(attributes, basic, colour, known);
            i += used;
            continue;
        }
        if (code == 4 && p.colonAfter && i + 1 < count) {
            // Underline styles: 4:0 is none, every other style underlines.
            attributes.isUnderline = parameters[i + 1].value != 0;
            known |= underlineField;
            ++i;
            while (i < count && parameters[i].colonAfter)
                ++i;
            continue;
        }
        applyCode(code, attributes, known);
        // Sub-parameters of any other code belong to it alone.
        while (i < count && parameters[i].colonAfter)
            ++i;
    }
}

void applySGRParameters(QStringView sequence, AnsiAttributes &attributes, std::uint16_t &known)
{
    if (!sequence.endsWith(u'm'))
        return;
    const QStringView text = sequence.chopped(1);
    if (!text.isEmpty() && text[0] >= u'<' && text[0] <= u'?')
        return; // a private sequence (a key-modifier request), not SGR
    constexpr int maxParameters = 32;
    SgrParameter parameters[maxParameters];
    int count = 0;
    qsizetype pieceStart = 0;
    // Runs one step past the end so that the last number is closed as well. An empty piece counts
    // as 0, so "1;" sets bold and then resets.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u';' && text[i] != u':')
            continue;
        // Numbers beyond the 32nd are ignored; those already collected still apply.
        if (count == maxParameters)
            break;
        const QStringView piece = text.sliced(pieceStart, i - pieceStart);
        const auto value = piece.isEmpty() ? std::optional<qint64>(0) : readInteger(piece);
        if (!value) { // not a number: left out
            pieceStart = i + 1;
            continue;
        }
        // The clamp makes the value fit 32 bits. Every negative number becomes -1, which matches
        // no code, and large ones stay far above every code.
        parameters[count].value = std::int32_t(std::clamp<qint64>(*value, -1, 1 << 30));
        parameters[count].colonAfter = i < text.size() && text[i] == u':';
        ++count;
        pieceStart = i + 1;
    }
    applySGR(parameters, text.isEmpty() ? 0 : count, attributes, known);
}

PartialParse parseFromUnknownAttributes(QStringView text)
{
    // endKnown starts at 0 and is updated in place by the loop, so it ends up describing
    // endAttributes.
    PartialParse partial;
    parseInto(text, partial.endAttributes, partial.endKnown, partial.result, &partial.knownFields);
    return partial;
}

// Example: a piece starts with "1" and the text before it ended in red. Only the bold bit is set,
// so bold comes from the piece and red from before. The two forms of a colour are copied together,
// as one bit covers both.
AnsiAttributes resolveAttributes(const AnsiAttributes &partial, std::uint16_t known, const AnsiAttributes &before)
{
    AnsiAttributes a = partial;
    if (!(known & foregroundField)) {
        a.foregroundColor = before.foregroundColor;
        a.foregroundExtended = before.foregroundExtended;
    }
    if (!(known & backgroundField)) {
        a.backgroundColor = before.backgroundColor;
        a.backgroundExtended = before.backgroundExtended;
    }
    if (!(known & inverseField))
        a.isInverse = before.isInverse;
    if (!(known & strikethroughField))
        a.isStrikethrough = before.isStrikethrough;
    if (!(known & invisibleField))
        a.isInvisible = before.isInvisible;
    if (!(known & boldField))
        a.isBold = before.isBold;
    if (!(known & dimField))
        a.isDim = before.isDim;
    if (!(known & italicField))
        a.isItalic = before.isItalic;
    if (!(known & underlineField))
        a.isUnderline = before.isUnderline;
    return a;
}

} // namespace Internal

} // namespace Pemrox
