#include "views/git/GitCards.h"

namespace Pemrox {

CardRegistrations registerGitCards(CardRegistry &registry)
{
    Q_UNUSED(registry);
    CardRegistrations cards;
    return cards;
}

} // namespace Pemrox
