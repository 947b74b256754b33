/*
 * Builds add, pull and push records with tens of thousands of rows, shows each in a transcript
 * view and checks that the last row can be reached and is painted. A record enters the tab as a
 * typed entry and comes out as a card in row 0 of the view, where ListOfRows finds its list and
 * hides which of two list widgets the card uses. Each width first waits until decoding and the
 * row's height have settled; the geometry and pixel checks rest on that state.
 */
#include "GitCardsFixture.h"

#include "session/GitTransferRecords.h"
#include "views/git/GitGenericCard.h"
#include "views/kit/LazyListView.h"
#include "views/transcript/TranscriptView.h"

#include <QLayout>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// `git add .` of 31,000 files, with a message that wraps above them.
QString hugeAdd(int files)
{
    // The last file is the one marked modified, so the end of the list differs from the rest. With
    // 31,000 files its path is src/part309/file30999.txt.
    GitGenericCommandData data;
    data.commandType = u"add"_qs;
    data.success = true;
    data.title = u"Staged Changes"_qs;
    data.message = u"A message that wraps above the files of the card"_qs;
    data.files = QList<GitFileChange>();
    for (int i = 0; i < files; ++i)
        data.files->append({QString::number(i), u"src/part%1/file%2.txt"_qs.arg(i / 100).arg(i),
                            i + 1 == files ? GitFileStatus::modified : GitFileStatus::added, std::nullopt});
    return encodeRecord(data).value();
}

QString hugePull(int files)
{
    // Line counts cycle with the index, 1 to 50 in one column and 0 to 6 in the other, so rows
    // with a zero count occur too. The summary's totals come from the file count and are not
    // summed from the rows.
    GitPullData data;
    data.success = true;
    data.remote = u"origin"_qs;
    data.branch = u"main"_qs;
    for (int i = 0; i < files; ++i)
        data.updatedFiles.append({u"lib/file%1.c"_qs.arg(i), u"modified"_qs, i % 50 + 1, i % 7});
    data.summary = GitPullSummary{files, files * 25, files * 3, true};
    return encodeRecord(data).value();
}

QString hugePush(int commits)
{
    GitPushData data;
    data.success = true;
    data.remote = u"origin"_qs;
    data.branch = u"main"_qs;
    data.isNewBranch = true;
    data.executedCommand = u"git push -u origin main"_qs;
    for (int i = 0; i < commits; ++i) {
        // Seven hex digits padded with zeros keep the hashes distinct and equally wide: commit
        // 19,999 gets 0004e1f.
        const QString hash = u"%1"_qs.arg(i, 7, 16, QChar(u'0'));
        data.commits.append({hash, hash, u"Commit number %1 of the history"_qs.arg(i)});
    }
    return encodeRecord(data).value();
}

// The list of a card's rows, a lazy list or a stack of painted rows.
class ListOfRows
{
public:
    // The stacked rows are looked up when there is no lazy list. A null card, or one with neither
    // list, gives an empty object: test it with operator bool first, since the other methods
    // dereference one of the two pointers. The widgets stay owned by the card.
    static ListOfRows in(QWidget *card)
    {
        ListOfRows list;
        if (card) {
            list.m_lazy = card->findChild<LazyListView *>();
            list.m_stacked = list.m_lazy ? nullptr : card->findChild<StackedRows *>();
        }
        return list;
    }
    explicit operator bool() const { return m_lazy || m_stacked; }
    QWidget *widget() const { return m_lazy ? static_cast<QWidget *>(m_lazy) : m_stacked; }
    // The widget the rows are drawn in.
    QWidget *rowsWidget() const { return m_lazy ? m_lazy->viewport() : m_stacked; }
    qsizetype rowCount() const { return m_lazy ? m_lazy->rowCount() : m_stacked->rowCount(); }
    int rowHeight() const { return m_lazy ? m_lazy->rowHeight() : m_stacked->rowHeight(); }
    // Stacked rows are measured without their margins, so the result compares directly with row
    // count times row height.
    int rowsHeight() const { return m_lazy ? m_lazy->height() : m_stacked->contentsRect().height(); }
    bool isOverflowing() const { return m_lazy ? m_lazy->isOverflowing() : m_stacked->isOverflowing(); }
    int scrollMaximum() const
    {
        const QScrollBar *bar = m_lazy ? m_lazy->verticalScrollBar() : m_stacked->verticalScrollBar();
        return bar ? bar->maximum() : 0;
    }
    qsizetype lastPaintedRow() const
    {
        return m_lazy ? m_lazy->lastPaintedRows().second : m_stacked->lastPaintedRows().second;
    }
    // The last row in the rows' widget, as wide as the rows are drawn.
    QRect lastRowRect() const
    {
        // Both branches answer in the coordinates of rowsWidget(), from which the caller maps. The
        // list must have at least one row.
        if (m_stacked)
            return m_stacked->rowRect(rowCount() - 1);
        return {m_lazy->rowRect(rowCount() - 1).topLeft(), QSize(m_lazy->viewport()->width(), rowHeight())};
    }

private:
    LazyListView *m_lazy = nullptr;
    StackedRows *m_stacked = nullptr;
};

} // namespace

