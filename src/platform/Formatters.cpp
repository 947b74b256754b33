/*
 * Turns byte counts, time distances, durations and fractions into short texts, keeping no state
 * between calls. formatByteCount() and formatRelativeTime() both walk a table of units to pick
 * one, the first from small to large and the second from large to small, so the order of each
 * table matters. Counts of time are cut off, while byte values are rounded to the decimals of
 * their unit.
 */
#include "platform/Formatters.h"

#include <array>
#include <cmath>

namespace Pemrox {

namespace {

// The test for a point protects whole numbers: 3.5 with 2 decimals goes from "3.50" to "3.5",
// while 100 with 0 decimals keeps its zeros.
QString trimmedNumber(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

struct UnitInfo
{
    ByteUnit unit;
    const char16_t *name;
    int decimals;
};

// The index is also the power of the base, so megabytes at index 2 stand for the base squared; a
// new unit must keep this order.
constexpr std::array<UnitInfo, 4> unitInfos{{{ByteUnit::bytes, u"bytes", 0},
                                             {ByteUnit::kilobytes, u"KB", 0},
                                             {ByteUnit::megabytes, u"MB", 1},
                                             {ByteUnit::gigabytes, u"GB", 2}}};

} // namespace

QString formatByteCount(qint64 bytes, ByteUnits units, ByteCountStyle style)
{
    if (!units)
        units = ByteUnit::bytes | ByteUnit::kilobytes | ByteUnit::megabytes | ByteUnit::gigabytes;
    const double base = style == ByteCountStyle::file ? 1000 : 1024;
    int smallest = -1;
    for (int i = 0; i < int(unitInfos.size()); ++i)
        if (units.testFlag(unitInfos[i].unit) && smallest < 0)
            smallest = i;
    // Negative counts read as zero too.
    if (bytes <= 0)
        return u"Zero "_qs + QString::fromUtf16(unitInfos[smallest].name);
    // The largest allowed unit that the count reaches.
    int chosen = smallest;
    for (int i = smallest; i < int(unitInfos.size()); ++i)
        if (units.testFlag(unitInfos[i].unit) && double(bytes) >= std::pow(base, i))
            chosen = i;
    const auto valueIn = [&](int i) { return double(bytes) / std::pow(base, i); };
    const auto rounded = [&](int i) {
        const double scale = std::pow(10.0, unitInfos[i].decimals);
        return std::round(valueIn(i) * scale) / scale;
    };
    // 999,999 bytes round to 1000 KB: shown as 1 MB when megabytes are allowed.
    for (int next = chosen + 1; next < int(unitInfos.size()) && rounded(chosen) >= base; ++next) {
        // A unit that is not allowed is passed over, and the value is rounded anew after a move
        // up: with all units allowed, 999,960,000 bytes round to 1000 MB and so read "1 GB".
        if (units.testFlag(unitInfos[next].unit))
            chosen = next;
    }
    if (chosen == 0)
        return bytes == 1 ? u"1 byte"_qs : u"%1 bytes"_qs.arg(bytes);
    // With only kilobytes allowed, 300 bytes round to 0 and are raised to "1 KB".
    const double value = std::max(1.0, rounded(chosen));
    return trimmedNumber(value, unitInfos[chosen].decimals) + u' ' + QString::fromUtf16(unitInfos[chosen].name);
}

QString formatRelativeTime(double seconds, double now, RelativeTimeStyle style)
{
    struct Unit
    {
        double seconds;
        const char16_t *one;
        const char16_t *many;
        const char16_t *shortOne;
        const char16_t *shortMany;
    };
    static constexpr std::array<Unit, 7> units{{
        {365 * 86400.0, u"year", u"years", u"yr.", u"yr."},
        {30 * 86400.0, u"month", u"months", u"mo.", u"mo."},
        {7 * 86400.0, u"week", u"weeks", u"wk.", u"wk."},
        {86400.0, u"day", u"days", u"day", u"days"},
        {3600.0, u"hour", u"hours", u"hr.", u"hr."},
        {60.0, u"minute", u"minutes", u"min.", u"min."},
        {1.0, u"second", u"seconds", u"sec.", u"sec."},
    }};
    const double distance = now - seconds;
    const double magnitude = std::fabs(distance);
    // Distances under one second match no row and stay in seconds, with a count of 0.
    const Unit *unit = &units.back();
    for (const Unit &candidate : units) {
        if (magnitude >= candidate.seconds) {
            unit = &candidate;
            break;
        }
    }
    // Cut off, so a time 5400 seconds back reads "1 hour ago".
    const auto count = qint64(magnitude / unit->seconds);
    const bool abbreviated = style == RelativeTimeStyle::abbreviated;
    const char16_t *name = count == 1 ? (abbreviated ? unit->shortOne : unit->one)
                                      : (abbreviated ? unit->shortMany : unit->many);
    const QString amount = QString::number(count) + u' ' + QString::fromUtf16(name);
    return distance >= 0 ? amount + u" ago"_qs : u"in "_qs + amount;
}

QString formatDuration(double seconds)
{
    // The test comes before the cast because NaN and infinity have no integer value; 3723.9
    // becomes 3723, shown as "1:02:03".
    const auto total = qint64(std::isfinite(seconds) && seconds > 0 ? seconds : 0);
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60 % 60;
    const qint64 rest = total % 60;
    if (hours > 0)
        return u"%1:%2:%3"_qs.arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
    return u"%1:%2"_qs.arg(minutes).arg(rest, 2, 10, QChar(u'0'));
}

QString formatPercent(double fraction)
{
    if (!std::isfinite(fraction))
        return u"0%"_qs;
    // Not clamped: 1.5 gives "150%".
    return QString::number(qint64(std::trunc(fraction * 100))) + u'%';
}

} // namespace Pemrox
