/*
 * Pins down the exact text given for byte counts, relative times, durations and percentages, and
 * the way paths are split into parts. Each test walks a table of inputs and expected strings, so
 * another edge case is one more row, and a mismatch prints the input that caused it.
 */
#include "platform/Formatters.h"
#include "platform/PathText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Pemrox;

// In file style the rows show whole KB (1500 gives 2 KB), up to one decimal for MB (3.45 gives
// 3.5) and two for GB (1.25). The largest allowed unit takes all that is left, hence 4000 GB.
TEST(Formatters, ByteCounts)
{
    // With bytes left out, KB is the smallest unit: a single byte shows as 1 KB instead of
    // rounding away, and zero or a negative count reads as zero.
    const ByteUnits fileUnits = ByteUnit::kilobytes | ByteUnit::megabytes | ByteUnit::gigabytes;
    const ByteUnits upToMegabytes = ByteUnit::bytes | ByteUnit::kilobytes | ByteUnit::megabytes;
    const struct
    {
        qint64 bytes;
        ByteUnits units;
        ByteCountStyle style;
        const char *text;
    } cases[] = {
        {0, fileUnits, ByteCountStyle::file, "Zero KB"},
        {-5, fileUnits, ByteCountStyle::file, "Zero KB"},
        {1, fileUnits, ByteCountStyle::file, "1 KB"},
        {1500, fileUnits, ByteCountStyle::file, "2 KB"},
        {999'499, fileUnits, ByteCountStyle::file, "999 KB"},
        {999'999, fileUnits, ByteCountStyle::file, "1 MB"}, // 1000 KB after rounding
        {1'000'000, fileUnits, ByteCountStyle::file, "1 MB"},
        {3'450'000, fileUnits, ByteCountStyle::file, "3.5 MB"},
        {1'250'000'000, fileUnits, ByteCountStyle::file, "1.25 GB"},
        {4'000'000'000'000, fileUnits, ByteCountStyle::file, "4000 GB"},
        // Bytes allowed, gigabytes not: a big file stays in MB.
        {0, upToMegabytes, ByteCountStyle::file, "Zero bytes"},
        {1, upToMegabytes, ByteCountStyle::file, "1 byte"},
        {512, upToMegabytes, ByteCountStyle::file, "512 bytes"},
        {5'000'000'000, upToMegabytes, ByteCountStyle::file, "5000 MB"},
        // Memory style counts 1024 to the unit.
        {17'179'869'184, ByteUnit::megabytes | ByteUnit::gigabytes, ByteCountStyle::memory, "16 GB"},
        {536'870'912, ByteUnit::megabytes | ByteUnit::gigabytes, ByteCountStyle::memory, "512 MB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatByteCount(c.bytes, c.units, c.style), QString::fromUtf8(c.text)) << c.bytes;
    EXPECT_EQ(formatFileSize(3'450'000), u"3.5 MB"_qs);
}

// Counts are cut, not rounded: 7199 seconds is one short of two hours and reads as 1 hour. The
// largest unit that fits is used, so 14 days become 2 weeks and 400 days 1 year.
TEST(Formatters, RelativeTimes)
{
    // The current time is passed in, so the results don't depend on when the test runs.
    const double now = 1'000'000;
    const struct
    {
        // Seconds before now; a negative value lies in the future, as -3 * 86400 gives "in 3
        // days".
        double ago;
        RelativeTimeStyle style;
        const char *text;
    } cases[] = {
        {0, RelativeTimeStyle::full, "0 seconds ago"},
        {1, RelativeTimeStyle::full, "1 second ago"},
        {59, RelativeTimeStyle::full, "59 seconds ago"},
        {60, RelativeTimeStyle::full, "1 minute ago"},
        {7199, RelativeTimeStyle::full, "1 hour ago"},
        {7200, RelativeTimeStyle::full, "2 hours ago"},
        {86400 * 3, RelativeTimeStyle::full, "3 days ago"},
        {86400 * 14, RelativeTimeStyle::full, "2 weeks ago"},
        {86400 * 400, RelativeTimeStyle::full, "1 year ago"},
        {-3 * 86400, RelativeTimeStyle::full, "in 3 days"},
        {300, RelativeTimeStyle::abbreviated, "5 min. ago"},
        {7200, RelativeTimeStyle::abbreviated, "2 hr. ago"},
        {86400, RelativeTimeStyle::abbreviated, "1 day ago"},
        {86400 * 7, RelativeTimeStyle::abbreviated, "1 wk. ago"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatRelativeTime(now - c.ago, now, c.style), QString::fromUtf8(c.text)) << c.ago;
}

// Fractions are dropped towards zero: 5.9 seconds read 0:05, 0.999 reads 99% and -0.019 reads -1%.
// Negative durations become 0:00, while percentages may be negative or pass 100.
TEST(Formatters, DurationsAndPercentages)
{
    // Hours appear only from 3600 seconds on, and the minutes are then padded: 3723 is 3600 + 2 *
    // 60 + 3, so 1:02:03.
    const std::pair<double, const char *> durations[] = {
        {0, "0:00"}, {5.9, "0:05"}, {75, "1:15"}, {3599, "59:59"}, {3723, "1:02:03"}, {-4, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(formatDuration(seconds), QString::fromUtf8(text)) << seconds;
    const std::pair<double, const char *> percentages[] = {
        {0, "0%"}, {0.5, "50%"}, {0.999, "99%"}, {1, "100%"}, {1.5, "150%"}, {-0.019, "-1%"},
        {std::numeric_limits<double>::infinity(), "0%"},
    };
    for (const auto &[fraction, text] : percentages)
        EXPECT_EQ(formatPercent(fraction), QString::fromUtf8(text)) << fraction;
}

// Trailing slashes go before the split, so "src/ma/" ends in "ma" and not in nothing. The root is
// kept as a single slash and is its own parent and last part; a bare name has an empty parent.
TEST(PathText, ComponentsOfPaths)
{
    const struct
    {
        const char *path;
        const char *trimmed;
        const char *last;
        const char *parent;
    } cases[] = {
        {"src/main.cpp", "src/main.cpp", "main.cpp", "src"},
        {"src/ma/", "src/ma", "ma", "src"},
        {"/usr", "/usr", "usr", "/"},
        {"/", "/", "/", "/"},
        {"///", "/", "/", "/"},
        {"notes.txt", "notes.txt", "notes.txt", ""},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(withoutTrailingSlashes(path), QString::fromUtf8(c.trimmed)) << c.path;
        EXPECT_EQ(lastPathComponent(path), QString::fromUtf8(c.last)) << c.path;
        EXPECT_EQ(deletingLastPathComponent(path), QString::fromUtf8(c.parent)) << c.path;
    }
}
