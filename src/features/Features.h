#pragma once

#include "commands/SlashCommandEntryPoints.h"
#include "tab/Feature.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace Pemrox {

// The features of the app and of tabctl, in stacking order (the first one
// sits right above the router's defaults).
std::vector<Feature> builtInFeatures();

// A feature compiled into one executable only (a test feature linked into a
// tabctl build): a static instance adds it to every later installFeatures().
struct ExtraFeature
{
    explicit ExtraFeature(Feature feature);
};

// What the install built, owned once by the app (or tabctl) and handed to
// every tab: the one entry-point stack, the slash-command table with every
// feature's words, and each feature's per-tab installer.
class FeatureInstall final
{
public:
    explicit FeatureInstall(std::vector<Feature> features);
    ~FeatureInstall();
    FeatureInstall(const FeatureInstall &) = delete;
    FeatureInstall &operator=(const FeatureInstall &) = delete;

    const std::shared_ptr<CommandEntryPoints> &entryPoints() const { return m_entryPoints; }
    const std::shared_ptr<SlashCommandEntryPoints> &slashEntryPoints() const { return m_slashEntryPoints; }
    SlashCommandTable &slashCommands() { return *m_slashCommands; }
    const std::vector<Feature> &features() const { return m_features; }

    // The router on the stack, the slash table, the URL opener and each
    // feature's installer, in that order. The tab must not outlive the install.
    void installTab(TerminalViewModel &tab) const;
    // installTab as TabManager's initializer.
    std::function<void(TerminalViewModel &)> tabInitializer() const;

    // Where tabs send URLs (the desktop's default application); empty headless.
    std::function<bool(const QUrl &)> urlOpener;

private:
    std::vector<Feature> m_features;
    std::shared_ptr<CommandEntryPoints> m_entryPoints;
    std::shared_ptr<SlashCommandEntryPoints> m_slashEntryPoints;
    std::unique_ptr<SlashCommandTable> m_slashCommands;
    std::vector<Registration> m_registrations;
};

// The one install call of the app and tabctl: the built-in features, then the
// extra features of this executable, then the given ones.
std::unique_ptr<FeatureInstall> installFeatures(std::vector<Feature> more = {});

} // namespace Pemrox
