/*
 * Builds a feature that adds a slash-word layer and no command-line layer. The factory moves the
 * entry points below into the new layer, whose override hands the tab and run to a free function.
 */
#include "packages/feature/WorkspaceFeature.h"

#include "commands/SlashCommandEntryPoints.h"

#include "packages/WorkspaceContext.h"

namespace Pemrox {

namespace {

class WorkspaceEntryPoints final : public ForwardingSlashCommandEntryPoints
{
public:
    using ForwardingSlashCommandEntryPoints::ForwardingSlashCommandEntryPoints;

    // The Pemrox:: prefix is needed: an unqualified name would find this member first and call
    // itself without end.
    void showWorkspaceContext(TabContext &tab, const CommandRun &run) override { Pemrox::showWorkspaceContext(tab, run); }
};

} // namespace

Feature workspaceFeature()
{
    Feature feature;
    feature.name = u"workspace"_qs;
    feature.slashEntryPoints = [](std::shared_ptr<SlashCommandEntryPoints> below) {
        return std::make_shared<WorkspaceEntryPoints>(std::move(below));
    };
    return feature;
}

} // namespace Pemrox
