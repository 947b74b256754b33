#pragma once

#include "views/transcript/CardRegistry.h"

namespace Pemrox {

// A module's own registry of the cards registerCards adds, made at the first
// call and kept for the life of the process, like the module.
template<CardRegistrations (*registerCards)(CardRegistry &)>
CardRegistry &moduleCards()
{
    static CardRegistry *cards = [] {
        auto *registry = new CardRegistry;
        new CardRegistrations(registerCards(*registry));
        return registry;
    }();
    return *cards;
}

} // namespace Pemrox
