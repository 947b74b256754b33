#pragma once

#include "views/kit/SettingsPageRegistry.h"
#include "views/transcript/CardRegistry.h"

namespace Pemrox {

// The cards and settings pages of the modules opened on first use
// (recording, pdf, audio): registered here at the start, each built by the module's own
// registration, the module opened when the first one is asked for.
CardRegistrations registerModuleCards(CardRegistry &registry);
// Takes the place of the stand-ins of the modules' pages.
std::vector<SettingsPageRegistration> registerModuleSettingsPages(SettingsPageRegistry &registry);

} // namespace Pemrox
