#pragma once

// Payload records to and from JSON.
//
// A record is a plain struct that lists its fields once:
//
//     struct AICollapseData {
//         QString id;
//         QString summary;
//         std::optional<QString> title;
//         static constexpr auto fields() {
//             return std::tuple{field("id", &AICollapseData::id),
//                               field("summary", &AICollapseData::summary),
//                               field("title", &AICollapseData::title)};
//         }
//         bool operator==(const AICollapseData &) const = default;
//     };
//
// That one list drives both directions. Encoding writes the fields in list order,
// compact; an absent optional writes no key. Decoding is strict: a missing
// required key, a null, a wrong JSON type, an enumeration text without a case or
// a fraction in an integer field fails the whole record; keys not listed are
// ignored; nothing is defaulted. A field can name its own value codec, for dates
// that are not seconds since 2001: field<UnixDateCodec>("timestamp", &X::timestamp).
//
// Enumerations stored as text specialise EnumTexts<E> with their case texts.

#include "platform/Date.h"
#include "session/RecordId.h"

#include <QList>
#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Pemrox {

using Json = nlohmann::ordered_json;

// Texts of an enumeration stored as text. Specialise with
//     static constexpr std::pair<E, std::string_view> cases[] = {{E::a, "a"}, ...};
template<class E>
struct EnumTexts;

template<class E>
concept TextEnum = std::is_enum_v<E> && requires { EnumTexts<E>::cases; };

template<TextEnum E>
constexpr std::string_view enumText(E value)
{
    for (const auto &[c, text] : EnumTexts<E>::cases) {
        if (c == value)
            return text;
    }
    return {};
}

template<TextEnum E>
QString enumQText(E value)
{
    const auto text = enumText(value);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

template<TextEnum E>
constexpr std::optional<E> enumFromText(std::string_view text)
{
    for (const auto &[c, t] : EnumTexts<E>::cases) {
        if (t == text)
            return c;
    }
    return std::nullopt;
}

template<TextEnum E>
std::optional<E> enumFromText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return enumFromText<E>(std::string_view(utf8.constData(), size_t(utf8.size())));
}

namespace Codecs {

// Where a decoding failure happened and why, e.g. "rows[2]: expected a string".
struct Error
{
    std::string path;
    std::string message;

    std::string text() const { return path.empty() ? message : path + ": " + message; }
};

inline bool fail(Error &error, std::string message)
{
    error.message = std::move(message);
    return false;
}

std::string_view typeName(const Json &json);

bool wrongType(const Json &json, std::string_view expected, Error &error);

} // namespace Codecs

// The value codec of T: static bool encode(const T &, Json &out) and
// static bool decode(const Json &in, T &out, Codecs::Error &). A codec may set
// acceptsNull to take a JSON null for a required field itself.
template<class T, class Enable = void>
struct Codec;

template<class R>
concept Record = requires { R::fields(); };

template<class R, class T, class C>
struct Field
{
    std::string_view key;
    T R::*member;
    using Value = T;
    using ValueCodec = C;
};

namespace Codecs {
template<class T>
struct OptionalValue
{
    using type = T;
};
template<class T>
struct OptionalValue<std::optional<T>>
{
    using type = T;
};
template<class T>
inline constexpr bool isOptional = false;
template<class T>
inline constexpr bool isOptional<std::optional<T>> = true;
} // namespace Codecs

// A field of record R stored under key. C is the codec of the value (of the
// inner value for an optional); by default Codec of the field's type.
template<class C = void, class R, class T>
constexpr auto field(std::string_view key, T R::*member)
{
    using Inner = typename Codecs::OptionalValue<T>::type;
    using ValueCodec = std::conditional_t<std::is_void_v<C>, Codec<Inner>, C>;
    return Field<R, T, ValueCodec>{key, member};
}

namespace Codecs {

// While one is open on a thread, equal short ASCII texts decoded there share
// one QString: a long record repeats names, dates and paths item after item.
// The texts are kept in one flat table (no allocation of its own per text,
// which would leave holes among the record's strings once it goes).
class SharedStrings final
{
public:
    SharedStrings();
    ~SharedStrings();
    SharedStrings(const SharedStrings &) = delete;
    SharedStrings &operator=(const SharedStrings &) = delete;

    static SharedStrings *current();
    // The text as a QString; the same one for equal texts up to `longest` bytes.
    QString share(const std::string &utf8);

