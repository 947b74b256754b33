/*
 * Converts between the stored seconds since 2001 and clocks, QDateTime and ISO text. The
 * conversions pass through seconds since 1970, so the offset is applied in one place.
 */
#include "platform/Date.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <cmath>

namespace Pemrox {

Date Date::now()
{
    using namespace std::chrono;
    const auto since1970 = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromSecondsSince1970(since1970);
}

Date Date::fromDateTime(const QDateTime &dateTime)
{
    return fromSecondsSince1970(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Date::toDateTime() const
{
    // Rounds to the nearest millisecond, as a double may lie just below the intended value.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSince1970() * 1000.0)), QTimeZone::utc());
}

QString Date::toIso8601() const
{
    // Floor, not truncation, keeps times before 1970 right: -0.5 becomes -1, which is 23:59:59 and
    // not 00:00:00.
    const auto whole = qint64(std::floor(secondsSince1970()));
    return QDateTime::fromSecsSinceEpoch(whole, QTimeZone::utc()).toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_qs);
}

std::optional<Date> Date::fromIso8601(const QString &text)
{
    static const QRegularExpression form(u"^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"_qs);
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks digits only; 2023-02-29 matches it and is refused here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return fromSecondsSince1970(double(QDateTime(day, time, QTimeZone::utc()).toSecsSinceEpoch()));
}

} // namespace Pemrox
