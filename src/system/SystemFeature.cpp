/*
 * Puts the process and system commands into a tab along two paths. A slash-command layer answers
 * the connection list, the machine snapshot and the permission states, and a set of hooks on the
 * tab's ProcessTabActions object drives the popup of process actions. Most answers arrive later
 * through callbacks, so each path checks again on arrival: slash commands ask whether their run is
 * still active, popup hooks test their QPointers. systemFeature ties both to the services it is
 * given.
 */
#include "system/SystemFeature.h"

#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"
#include "recording/PermissionManager.h"
#include "system/ProcessActions.h"
#include "system/ProcessMonitor.h"
#include "system/ProcessTabActions.h"
#include "terminal/TerminalViewModel.h"

#include <QPointer>

namespace Pemrox {

namespace {

// There is no default label, so a compiler that checks enum switches can report a status added
// later without a case here.
PermissionState stateOf(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::unknown: return PermissionState::unknown;
    case PermissionStatus::notDetermined: return PermissionState::notDetermined;
    case PermissionStatus::restricted: return PermissionState::restricted;
    case PermissionStatus::denied: return PermissionState::denied;
    case PermissionStatus::authorized: return PermissionState::authorized;
    }
    return PermissionState::unknown;
}

// Puts the selection back on the first row, whatever was selected in the list shown before.
void showRows(TerminalViewModel &tab, const QList<Suggestion> &rows)
{
    tab.setSuggestions(rows);
    tab.setShowSuggestions(true);
    tab.setSelectedSuggestionIndex(0);
}

} // namespace

SystemFeatureServices SystemFeatureServices::standard()
{
    // The shared objects are wrapped in functions, so they are looked up when a command or a tab
    // needs them, not when the services are put together.
    return {[]() -> ProcessMonitor & { return ProcessMonitor::shared(); },
            []() -> PermissionManager & { return PermissionManager::shared(); }, SystemSources::system()};
}

SystemSlashEntryPoints::SystemSlashEntryPoints(std::shared_ptr<SlashCommandEntryPoints> next,
                                               SystemFeatureServices services)
    : ForwardingSlashCommandEntryPoints(std::move(next))
    , m_services(std::move(services))
{
}

void SystemSlashEntryPoints::showNetworkConnections(TabContext &tab, const CommandRun &run)
{
    TabContext *context = &tab;
    m_services.monitor().fetchNetworkConnections(tab.lifetime(), [context, run](const QList<ProcessInformation> &rows) {
        // The rows can arrive after the run has ended; then nothing may be written and the run
        // must not be completed a second time.
        if (!context->isRunActive(run))
            return;
        QList<ProcessDisplayItem> items;
        items.reserve(rows.size());
        for (const ProcessInformation &row : rows)
            items.push_back(ProcessDisplayItem::fromProcess(row));
        const auto json = encodeRecord(items);
        // An empty result gets a line of text instead of a card without rows, and still completes
        // with exit code 0.
        if (json && !items.isEmpty())
            context->appendTypedEntry(EntryType::processListUI, *json);
        else
            context->appendOutputEntry(u"No network connections found.\n"_qs);
        context->completeCommand(run, 0);
    });
}

void SystemSlashEntryPoints::showSystemInfo(TabContext &tab, const CommandRun &run)
{
    // This raw pointer is good only as long as the tab. requestSystemInformation takes the tab's
    // lifetime object as receiver and drops the callback once that is gone.
    TabContext *context = &tab;
    requestSystemInformation(m_services.sources, tab.lifetime(), [context, run](const SystemInformation &info) {
        if (!context->isRunActive(run))
            return;
        context->appendRecord(EntryType::systemInfoUI, systemDisplayInfo(info));
        context->completeCommand(run, 0);
    });
}

PermissionStates SystemSlashEntryPoints::permissionStates()
{
    // One snapshot feeds all four states, so they belong to the same moment. They are passed on by
    // position, so their order matters.
    const PermissionSnapshot now = m_services.permissions().statuses();
    return {stateOf(now.screenRecording), stateOf(now.camera), stateOf(now.microphone), stateOf(now.accessibility)};
}

void installProcessActions(TerminalViewModel &tab, ProcessMonitor &monitor)
{
    ProcessTabActions &actions = ProcessTabActions::of(tab);
    // The hooks outlive this call, so they hold QPointers and test them on each use instead of
    // keeping the references.
    QPointer<TerminalViewModel> view(&tab);
    QPointer<ProcessMonitor> service(&monitor);
    QPointer<ProcessTabActions> owner(&actions);

    actions.processActionSuggestions = [view, owner](TabContext &, const ProcessDisplayItem &item) {
        if (!view || !owner)
            return;
        // The row is stored before the popup opens, so code that reads the selection while the
        // rows appear already finds this process.
        owner->setSelectedProcessForKill(item);
        // The popup, not the card, takes the arrows and Return now.
        if (TabCompletion *completion = TabCompletion::of(*view))
            completion->focusManager().releaseToInput();
        showRows(*view, processActionRows(item));
    };
    actions.suggestKillActions = [view, service](TabContext &, const QString &pid) {
        if (!view || !service)
            return;
        // Two lookups in a row: the first turns the id into a name and start time, the second
        // counts the processes of that name for the rows. An unknown id opens no popup.
        service->findProcess(pid, view, [view, service, pid](const std::optional<ProcessInformation> &found) {
            if (!found || !view || !service)
                return;
            // Copied out of found because the second callback runs with its own captures and
            // cannot rely on this argument still being there.
            const QString name = found->name;
            const auto startTime = found->startTime;
            service->findProcesses(name, view, [view, pid, name, startTime](const QList<ProcessInformation> &named) {
                if (view)
                    showRows(*view, killActionRows(pid, name, named.size(), startTime));
            });
        });
    };
    actions.runProcessAction = [view, service, owner](TabContext &, const Suggestion &row) {
        // The action travels as text in the row's value. A row that does not parse returns here,
        // before the popup or the selection is touched.
        const auto action = parseProcessAction(row.value);
        if (!action || !view || !service)
            return;
        view->closeSuggestions();
        if (TabCompletion *completion = TabCompletion::of(*view))
            completion->setAICommandMode(AICommandMode::none);
        if (owner)
            owner->setSelectedProcessForKill(std::nullopt);
        // The outcome comes back as an optional line; without one, nothing is added to the tab.
        executeProcessAction(*service, *action, view, [view](const std::optional<QString> &line) {
            if (view && line)
                view->appendOutputEntry(*line);
        });
    };
    actions.clearSelectedProcess = [owner](TabContext &) {
        if (owner)
            owner->setSelectedProcessForKill(std::nullopt);
    };
}

Feature systemFeature(SystemFeatureServices services)
{
    Feature feature;
    feature.name = u"system"_qs;
    feature.slashEntryPoints = [services](std::shared_ptr<SlashCommandEntryPoints> below) {
        return std::make_shared<SystemSlashEntryPoints>(std::move(below), services);
    };
    // The monitor is looked up once per tab, at installation; the hooks then keep watching that
    // same object.
    feature.installTab = [services](TerminalViewModel &tab) { installProcessActions(tab, services.monitor()); };
    return feature;
}

} // namespace Pemrox
