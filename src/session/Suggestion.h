#pragma once

#include <QString>

#include <cstdint>

namespace Pemrox {

// One row of the input bar's suggestion popup.
struct Suggestion
{
    enum class Type : std::uint8_t { command, file, aiAction, process, processAction };

    QString id;
    Type type = Type::command;
    QString label;
    QString description;
    QString value;
    QString icon;

    bool operator==(const Suggestion &) const = default;
};

} // namespace Pemrox
