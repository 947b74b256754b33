/*
 * Checks plain data steps with no process or tab: decoding npm's outdated entries, turning them
 * into rows and sorting recent files newest first.
 */
#include "packages/DriftRows.h"

#include <gtest/gtest.h>

using namespace Pemrox;

TEST(DriftRows, DefaultsAndOrder)
{
    QMap<QString, NpmOutdatedEntry> entries;
    entries.insert(u"bare"_qs, NpmOutdatedEntry{});
    entries.insert(u"jest"_qs, NpmOutdatedEntry{u"1.0.0"_qs, u"1.2.0"_qs, u"2.0.0"_qs, u"devDependencies"_qs});
    const auto rows = makeDependencyDriftItems(entries);
    ASSERT_EQ(rows.size(), 2);
    // Looked up with contains, so the row order stays open. Absent versions become "-" and an
    // absent type "dependencies".
    EXPECT_TRUE(rows.contains(DependencyDriftItem{u"bare"_qs, u"-"_qs, u"-"_qs, u"-"_qs, u"dependencies"_qs}));
    EXPECT_TRUE(rows.contains(DependencyDriftItem{u"jest"_qs, u"1.0.0"_qs, u"1.2.0"_qs, u"2.0.0"_qs, u"devDependencies"_qs}));
    EXPECT_TRUE(makeDependencyDriftItems({}).isEmpty());
    // A null value and a missing key decode alike, to nullopt.
    EXPECT_EQ(decodeRecord<NpmOutdatedEntry>(QString(u"{\"current\":\"1\",\"type\":null}"_qs)),
              (NpmOutdatedEntry{u"1"_qs, std::nullopt, std::nullopt, std::nullopt}));

    const Date today = Date::now();
    // All three dates derive from one reading of the clock, 86400 seconds to a day.
    QList<RecentFile> files{{u"yesterday"_qs, Date{today.secondsSince2001 - 86400}},
                            {u"today"_qs, today},
                            {u"lastWeek"_qs, Date{today.secondsSince2001 - 7 * 86400}}};
    sortRecentFilesByDate(files);
    EXPECT_EQ(files.at(0).first, u"today"_qs);
    EXPECT_EQ(files.at(1).first, u"yesterday"_qs);
    EXPECT_EQ(files.at(2).first, u"lastWeek"_qs);
}
