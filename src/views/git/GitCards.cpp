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

namespace Pemrox {

CardRegistrations registerGitCards(CardRegistry &registry)
{
    CardRegistrations cards;
    cards += registry.registerRecordCard<EntryType::gitStatusUI>(
        [](const GitStatusData &data, CardActions &actions) { return new GitStatusCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitDiffViewerUI>(
        [](const GitDiffViewerData &data, CardActions &actions) {
            return new GitDiffViewerCard(data, actions.themeManager());
        });
    cards += registry.registerRecordCard<EntryType::gitBranchUI>(
        [](const GitBranchData &data, CardActions &actions) { return new GitBranchCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitLogUI>(
        [](const GitLogData &data, CardActions &actions) { return new GitLogCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitCommitUI>(
        [](const GitCommitData &data, CardActions &actions) { return new GitCommitCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitGenericUI>([](const GitGenericCommandData &data, CardActions &actions) {
        return new GitGenericCard(data, actions.themeManager());
    });
    cards += registry.registerRecordCard<EntryType::gitGraphUI>(
        [](const GitGraphData &data, CardActions &actions) { return new GitGraphCard(data, actions.themeManager()); },
        {.decodeFailureText = u"Error decoding graph data"_qs});
    cards += registry.registerRecordCard<EntryType::gitStashUI>(
        [](const GitStashData &data, CardActions &actions) {
            // The actions hold the tab weakly; a card that outlives it does nothing.
            const auto stashAction = [&actions](bool (CardActions::*run)(const QString &, const std::optional<QString> &)) {
                return [&actions, run](const QString &index, const std::optional<QString> &hash) { (actions.*run)(index, hash); };
            };
            return new GitStashCard(data, actions.themeManager(),
                                    {stashAction(&CardActions::applyStash), stashAction(&CardActions::popStash),
                                     stashAction(&CardActions::dropStash)});
        },
        {.decodeFailureText = u"Error decoding stash data"_qs});
    cards += registry.registerRecordCard<EntryType::gitTransferUI>(
        [](const GitTransferProgressData &data, CardActions &actions) { return new GitTransferCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitPullUI>(
        [](const GitPullData &data, CardActions &actions) { return new GitPullCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitPushUI>([](const GitPushData &data, CardActions &actions) {
        return new GitPushCard(data, actions.themeManager(),
                               [&actions](const QString &command) { actions.retryPushWithForceWithLease(command); });
    });
    cards += registry.registerRecordCard<EntryType::gitCloneUI>(
        [](const GitCloneData &data, CardActions &actions) { return new GitCloneCard(data, actions.themeManager()); });
    cards += registry.registerRecordCard<EntryType::gitCommitMessageUI>(
        [](const GitCommitMessageData &data, CardActions &actions) -> CardView * {
            return new GitCommitMessageCard(data, actions.themeManager());
        });
    cards += registry.registerRecordCard<EntryType::gitBlameBrowserUI>(
        [](const GitBlameBrowserData &data, CardActions &actions) {
            return new GitBlameBrowserCard(data, actions.themeManager(),
                                           [&actions](QObject *context, const QString &file,
                                                      GitBlameBrowserCard::Done done) {
                                               actions.fetchGitBlame(context, file, std::move(done));
                                           });
        },
        {.decodeFailureText = u"Error decoding blame browser data"_qs});
    cards += registry.registerRecordCard<EntryType::gitConflictUI>(
        [](const GitConflictData &data, CardActions &actions) {
            return new GitConflictCard(data, actions.themeManager(),
                                       [&actions](const GitConflictData &resolved) {
                                           actions.saveConflictResolution(resolved);
                                       },
                                       &CardActions::ignore);
        },
        {.decodeFailureText = u"Error decoding conflict data"_qs});
    cards += registry.registerRecordCard<EntryType::gitRebaseBaseUI>(
        [](const GitRebaseBasePromptData &data, CardActions &actions) {
            return new GitRebaseBaseCard(data, actions.themeManager(),
                                         [&actions](const QString &base) { actions.confirmRebaseBase(base); },
                                         &CardActions::ignore);
        });
    cards += registry.registerRecordCard<EntryType::gitRebaseUI>(
        [](const GitRebaseEditorData &data, CardActions &actions) {
            return new GitRebaseEditorCard(data, actions.themeManager(),
                                           [&actions](const GitRebaseEditorData &plan) {
                                               actions.startInteractiveRebase(plan);
                                           },
                                           &CardActions::ignore);
        },
        {.decodeFailureText = u"Error decoding rebase data"_qs});
    return cards;
}

} // namespace Pemrox
