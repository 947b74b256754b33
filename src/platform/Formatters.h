#pragma once

// The texts of numbers that cards and completion show: byte counts, relative
// times, durations and percentages. Pure functions of their arguments
// (QtCore only, so headless code may use them too).

#include <QFlags>
#include <QString>

namespace Pemrox {

enum class ByteUnit { bytes = 1, kilobytes = 2, megabytes = 4, gigabytes = 8 };
Q_DECLARE_FLAGS(ByteUnits, ByteUnit)
Q_DECLARE_OPERATORS_FOR_FLAGS(ByteUnits)

// file: decimal units (1000 bytes to the kilobyte); memory: 1024.
enum class ByteCountStyle { file, memory };

// A byte count in the largest allowed unit that the count reaches (else the
// smallest allowed): bytes and kilobytes without decimals, megabytes with at
// most one, gigabytes with at most two, trailing zeros dropped; below one of
// the smallest unit "1"; zero reads "Zero KB" (or "Zero bytes").
// Examples: "999 KB", "3.5 MB", "1.25 GB", "1 byte", "512 bytes".
QString formatByteCount(qint64 bytes, ByteUnits units, ByteCountStyle style = ByteCountStyle::file);

// A file size with the units kilobytes, megabytes and gigabytes, decimal:
// "Zero KB", "12 KB", "3.4 MB", "1.25 GB".
inline QString formatFileSize(qint64 bytes)
{
    return formatByteCount(bytes, ByteUnit::kilobytes | ByteUnit::megabytes | ByteUnit::gigabytes);
}

enum class RelativeTimeStyle { full, abbreviated };

// How long ago (or ahead) a time is from now, in the largest whole unit:
// "2 hours ago", "1 minute ago", "in 3 days"; abbreviated: "2 hr. ago",
// "5 min. ago", "3 days ago", "1 wk. ago". Seconds since the same epoch.
QString formatRelativeTime(double seconds, double now, RelativeTimeStyle style = RelativeTimeStyle::full);

// A duration as "m:ss", or "h:mm:ss" from one hour on: "0:05", "1:15",
// "1:02:03". Negative durations read "0:00"; fractions are cut off.
QString formatDuration(double seconds);

// A fraction as a percentage: times 100, cut toward zero, then "%": 0.999 is "99%".
QString formatPercent(double fraction);

} // namespace Pemrox
