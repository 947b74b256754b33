#pragma once

#include "views/transcript/CardRegistry.h"

namespace Pemrox {

class FocusManager;
class PermissionStatuses;

// The process list, system information and permissions cards.
CardRegistrations registerSystemCards(CardRegistry &registry);
CardRegistrations registerSystemCards(CardRegistry &registry, FocusManager &focus, PermissionStatuses &permissions);

} // namespace Pemrox
