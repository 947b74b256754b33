#pragma once

#include "views/transcript/CardRegistry.h"

namespace Pemrox {

// Registers the cards of every feature; the app calls it once and keeps the
// result as long as cards may be shown. A feature with cards adds its own
// register function to this one (see ARCHITECTURE.md, "Cards").
[[nodiscard]] CardRegistrations registerFeatureCards(CardRegistry &registry);

} // namespace Pemrox
