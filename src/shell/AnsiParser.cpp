#include "shell/AnsiParser.h"

#include <limits>

namespace Pemrox {

namespace Internal {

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
    if (c == end)
        return std::nullopt;
    qint64 value = 0;
    for (; c != end; ++c) {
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

void applyCode(qint64 code, AnsiAttributes &a, std::uint8_t &known)
{
    using namespace Internal;
    switch (code) {
    case 0:
        a = {};
        known = allFields;
        return;
    case 1: a.isBold = true; known |= boldField; return;
    case 2: a.isDim = true; known |= dimField; return;
    case 3: a.isItalic = true; known |= italicField; return;
    case 4: a.isUnderline = true; known |= underlineField; return;
    case 22:
        a.isBold = false;
        a.isDim = false;
        known |= boldField | dimField;
        return;
    case 23: a.isItalic = false; known |= italicField; return;
    case 24: a.isUnderline = false; known |= underlineField; return;
    case 39: a.foregroundColor.reset(); known |= foregroundField; return;
    case 49: a.backgroundColor.reset(); known |= backgroundField; return;
    default: break;
    }
    if (code >= 30 && code <= 37) {
        a.foregroundColor = AnsiColor(code - 30);
        known |= foregroundField;
    } else if (code >= 40 && code <= 47) {
        a.backgroundColor = AnsiColor(code - 40);
        known |= backgroundField;
    } else if (code >= 90 && code <= 97) {
        a.foregroundColor = AnsiColor(code - 90 + 8);
        known |= foregroundField;
    }
}

// The one parse loop behind both the serial and the chunked parser.
void parseInto(QStringView text, AnsiAttributes &attributes, std::uint8_t &known, AttributedText &out,
               std::vector<std::uint8_t> *knownPerRun)
{
    out.text.reserve(text.size());
    std::uint8_t runKnown = known;
    const auto appendPiece = [&](QStringView piece) {
        if (piece.isEmpty())
            return;
        if (!out.runs.empty() && out.runs.back().attributes == attributes && (!knownPerRun || runKnown == known)) {
            out.runs.back().length += piece.size();
        } else {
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
        appendPiece(text.sliced(pos, esc - pos));
        if (esc == size)
            break;
        if (const auto sequence = readAnsiSequence(text, esc)) {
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
    std::uint8_t known = Internal::allFields;
    parseInto(text, m_currentAttributes, known, out, nullptr);
    return out;
}

AttributedText AnsiParser::parseAnsi(const QString &text)
{
    if (text.contains(QChar(escape)))
        return parseAnsi(QStringView(text));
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
    std::uint8_t known = 0;
    Internal::applySGRParameters(sequence, attributes, known);
}

void AnsiParser::applySGRCode(qint64 code, AnsiAttributes &attributes)
{
    std::uint8_t known = 0;
    applyCode(code, attributes, known);
}

namespace Internal {

void applySGRParameters(QStringView sequence, AnsiAttributes &attributes, std::uint8_t &known)
{
    if (!sequence.endsWith(u'm'))
        return;
    const QStringView parameters = sequence.chopped(1);
    bool anyCode = false;
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i <= parameters.size(); ++i) {
        if (i < parameters.size() && parameters[i] != u';')
            continue;
        if (i > pieceStart) {
            if (const auto code = readInteger(parameters.sliced(pieceStart, i - pieceStart))) {
                anyCode = true;
                applyCode(*code, attributes, known);
            }
        }
        pieceStart = i + 1;
    }
    if (!anyCode)
        applyCode(0, attributes, known);
}

PartialParse parseFromUnknownAttributes(QStringView text)
{
    PartialParse partial;
    parseInto(text, partial.endAttributes, partial.endKnown, partial.result, &partial.knownFields);
    return partial;
}

AnsiAttributes resolveAttributes(const AnsiAttributes &partial, std::uint8_t known, const AnsiAttributes &before)
{
    AnsiAttributes a = partial;
    if (!(known & foregroundField))
        a.foregroundColor = before.foregroundColor;
    if (!(known & backgroundField))
        a.backgroundColor = before.backgroundColor;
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
