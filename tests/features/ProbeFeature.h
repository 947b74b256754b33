#pragma once

#include "features/Features.h"

namespace Pemrox::Test {

// A feature built the way real ones are: two entry-point layers, each taking
// one route ("git status", "git log"), and the slash word "/probe".
Feature probeFeature();

// How many tabs the probe's per-tab installer has seen.
int probeTabsInstalled();

} // namespace Pemrox::Test
