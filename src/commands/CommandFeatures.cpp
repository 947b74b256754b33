/*
 * Builds two Feature values, each with a name and one hook: the first installs completion in the
 * tab it is given, the second registers the slash commands and passes on registerSlashCommands'
 * result.
 */
#include "commands/CommandFeatures.h"

#include "commands/SlashCommands.h"
#include "commands/TabCompletion.h"
#include "terminal/TerminalViewModel.h"

namespace Pemrox {

Feature completionFeature()
{
    Feature feature;
    feature.name = u"completion"_qs;
    feature.installTab = [](TerminalViewModel &tab) { installCompletion(tab); };
    return feature;
}

Feature slashCommandsFeature()
{
    Feature feature;
    feature.name = u"slash commands"_qs;
    feature.slashCommands = [](SlashCommandTable &table, const std::shared_ptr<SlashCommandEntryPoints> &entryPoints) {
        return registerSlashCommands(table, entryPoints);
    };
    return feature;
}

} // namespace Pemrox
