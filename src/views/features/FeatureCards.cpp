/*
 * Runs the register function of each feature area listed below on the one registry and joins what
 * they return into a single value for the caller. A further set of cards joins that value by
 * adding its call here.
 */
#include "views/features/FeatureCards.h"

#include "views/account/UpdateAvailableView.h"
#include "views/ai/AICards.h"
#include "views/crypto/CryptoCards.h"
#include "views/features/ModuleViews.h"
#include "views/files/FileCards.h"
#include "views/git/GitCards.h"
#include "views/packages/PackageCards.h"
#include "views/system/SystemCards.h"

namespace Pemrox {

CardRegistrations registerFeatureCards(CardRegistry &registry)
{
    CardRegistrations cards;
    cards += registerAccountCards(registry);
    cards += registerAICards(registry);
    cards += registerFileCards(registry);
    cards += registerGitCards(registry);
    cards += registerCryptoCards(registry);
    cards += registerPackageCards(registry);
    cards += registerSystemCards(registry);
    cards += registerModuleCards(registry);
    return cards;
}

} // namespace Pemrox
