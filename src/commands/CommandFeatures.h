#pragma once

#include "tab/Feature.h"

namespace Pemrox {

// Tab completion in every tab.
Feature completionFeature();

// The app's own slash words (SlashCommands.h), registered on the whole
// slash entry-point stack.
Feature slashCommandsFeature();

} // namespace Pemrox
