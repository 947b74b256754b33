/*
 * Checks the UUID text helpers and Date, whose raw value counts seconds from 2001-01-01 UTC, by
 * comparing their results for fixed inputs with known texts and numbers.
 */
#include "platform/Date.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

using namespace Pemrox;

TEST(Uuid, FreshTextIsUpperCaseHyphenated)
{
    const QString a = newUuidText();
    EXPECT_EQ(a.size(), 36);
    EXPECT_TRUE(isUuidText(a));
    EXPECT_EQ(a, a.toUpper());
    EXPECT_NE(a, newUuidText());
}

TEST(Uuid, RecognisesOnlyHyphenatedForm)
{
    // Lower case passes, though newUuidText itself writes upper case.
    EXPECT_TRUE(isUuidText(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_qs));
    EXPECT_FALSE(isUuidText(u"E621E1F8C36C495A93FC0C247A3E6E5F"_qs));
    EXPECT_FALSE(isUuidText(u"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"_qs));
    EXPECT_FALSE(isUuidText(u"G621E1F8-C36C-495A-93FC-0C247A3E6E5F"_qs));
}

TEST(Date, EpochsAgree)
{
    EXPECT_EQ(Date{0}.toIso8601(), u"2001-01-01T00:00:00Z"_qs);
    EXPECT_EQ(Date::fromSecondsSince1970(0).toIso8601(), u"1970-01-01T00:00:00Z"_qs);
    // From 1970 to 2001 is 978307200 seconds, so one day before 2001 gives 978220800.
    EXPECT_DOUBLE_EQ(Date{-86400}.secondsSince1970(), 978307200.0 - 86400);
    const auto now = Date::now();
    // QDateTime keeps whole milliseconds, so the two readings may differ by part of one.
    EXPECT_NEAR(double(now.toDateTime().toMSecsSinceEpoch()) / 1000.0, now.secondsSince1970(), 0.001);
}

TEST(Date, Iso8601IsStrict)
{
    const auto parsed = Date::fromIso8601(u"2024-02-29T23:59:58Z"_qs);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toIso8601(), u"2024-02-29T23:59:58Z"_qs);
    // In turn: a day the year lacks, a space for the T, no zone, a fraction, a numeric offset, a
    // null string.
    for (const auto &bad : {u"2023-02-29T00:00:00Z"_qs, u"2024-01-01 00:00:00Z"_qs, u"2024-01-01T00:00:00"_qs,
                            u"2024-01-01T00:00:00.5Z"_qs, u"2024-01-01T00:00:00+01:00"_qs, QString()})
        EXPECT_FALSE(Date::fromIso8601(bad)) << bad.toStdString();
    // fractions are dropped on writing
    EXPECT_EQ(Date{0.75}.toIso8601(), u"2001-01-01T00:00:00Z"_qs);
}
