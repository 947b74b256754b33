#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

namespace Pemrox {

// A moment in time held as seconds since 2001-01-01 00:00:00 UTC, fraction kept.
// Records store dates in this form; JSON writes them as this number unless a
// record asks for seconds since 1970 or ISO 8601 text.
struct Date
{
    static constexpr double unixOffset = 978307200.0; // 2001-01-01 in seconds since 1970

    double secondsSince2001 = 0;

    static Date now();
    static Date fromSecondsSince1970(double seconds) { return Date{seconds - unixOffset}; }
    static Date fromDateTime(const QDateTime &dateTime);
    // Parses "YYYY-MM-DDTHH:MM:SSZ" (whole seconds, UTC); nothing for any other text.
    static std::optional<Date> fromIso8601(const QString &text);

    double secondsSince1970() const { return secondsSince2001 + unixOffset; }
    QDateTime toDateTime() const;
    // "YYYY-MM-DDTHH:MM:SSZ", whole seconds, UTC.
    QString toIso8601() const;

    auto operator<=>(const Date &) const = default;
};

} // namespace Pemrox
