#pragma once

// The shape most targets read their input in: the first byte picks what is
// fuzzed, the rest is the text (decoded as UTF-8, invalid bytes as U+FFFD).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Pemrox::Fuzz {

struct PickedText
{
    std::uint8_t pick = 0;
    QString text;
};

inline std::optional<PickedText> pickedText(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return std::nullopt;
    return PickedText{data[0], QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1))};
}

} // namespace Pemrox::Fuzz
