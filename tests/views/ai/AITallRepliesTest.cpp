// AI cards taller than a box layout holds in pixels (524,287) in a tab's
// transcript: every line stays in the transcript's own scroll and the last
// one is reached and drawn.

#include "views/ai/AICards.h"
#include "views/ai/AIExecutionOutputView.h"
#include "views/ai/AIMarkdownView.h"
#include "views/ai/MarkdownBlockViews.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/TranscriptView.h"

#include "CardFixture.h"
#include "TestSupport.h"
#include "TranscriptFixture.h"

#include <QLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The row of the only entry, laid out at the end of the transcript.
HistoryEntryRow *rowAtTheEnd(TranscriptTab &tab, TranscriptView &view)
{
    view.resize(900, 600);
    view.show();
    waitUntil([&] {
        view.layoutNow();
        // A card built once its record came from the worker shows at the next turn.
        return tab.model.pendingDecodeCount() == 0 && view.rowWidget(0) && view.rowWidget(0)->card()
               && view.rowWidget(0)->card()->isVisible();
    });
    QCoreApplication::processEvents(); // the card's layout request reaches the transcript
    view.scrollToBottom();
    view.layoutNow();
    return view.rowWidget(0);
}

} // namespace

TEST(AITallRepliesTest, LongOutputAndRepliesAreReachedToTheirEnd)
{
    CardFixture f;
    {
        SCOPED_TRACE("command output");
        TranscriptTab tab;
        const CardRegistrations cards = registerAICards(tab.registry);
        constexpr int lines = 100'000;
        QString output;
        for (int i = 0; i < lines; ++i)
            output += u"output line %1\n"_qs.arg(i);
        output += u"the end"_qs;
        tab.append(EntryType::aiExecutionOutputUI, *encodeRecord(AIExecutionOutputData{u"x"_qs, output, u"seq"_qs}));
        TranscriptView view(tab.model);
        HistoryEntryRow *row = rowAtTheEnd(tab, view);
        ASSERT_TRUE(row);
        auto *card = dynamic_cast<AIExecutionOutputView *>(row->card());
        ASSERT_TRUE(card);
        StyledTextView *text = card->outputView();
        ASSERT_GT(qint64(lines) * text->lineHeight(), QLAYOUTSIZE_MAX);
        EXPECT_GE(text->height(), (lines + 1) * text->lineHeight());
        EXPECT_EQ(row->height(), view.contentHeight());
        EXPECT_LE(text->mapTo(row, QPoint(0, text->height())).y(), row->height());
        view.viewport()->grab();
        EXPECT_EQ(text->lastPaintedLines().second, lines) << "the last line is drawn";
    }
    {
        SCOPED_TRACE("markdown reply");
        TranscriptTab tab;
        const CardRegistrations cards = registerAICards(tab.registry);
        constexpr int paragraphs = 40'000; // about 3 MB
        QString text;
        for (int i = 0; i < paragraphs; ++i)
            text += u"Paragraph %1 with some **bold** words and `code` in a line of prose.\n\n"_qs.arg(i, 5);
        tab.append(EntryType::aiMarkdownUI, *encodeRecord(AIMarkdownData::fromText(text)));
        TranscriptView view(tab.model);
        HistoryEntryRow *row = rowAtTheEnd(tab, view);
        ASSERT_TRUE(row);
        auto *card = dynamic_cast<AIMarkdownView *>(row->card());
        ASSERT_TRUE(card);
        MarkdownBlocksArea *blocks = card->blocks();
        ASSERT_GT(blocks->height(), QLAYOUTSIZE_MAX);
        EXPECT_EQ(blocks->height(), blocks->heightForWidth(blocks->width()));
        EXPECT_EQ(row->height(), view.contentHeight());
        const QRect last = blocks->blockRect(blocks->count() - 1);
        const QPoint lastInView = blocks->mapTo(view.viewport(), last.topLeft());
        EXPECT_TRUE(view.viewport()->rect().contains(QRect(lastInView, last.size())))
            << "the last paragraph is on screen";
    }
}
