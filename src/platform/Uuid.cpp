/*
 * Converts UUIDs between their text and a compact value of 16 bytes plus a mask of letter cases.
 * One template reads and one writes, each for 8-bit and 16-bit characters. Both walk the 36
 * positions and count digits separately from positions, so the hyphens shift neither the bytes nor
 * the case bits. fresh() builds the value from random words, and its text comes from the same
 * writer.
 */
#include "platform/Uuid.h"

#include <QRandomGenerator>

#include <cstring>

namespace Pemrox {

namespace {

constexpr bool isHyphenAt(int i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

template<class Char>
std::optional<UuidText> readText(const Char *text, size_t size)
{
    if (size != size_t(UuidText::length))
        return std::nullopt;
    UuidText uuid;
    int digit = 0;
    for (int i = 0; i < int(UuidText::length); ++i) {
        const char16_t c = char16_t(text[i]);
        if (isHyphenAt(i)) {
            if (c != u'-')
                return std::nullopt;
            continue;
        }
        quint8 value = 0;
        if (c >= u'0' && c <= u'9') {
            value = quint8(c - u'0');
        } else if (c >= u'a' && c <= u'f') {
            value = quint8(c - u'a' + 10);
        } else if (c >= u'A' && c <= u'F') {
            value = quint8(c - u'A' + 10);
            uuid.upperDigits |= quint32(1) << digit;
        } else {
            return std::nullopt;
        }
        // An even digit is the high half of its byte. Text starting "A7" first gives 0xA0 and sets
        // case bit 0, then 7 completes 0xA7. The OR relies on the bytes starting at zero.
        uuid.bytes[size_t(digit / 2)] |= digit % 2 ? value : quint8(value << 4);
        ++digit;
    }
    return uuid;
}

template<class Char>
void writeText(const UuidText &uuid, Char *out)
{
    static constexpr char lower[] = "0123456789abcdef";
    static constexpr char upper[] = "0123456789ABCDEF";
    int digit = 0;
    for (int i = 0; i < int(UuidText::length); ++i) {
        if (isHyphenAt(i)) {
            out[i] = Char('-');
            continue;
        }
        const quint8 byte = uuid.bytes[size_t(digit / 2)];
        const int value = digit % 2 ? byte & 0x0F : byte >> 4;
        // Decimal digits look alike in both alphabets, so the case bit matters only for letters.
        out[i] = Char((uuid.upperDigits >> digit & 1 ? upper : lower)[value]);
        ++digit;
    }
}

} // namespace

UuidText UuidText::fresh()
{
    // A version 4 UUID from the process's seeded generator: no system call per id.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    UuidText uuid;
    std::memcpy(uuid.bytes.data(), words, uuid.bytes.size());
    // Puts in version 4 and the variant bits: 0x3C becomes 0x4C here, and 0xE7 in byte 8 becomes
    // 0xA7.
    uuid.bytes[6] = (uuid.bytes[6] & 0x0F) | 0x40;
    uuid.bytes[8] = (uuid.bytes[8] & 0x3F) | 0x80;
    // Every letter upper case; a digit's bit stays clear, so equal texts have equal values.
    for (int digit = 0; digit < 32; ++digit) {
        // Has to follow the version and variant bits, which can change a digit into a letter: 0xA7
        // in byte 8 sets bit 16.
        const quint8 byte = uuid.bytes[size_t(digit / 2)];
        if ((digit % 2 ? byte & 0x0F : byte >> 4) >= 10)
            uuid.upperDigits |= quint32(1) << digit;
    }
    return uuid;
}

std::optional<UuidText> UuidText::read(QStringView text)
{
    return readText(text.utf16(), size_t(text.size()));
}

std::optional<UuidText> UuidText::read(std::string_view text)
{
    // Read as unsigned, a byte from 0x80 up is not sign-extended when widened.
    return readText(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// Writes no terminating zero; out needs room for 36 characters.
void UuidText::write(char16_t *out) const
{
    writeText(*this, out);
}

void UuidText::write(char *out) const
{
    writeText(*this, out);
}

QString UuidText::toString() const
{
    QString text(length, Qt::Uninitialized);
    write(reinterpret_cast<char16_t *>(text.data()));
    return text;
}

QString newUuidText()
{
    return UuidText::fresh().toString();
}

bool isUuidText(const QString &text)
{
    return UuidText::read(QStringView(text)).has_value();
}

} // namespace Pemrox
