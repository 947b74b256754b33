#pragma once

#include "tab/Feature.h"

namespace Pemrox {

// The git command lines (GitEntryPoints) and "/git", which reaches the git AI
// commands.
Feature gitFeature();

} // namespace Pemrox
