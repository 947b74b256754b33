#pragma once

#include "views/transcript/CardRegistry.h"

namespace Pemrox {

// Registers the package cards: brewProgressUI, brewResultUI and
// installProgressUI, each at the full width of its row.
CardRegistrations registerPackageCards(CardRegistry &registry);

} // namespace Pemrox
