#pragma once

#include "views/transcript/CardRegistry.h"

#include <functional>

namespace Pemrox {

class FocusManager;
class PermissionManager;

// The process list, system information and permissions cards. The app's
// statuses are read when the first permissions card is made, not before.
CardRegistrations registerSystemCards(CardRegistry &registry);
CardRegistrations registerSystemCards(CardRegistry &registry, FocusManager &focus,
                                      std::function<PermissionManager &()> permissions);
CardRegistrations registerSystemCards(CardRegistry &registry, FocusManager &focus, PermissionManager &permissions);

} // namespace Pemrox
