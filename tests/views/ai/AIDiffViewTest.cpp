// The diff card: totals, the two layouts, the file row and the layout kept
// across records.

#include "views/ai/AIDiffView.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"

#include "CardFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

using LineType = AIDiffData::DiffLine::LineType;

// Builds one diff line. The first field is the same "L" for each line, so nothing here depends on
// lines being told apart by it. Pass std::nullopt for the side a line does not exist on: a removed
// line has no new number, an added line no old one.
AIDiffData::DiffLine line(LineType type, const QString &content, std::optional<qint64> oldNumber,
                          std::optional<qint64> newNumber)
{
    return {u"L"_qs, content, type, oldNumber, newNumber};
}

AIDiffData sample()
{
    AIDiffData data;
    data.id = u"D"_qs;
    data.oldFile = u"a/main.c"_qs;
    data.newFile = u"b/main.c"_qs;
    data.hunks = {
        {u"H1"_qs, u"@@ -1,3 +1,3 @@"_qs,
         {line(LineType::context, u"int a;"_qs, 1, 1), line(LineType::removed, u"int b;"_qs, 2, std::nullopt),
          line(LineType::added, u"int c;"_qs, std::nullopt, 2), line(LineType::context, u"int d;"_qs, 3, 3)}},
        {u"H2"_qs, u"@@ -10,0 +10,2 @@"_qs,
         {line(LineType::added, u"x"_qs, std::nullopt, 10), line(LineType::added, u"y"_qs, std::nullopt, 11)}},
    };
    return data;
}

// Returns the text as the view holds it, with the "+ ", "- " or two-space marker included, so
// comparing lists checks order, markers and content at once.
QStringList texts(const StyledTextView *view)
{
    QStringList out;
    for (const CodeLine &l : view->lines())
        out.append(l.text);
    return out;
}

} // namespace

TEST(AIDiffViewTest, TotalsAndBothLayouts)
{
    CardFixture f;
    AIDiffView card(sample(), f.theme);
    card.resize(640, card.sizeHint().height());
    card.show();
    EXPECT_EQ(card.header()->title(), u"Changes"_qs);
    EXPECT_EQ(card.additionsLabel()->text(), u"+3"_qs) << "added lines of every hunk count together";
    EXPECT_EQ(card.deletionsLabel()->text(), u"-1"_qs);

    EXPECT_EQ(card.viewMode(), AIDiffView::ViewMode::unified);
    // isVisible() is true only for a widget whose parents are shown too, so these checks depend on
    // the show() above.
    EXPECT_TRUE(card.unifiedView()->isVisible());
    EXPECT_FALSE(card.splitBody()->isVisible());
    // Hunk headers stand as lines of their own without a marker, so the eight entries are two
    // headers plus six diff lines.
    EXPECT_EQ(texts(card.unifiedView()), (QStringList{u"@@ -1,3 +1,3 @@"_qs, u"  int a;"_qs, u"- int b;"_qs,
                                                      u"+ int c;"_qs, u"  int d;"_qs, u"@@ -10,0 +10,2 @@"_qs,
                                                      u"+ x"_qs, u"+ y"_qs}));
    // Index 2 is the removed line: the first hunk header takes 0 and the context line "int a;"
    // takes 1.
    const CodeLine &removed = card.unifiedView()->lines()[2];
    // The pair is {old, new}. The line has old number 2 and no new number, and the missing one is
    // stored as 0.
    EXPECT_EQ(removed.numbers, (std::array<int, 2>{2, 0})) << "an absent number leaves its cell empty";
    EXPECT_EQ(removed.color, CardColor::role(ThemeColorRole::error));
    EXPECT_EQ(removed.background, CardColor::role(ThemeColorRole::error, 0.1));
    EXPECT_EQ(card.unifiedView()->lines()[1].background, CardColor::clear());

    QTest::mouseClick(card.splitButton(), Qt::LeftButton);
    EXPECT_EQ(card.viewMode(), AIDiffView::ViewMode::sideBySide);
    EXPECT_FALSE(card.unifiedView()->isVisible());
    EXPECT_TRUE(card.splitBody()->isVisible());
    // The second hunk adds nothing to this side, so the columns hold three and five lines: no
    // blank filler lines are put in to keep them level.
    EXPECT_EQ(texts(card.originalView()), (QStringList{u"  int a;"_qs, u"- int b;"_qs, u"  int d;"_qs}))
        << "no hunk headers, no added lines";
    EXPECT_EQ(texts(card.modifiedView()),
              (QStringList{u"  int a;"_qs, u"+ int c;"_qs, u"  int d;"_qs, u"+ x"_qs, u"+ y"_qs}));

    // A newer record keeps the layout; switching back shows the hunk headers again.
    AIDiffData next = sample();
    // The lines stay as they were and just the title changes, so a difference in the header comes
    // from the new record while the layout comes from the card.
    next.title = u"main.c"_qs;
    card.setRecord(next);
    EXPECT_EQ(card.viewMode(), AIDiffView::ViewMode::sideBySide);
    EXPECT_EQ(card.header()->title(), u"main.c"_qs);
    QTest::mouseClick(card.unifiedButton(), Qt::LeftButton);
    EXPECT_TRUE(card.unifiedView()->isVisible());
    EXPECT_EQ(texts(card.unifiedView()).filter(u"@@"_qs), (QStringList{u"@@ -1,3 +1,3 @@"_qs, u"@@ -10,0 +10,2 @@"_qs}));
}

