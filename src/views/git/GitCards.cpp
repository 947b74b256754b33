/*
 * Registers card factories for the git entry types and hands the collected registrations back to
 * the caller. A factory receives the decoded record and the actions object, and builds a widget
 * with the theme manager taken from those actions. Where a card's buttons start work elsewhere,
 * its callbacks share an OwnActions object that looks up the entry when a callback runs, not when
 * the card is built. The conflict and rebase editors go through editedSlicedCard, because what the
 * user edits there must not be taken as complete while slices are still arriving.
 */
#include "views/git/GitCards.h"

#include "views/git/GitBlameBrowserCard.h"
#include "views/git/GitBranchCard.h"
#include "views/git/GitCloneCard.h"
#include "views/git/GitCommitCard.h"
#include "views/git/GitCommitMessageCard.h"
#include "views/git/GitConflictCard.h"
#include "views/git/GitDiffViewerCard.h"
#include "views/git/GitGenericCard.h"
#include "views/git/GitGraphCard.h"
#include "views/git/GitLogCard.h"
#include "views/git/GitPullCard.h"
#include "views/git/GitPushCard.h"
#include "views/git/GitRebaseBaseCard.h"
#include "views/git/GitRebaseEditorCard.h"
#include "views/git/GitStashCard.h"
#include "views/git/GitStatusCard.h"
#include "views/git/GitTransferCard.h"
#include "views/transcript/CardActions.h"

#include <memory>

