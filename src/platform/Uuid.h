#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace Pemrox {

// A fresh random UUID in its 36-character upper-case hyphenated text form.
QString newUuidText();

// True when text is a UUID in hyphenated form (either letter case).
bool isUuidText(const QString &text);

// A UUID read from its hyphenated text: its 16 bytes, and which of its 32
// digits (bit i for the i-th) were upper-case letters, so that the text can
// be written back exactly as it came.
struct UuidText
{
    std::array<quint8, 16> bytes{};
    quint32 upperDigits = 0;

    // A fresh random UUID, written upper case as newUuidText() is.
    static UuidText fresh();
    // Nothing unless text is exactly a UUID in hyphenated form (any mix of letter cases).
    static std::optional<UuidText> read(QStringView text);
    static std::optional<UuidText> read(std::string_view text);
    // The 36 characters of the text into out.
    void write(char16_t *out) const;
    void write(char *out) const;
    QString toString() const;

    static constexpr qsizetype length = 36;
    bool operator==(const UuidText &) const = default;
};

} // namespace Pemrox
