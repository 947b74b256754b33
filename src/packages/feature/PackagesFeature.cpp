/*
 * Builds a feature from a name and two factories. Each factory takes the entry points below it and
 * moves them into a new layer: one layer for package command lines, one for the slash words. The
 * slash layer answers the drift word itself from the tab's own check.
 */
#include "packages/feature/PackagesFeature.h"

#include "commands/SlashCommandEntryPoints.h"
#include "packages/DependencyDrift.h"
#include "packages/PackageEntryPoints.h"

namespace Pemrox {

namespace {

// "/drift" reaches the tab's drift check.
class DriftSlashEntryPoints final : public ForwardingSlashCommandEntryPoints
{
public:
    using ForwardingSlashCommandEntryPoints::ForwardingSlashCommandEntryPoints;
    // Nothing is passed to the layer below, so the run ends here.
    void runDependencyDrift(TabContext &tab, const CommandRun &run) override { DependencyDrift::of(tab).run(run); }
};

} // namespace

Feature packagesFeature()
{
    Feature feature;
    feature.name = u"packages"_qs;
    feature.entryPoints = [](std::shared_ptr<CommandEntryPoints> below) {
        return std::make_shared<PackageEntryPoints>(std::move(below));
    };
    feature.slashEntryPoints = [](std::shared_ptr<SlashCommandEntryPoints> below) {
        return std::make_shared<DriftSlashEntryPoints>(std::move(below));
    };
    return feature;
}

} // namespace Pemrox
