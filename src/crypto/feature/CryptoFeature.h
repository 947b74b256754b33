#pragma once

#include "tab/Feature.h"

namespace Pemrox {

// /crypto: the slash word's entry point runs the encryption command.
Feature cryptoFeature();

} // namespace Pemrox
