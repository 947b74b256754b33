/*
 * Joins the features into one list and turns it into what a tab needs. installFeatures takes the
 * built-in ones, then the registered extras, then the given ones; FeatureInstall folds their hooks
 * into two entry-point stacks and one slash table, and installTab connects a tab to these. The
 * order of the list counts, since a later feature is stacked on top of the earlier ones.
 */
#include "features/Features.h"

#include "ai/feature/AIFeature.h"
#include "commands/CommandFeatures.h"
#include "crypto/feature/CryptoFeature.h"
#include "features/RecordingModule.h"
#include "git/feature/GitFeature.h"
#include "packages/feature/PackagesFeature.h"
#include "packages/feature/WorkspaceFeature.h"
#include "system/SystemFeature.h"
#include "terminal/ShellCommandRouter.h"
#include "terminal/TerminalViewModel.h"

namespace Pemrox {

namespace {

std::vector<Feature> &extraFeatures()
{
    // A local static is built on first use, so a static ExtraFeature in another source file can
    // register before main, whatever the order of initialisation.
    static std::vector<Feature> features;
    return features;
}

} // namespace

std::vector<Feature> builtInFeatures()
{
    // New features go here, one line each.
    std::vector<Feature> features;
    features.push_back(completionFeature());
    features.push_back(gitFeature());
    features.push_back(packagesFeature());
    features.push_back(systemFeature());
    features.push_back(slashCommandsFeature());
    features.push_back(cryptoFeature());
    features.push_back(recordingFeatureOnFirstUse());
    features.push_back(aiFeature());
    features.push_back(workspaceFeature());
    return features;
}

ExtraFeature::ExtraFeature(Feature feature)
{
    extraFeatures().push_back(std::move(feature));
}

FeatureInstall::FeatureInstall(std::vector<Feature> features)
    : m_features(std::move(features))
    , m_entryPoints(std::make_shared<CommandEntryPoints>())
    , m_slashEntryPoints(std::make_shared<SlashCommandEntryPoints>())
    , m_slashCommands(std::make_unique<SlashCommandTable>())
{
    for (const Feature &feature : m_features) {
        if (feature.entryPoints) {
            // The hook gets the stack so far and returns the new top; null leaves the stack as it
            // was. With features A and B, B receives the stack that A returned.
            if (auto top = feature.entryPoints(m_entryPoints))
                m_entryPoints = std::move(top);
        }
        if (feature.slashEntryPoints) {
            if (auto top = feature.slashEntryPoints(m_slashEntryPoints))
                m_slashEntryPoints = std::move(top);
        }
    }
    // The words come after the stacks: each gets the whole slash stack.
    for (const Feature &feature : m_features) {
        if (feature.slashCommands) {
            for (auto &registration : feature.slashCommands(*m_slashCommands, m_slashEntryPoints))
                m_registrations.push_back(std::move(registration));
        }
    }
}

FeatureInstall::~FeatureInstall()
{
    // The handles go before the table they point into.
    m_registrations.clear();
}

void FeatureInstall::installTab(TerminalViewModel &tab) const
{
    tab.shellCommandDispatcher = ShellCommandRouter(m_entryPoints).dispatcher();
    // The handler holds a bare pointer to the table and does not keep it alive.
    tab.slashCommandHandler = [table = m_slashCommands.get()](TerminalViewModel &t, const CommandRun &run,
                                                              const QString &line) { table->dispatch(t, run, line); };
    // An empty opener leaves the one the tab already has.
    if (urlOpener)
        tab.urlOpener = urlOpener;
    // Runs last, so a feature finds the handlers above in place and may replace them.
    for (const Feature &feature : m_features) {
        if (feature.installTab)
            feature.installTab(tab);
    }
}

std::function<void(TerminalViewModel &)> FeatureInstall::tabInitializer() const
{
    // Captures this, so the returned function must not be called once the install is gone.
    return [this](TerminalViewModel &tab) { installTab(tab); };
}

std::unique_ptr<FeatureInstall> installFeatures(std::vector<Feature> more)
{
    std::vector<Feature> features = builtInFeatures();
    // Extras are copied, not moved, so that a later install gets them too.
    for (const Feature &extra : extraFeatures())
        features.push_back(extra);
    for (Feature &feature : more)
        features.push_back(std::move(feature));
    return std::make_unique<FeatureInstall>(std::move(features));
}

} // namespace Pemrox
