#pragma once

#include "tab/Feature.h"

namespace Pemrox {

// The package command lines (PackageEntryPoints) and "/drift", which runs the
// tab's drift check.
Feature packagesFeature();

} // namespace Pemrox