    static constexpr size_t longest = 64;
    // The length of a text from which a decode gains by sharing.
    static constexpr qsizetype worthFrom = 64 * 1024;
    static constexpr size_t slots = size_t(1) << 16; // at most half of them filled; later texts are only looked up

private:
    struct Slot
    {
        size_t hash = 0;
        QString text;
    };
    std::vector<Slot> m_slots;
    size_t m_filled = 0;
    SharedStrings *m_previous;
};

} // namespace Codecs

template<>
struct Codec<QString>
{
    static bool encode(const QString &value, Json &out)
    {
        out = value.toStdString();
        return true;
    }
    static bool decode(const Json &in, QString &out, Codecs::Error &error)
    {
        if (!in.is_string())
            return Codecs::wrongType(in, "a string", error);
        const auto &s = in.get_ref<const std::string &>();
        // A leading U+FEFF is part of the text: fromUtf8 alone would drop it as a byte-order mark.
        const bool marked = s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0;
        if (Codecs::SharedStrings *shared = Codecs::SharedStrings::current(); shared && !marked) {
            out = shared->share(s);
            return true;
        }
        out = QString::fromUtf8(s.data() + (marked ? 3 : 0), qsizetype(s.size()) - (marked ? 3 : 0));
        if (marked)
            out.prepend(QChar(0xFEFF));
        return true;
    }
};

// An item's id: a UUID is read and written without a QString of its text.
template<>
struct Codec<RecordId>
{
    static bool encode(const RecordId &value, Json &out)
    {
        out = value.toStdString();
        return true;
    }
    static bool decode(const Json &in, RecordId &out, Codecs::Error &error)
    {
        if (!in.is_string())
            return Codecs::wrongType(in, "a string", error);
        if (const auto uuid = UuidText::read(std::string_view(in.get_ref<const std::string &>()))) {
            out = RecordId(*uuid);
            return true;
        }
        QString text;
        if (!Codec<QString>::decode(in, text, error))
            return false;
        out = RecordId(text);
        return true;
    }
};

template<>
struct Codec<bool>
{
    static bool encode(bool value, Json &out)
    {
        out = value;
        return true;
    }
    static bool decode(const Json &in, bool &out, Codecs::Error &error)
    {
        if (!in.is_boolean())
            return Codecs::wrongType(in, "a boolean", error);
        out = in.get<bool>();
        return true;
    }
};

// Signed integers of any width: a whole JSON number within the type's range.
template<class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && std::is_signed_v<I> && !std::is_same_v<I, bool>>>
{
    static bool encode(I value, Json &out)
    {
        out = std::int64_t(value);
        return true;
    }
    static bool decode(const Json &in, I &out, Codecs::Error &error)
    {
        constexpr auto lo = std::numeric_limits<I>::min();
        constexpr auto hi = std::numeric_limits<I>::max();
        if (in.is_number_integer() && !in.is_number_unsigned()) {
            const auto v = in.get<std::int64_t>();
            if (v < std::int64_t(lo) || v > std::int64_t(hi))
                return Codecs::fail(error, "integer out of range");
            out = I(v);
            return true;
        }
        if (in.is_number_unsigned()) {
            const auto v = in.get<std::uint64_t>();
            if (v > std::uint64_t(hi))
                return Codecs::fail(error, "integer out of range");
            out = I(v);
            return true;
        }
        if (in.is_number_float()) {
            const double d = in.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d)
                return Codecs::fail(error, "expected a whole number");
            // hi converts up to 2^63 for int64; the comparison must exclude it
            if (d < double(lo) || d >= std::ldexp(1.0, std::numeric_limits<I>::digits))
                return Codecs::fail(error, "integer out of range");
            out = I(d);
            return true;
        }
        return Codecs::wrongType(in, "an integer", error);
    }
};

// Unsigned integers of any width: a whole JSON number from 0 to the type's maximum.
template<class U>
struct Codec<U, std::enable_if_t<std::is_integral_v<U> && std::is_unsigned_v<U> && !std::is_same_v<U, bool>>>
{
    static bool encode(U value, Json &out)
    {
        out = std::uint64_t(value);
        return true;
    }
    static bool decode(const Json &in, U &out, Codecs::Error &error)
    {
        constexpr auto hi = std::numeric_limits<U>::max();
        if (in.is_number_unsigned() || (in.is_number_integer() && in.get<std::int64_t>() >= 0)) {
            const auto v = in.get<std::uint64_t>();
            if (v > std::uint64_t(hi))
                return Codecs::fail(error, "integer out of range");
            out = U(v);
            return true;
        }
        if (in.is_number_integer())
            return Codecs::fail(error, "integer out of range");
        if (in.is_number_float()) {
            const double d = in.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d)
                return Codecs::fail(error, "expected a whole number");
            if (d < 0 || d >= std::ldexp(1.0, std::numeric_limits<U>::digits))
                return Codecs::fail(error, "integer out of range");
            out = U(d);
            return true;
        }
        return Codecs::wrongType(in, "an integer", error);
    }
};

