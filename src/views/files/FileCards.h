#pragma once

#include "views/transcript/CardRegistry.h"

namespace Pemrox {

class FocusManager;
class ThumbnailLoader;

// The cards of the file built-ins: the ls listing, the cat/sed viewer and the
// find results. Tests pass their own focus manager and thumbnail loader.
[[nodiscard]] CardRegistrations registerFileCards(CardRegistry &registry);
[[nodiscard]] CardRegistrations registerFileCards(CardRegistry &registry, FocusManager &focus,
                                                  ThumbnailLoader &thumbnails);

} // namespace Pemrox
