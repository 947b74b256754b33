/*
 * Turns the long-term-support marker into bare JSON and back, and gives typed access to its two
 * cases, where the accessor of the case not held returns nullopt.
 */
#include "session/PackageRecords.h"

namespace Pemrox {

std::optional<bool> LTSValue::booleanValue() const
{
    if (const auto *flag = std::get_if<bool>(&value))
        return *flag;
    return std::nullopt;
}

std::optional<QString> LTSValue::stringValue() const
{
    if (const auto *name = std::get_if<QString>(&value))
        return *name;
    return std::nullopt;
}

bool Codec<LTSValue>::encode(const LTSValue &value, Json &out)
{
    if (const auto name = value.stringValue())
        return Codec<QString>::encode(*name, out);
    // No name means the variant holds the flag, so booleanValue() has a value to dereference.
    return Codec<bool>::encode(*value.booleanValue(), out);
}

bool Codec<LTSValue>::decode(const Json &in, LTSValue &out, Codecs::Error &error)
{
    if (in.is_boolean()) {
        out = LTSValue::boolean(in.get<bool>());
        return true;
    }
    // "Iron" gives a name, while 3 or null falls through to the false flag, still with success.
    if (in.is_string()) {
        QString name;
        if (!Codec<QString>::decode(in, name, error))
            return false;
        out = LTSValue::string(name);
        return true;
    }
    // the release index uses only booleans and names; anything else means no LTS
    out = LTSValue::boolean(false);
    return true;
}

} // namespace Pemrox
