#pragma once

#include "commands/SlashCommandEntryPoints.h"
#include "tab/Feature.h"
#include "system/SystemMonitor.h"

#include <functional>

namespace Pemrox {

class PermissionManager;
class ProcessMonitor;
class TerminalViewModel;

// What the process and system feature works with; the defaults are the app's
// shared objects and the real machine.
struct SystemFeatureServices
{
    std::function<ProcessMonitor &()> monitor;
    std::function<PermissionManager &()> permissions;
    SystemSources sources = SystemSources::system();

    static SystemFeatureServices standard();
};

// /process (the machine's internet sockets as a process list), /system (a
// snapshot of the machine) and the permission statuses of /permission.
class SystemSlashEntryPoints final : public ForwardingSlashCommandEntryPoints
{
public:
    SystemSlashEntryPoints(std::shared_ptr<SlashCommandEntryPoints> next, SystemFeatureServices services);

    void showNetworkConnections(TabContext &tab, const CommandRun &run) override;
    void showSystemInfo(TabContext &tab, const CommandRun &run) override;
    PermissionStates permissionStates() override;

private:
    SystemFeatureServices m_services;
};

// The process actions of one tab: the popup rows of a process-list row or a
// process id, and running the row the user picks (one "✓"/"✗" line each).
void installProcessActions(TerminalViewModel &tab, ProcessMonitor &monitor);

// The feature for builtInFeatures().
Feature systemFeature(SystemFeatureServices services = SystemFeatureServices::standard());

} // namespace Pemrox
