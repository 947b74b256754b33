#pragma once

#include "views/transcript/CardRegistry.h"

namespace Pemrox {

// The cards of the git commands: one registration for all of them.
[[nodiscard]] CardRegistrations registerGitCards(CardRegistry &registry);

} // namespace Pemrox
