#pragma once

#include "tab/Feature.h"

namespace Pemrox {

// /workspace: the slash word's entry point collects the workspace snapshot.
Feature workspaceFeature();

} // namespace Pemrox
