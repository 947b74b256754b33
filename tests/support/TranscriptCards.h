#pragma once

// The cards transcript rows build, for fixtures of a tab with a transcript
// model. Needs pemrox_views_transcript.

#include "TestSupport.h"

#include "terminal/TerminalViewModel.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace Pemrox::Test {

// The newest entry of a type in the tab's history.
inline const HistoryEntry *lastEntryOf(const TerminalViewModel &vm, EntryType type)
{
    const auto &history = vm.session().history();
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        if (it->type == type)
            return &*it;
    }
    return nullptr;
}

// The rows built for entries, and the cards taken out of them to be shown on
// their own (gone before the rows).
struct ShownCards
{
    std::vector<std::unique_ptr<HistoryEntryRow>> rows;
    std::vector<std::unique_ptr<QWidget>> cards;

    // The card the transcript row builds for the entry, shown on its own at the width.
    template<class Card>
    Card *show(const HistoryEntry *entry, TranscriptModel &model, int width)
    {
        if (!entry)
            return nullptr;
        auto row = std::make_unique<HistoryEntryRow>(*entry, model);
        // A large record is decoded off the main thread first, a long one in slices.
        waitUntil([&] { return row->card() != nullptr && model.pendingDecodeCount() == 0; });
        Card *card = dynamic_cast<Card *>(row->card());
        if (card) {
            card->setParent(nullptr);
            cards.emplace_back(card);
            card->resize(width, 10); // the scroll parts fit their height to the width first
            card->resize(width, card->sizeHint().height());
            card->show();
        }
        rows.push_back(std::move(row));
        return card;
    }
};

} // namespace Pemrox::Test