TEST(AIDiffViewTest, FileRowEmptyDiffAndLongDiff)
{
    CardFixture f;
    // The row needs both names. The four cases cover each combination of present and absent, and
    // just the first one shows it.
    struct Case
    {
        std::optional<QString> oldFile, newFile;
        bool row;
    };
    for (const Case &c : {Case{u"a"_qs, u"b"_qs, true}, Case{std::nullopt, u"b"_qs, false},
                          Case{u"a"_qs, std::nullopt, false}, Case{std::nullopt, std::nullopt, false}}) {
        AIDiffData data;
        data.oldFile = c.oldFile;
        data.newFile = c.newFile;
        data.title = u""_qs;
        AIDiffView card(data, f.theme);
        card.show();
        EXPECT_EQ(card.fileRow()->isVisible(), c.row);
        EXPECT_EQ(card.header()->title(), u""_qs) << "an empty title stays empty";
        EXPECT_EQ(card.additionsLabel()->text(), u"+0"_qs);
        EXPECT_EQ(card.deletionsLabel()->text(), u"-0"_qs);
        EXPECT_EQ(card.unifiedView()->lineCount(), 0);
        // Set directly instead of by a click. Line counts cannot be negative, so a sum of 0 proves
        // that both sides are empty.
        card.setViewMode(AIDiffView::ViewMode::sideBySide);
        EXPECT_EQ(card.originalView()->lineCount() + card.modifiedView()->lineCount(), 0);
    }

    // 500 context lines plus the hunk header make 501 lines, far more than the body can show
    // within its height limit.
    AIDiffData data;
    AIDiffData::DiffHunk hunk{u"H"_qs, u"@@ -1,500 +1,500 @@"_qs, {}};
    for (int i = 1; i <= 500; ++i)
        hunk.lines.append(line(LineType::context, u"line %1"_qs.arg(i), i, i));
    data.hunks = {hunk};
    AIDiffView card(data, f.theme);
    card.resize(640, card.sizeHint().height());
    card.show();
    // Painting is delivered through the event loop, so it has to run before the painted range is
    // read below.
    QCoreApplication::processEvents();
    EXPECT_LE(card.unifiedView()->height(), AIDiffView::maximumBodyHeight) << "a long diff scrolls inside";
    // Of the 501 lines the painted range must end below 60, so painting follows the visible part
    // and not the length of the diff.
    EXPECT_LT(card.unifiedView()->lastPaintedLines().second, 60);
}
