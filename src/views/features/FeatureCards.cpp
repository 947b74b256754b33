#include "views/features/FeatureCards.h"

#include "views/account/UpdateAvailableView.h"

namespace Pemrox {

CardRegistrations registerFeatureCards(CardRegistry &registry)
{
    CardRegistrations cards;
    cards += registerAccountCards(registry);
    return cards;
}

} // namespace Pemrox