// Cards whose list of every row is taller than a box layout holds (524,287
// pixels) keep all rows in the transcript's own scroll: at the end of the
// transcript the last row is on screen and drawn, at every width.
TEST(GitTallCard, TheLastRowOfAHugeListIsReached)
{
    // The row counts must pass the layout limit at the height of a row: 20,000 commits need 27
    // pixels each (540,000), 31,000 files need 17 (527,000).
    const struct
    {
        const char *name;
        EntryType type;
        QString (*content)(int);
        int rows;
    } cases[] = {
        {"add", EntryType::gitGenericUI, hugeAdd, 31'000},
        {"pull", EntryType::gitPullUI, hugePull, 30'000},
        {"push", EntryType::gitPushUI, hugePush, 20'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GitCardTab tab;
        tab.vm.appendTypedEntry(c.type, c.content(c.rows));
        TranscriptView view(tab.model);
        view.show();
        for (const int width : {800, 1100, 1600}) {
            SCOPED_TRACE(width);
            view.resize(width, 600);
            ListOfRows list;
            qint64 rowsHeight = 0;
            // The record comes in slices from the worker; the row settles at every row's height.
            const bool settled = waitUntil([&] {
                // Scrolling is repeated on each poll because the content grows as slices arrive.
                // The list is looked up again too, as the card may not be there on the first
                // polls.
                view.scrollToBottom();
                view.layoutNow();
                HistoryEntryRow *row = view.rowWidget(0);
                list = ListOfRows::in(row ? row->card() : nullptr);
                rowsHeight = list ? qint64(c.rows) * list.rowHeight() : 0;
                return list && list.rowCount() == c.rows && tab.model.pendingDecodeCount() == 0
                       && list.rowsHeight() == rowsHeight;
            });
            // Without a list the test stops here, since the failure message for settled reads from
            // it.
            ASSERT_TRUE(list);
            ASSERT_GT(rowsHeight, QLAYOUTSIZE_MAX);
            EXPECT_TRUE(settled) << "the list's rows are " << list.rowsHeight() << " of " << rowsHeight << " pixels";
            HistoryEntryRow *row = view.rowWidget(0);
            EXPECT_FALSE(list.isOverflowing()) << "under the widget limit: every row in the stack";
            EXPECT_EQ(list.scrollMaximum(), 0) << "nothing scrolls inside";
            EXPECT_EQ(row->height(), view.contentHeight()) << "the transcript's height is the row's";
            const QRect listInRow(list.widget()->mapTo(row, QPoint(0, 0)), list.widget()->size());
            EXPECT_LE(listInRow.bottom(), row->height() - 1) << "the list ends inside its row";

            const QImage shown = view.viewport()->grab().toImage();
            EXPECT_EQ(list.lastPaintedRow(), c.rows - 1) << "the last row is drawn";
            const QRect lastInList = list.lastRowRect();
            const QRect last(list.rowsWidget()->mapTo(view.viewport(), lastInList.topLeft()), lastInList.size());
            ASSERT_TRUE(view.viewport()->rect().contains(last)) << "the last row is in view";
            // The pixel near the row's top left corner stands for the background; pixels along the
            // row's middle line that differ from it count as text.
            const QRgb background = shown.pixel(last.left() + 1, last.top());
            int drawn = 0;
            for (int x = last.left(); x < last.right(); ++x)
                drawn += shown.pixel(x, last.center().y()) != background;
            EXPECT_GT(drawn, 20) << "its text is drawn";
        }
    }
}
