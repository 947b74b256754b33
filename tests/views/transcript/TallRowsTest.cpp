#include "TranscriptFixture.h"

#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/TranscriptView.h"

#include <QLayout>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

// Output of more lines than a box layout holds in pixels (524,287) is one row
// as tall as its lines, and its last line is reached and drawn.
TEST(TallRowsTest, OutputPastTheLayoutLimitIsReachedToItsLastLine)
{
    TranscriptTab tab;
    constexpr int lines = 150'000;
    QString text;
    for (int i = 0; i < lines - 1; ++i)
        text += u"line %1\n"_qs.arg(i);
    text += u"the last line\n"_qs;
    tab.vm->appendOutputEntry(text);
    TranscriptView view(tab.model);
    view.resize(800, 600);
    view.show();
    view.layoutNow();
    view.scrollToBottom();
    view.layoutNow();
    HistoryEntryRow *row = view.rowWidget(0);
    ASSERT_TRUE(row && row->textView());
    StyledTextView *textView = row->textView();
    const qint64 rowsHeight = qint64(lines) * textView->lineHeight();
    ASSERT_GT(rowsHeight, QLAYOUTSIZE_MAX);
    EXPECT_GE(textView->height(), rowsHeight);
    EXPECT_EQ(row->height(), view.contentHeight());
    const QRect textInRow(textView->mapTo(row, QPoint(0, 0)), textView->size());
    EXPECT_LE(textInRow.bottom(), row->height() - 1);

    view.viewport()->grab();
    EXPECT_EQ(textView->lastPaintedLines().second, lines - 1) << "the last line is drawn";
}
