/*
 * Connects the process list, system information and permissions entries to the card registry, so
 * that a stored payload can become a view. The overload that takes a function does the work; the
 * other two only supply its arguments. The process list spells out its own decoding because an
 * empty list has to count as a failure, while the other two entries register only a factory. The
 * process list factory keeps the focus manager by reference, so that object must outlive the
 * registered card.
 */
#include "views/system/SystemCards.h"

#include "commands/FocusManager.h"
#include "session/PayloadRecords.h"
#include "recording/PermissionManager.h"
#include "views/system/PermissionsView.h"
#include "views/system/ProcessListView.h"
#include "views/system/SystemInfoView.h"

namespace Pemrox {

CardRegistrations registerSystemCards(CardRegistry &registry)
{
    // Passing the address of shared() leaves the call itself to the permissions factory.
    return registerSystemCards(registry, FocusManager::shared(), &PermissionManager::shared);
}

CardRegistrations registerSystemCards(CardRegistry &registry, FocusManager &focus, PermissionManager &permissions)
{
    // The return type is written out because deduction would drop the reference, which the
    // function type requires. The manager is captured by reference and must outlive the registered
    // card.
    return registerSystemCards(registry, focus, [&permissions]() -> PermissionManager & { return permissions; });
}

CardRegistrations registerSystemCards(CardRegistry &registry, FocusManager &focus,
                                      std::function<PermissionManager &()> permissions)
{
    using Processes = PayloadRecordOf<EntryType::processListUI>;
    CardRegistrations cards;
    // An empty list shows the same line as one that does not decode.
    CardRegistry::Card processList;
    processList.decode = [](const QString &content) -> std::optional<CardRecord> {
        auto processes = decodeEntryPayload<Processes>(content);
        if (!processes || processes->isEmpty())
            return std::nullopt;
        return CardRecord::make(std::move(*processes));
    };
    // The first slice holds the first rows: only a list with none is empty.
    processList.decodeSlices = [](const EntryText &content, const CardSliceSink &deliver) {
        decodeEntryPayloadInSlices<Processes>(content, deliver, [](Processes processes) -> std::optional<CardRecord> {
            if (processes.isEmpty())
                return std::nullopt;
            return CardRecord::make(std::move(processes));
        });
    };
    processList.create = [&focus](const CardRecord &record, CardActions &actions) -> CardView * {
        // A record that yields no process list makes no view.
        const Processes *processes = record.as<Processes>();
        return processes ? new ProcessListView(*processes, actions, focus) : nullptr;
    };
    processList.presentation = {.decodeFailureText = u"Failed to load process list"_qs,
                                .failureRole = ThemeColorRole::error,
                                .failurePointSize = 12};
    cards += registry.registerCard(EntryType::processListUI, std::move(processList));
    cards += registry.registerRecordCard<EntryType::systemInfoUI>(
        [](const SystemDisplayInfo &info, CardActions &actions) { return new SystemInfoView(info, actions); });
    cards += registry.registerRecordCard<EntryType::permissionsUI>(
        [permissions = std::move(permissions)](const PermissionRequestData &data, CardActions &actions) {
            // The function is called again for each permissions card.
            return new PermissionsView(data, actions, permissions());
        });
    return cards;
}

} // namespace Pemrox
