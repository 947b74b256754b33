#include "views/git/GitCards.h"

#include "views/git/GitCommitMessageCard.h"
#include "views/transcript/CardActions.h"

namespace Pemrox {

CardRegistrations registerGitCards(CardRegistry &registry)
{
    CardRegistrations cards;
    cards += registry.registerRecordCard<EntryType::gitCommitMessageUI>(
        [](const GitCommitMessageData &data, CardActions &actions) -> CardView * {
            return new GitCommitMessageCard(data, actions.themeManager());
        });
    return cards;
}

} // namespace Pemrox
