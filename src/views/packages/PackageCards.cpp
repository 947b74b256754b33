/*
 * Binds package and tool entry types to functions that build their cards, all at full row width.
 * Cards that need only their payload and the theme share one template; the others have their own
 * builder, because they need the card actions, a callback or a fixed height. A builder runs later,
 * with the decoded payload and the actions of the place where the card appears, and returns a new
 * view. The collected registrations go to the caller; nothing is kept here.
 */
#include "views/packages/PackageCards.h"

#include "packages/DependencyDrift.h"
#include "views/packages/BrewListUI.h"
#include "views/packages/BrewMarketView.h"
#include "views/packages/BrewProgressUI.h"
#include "views/packages/BrewResultUI.h"
#include "views/packages/DependencyDriftView.h"
#include "views/packages/InstallProgressView.h"
#include "views/packages/NodeVersionManagerUI.h"
#include "views/transcript/CardActions.h"

namespace Pemrox {

namespace {

// Card must derive from CardView and have a constructor taking the payload of Type and the theme
// manager. Type cannot be deduced, so callers name both arguments.
template<EntryType Type, class Card>
CardRegistration registerFullWidth(CardRegistry &registry)
{
    CardPresentation presentation;
    presentation.fullWidth = true;
    return registry.registerRecordCard<Type>(
        [](const PayloadRecordOf<Type> &data, CardActions &actions) -> CardView * {
            return new Card(data, actions.themeManager());
        },
        presentation);
}

// The drift card's button updates that card's packages in its own entry.
CardRegistration registerDriftCard(CardRegistry &registry)
{
    CardPresentation presentation;
    presentation.fullWidth = true;
    presentation.decodeFailureText = u"Failed to render dependency drift report."_qs;
    return registry.registerRecordCard<EntryType::dependencyDriftUI>(
        [](const DependencyDriftData &data, CardActions &actions) -> CardView * {
            // The button can be pressed long after this builder has returned, so the callback
            // holds a guarded pointer: once the tab's view model is gone, a click does nothing.
            QPointer<TerminalViewModel> tab(actions.viewModel());
            return new DependencyDriftView(data, actions.themeManager(),
                                           [tab](const QString &entryId, const DependencyDriftData &record) {
                                               if (tab)
                                                   DependencyDrift::of(*tab).quickUpdateAll(entryId, record);
                                           });
        },
        presentation);
}

} // namespace

CardRegistrations registerPackageCards(CardRegistry &registry)
{
    CardRegistrations cards;
    cards += registerFullWidth<EntryType::brewProgressUI, BrewProgressUI>(registry);
    cards += registerFullWidth<EntryType::brewResultUI, BrewResultUI>(registry);
    cards += registerFullWidth<EntryType::installProgressUI, InstallProgressView>(registry);
    cards += registry.registerSlicedRecordCard<EntryType::brewListUI>(
        [](const BrewListData &data, CardActions &actions) -> CardView * { return new BrewListUI(data, actions); },
        CardPresentation{.fullWidth = true});
    // This card has no payload to decode: the builder ignores the record and works from the
    // actions alone.
    cards += registry.registerCard(
        EntryType::brewMarketUI, {}, [](const CardRecord &, CardActions &actions) -> CardView * {
            return new BrewMarketView(actions);
        },
        CardPresentation{.fullWidth = true, .fixedHeight = 500});
    cards += registerDriftCard(registry);
    // Its nvm lines go to the tab as typed, without a command entry.
    cards += registry.registerSlicedRecordCard<EntryType::nodeVersionUI>(
        [](const NodeVersionData &data, CardActions &actions) -> CardView * {
            return new NodeVersionManagerUI(data, actions.themeManager(),
                                            [&actions](const QString &line) { actions.dispatchShellCommand(line); });
        },
        CardPresentation{.fullWidth = true});
    return cards;
}

} // namespace Pemrox
