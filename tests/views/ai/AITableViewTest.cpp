// The table card: its sort over every kind of cell, the sort state across
// records, the rows area and the painted rows.

#include "views/ai/AITableView.h"
#include "terminal/TerminalViewModel.h"
#include "views/ai/AICards.h"
#include "views/ai/TextOrder.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/SymbolView.h"

#include "CardFixture.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Checks the table card's sort where it can be observed: in the sorted rows, the shown order, the
// chevrons and the painted pixels. Records come from table(), with column() for those of one
// column, and firstCells() reduces sorted rows to a list that is easy to compare. A first tap on a
// header sorts ascending and a second descending; that state belongs to the card and not to the
// record, so it outlives setRecord() and setGrownRecord(). The last test sends a long record
// through the transcript and holds the grown card against one built from the whole record.
AITableData table(QStringList headers, QList<QStringList> rows, bool sortable = true,
                  std::optional<QString> title = u"Files"_qs)
{
    AITableData data;
    data.id = u"T"_qs;
    data.headers = std::move(headers);
    data.rows = TableRows(rows);
    data.sortable = sortable;
    data.title = std::move(title);
    return data;
}

QList<QStringList> column(QStringList cells)
{
    QList<QStringList> rows;
    for (const QString &cell : cells)
        rows.append({cell});
    return rows;
}

QStringList firstCells(const QList<QStringList> &rows)
{
    QStringList cells;
    for (const QStringList &row : rows)
        cells.append(row.value(0, u"<none>"_qs));
    return cells;
}

} // namespace

TEST(AITableViewTest, SortsEachKindOfCellBothWays)
{
    // Both orders are written out because descending is not always ascending turned round: cells
    // that compare equal stay in record order either way, as the three spellings of 1000 show.
    struct Case
    {
        const char *what;
        QStringList cells;
        QStringList ascending;
        QStringList descending;
    };
    // Two cells compare as numbers if both are numbers, with the separators left out, and as texts
    // otherwise. So "1,200" is 1200 and comes after "950", "1e1" is 10, and "0x10" is 16 and comes
    // after it.
    const Case cases[] = {
        {"separators", {u"1,200"_qs, u"950"_qs, u"10"_qs}, {u"10"_qs, u"950"_qs, u"1,200"_qs},
         {u"1,200"_qs, u"950"_qs, u"10"_qs}},
        {"case-sensitive texts", {u"apple"_qs, u"Banana"_qs, u"cherry"_qs}, {u"Banana"_qs, u"apple"_qs, u"cherry"_qs},
         {u"cherry"_qs, u"apple"_qs, u"Banana"_qs}},
        {"fractions, exponents, signs", {u"2.5"_qs, u"-1"_qs, u"1e1"_qs, u"0x10"_qs}, {u"-1"_qs, u"2.5"_qs, u"1e1"_qs, u"0x10"_qs},
         {u"0x10"_qs, u"1e1"_qs, u"2.5"_qs, u"-1"_qs}},
        // " 5", "$5", "5%" and "" are texts: " " < "" is false, "" < anything.
        {"texts that look like numbers", {u"5%"_qs, u"$5"_qs, u" 5"_qs, u""_qs}, {u""_qs, u" 5"_qs, u"$5"_qs, u"5%"_qs},
         {u"5%"_qs, u"$5"_qs, u" 5"_qs, u""_qs}},
        {"equal cells keep record order", {u"b"_qs, u"a1"_qs, u"b"_qs, u"a2"_qs}, {u"a1"_qs, u"a2"_qs, u"b"_qs, u"b"_qs},
         {u"b"_qs, u"b"_qs, u"a2"_qs, u"a1"_qs}},
        {"equal numbers written differently", {u"1,000"_qs, u"1000"_qs, u"1000.0"_qs},
         {u"1,000"_qs, u"1000"_qs, u"1000.0"_qs}, {u"1,000"_qs, u"1000"_qs, u"1000.0"_qs}},
        // U+FF21 (one UTF-16 unit) sorts before U+1F600 (a surrogate pair) by code point.
        {"code points, not units", {u"\U0001F600"_qs, u"\uFF21"_qs}, {u"\uFF21"_qs, u"\U0001F600"_qs},
         {u"\U0001F600"_qs, u"\uFF21"_qs}},
    };
    CardFixture f;
    for (const Case &c : cases) {
        // A new card for each case, so that the first tap meets an unsorted column and the order
        // before it is the record's.
        AITableView card(table({u"v"_qs}, column(c.cells)), f.theme);
        card.handleHeaderTap(0);
        EXPECT_EQ(firstCells(card.sortedRows()), c.ascending) << c.what;
        EXPECT_TRUE(card.sortAscending());
        card.handleHeaderTap(0);
        EXPECT_EQ(firstCells(card.sortedRows()), c.descending) << c.what;
    }
}

