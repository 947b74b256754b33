#include "FileCardsFixture.h"

#include "views/files/FileListView.h"
#include "views/files/FindResultsView.h"
#include "views/files/GrepResultsView.h"

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

// A long record comes in slices (the first items, then more at each step):
// each card ends with what the card built from the whole record at once
// shows, rows, counts and order.
namespace {

template<class Card>
Card *slicedCard(FileTab &tab, EntryType type, const QString &content)
{
    tab.model->setOffThreadDecodeSize(1); // every record on the worker, in slices
    tab.vm->appendTypedEntry(type, content);
    return tab.cardOf<Card>(type);
}

QStringList grepShown(const GrepResultsView &card)
{
    QStringList shown;
    for (qsizetype g = 0; g < card.groups().size(); ++g)
        shown << card.groupHeaderText(g);
    for (const GrepResultsView::Row &row : card.rows())
        shown << u"%1:%2"_qs.arg(row.group).arg(row.match);
    return shown;
}

QStringList findShown(const FindResultsView &card)
{
    QStringList shown = card.headerTexts() + card.groupHeaderTexts();
    for (qsizetype r = 0; r < card.rowCount(); ++r)
        shown << u"%1:%2"_qs.arg(card.rowAt(r).group).arg(card.rowAt(r).result);
    return shown;
}

} // namespace

TEST(SlicedFileCards, EndLikeTheWholeRecord)
{
    FileTab tab;
    // Files whose groups sort in another order than they first come, names shared by folders.
    GrepResultData grep{u"grep -rn v ."_qs, u"v"_qs, {}, 1500, 120, 0};
    FindResultData find{u"find ."_qs, u"."_qs, {}, 1500};
    FileListData list{{}, u"/w"_qs, true};
    for (int i = 0; i < 1500; ++i) {
        const QString folder = u"d%1"_qs.arg((i * 7) % 13);
        const QString name = u"n%1.txt"_qs.arg((i * 37) % 101);
        grep.results.append({QString::number(i), folder + u'/' + name, name, i % 40 + 1, u"  v = %1"_qs.arg(i), {}});
        find.results.append({QString::number(i), u"./"_qs + folder + u'/' + name, name, i % 9 == 0, i, Date()});
        // Names equal but for case keep their order.
        const QString entry = (i % 2 ? u"A"_qs : u"a"_qs) + QString::number((i * 11) % 400);
        list.files.append({QString::number(i), entry, u"/w/"_qs + entry, i % 5 == 0, false, i, Date(), u"doc"_qs,
                           std::nullopt});
    }

    auto *grepCard = slicedCard<GrepResultsView>(tab, EntryType::grepResultsUI, *encodeRecord(grep));
    ASSERT_TRUE(grepCard);
    const GrepResultsView grepWhole(grep, tab.actions());
    EXPECT_EQ(grepCard->data(), grep);
    EXPECT_EQ(grepShown(*grepCard), grepShown(grepWhole));

    auto *findCard = slicedCard<FindResultsView>(tab, EntryType::findResultsUI, *encodeRecord(find));
    ASSERT_TRUE(findCard);
    const FindResultsView findWhole(find, tab.actions());
    EXPECT_EQ(findCard->data(), find);
    EXPECT_EQ(findShown(*findCard), findShown(findWhole));

    auto *listCard = slicedCard<FileListView>(tab, EntryType::fileListUI, *encodeRecord(list));
    ASSERT_TRUE(listCard);
    const FileListView listWhole(list, tab.actions(), tab.focus, tab.thumbnails);
    EXPECT_EQ(listCard->data(), list);
    EXPECT_EQ(listCard->sections(), sortFileList(list.files));
    EXPECT_EQ(listCard->headerTexts(), listWhole.headerTexts());
    EXPECT_EQ(listCard->sectionTitles(), listWhole.sectionTitles());
    EXPECT_EQ(listCard->footerTexts(), listWhole.footerTexts());
}

// Slices sorted one by one and merged give the sort of all the items.
TEST(SlicedFileCards, MergedSlicesSortLikeTheWhole)
{
    QList<FileDisplayItem> items;
    for (int i = 0; i < 300; ++i) {
        const QString name = (i % 3 ? u"B"_qs : u"b"_qs) + QString::number((i * 13) % 50);
        items.append({QString::number(i), name, u"/w/"_qs + name, i % 4 == 0, false, 0, Date(), {}, std::nullopt});
    }
    for (const qsizetype step : {1, 7, 64, 300}) {
        SCOPED_TRACE(step);
        FileListSorter sorter;
        for (qsizetype from = 0; from < items.size(); from += step)
            sorter.add(items.mid(0, std::min(items.size(), from + step)), from);
        EXPECT_EQ(sorter.sections(), sortFileList(items));
    }
}
