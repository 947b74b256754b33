// The AI cards in a tab's transcript rows: a streamed reply is pushed into
// the card the row already shows.

#include "views/ai/AICards.h"
#include "views/ai/AIMarkdownView.h"
#include "views/ai/MarkdownBlockViews.h"
#include "views/kit/CardButtons.h"
#include "views/transcript/HistoryEntryRow.h"

#include "CardFixture.h"
#include "TranscriptFixture.h"

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

// Replaces the content of a transcript entry with a longer reply and checks that the row updates
// the card it has instead of building another. The test changes the entry only through the view
// model; the row, made from the same entry and model, follows by itself. Height, heading and copy
// state are set up before the update, because the checks after it compare against them.
TEST(AITranscriptTest, StreamedReplyUpdatesTheShownCard)
{
    CardFixture f; // the copy feedback's manual timer
    TranscriptTab tab;
    const CardRegistrations cards = registerAICards(tab.registry);
    AIMarkdownData reply{u"R"_qs, MarkdownDocument(u"## Answer\n\nFirst"_qs)};
    const QString id = tab.append(EntryType::aiMarkdownUI, *encodeRecord(reply)).id;
    HistoryEntryRow row(*tab.vm->session().entry(id), tab.model);
    ASSERT_EQ(row.shown(), HistoryEntryRow::Shown::card);
    auto *card = dynamic_cast<AIMarkdownView *>(row.card());
    ASSERT_TRUE(card);
    row.resize(600, row.heightForWidth(600));
    row.show();
    const int before = row.heightForWidth(600);
    // Kept as a pointer, so that the later check asks for the same block object and not for one
    // with equal text.
    const MarkdownTextBlock *heading = card->blocks()->textBlock(0);
    card->copyButton()->click();

    reply.content = MarkdownDocument(u"## Answer\n\nFirst, then more.\n\n1. a\n2. b\n3. c"_qs);
    tab.vm->updateEntryContent(id, *encodeRecord(reply));
    EXPECT_EQ(row.card(), card) << "the same card";
    // Heading, paragraph and list make 3 blocks. The heading is unchanged, so the longer paragraph
    // and the new list are the 2 counted as changed.
    EXPECT_EQ(card->blocks()->count(), 3);
    EXPECT_EQ(card->blocks()->textBlock(0), heading) << "the unchanged heading keeps its lines";
    EXPECT_EQ(card->blocks()->changedByLastUpdate(), 2);
    EXPECT_TRUE(card->copyButton()->isConfirming());
    QCoreApplication::processEvents(); // the layout requests go up the row
    EXPECT_GT(row.heightForWidth(600), before) << "the row grows with the reply";

    // A broken content shows nothing.
    const QString broken = tab.append(EntryType::aiProgressUI, u"{\"id\":\"p\",\"message\":\"m\",\"status\":\"paused\"}"_qs).id;
    HistoryEntryRow brokenRow(*tab.vm->session().entry(broken), tab.model);
    EXPECT_EQ(brokenRow.shown(), HistoryEntryRow::Shown::nothing);
}
