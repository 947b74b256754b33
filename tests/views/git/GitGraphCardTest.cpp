// The commit graph: the strokes of each graph character, the column palette,
// the 60-point cell, the refs badge and the count.

#include "views/git/GitGraphCard.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"

#include "GitCardFixture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Paints graph text onto a transparent image and samples single pixels, then checks the card that
// uses the same painting for its rows. The geometry behind the coordinates is a column 10 wide for
// each character: character i covers x from 10i to 10i + 10 and is centred at 10i + 5, with 12 as
// the middle of the 24-high cell. The colour follows the column and not the character. The later
// tests build cards directly or through the tab, and compare a graph decoded in slices with one
// built whole.
QImage cell(const QString &graphLine, const ThemeManager &theme, int width = 100)
{
    QImage image(width, 24, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared first. Alpha 0 then means that nothing
    // was drawn there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintGraphCell(painter, graphLine, theme);
    return image;
}

bool near(const QColor &a, const QColor &b)
{
    // The limit applies to each channel on its own and is exclusive: 100 against 123 is near, 100
    // against 124 is not.
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

// Whether a pixel is drawn in a colour (at any coverage) or left empty.
testing::AssertionResult drawnIn(const QImage &image, int x, int y, const QColor &color)
{
    const QColor pixel = image.pixelColor(x, y);
    // The image is not premultiplied, so a partly covered edge pixel keeps its colour and only has
    // a lower alpha. The threshold accepts such pixels but not a faint trace.
    if (pixel.alpha() > 60 && near(pixel, color))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << x << ", " << y << ") is " << pixel.name(QColor::HexArgb).toStdString()
                                       << ", not " << color.name().toStdString();
}

bool empty(const QImage &image, int x, int y)
{
    // Alpha must be exactly 0, so even the faint edge of a smoothed stroke counts as drawn.
    return image.pixelColor(x, y).alpha() == 0;
}

GitGraphData sample()
{
    // The tests address these rows by index: 0 has refs, 1 is a graph line without a commit and
    // with refs absent, 2 has empty refs, and 4 serves as a single commit. Reordering them breaks
    // the badge checks.
    return {{
        {u"9fceb02"_qs, u"Merge branch 'topic' into main with a subject far too long to fit in one line of the card"_qs,
         u"Ada"_qs, u"2 hours ago"_qs, u"HEAD -> main, origin/main"_qs, u"*   "_qs},
        {u"6E0D5A2C-8B39-4F0C-9D61-3C1A2B4D5E6F"_qs, {}, {}, {}, std::nullopt, u"|\\  "_qs},
        {u"1a2b3c4"_qs, u"Topic work"_qs, u"Bo"_qs, u"3 hours ago"_qs, u""_qs, u"| * "_qs},
        {u"0d1e2f3"_qs, u"Wide graph"_qs, u"Cy"_qs, u"4 days ago"_qs, u"tag: v1.0"_qs, u"| | | * "_qs},
        {u"5a6b7c8"_qs, u"Root"_qs, u"Ada"_qs, u"5 days ago"_qs, u""_qs, u"*"_qs},
    }};
}

} // namespace

TEST(GitGraphCardTest, EachCharacterDrawsItsStroke)
{
    CardFixture f;
    const QColor info = f.theme.infoColor();
    const QImage star = cell(u"* "_qs, f.theme);
    EXPECT_TRUE(drawnIn(star, 5, 12, info)) << "the dot is centred at (5, 12)";
    // A dot 8 across centred at x = 5 reaches from 1 to 9, so x = 2 lies inside it.
    EXPECT_TRUE(drawnIn(star, 2, 12, info));
    EXPECT_TRUE(empty(star, 5, 6)) << "8 across: nothing 6 above its centre";
    for (int x = 10; x < 20; ++x)
        EXPECT_TRUE(empty(star, x, 12)) << "a blank leaves column 1 empty";

    const QImage bar = cell(u"|"_qs, f.theme);
    EXPECT_TRUE(drawnIn(bar, 5, 0, info));
    EXPECT_TRUE(drawnIn(bar, 5, 23, info));
    // The bar is thin: 3 to the right of its centre is already empty, while the top and bottom
    // pixel rows are both covered.
    EXPECT_TRUE(empty(bar, 8, 12));

    const QColor success = f.theme.successColor();
    const QImage slash = cell(u" /"_qs, f.theme);
    EXPECT_TRUE(drawnIn(slash, 15, 12, success)) << "column 1 takes the second colour";
    EXPECT_TRUE(drawnIn(slash, 19, 1, success)) << "from the top right";
    EXPECT_TRUE(drawnIn(slash, 10, 22, success)) << "to the bottom left";
    // The opposite corner must stay empty; a stroke leaning the wrong way would pass the centre
    // check but fail here.
    EXPECT_TRUE(empty(slash, 11, 1));

    const QColor warning = f.theme.warningColor();
    // Two blanks move the backslash to column 2, so it runs from (20, 0) to the bottom right and
    // takes the third colour.
    const QImage back = cell(u"  \\"_qs, f.theme);
    EXPECT_TRUE(drawnIn(back, 25, 12, warning));
    EXPECT_TRUE(drawnIn(back, 20, 1, warning)) << "from the top left";
    EXPECT_TRUE(empty(back, 29, 1));

    // The underscore is drawn at mid-height, y = 12, and not at the bottom. Points near 30 and 40
    // show that it spans its whole column.
    const QImage under = cell(u"   _"_qs, f.theme);
    EXPECT_TRUE(drawnIn(under, 31, 12, f.theme.purpleColor()));
    EXPECT_TRUE(drawnIn(under, 39, 12, f.theme.purpleColor()));
    EXPECT_TRUE(empty(under, 35, 8));

    const QImage other = cell(u"a.-o"_qs, f.theme);
    for (int x = 0; x < 40; x += 3)
        for (int y = 0; y < 24; y += 3)
            EXPECT_TRUE(empty(other, x, y)) << "other characters draw nothing";
    const QImage shifted = cell(u"x*"_qs, f.theme);
    EXPECT_TRUE(drawnIn(shifted, 15, 12, success)) << "but still take their column";
}

TEST(GitGraphCardTest, PaletteRestartsAtColumnSix)
{
    CardFixture f;
    const ThemeColorRole expected[] = {ThemeColorRole::info,   ThemeColorRole::success, ThemeColorRole::warning,
                                       ThemeColorRole::purple, ThemeColorRole::error,   ThemeColorRole::orange,
                                       ThemeColorRole::info,   ThemeColorRole::success};
    // The role repeats after six columns: indexes 6 and 7 give info and success again, as 0 and 1
    // do.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(graphColumnRole(i), expected[i]) << i;
    const QImage wide = cell(u"      *"_qs, f.theme);
    EXPECT_TRUE(drawnIn(wide, 65, 12, f.theme.infoColor())) << "index 6 is drawn from x = 65, in info again";

    // The card cuts the cell at its 60-point frame.
    GitGraphCard card(GitGraphData{{{u"1234567"_qs, u"m"_qs, u"a"_qs, u"d"_qs, u""_qs, u"*     *"_qs}}}, f.theme);
    card.resize(600, card.sizeHint().height());
    card.show();
    const QImage shown = card.list()->viewport()->grab().toImage();
    // The grabbed image is in device pixels, so logical positions are scaled. At a ratio of 2, x =
    // 65 is read at 130.
    const qreal dpr = shown.devicePixelRatio();
    EXPECT_TRUE(near(shown.pixelColor(int(5 * dpr), int(12 * dpr)), f.theme.infoColor()));
    // Column 6 would put its dot at x = 65, outside the frame of 60. Its colour must therefore not
    // appear there, although the dot of column 0 does.
    EXPECT_FALSE(near(shown.pixelColor(int(65 * dpr), int(12 * dpr)), f.theme.infoColor()));
}

TEST(GitGraphCardTest, CountAndRefsBadge)
{
    CardFixture f;
    GitGraphCard card(sample(), f.theme);
    EXPECT_EQ(card.countLabel()->text(), u"5 commits"_qs) << "rows without a commit count too";
    // The badge position is computed from whatever row rectangle is passed in, so the card need
    // not be shown for these checks.
    const QRect row(0, 0, 600, card.list()->rowHeight());
    EXPECT_FALSE(card.refsBadgeRect(0, row).isEmpty());
    EXPECT_TRUE(card.refsBadgeRect(1, row).isEmpty()) << "refs absent";
    EXPECT_TRUE(card.refsBadgeRect(2, row).isEmpty()) << "refs empty";
    EXPECT_GE(card.refsBadgeRect(0, row).left(), GitGraphCard::cellWidth);
    EXPECT_GE(card.list()->rowHeight(), GitGraphCard::cellHeight);

    // As with the file count, there is no singular form, and an empty graph still shows a count of
    // 0 and a list without rows.
    GitGraphCard one(GitGraphData{{sample().commits[4]}}, f.theme);
    EXPECT_EQ(one.countLabel()->text(), u"1 commits"_qs);
    GitGraphCard none(GitGraphData{}, f.theme);
    EXPECT_EQ(none.countLabel()->text(), u"0 commits"_qs);
    EXPECT_EQ(none.list()->rowCount(), 0);
}

TEST(GitGraphCardTest, RegisteredWithItsFailureText)
{
    GitResultCardTab tab;
    tab.append<EntryType::gitGraphUI>(sample());
    auto *card = tab.cardOf<GitGraphCard>(EntryType::gitGraphUI);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->data(), sample());
    shootInThemes(tab, *card, u"git-graph-fixture"_qs);

    tab.vm->appendTypedEntry(EntryType::gitGraphUI, u"{\"commits\":[{\"shortHash\":1}]}"_qs);
    const auto row = tab.rowOf(EntryType::gitGraphUI);
    ASSERT_TRUE(row);
    // A hash given as a number makes the record fail, which leaves the row without a card and with
    // the text for this entry type instead.
    EXPECT_EQ(row->card(), nullptr);
    EXPECT_EQ(row->failureText(), u"Error decoding graph data"_qs);
}

