#pragma once

#include "tab/CommandEntryPoints.h"

#include <memory>

namespace Pemrox {

class BrewService;
class ShellEnvironmentCache;

// The package lines of the router: Homebrew runs (update, upgrade, cleanup,
// install, uninstall), the installed-package listing, and npm/pnpm/bun/yarn/
// pip/uv installs. Each runs through PackageRun in the tab's folder, keeps
// one live entry current and completes its run once with the exit code.
//
// - runBrewOperation: a brewProgressUI entry that follows brew's "==>"
//   lines, rewritten in place as the brewResultUI of the operation's parser
//   (standard output only; success is exit 0); standard error follows as one
//   output entry. An install or uninstall then resets the BrewService caches
//   and posts "brewPackagesChanged".
// - showBrewList: the two listings, then "brew info --json=v2" for the
//   listed names in batches of 50 (names checked and quoted; the JSON parsed
//   off the main thread), rewritten into one brewListUI entry; a failed
//   formula listing leaves the progress entry with its error.
// - launchPackageInstall: one installProgressUI entry from "Starting..."
//   through the output's phases to the final status with the exit code.
//
// The progress entries are rewritten at most about 30 times a second, the
// latest state always. Ctrl+C ends the process group; the entry shows the
// failure and the run completes with 130.
class PackageEntryPoints final : public ForwardingEntryPoints
{
public:
    // On BrewService::shared() and the shared login-shell environment unless given.
    explicit PackageEntryPoints(std::shared_ptr<CommandEntryPoints> next, BrewService *brew = nullptr,
                                ShellEnvironmentCache *cache = nullptr);

    void runBrewOperation(TabContext &tab, const CommandRun &run, const QString &operation,
                          const QString &line) override;
    void showBrewList(TabContext &tab, const CommandRun &run, const QString &line) override;
    void launchPackageInstall(TabContext &tab, const CommandRun &run, const QString &line) override;
    // "node ls" / "node list" (NodeVersions.h).
    void showNodeVersions(TabContext &tab, const CommandRun &run, const QString &line) override;

    // The shortest time between two rewrites of a progress entry.
    static constexpr int progressIntervalMs = 33;
    // Names per "brew info" run of the listing.
    static constexpr int infoBatchSize = 50;

private:
    BrewService &brew() const;

    BrewService *m_brew = nullptr;
    ShellEnvironmentCache *m_cache = nullptr;
};

} // namespace Pemrox
