#include "views/git/GitCards.h"

#include "views/git/GitBranchCard.h"
#include "views/git/GitDiffViewerCard.h"
#include "views/git/GitLogCard.h"
#include "views/git/GitStatusCard.h"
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
    return cards;
}

} // namespace Pemrox
