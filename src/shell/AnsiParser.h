#pragma once

#include "shell/AttributedText.h"

#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace Pemrox {

// Turns text with ANSI escape sequences into AttributedText: SGR sequences set
// the colours and styles of the text after them, every other CSI sequence is
// removed. Each parse starts from the default attributes, so styles never leak
// from one text into the next. Not safe for concurrent use; the cached
// parallel parser gives each worker its own instance. Used by the transcript
// rows and GPUAcceleratedAnsiParser.
class AnsiParser final
{
public:
    AnsiParser() = default;

    AttributedText parseAnsi(QStringView text);
    // The same; a text without escape sequences is shared, not copied.
    AttributedText parseAnsi(const QString &text);

    // The attributes in force where the last parsed text ended.
    const AnsiAttributes &currentAttributes() const { return m_currentAttributes; }

    // Applies one CSI sequence (without its "[", final included): only a
    // sequence ending in "m" with no private marker ("<=>?") does anything;
    // no code at all resets.
    static void applySGRParameters(QStringView sequence, AnsiAttributes &attributes);
    static void applySGRCode(qint64 code, AnsiAttributes &attributes);

private:
    AnsiAttributes m_currentAttributes;
};

// A CSI sequence found by readAnsiSequence: the characters after "[" up to and
// including the first letter, and the position after it.
struct AnsiSequence final
{
    QStringView sequence;
    qsizetype next = 0;
};

// Reads the sequence that starts with the ESC at escPosition; none when the
// ESC is not followed by "[" or no letter ends the sequence.
std::optional<AnsiSequence> readAnsiSequence(QStringView text, qsizetype escPosition);

namespace Internal {

// Attribute fields as bits, for parsing a piece of text whose starting
// attributes are not known yet (a chunk of a parallel parse). The extended
// colours belong to the foreground and background fields.
enum AttributeField : std::uint16_t {
    foregroundField = 1 << 0,
    backgroundField = 1 << 1,
    boldField = 1 << 2,
    dimField = 1 << 3,
    italicField = 1 << 4,
    underlineField = 1 << 5,
    inverseField = 1 << 6,
    strikethroughField = 1 << 7,
    invisibleField = 1 << 8,
    allFields = 0x1FF,
};

// One number of an SGR sequence; colonAfter when a sub-parameter follows it
// (the "38:2::r:g:b" and "4:3" forms). An empty number reads as 0.
struct SgrParameter final
{
    std::int32_t value = 0;
    bool colonAfter = false;
};

// Applies the numbers of one SGR sequence in order: 38/48 with 5;n or 2;r;g;b
// (";" or ":" separated) take their colour numbers with them, so no colour
// number is read as a code of its own; unknown codes change nothing.
void applySGR(const SgrParameter *parameters, int count, AnsiAttributes &attributes, std::uint16_t &known);

// A piece parsed from unknown attributes: fields that the piece has not set
// yet hold defaults and are missing from the run's known bits.
struct PartialParse final
{
    AttributedText result;
    std::vector<std::uint16_t> knownFields; // one per run of result
    AnsiAttributes endAttributes;
    std::uint16_t endKnown = 0;
};

PartialParse parseFromUnknownAttributes(QStringView text);

// The attributes of a partial run once the attributes before its piece are known.
AnsiAttributes resolveAttributes(const AnsiAttributes &partial, std::uint16_t known,
                                 const AnsiAttributes &before);

void applySGRParameters(QStringView sequence, AnsiAttributes &attributes, std::uint16_t &known);

// A decimal integer with an optional sign; none when the text is anything
// else or does not fit in 64 bits.
std::optional<qint64> readInteger(QStringView text);
// True when a letter starts at i (a final byte of an escape sequence); width is 1 or 2 code units.
bool isLetterAt(QStringView text, qsizetype i, qsizetype &width);

} // namespace Internal

} // namespace Pemrox
