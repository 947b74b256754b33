// The blame table: author clicks highlight and dim, the badge clears the
// filter, authors compare exactly, and the pointing hand over author labels.

#include "views/git/GitBlameTable.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"

#include "GitCardFixture.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Rows 0 and 1 share an author, row 2 differs from them only in case, and row 3 has a name wider
// than its box. The tests pick rows by these indexes.
GitBlameData sample()
{
    return {u"src/parser.c"_qs,
            {{1, u" #include <stdio.h>"_qs, u"1a2b3c4"_qs, u"Ada Lovelace"_qs, u"2024-03-01"_qs},
             {2, u" "_qs, u"5d6e7f8"_qs, u"Ada Lovelace"_qs, u"2024-03-02"_qs},
             {3, u" \tint main(void) { return 0; }"_qs, u"9a8b7c6"_qs, u"ada lovelace"_qs, u"2024-03-03"_qs},
             {4, u"     // an author name far too long for its box"_qs, u"0f0e0d0"_qs,
              u"Bartholomew Featherstonehaugh-Smythe"_qs, u"2024-03-04"_qs}}};
}

// The centre of a row's author label in the list's viewport.
QPoint authorPoint(const GitBlameTable &table, int row)
{
    const LazyListView *list = table.list();
    // The row's place in the content less the scroll position: scrolled by 10 pixels, row 2 begins
    // at twice the row height minus 10. The label's place within the row comes from the table's
    // own authorRect(), so the clicks follow its layout.
    const QRect rect(0, row * list->rowHeight() - list->verticalScrollBar()->value(), list->viewport()->width(),
                     list->rowHeight());
    return GitBlameTable::authorRect(rect).center();
}

// One pair for each line, the selected flag first and the dimmed flag second. With a filter set,
// one of the two is expected to be true in each pair; without one, neither.
std::vector<std::pair<bool, bool>> flags(const GitBlameTable &table)
{
    std::vector<std::pair<bool, bool>> out;
    for (qsizetype i = 0; i < table.data().lines.size(); ++i)
        out.emplace_back(table.rowFlags(i).isSelectedAuthor, table.rowFlags(i).isDimmed);
    return out;
}

} // namespace

TEST(GitBlameTableTest, AuthorClicksHighlightAndTheBadgeClears)
{
    CardFixture f;
    const GitBlameData given = sample();
    GitBlameTable table(given, f.theme);
    table.resize(640, 300);
    // Children of a window that is not shown report isVisible() as false, so without this the
    // checks on the badge would say nothing about the filter.
    table.show();
    EXPECT_EQ(table.titleLabel()->text(), u"Git Blame: src/parser.c"_qs);
    EXPECT_FALSE(table.filterBadge()->isVisible());
    using Flags = std::vector<std::pair<bool, bool>>;
    EXPECT_EQ(flags(table), (Flags{{false, false}, {false, false}, {false, false}, {false, false}}));

    QTest::mouseClick(table.list()->viewport(), Qt::LeftButton, {}, authorPoint(table, 0));
    EXPECT_EQ(table.selectedAuthor(), u"Ada Lovelace"_qs);
    EXPECT_EQ(flags(table), (Flags{{true, false}, {true, false}, {false, true}, {false, true}}))
        << "both commits of the author; a name differing in case is another author";
    EXPECT_TRUE(table.filterBadge()->isVisible());
    EXPECT_EQ(table.filterBadgeText(), u"• Filtered by: Ada Lovelace"_qs);
    saveCardShot(table, u"git-blame-filtered"_qs);

    // Switches the filter directly from one author to another, without clearing it in between.
    QTest::mouseClick(table.list()->viewport(), Qt::LeftButton, {}, authorPoint(table, 2));
    EXPECT_EQ(table.selectedAuthor(), u"ada lovelace"_qs) << "a dimmed row's author takes the filter";
    EXPECT_EQ(flags(table), (Flags{{false, true}, {false, true}, {true, false}, {false, true}}));

    QTest::mouseClick(table.list()->viewport(), Qt::LeftButton, {}, authorPoint(table, 2));
    EXPECT_FALSE(table.selectedAuthor()) << "the selected author again clears it";
    EXPECT_FALSE(table.filterBadge()->isVisible());

    // The name is too long for its box, but the click goes to the middle of the box and must
    // select the author all the same.
    QTest::mouseClick(table.list()->viewport(), Qt::LeftButton, {}, authorPoint(table, 3));
    ASSERT_TRUE(table.selectedAuthor());
    QTest::mouseClick(table.filterBadge(), Qt::LeftButton);
    EXPECT_FALSE(table.selectedAuthor()) << "the badge clears the filter";
    EXPECT_EQ(flags(table), (Flags{{false, false}, {false, false}, {false, false}, {false, false}}));

    // Clicks beside the author label (the hash, the source) change nothing.
    const QPoint source(GitBlameTable::gutterWidth + 80, authorPoint(table, 1).y());
    // Both clicks are on row 1 at the height of its author label, the first 80 pixels past the
    // gutter and the second 10 pixels from the left edge, so only the horizontal position keeps
    // them off the label.
    QTest::mouseClick(table.list()->viewport(), Qt::LeftButton, {}, source);
    QTest::mouseClick(table.list()->viewport(), Qt::LeftButton, {}, QPoint(10, authorPoint(table, 1).y()));
    EXPECT_FALSE(table.selectedAuthor());
    // QList copies share one buffer until somebody writes to them. Equal addresses show that the
    // table still uses the caller's buffer; a non-const access to the list inside the table could
    // detach it and copy every line.
    EXPECT_EQ(table.data().lines.constData(), given.lines.constData()) << "the lines read where they are, not copied";
}

TEST(GitBlameTableTest, PointingHandOnlyOverAuthors)
{
    CardFixture f;
    GitBlameTable table(sample(), f.theme);
    table.resize(640, 300);
    table.show();
    QWidget *viewport = table.list()->viewport();
    QTest::mouseMove(viewport, authorPoint(table, 1));
    EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    // The hand is showing from the move before, so this also proves that leaving the label takes
    // it away again.
    QTest::mouseMove(viewport, QPoint(GitBlameTable::gutterWidth + 100, authorPoint(table, 1).y()));
    EXPECT_NE(viewport->cursor().shape(), Qt::PointingHandCursor);
}

TEST(GitBlameTableTest, EmptyAndThemed)
{
    CardFixture f;
    // Neither shown nor resized: the title and the row count have to be right as soon as the table
    // is built, even with no lines.
    GitBlameTable empty(GitBlameData{u"empty.txt"_qs, {}}, f.theme);
    EXPECT_EQ(empty.list()->rowCount(), 0);
    EXPECT_EQ(empty.titleLabel()->text(), u"Git Blame: empty.txt"_qs);

    GitBlameTable table(sample(), f.theme);
    table.resize(640, 200);
    table.show();
    shootInThemes(f, table, u"git-blame"_qs);
}
