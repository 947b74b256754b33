#pragma once

// The contract every feature folder implements; the install that stacks them
// for the app and tabctl is features/Features.h.

#include "tab/CommandEntryPoints.h"
#include "tab/Registration.h"
#include "tab/SlashCommandTable.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Pemrox {

class SlashCommandEntryPoints;
class TerminalViewModel;

// One feature as the install sees it; every part may be empty.
struct Feature
{
    QString name;
    // Puts the feature's ForwardingEntryPoints on top of the stack below and
    // returns the new top. Empty: the feature answers no command line.
    std::function<std::shared_ptr<CommandEntryPoints>(std::shared_ptr<CommandEntryPoints> below)> entryPoints;
    // Puts the feature's ForwardingSlashCommandEntryPoints (what the slash
    // words hand to it) on top of the stack below and returns the new top.
    std::function<std::shared_ptr<SlashCommandEntryPoints>(std::shared_ptr<SlashCommandEntryPoints> below)>
        slashEntryPoints;
    // Registers the feature's slash words, given the whole slash entry-point
    // stack; the install keeps the handles.
    std::function<std::vector<Registration>(SlashCommandTable &table,
                                            const std::shared_ptr<SlashCommandEntryPoints> &slashEntryPoints)>
        slashCommands;
    // Sets the feature up in one new tab: its per-tab object (a child of the
    // tab), the hooks it owns.
    std::function<void(TerminalViewModel &tab)> installTab;
};

} // namespace Pemrox
