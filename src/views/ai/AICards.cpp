/*
 * Ties each AI entry type to the code that decodes its record and builds its card. Most types go
 * through one template, which needs just the entry type and the card class; markdown and JSON
 * bring their own decode and build functions, and tables use the sliced registration. Decoding and
 * building are separate steps: the first turns entry text into a record, the second turns that
 * record into a widget with the theme taken from CardActions.
 */
#include "views/ai/AICards.h"

#include "views/ai/AIBannerViews.h"
#include "views/ai/AICodeBlockView.h"
#include "views/ai/AIDiffView.h"
#include "views/ai/AIExecutionOutputView.h"
#include "views/ai/AIFileTreeView.h"
#include "views/ai/AIImagePreviewView.h"
#include "views/ai/AIJSONView.h"
#include "views/ai/AIMarkdownView.h"
#include "views/ai/AITableView.h"
#include "views/transcript/CardActions.h"

namespace Pemrox {

namespace {

// A card made from its record and the tab's theme.
template<EntryType Type, class Card>
CardRegistration registerThemed(CardRegistry &registry)
{
    // PayloadRecordOf<Type> fixes the record class, so pairing an entry type with a card whose
    // constructor does not accept that record fails to compile. The card is built without a
    // parent, so the caller has to take it over.
    return registry.registerRecordCard<Type>(
        [](const PayloadRecordOf<Type> &data, CardActions &actions) -> CardView * {
            return new Card(data, actions.themeManager());
        });
}

} // namespace

CardRegistrations registerAICards(CardRegistry &registry)
{
    CardRegistrations cards;
    // A streamed reply's entry is read on from the record read before it.
    cards += registry.registerCard(
        EntryType::aiMarkdownUI,
        [](const QString &content) -> std::optional<CardRecord> {
            auto record = decodeMarkdownRecord(content);
            if (!record)
                return std::nullopt;
            // The local record is finished with here, so it is moved rather than copied.
            return CardRecord::make(std::move(*record));
        },
        [](const CardRecord &record, CardActions &actions) -> CardView * {
            // A CardRecord is not typed by entry, so the pointer is tested before use; without
            // data of the expected class the result is null, not a card.
            const auto *data = record.as<AIMarkdownData>();
            return data ? new AIMarkdownView(*data, actions.themeManager()) : nullptr;
        });
    cards += registerThemed<EntryType::aiCodeBlockUI, AICodeBlockView>(registry);
    cards += registerThemed<EntryType::aiExecutionOutputUI, AIExecutionOutputView>(registry);
    cards += registerThemed<EntryType::aiErrorUI, AIErrorView>(registry);
    cards += registerThemed<EntryType::aiCollapseUI, AICollapseView>(registry);
    cards += registerThemed<EntryType::aiNotificationUI, AINotificationView>(registry);
    cards += registerThemed<EntryType::aiProgressUI, AIProgressView>(registry);
    cards += registry.registerSlicedRecordCard<EntryType::aiTableUI>(
        [](const AITableData &data, CardActions &actions) -> CardView * {
            return new AITableView(data, actions.themeManager());
        });
    cards += registerThemed<EntryType::aiDiffUI, AIDiffView>(registry);
    // The document is parsed where its record is decoded (on a worker for a long one).
    cards += registry.registerCard(
        EntryType::aiJSONViewUI,
        [](const QString &content) -> std::optional<CardRecord> {
            auto record = decodeJSONViewRecord(content);
            if (!record)
                return std::nullopt;
            return CardRecord::make(std::move(*record));
        },
        [](const CardRecord &record, CardActions &actions) -> CardView * {
            const auto *data = record.as<AIJSONViewData>();
            return data ? new AIJSONView(*data, actions.themeManager()) : nullptr;
        });
    cards += registerThemed<EntryType::aiFileTreeUI, AIFileTreeView>(registry);
    cards += registerThemed<EntryType::aiImagePreviewUI, AIImagePreviewView>(registry);
    return cards;
}

} // namespace Pemrox