// With some pairs compared as numbers and others as texts there is no strict weak ordering, which
// std::sort requires of its relation. No particular order is expected here; what must hold is that
// every row is shown exactly once, ascending and descending, also when rows have no cells.
TEST(AITableViewTest, InconsistentRelationsStillGiveEveryRowOnce)
{
    // 9 < 10 as numbers, "10" < "5a" and "5a" < "9" as texts; "N/A" is text with both numbers.
    const QList<QStringList> mixes[] = {
        column({u"10"_qs, u"9"_qs, u"5a"_qs}),
        column({u"9"_qs, u"N/A"_qs, u"10"_qs}),
        {{u"3"_qs}, {}, {u"1"_qs}, {u"x"_qs, u"y"_qs}, {}, {u"2"_qs}},
    };
    CardFixture f;
    for (const auto &rows : mixes) {
        AITableView card(table({u"v"_qs}, rows), f.theme);
        for (int press = 0; press < 2; ++press) {
            card.handleHeaderTap(0);
            // A sorted copy of the order must read 0, 1, 2 and so on. That finds a lost row as
            // well as one shown twice.
            std::vector<qsizetype> order = card.shownOrder();
            std::sort(order.begin(), order.end());
            std::vector<qsizetype> all(std::size_t(rows.size()));
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(order, all);
        }
    }
    // A relation answering at random ends and keeps every position.
    std::srand(7);
    // The answers may differ even for the same pair asked twice, so the ordering must not rely on
    // the relation to end or to stay within its range. The fixed seed asks for the same sequence
    // in each run.
    std::vector<qsizetype> order = stableOrder(1000, [](qsizetype, qsizetype) { return std::rand() % 2 == 0; });
    std::sort(order.begin(), order.end());
    for (qsizetype i = 0; i < 1000; ++i)
        ASSERT_EQ(order[std::size_t(i)], i);

    // False means "not before". With false in both directions a row that lacks the cell counts as
    // equal to the other one, not as smaller or larger.
    EXPECT_FALSE(compareTableCells({u"1"_qs}, {}, 0, true)) << "a missing cell is in neither order";
    EXPECT_FALSE(compareTableCells({}, {u"1"_qs}, 0, false));
}

