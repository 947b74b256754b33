#include "views/git/GitCards.h"

#include "views/git/GitCloneCard.h"
#include "views/git/GitPullCard.h"
#include "views/git/GitPushCard.h"
#include "views/git/GitTransferCard.h"
#include "views/transcript/CardActions.h"

namespace Pemrox {

CardRegistrations registerGitCards(CardRegistry &registry)
{
    CardRegistrations cards;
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
    return cards;
}

} // namespace Pemrox
