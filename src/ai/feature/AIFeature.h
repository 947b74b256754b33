#pragma once

#include "tab/Feature.h"

namespace Pemrox {

// The AI turn in every tab: the tab's AI hook (/ai, handed-over prompts, the
// ats and edu words) starts a turn, and Ctrl+C during a turn cancels it.
Feature aiFeature();

} // namespace Pemrox