template<>
struct Codec<double>
{
    static bool encode(double value, Json &out)
    {
        if (!std::isfinite(value))
            return false;
        out = value;
        return true;
    }
    static bool decode(const Json &in, double &out, Codecs::Error &error)
    {
        if (!in.is_number())
            return Codecs::wrongType(in, "a number", error);
        out = in.get<double>();
        if (!std::isfinite(out))
            return Codecs::fail(error, "number out of range");
        return true;
    }
};

// Dates: seconds since 2001-01-01 UTC as a JSON number (the default form).
template<>
struct Codec<Date>
{
    static bool encode(const Date &value, Json &out) { return Codec<double>::encode(value.secondsSince2001, out); }
    static bool decode(const Json &in, Date &out, Codecs::Error &error)
    {
        return Codec<double>::decode(in, out.secondsSince2001, error);
    }
};

// Dates as seconds since 1970-01-01 UTC.
struct UnixDateCodec
{
    static bool encode(const Date &value, Json &out) { return Codec<double>::encode(value.secondsSince1970(), out); }
    static bool decode(const Json &in, Date &out, Codecs::Error &error)
    {
        double seconds = 0;
        if (!Codec<double>::decode(in, seconds, error))
            return false;
        out = Date::fromSecondsSince1970(seconds);
        return true;
    }
};

// Dates as ISO 8601 text in UTC with whole seconds: "2024-05-01T12:30:00Z".
struct IsoDateCodec
{
    static bool encode(const Date &value, Json &out)
    {
        out = value.toIso8601().toStdString();
        return true;
    }
    static bool decode(const Json &in, Date &out, Codecs::Error &error)
    {
        QString text;
        if (!Codec<QString>::decode(in, text, error))
            return false;
        const auto date = Date::fromIso8601(text);
        if (!date)
            return Codecs::fail(error, "expected an ISO 8601 date");
        out = *date;
        return true;
    }
};

template<TextEnum E>
struct Codec<E>
{
    static bool encode(E value, Json &out)
    {
        const auto text = enumText(value);
        if (text.empty() && !enumFromText<E>(text))
            return false;
        out = std::string(text);
        return true;
    }
    static bool decode(const Json &in, E &out, Codecs::Error &error)
    {
        if (!in.is_string())
            return Codecs::wrongType(in, "a string", error);
        const auto value = enumFromText<E>(std::string_view(in.get_ref<const std::string &>()));
        if (!value)
            return Codecs::fail(error, "unknown case \"" + in.get<std::string>() + "\"");
        out = *value;
        return true;
    }
};

// Any JSON value, kept as it is.
template<>
struct Codec<Json>
{
    static bool encode(const Json &value, Json &out)
    {
        out = value;
        return true;
    }
    static bool decode(const Json &in, Json &out, Codecs::Error &)
    {
        out = in;
        return true;
    }
};

namespace Codecs {

template<class List, class Element>
struct ListCodec
{
    static bool encode(const List &value, Json &out)
    {
        out = Json::array();
        for (const auto &element : value) {
            Json item;
            if (!Codec<Element>::encode(element, item))
                return false;
            out.push_back(std::move(item));
        }
        return true;
    }
    static bool decode(const Json &in, List &out, Error &error)
    {
        if (!in.is_array())
            return wrongType(in, "an array", error);
        List result;
        result.reserve(decltype(result.size())(in.size()));
        size_t index = 0;
        for (const auto &item : in) {
            Element element{};
            if (item.is_null() || !Codec<Element>::decode(item, element, error)) {
                if (item.is_null())
                    error.message = "null element";
                error.path = "[" + std::to_string(index) + "]" + (error.path.empty() || error.path.front() == '[' ? "" : ".") + error.path;
                return false;
            }
            result.push_back(std::move(element));
            ++index;
        }
        out = std::move(result);
        return true;
    }
};

template<class Map, class Element>
struct MapCodec
{
    static bool encode(const Map &value, Json &out)
    {
        out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            Json item;
            if (!Codec<Element>::encode(it.value(), item))
                return false;
            out[it.key().toStdString()] = std::move(item);
        }
        return true;
    }
    static bool decode(const Json &in, Map &out, Error &error)
    {
        if (!in.is_object())
            return wrongType(in, "an object", error);
        Map result;
        for (auto it = in.begin(); it != in.end(); ++it) {
            Element element{};
            if (it.value().is_null() || !Codec<Element>::decode(it.value(), element, error)) {
                if (it.value().is_null())
                    error.message = "null value";
                error.path = it.key() + (error.path.empty() || error.path.front() == '[' ? "" : ".") + error.path;
                return false;
            }
            result.insert(QString::fromStdString(it.key()), std::move(element));
        }
        out = std::move(result);
        return true;
    }
};

