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
    // sequence ending in "m" does anything; no readable code resets.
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
// attributes are not known yet (a chunk of a parallel parse).
enum AttributeField : std::uint8_t {
    foregroundField = 1 << 0,
    backgroundField = 1 << 1,
    boldField = 1 << 2,
    dimField = 1 << 3,
    italicField = 1 << 4,
    underlineField = 1 << 5,
    allFields = 0x3F,
};

// A piece parsed from unknown attributes: fields that the piece has not set
// yet hold defaults and are missing from the run's known bits.
struct PartialParse final
{
    AttributedText result;
    std::vector<std::uint8_t> knownFields; // one per run of result
    AnsiAttributes endAttributes;
    std::uint8_t endKnown = 0;
};

PartialParse parseFromUnknownAttributes(QStringView text);

// The attributes of a partial run once the attributes before its piece are known.
AnsiAttributes resolveAttributes(const AnsiAttributes &partial, std::uint8_t known,
                                 const AnsiAttributes &before);

void applySGRParameters(QStringView sequence, AnsiAttributes &attributes, std::uint8_t &known);

// A decimal integer with an optional sign; none when the text is anything
// else or does not fit in 64 bits.
std::optional<qint64> readInteger(QStringView text);
// True when a letter starts at i (a final byte of an escape sequence); width is 1 or 2 code units.
bool isLetterAt(QStringView text, qsizetype i, qsizetype &width);

} // namespace Internal

} // namespace Pemrox