// A long graph comes in slices from the worker: the card ends as the one
// built from the whole record; a graph that does not decode says so.
TEST(GitGraphCardTest, SlicedEndsLikeTheWholeRecord)
{
    GitResultCardTab tab;
    tab.model->setOffThreadDecodeSize(1); // every record on the worker, in slices
    GitGraphData graph;
    // The five sample rows repeat 240 times, so the lines without a commit are spread over the
    // slices too.
    for (int i = 0; i < 1200; ++i)
        graph.commits.append(sample().commits[i % 5]);
    tab.append<EntryType::gitGraphUI>(graph);
    auto *card = tab.cardOf<GitGraphCard>(EntryType::gitGraphUI);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->data(), graph);
    GitGraphCard whole(graph, tab.theme);
    // The width is set before the height is asked for, and it must match the width of the tab's
    // card because the complete pictures are compared below.
    whole.resize(720, 10);
    whole.resize(720, whole.sizeHint().height());
    whole.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(card->countLabel()->text(), u"1200 commits"_qs);
    EXPECT_EQ(card->list()->rowCount(), 1200);
    EXPECT_EQ(card->sizeHint(), whole.sizeHint());
    EXPECT_EQ(card->grab().toImage(), whole.grab().toImage());

    tab.vm->appendTypedEntry(EntryType::gitGraphUI, u"{\"commits\":[{\"shortHash\":1}]}"_qs);
    const auto row = tab.rowOf(EntryType::gitGraphUI);
    ASSERT_TRUE(row);
    // Decoding runs on the worker here, so the row has to leave its pending state before a missing
    // card means a failure.
    waitUntil([&] { return row->shown() != HistoryEntryRow::Shown::pending && tab.model->pendingDecodeCount() == 0; });
    EXPECT_EQ(row->card(), nullptr);
    EXPECT_EQ(row->failureText(), u"Error decoding graph data"_qs);
}