template<class R, class F>
bool encodeField(const R &record, const F &f, Json &object)
{
    using T = typename F::Value;
    using C = typename F::ValueCodec;
    const T &value = record.*(f.member);
    Json item;
    if constexpr (isOptional<T>) {
        if (!value)
            return true;
        if (!C::encode(*value, item))
            return false;
    } else {
        if (!C::encode(value, item))
            return false;
    }
    object[std::string(f.key)] = std::move(item);
    return true;
}

template<class C>
constexpr bool acceptsNull()
{
    if constexpr (requires { C::acceptsNull; })
        return C::acceptsNull;
    else
        return false;
}

template<class R, class F>
bool decodeField(const Json &object, R &record, const F &f, Error &error)
{
    using T = typename F::Value;
    using C = typename F::ValueCodec;
    T &value = record.*(f.member);
    const auto it = object.find(f.key);
    auto located = [&](bool ok) {
        if (!ok)
            error.path = std::string(f.key) + (error.path.empty() || error.path.front() == '[' ? "" : ".") + error.path;
        return ok;
    };
    if constexpr (isOptional<T>) {
        if (it == object.end() || it->is_null()) {
            value.reset();
            return true;
        }
        typename T::value_type inner{};
        if (!located(C::decode(*it, inner, error)))
            return false;
        value = std::move(inner);
        return true;
    } else {
        if (it == object.end())
            return located(fail(error, "missing key"));
        if (it->is_null() && !acceptsNull<C>())
            return located(fail(error, "null value"));
        return located(C::decode(*it, value, error));
    }
}

} // namespace Codecs

template<class T>
struct Codec<QList<T>> : Codecs::ListCodec<QList<T>, T>
{
};

template<class T>
struct Codec<std::vector<T>> : Codecs::ListCodec<std::vector<T>, T>
{
};

template<class T>
struct Codec<QMap<QString, T>> : Codecs::MapCodec<QMap<QString, T>, T>
{
};

template<Record R>
struct Codec<R>
{
    static bool encode(const R &record, Json &out)
    {
        out = Json::object();
        return std::apply([&](const auto &...f) { return (Codecs::encodeField(record, f, out) && ...); }, R::fields());
    }
    static bool decode(const Json &in, R &out, Codecs::Error &error)
    {
        if (!in.is_object())
            return Codecs::wrongType(in, "an object", error);
        R record{};
        if (!std::apply([&](const auto &...f) { return (Codecs::decodeField(in, record, f, error) && ...); }, R::fields()))
            return false;
        out = std::move(record);
        return true;
    }
};

// Encodes a value (usually a record, or a list of records) as compact JSON text.
// Nothing when a value cannot be encoded (a real that is not finite).
template<class T>
std::optional<QString> encodeRecord(const T &value)
{
    Json json;
    if (!Codec<T>::encode(value, json))
        return std::nullopt;
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

namespace Codecs {
// Deeper documents are refused before parsing: every level costs stack
// further on (parsing, decoding, freeing).
inline constexpr int maxNesting = 512;
// Whether arrays and objects nest deeper than the limit (strings skipped).
bool nestsDeeperThan(std::string_view text, int limit);
} // namespace Codecs

// Decodes JSON text strictly; nothing on any failure, with its reason in error.
template<class T>
std::optional<T> decodeRecord(std::string_view text, std::string *error = nullptr)
{
    if (Codecs::nestsDeeperThan(text, Codecs::maxNesting)) {
        if (error)
            *error = "nested too deeply";
        return std::nullopt;
    }
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        if (error)
            *error = "not valid JSON";
        return std::nullopt;
    }
    Codecs::Error failure;
    T value{};
    if (json.is_null() || !Codec<T>::decode(json, value, failure)) {
        if (error)
            *error = json.is_null() ? std::string("null value") : failure.text();
        return std::nullopt;
    }
    return value;
}

template<class T>
std::optional<T> decodeRecord(const QString &text, std::string *error = nullptr)
{
    const QByteArray utf8 = text.toUtf8();
    return decodeRecord<T>(std::string_view(utf8.constData(), size_t(utf8.size())), error);
}

} // namespace Pemrox