namespace Pemrox {

namespace {

// A card's actions, taken when one runs: they run in the folder of the card's
// entry, which the row gives the card after it is made.
class OwnActions
{
public:
    // Stores the address only, so the actions object must still exist when a callback that shares
    // this holder runs.
    explicit OwnActions(CardActions &actions)
        : m_actions(&actions)
    {
    }
    // Fills in the card late to break a circle: the callbacks need this holder before the card's
    // constructor runs, and the holder needs the finished card. It returns the pointer with its
    // concrete type, so a factory can wrap its new expression in the call and return the result.
    template<class Card>
    Card *own(Card *card)
    {
        m_card = card;
        return card;
    }
    // Reads the entry ID anew at every call. The weak pointer turns null when the card is
    // destroyed, and the actions are then asked for with an empty ID instead of through a dead
    // widget.
    CardActions get() const { return m_actions->forEntry(m_card ? m_card->entryId() : QString()); }

private:
    CardActions *m_actions;
    QPointer<CardView> m_card;
};

// A card the user edits, of a record that may come in slices: each step but
// the last is marked partial, so the card hands on no part of it as the whole.
template<EntryType Type, class Factory>
CardRegistry::Card editedSlicedCard(Factory factory, CardPresentation presentation)
{
    using R = PayloadRecordOf<Type>;
    CardRegistry::Card card;
    // The path for a payload decoded in one go. It leaves the partial flag as the decoder set it.
    card.decode = [](const QString &content) -> std::optional<CardRecord> {
        auto record = decodeEntryPayload<R>(content);
        if (!record)
            return std::nullopt;
        return CardRecord::make(std::move(*record));
    };
    // Forwards slices as the decoder produces them, and the lambda's result passes on the sink's
    // answer. A payload of three slices reaches the sink with partial set to true, true, false,
    // while last is false, false, true.
    card.decodeSlices = [](const EntryText &content, const CardSliceSink &deliver) {
        decodeRecordInSlices<R>(content, SliceSizes{}, [&](std::optional<R> record, bool last) {
            // A failure is delivered with last set to true, so the sink is not left expecting
            // another slice.
            if (!record)
                return deliver(std::nullopt, true), false; // nothing more after a failure
            // Has to come before the next line, which moves the record away.
            record->partial = !last;
            return deliver(CardRecord::make(std::move(*record)), last);
        });
    };
    // The factory is moved into the closure and so lives as long as the card description. A record
    // of another type gives a null card, which the caller has to expect.
    card.create = [factory = std::move(factory)](const CardRecord &record, CardActions &actions) -> CardView * {
        const R *typed = record.as<R>();
        return typed ? factory(*typed, actions) : nullptr;
    };
    card.presentation = std::move(presentation);
    return card;
}

} // namespace

CardRegistrations registerGitCards(CardRegistry &registry)
{
    // Gathers the result of each registration below, so the caller holds one object for all the
    // git cards.
    CardRegistrations cards;
    cards += registry.registerSlicedRecordCard<EntryType::gitStatusUI>(
        [](const GitStatusData &data, CardActions &actions) { return new GitStatusCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitDiffViewerUI>(
        [](const GitDiffViewerData &data, CardActions &actions) {
            return new GitDiffViewerCard(data, actions.themeManager());
        });
    cards += registry.registerSlicedRecordCard<EntryType::gitBranchUI>(
        [](const GitBranchData &data, CardActions &actions) { return new GitBranchCard(data, actions.themeManager()); });
    cards += registry.registerSlicedRecordCard<EntryType::gitLogUI>(
        [](const GitLogData &data, CardActions &actions) { return new GitLogCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitCommitUI>(
        [](const GitCommitData &data, CardActions &actions) { return new GitCommitCard(data, actions.themeManager()); });
    cards += registry.registerSlicedRecordCard<EntryType::gitGenericUI>([](const GitGenericCommandData &data, CardActions &actions) {
        return new GitGenericCard(data, actions.themeManager());
    });
    // Only decodeFailureText is named in the presentation, so its other fields keep their
    // defaults.
    cards += registry.registerSlicedRecordCard<EntryType::gitGraphUI>(
        [](const GitGraphData &data, CardActions &actions) { return new GitGraphCard(data, actions.themeManager()); },
        {.decodeFailureText = u"Error decoding graph data"_qs});
    cards += registry.registerSlicedRecordCard<EntryType::gitStashUI>(
        [](const GitStashData &data, CardActions &actions) {
            // The actions hold the tab weakly; a card that outlives it does nothing.
            auto own = std::make_shared<OwnActions>(actions);
            // Turns a member function pointer into a callback, so the three stash operations share
            // one body and one holder. With popStash, for example, the result takes an index and a
            // hash, resolves the actions for the card's entry and calls popStash on them. Each
            // callback copies the shared pointer, which keeps the holder alive for as long as one
            // of them exists.
            const auto stashAction = [own](bool (CardActions::*run)(const QString &, const std::optional<QString> &)) {
                return [own, run](const QString &index, const std::optional<QString> &hash) {
                    CardActions card = own->get();
                    (card.*run)(index, hash);
                };
            };
            // The callbacks are handed over before own() has seen the card, so one that ran inside
            // the constructor would find no entry yet.
            return own->own(new GitStashCard(data, actions.themeManager(),
                                             {stashAction(&CardActions::applyStash), stashAction(&CardActions::popStash),
                                              stashAction(&CardActions::dropStash)}));
        },
        {.decodeFailureText = u"Error decoding stash data"_qs});
    cards += registry.registerRecordCard<EntryType::gitTransferUI>(
        [](const GitTransferProgressData &data, CardActions &actions) { return new GitTransferCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitPullUI>(
        [](const GitPullData &data, CardActions &actions) { return new GitPullCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitPushUI>([](const GitPushData &data, CardActions &actions) {
        auto own = std::make_shared<OwnActions>(actions);
        // The card supplies the command text; the entry it belongs to is looked up when the retry
        // is requested.
        return own->own(new GitPushCard(data, actions.themeManager(), [own](const QString &command) {
            own->get().retryPushWithForceWithLease(command);
        }));
    });
    cards += registry.registerRecordCard<EntryType::gitCloneUI>(
        [](const GitCloneData &data, CardActions &actions) { return new GitCloneCard(data, actions.themeManager()); });
    // This card gets no callbacks and needs no holder: it runs git itself, in the working
    // directory its record names.
    cards += registry.registerRecordCard<EntryType::gitCommitMessageUI>(
        [](const GitCommitMessageData &data, CardActions &actions) -> CardView * {
            return new GitCommitMessageCard(data, actions.themeManager());
        });
    cards += registry.registerRecordCard<EntryType::gitBlameBrowserUI>(
        [](const GitBlameBrowserData &data, CardActions &actions) {
            auto own = std::make_shared<OwnActions>(actions);
            // The card passes its own context object and completion callback for the blame result.
            // The callback arrives by value and is moved on, so this lambda keeps nothing of it.
            return own->own(new GitBlameBrowserCard(data, actions.themeManager(),
                                                    [own](QObject *context, const QString &file,
                                                          GitBlameBrowserCard::Done done) {
                                                        own->get().fetchGitBlame(context, file, std::move(done));
                                                    }));
        },
        {.decodeFailureText = u"Error decoding blame browser data"_qs});
    // Built by hand instead of through registerSlicedRecordCard, so that slices carry the partial
    // flag. A resolution saved from the first slices alone would lack the rest of the content.
    cards += registry.registerCard(
        EntryType::gitConflictUI,
        editedSlicedCard<EntryType::gitConflictUI>(
            [](const GitConflictData &data, CardActions &actions) {
                auto own = std::make_shared<OwnActions>(actions);
                return own->own(new GitConflictCard(data, actions.themeManager(),
                                                    [own](const GitConflictData &resolved) {
                                                        own->get().saveConflictResolution(resolved);
                                                    },
                                                    &CardActions::ignore));
            },
            {.decodeFailureText = u"Error decoding conflict data"_qs}));
    cards += registry.registerRecordCard<EntryType::gitRebaseBaseUI>(
        [](const GitRebaseBasePromptData &data, CardActions &actions) {
            auto own = std::make_shared<OwnActions>(actions);
            // Only the chosen base comes from the card. The ignore action is passed directly and
            // does not go through the holder.
            return own->own(new GitRebaseBaseCard(data, actions.themeManager(),
                                                  [own](const QString &base) { own->get().confirmRebaseBase(base); },
                                                  &CardActions::ignore));
        });
    // Marked in slices like the conflict card, since the callback sends back a whole plan. In an
    // interactive rebase git drops commits that are missing from the list, so an incomplete plan
    // must not pass for a full one.
    cards += registry.registerCard(
        EntryType::gitRebaseUI,
        editedSlicedCard<EntryType::gitRebaseUI>(
            [](const GitRebaseEditorData &data, CardActions &actions) {
                auto own = std::make_shared<OwnActions>(actions);
                return own->own(new GitRebaseEditorCard(data, actions.themeManager(),
                                                        [own](const GitRebaseEditorData &plan) {
                                                            own->get().startInteractiveRebase(plan);
                                                        },
                                                        &CardActions::ignore));
            },
            {.decodeFailureText = u"Error decoding rebase data"_qs}));
    return cards;
}

} // namespace Pemrox