TEST(AITableViewTest, HeaderPressesAndChevrons)
{
    CardFixture f;
    AITableView card(table({u"name"_qs, u"size"_qs}, {{u"b"_qs, u"2"_qs}, {u"a"_qs, u"10"_qs}}), f.theme);
    card.resize(400, card.sizeHint().height());
    card.show();
    EXPECT_EQ(firstCells(card.sortedRows()), (QStringList{u"b"_qs, u"a"_qs})) << "record order first";
    // The first tap is a real mouse click, to show that the header cell leads to the sort; the
    // later ones call handleHeaderTap() directly.
    QTest::mouseClick(static_cast<QAbstractButton *>(card.headerCell(1)), Qt::LeftButton);
    EXPECT_EQ(card.sortColumn(), 1);
    EXPECT_TRUE(card.chevron(1)->isVisible());
    EXPECT_EQ(card.chevron(1)->symbol(), u"chevron.up"_qs);
    EXPECT_FALSE(card.chevron(0)->isVisible());
    // As numbers 2 comes before 10, which here is also the record order. As texts "10" would come
    // first and put "a" on top.
    EXPECT_EQ(firstCells(card.sortedRows()), (QStringList{u"b"_qs, u"a"_qs}));
    card.handleHeaderTap(1);
    EXPECT_EQ(card.chevron(1)->symbol(), u"chevron.down"_qs);
    EXPECT_EQ(firstCells(card.sortedRows()), (QStringList{u"a"_qs, u"b"_qs}));
    card.handleHeaderTap(0);
    EXPECT_TRUE(card.sortAscending()) << "another column starts ascending";
    EXPECT_FALSE(card.chevron(1)->isVisible());
    EXPECT_EQ(firstCells(card.sortedRows()), (QStringList{u"a"_qs, u"b"_qs}));

    // A newer record keeps the sort and is sorted by it.
    card.setRecord(table({u"name"_qs, u"size"_qs}, {{u"c"_qs}, {u"b"_qs}, {u"a"_qs}}));
    EXPECT_EQ(card.sortColumn(), 0);
    // The new rows arrive as c, b, a and are shown sorted without another tap. They have one cell
    // each under two headers, which the sort by column 0 does not mind.
    EXPECT_EQ(firstCells(card.sortedRows()), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
    EXPECT_TRUE(card.chevron(0)->isVisible());
    EXPECT_EQ(card.rowCountLabel()->text(), u"3 rows"_qs);

    AITableView fixed(table({u"name"_qs}, column({u"b"_qs, u"a"_qs}), false), f.theme);
    fixed.show();
    fixed.handleHeaderTap(0);
    fixed.handleHeaderTap(0);
    // sortColumn() is an optional, so this asks for no value at all; a sort by column 0 would hold
    // a value and fail the check.
    EXPECT_FALSE(fixed.sortColumn());
    EXPECT_EQ(firstCells(fixed.sortedRows()), (QStringList{u"b"_qs, u"a"_qs}));
    EXPECT_FALSE(fixed.chevron(0)->isVisible());
    EXPECT_FALSE(fixed.footerHint()->isVisible()) << "the footer is an empty strip";
    // A child of a hidden widget is not visible either, so the strip is checked by itself: shown,
    // and with a height.
    ASSERT_TRUE(fixed.footerHint()->parentWidget()->isVisible());
    EXPECT_GT(fixed.footerHint()->parentWidget()->height(), 0);
}

TEST(AITableViewTest, TitleBarAndRowsArea)
{
    CardFixture f;
    struct Case
    {
        qsizetype rows;
        int maximum;
        QString count;
    };
    // The maximums fit 20 plus 32 for each row, held at 300. Five rows give 20 + 5 * 32 = 180;
    // nine would give 308 and are cut to 300, as are forty.
    for (const Case &c : {Case{0, 20, u"0 rows"_qs}, Case{1, 52, u"1 rows"_qs}, Case{5, 180, u"5 rows"_qs},
                          Case{9, 300, u"9 rows"_qs}, Case{40, 300, u"40 rows"_qs}}) {
        QList<QStringList> rows(c.rows, QStringList{u"x"_qs});
        AITableView card(table({u"a"_qs}, rows), f.theme);
        card.resize(400, card.sizeHint().height());
        card.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(AITableView::rowsAreaMaximumHeight(c.rows), c.maximum);
        // The maximum only limits the area; the rows may take less.
        EXPECT_LE(card.rowsView()->height(), c.maximum);
        EXPECT_EQ(card.rowCountLabel()->text(), c.count);
        EXPECT_TRUE(card.titleBar()->isVisible());
    }
    AITableView untitled(table({u"a"_qs}, {}, true, std::nullopt), f.theme);
    untitled.show();
    // Without a title the card may have no bar or a hidden one, and both pass. A title that is
    // present but empty is another case, tested next.
    EXPECT_TRUE(!untitled.titleBar() || !untitled.titleBar()->isVisible());
    AITableView empty(table({u"a"_qs}, {}, true, u""_qs), f.theme);
    empty.show();
    EXPECT_TRUE(empty.titleBar()->isVisible()) << "an empty title keeps the bar";
}

TEST(AITableViewTest, PaintsOnlyVisibleRowsWithShadingAndColours)
{
    CardFixture f;
    QList<QStringList> rows;
    for (int i = 0; i < 500; ++i)
        rows.append({u"k%1"_qs.arg(i), u"v"_qs});
    // More cells than there are headers, and near the top, so that this row is among those painted
    // below.
    rows[1] = {u"one"_qs, u"two"_qs, u"three"_qs};
    AITableView card(table({u"key"_qs, u"value"_qs}, rows), f.theme);
    card.resize(420, card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();
    // grab() makes the card paint, and lastPaintedRows() tells about the latest painting, so the
    // picture is taken first.
    const QImage image = card.grab().toImage();
    const auto [first, last] = card.rowsView()->lastPaintedRows();
    EXPECT_EQ(first, 0);
    EXPECT_LT(last, 20) << "rows are painted lazily";
    // The second row is shaded darker than the first, behind the cells' text.
    const int rowHeight = card.rowsView()->rowHeight();
    QWidget *viewport = card.rowsView()->viewport();
    // The picture is of the whole card, so a point in the rows' viewport is mapped to the card's
    // coordinates before its pixel is read. It lies 30 from the right edge.
    const auto at = [&](int y) { return image.pixelColor(viewport->mapTo(&card, QPoint(viewport->width() - 30, y))); };
    EXPECT_LT(at(rowHeight + rowHeight / 2).lightness(), at(rowHeight / 2).lightness());
    // The third row has the first one's colour again: the shading alternates and does not grow
    // darker downwards.
    EXPECT_EQ(at(2 * rowHeight + rowHeight / 2), at(rowHeight / 2));
}

// A long table comes in slices through the transcript: the card ends as the
// one built from the whole record, reading the record the transcript keeps;
// a sort chosen while it grows orders the whole record as a sort after it.
TEST(AITableViewTest, GrownRecordsEndLikeTheWholeRecord)
{
    CardFixture f;
    CardRegistry registry;
    const CardRegistrations cards = registerAICards(registry);
    TerminalViewModel vm(ShellSession(f.dir.path()), &f.store);
    TranscriptModel model(vm, f.theme, registry);
    model.setOffThreadDecodeSize(1); // every record on the worker, in slices
    QList<QStringList> rows;
    for (int i = 0; i < 2000; ++i) {
        // Rows 3, 14, 25 and so on have no size, and every thirteenth of the others has "n/a". The
        // size column thus mixes missing cells, texts and repeated numbers, for which the outcome
        // depends on how the sort runs. Both cards agree only if the grown one is ordered over the
        // whole record too.
        if (i % 11 == 3)
            rows.append({u"short %1"_qs.arg(i)}); // no size: in neither order
        else
            rows.append({u"f%1"_qs.arg((i * 37) % 2000), i % 13 ? QString::number((i * 7919) % 500) : u"n/a"_qs, u"x"_qs});
    }
    const AITableData data = table({u"name"_qs, u"size"_qs}, rows);
    vm.appendTypedEntry(EntryType::aiTableUI, *encodeRecord(data));
    HistoryEntryRow row(vm.session().history().last(), model);
    // The slices come from a worker, and a card can be there before the last of them, so both
    // conditions are needed.
    ASSERT_TRUE(waitUntil([&] { return row.card() != nullptr && model.pendingDecodeCount() == 0; }));
    auto *card = dynamic_cast<AITableView *>(row.card());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->data(), data);
    const auto kept = model.payload(vm.session().history().constLast()).record->as<AITableData>();
    ASSERT_TRUE(kept);
    // The comparison of the data above would also pass for a copy, so shared storage is asked for
    // by itself.
    EXPECT_TRUE(card->data().rows.isSharedWith(kept->rows)) << "the rows are not copied";
    AITableView whole(data, f.theme);
    // The joined first cells stand for the full order because they are distinct: 37 and 2000 have
    // no common factor, so i * 37 % 2000 does not repeat for i below 2000.
    const auto shown = [](const AITableView &c) {
        return QStringList{c.rowCountLabel()->text(), QString::number(c.rowsView()->rowCount()),
                           firstCells(c.sortedRows()).join(u',')};
    };
    EXPECT_EQ(shown(*card), shown(whole));

    // Unsorted, by name, by size, and by size descending. The taps come while the growing card
    // holds 50 of the 2000 rows.
    for (const std::vector<int> taps : {std::vector<int>{}, {0}, {1}, {1, 1}}) {
        SCOPED_TRACE(taps.size());
        AITableView growing(table({u"name"_qs, u"size"_qs}, rows.mid(0, 50)), f.theme);
        AITableView expected(data, f.theme);
        for (const int tap : taps) {
            growing.handleHeaderTap(tap);
            expected.handleHeaderTap(tap);
        }
        // Each record begins with the rows of the one before: 50, then 700, then 2000. Under a
        // sort the new rows belong between the old ones, so adding them at the end would not give
        // the expected order.
        growing.setGrownRecord(table({u"name"_qs, u"size"_qs}, rows.mid(0, 700)));
        growing.setGrownRecord(data);
        EXPECT_EQ(shown(growing), shown(expected));
        EXPECT_EQ(growing.sortColumn(), expected.sortColumn());
        EXPECT_EQ(growing.sortAscending(), expected.sortAscending());
    }
}
