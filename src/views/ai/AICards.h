#pragma once

#include "views/transcript/CardRegistry.h"

namespace Pemrox {

// Registers the cards of AI results: markdown, code block, execution output,
// error, collapsible section, notification and progress. A record that does
// not decode shows nothing.
[[nodiscard]] CardRegistrations registerAICards(CardRegistry &registry);

} // namespace Pemrox
