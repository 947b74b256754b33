/*
 * Builds a small feature whose results are easy to recognise in a test. Its two layers answer one
 * git route apiece with a marked output entry and a fixed exit code, and forward the other routes
 * to what lies below them. A per-tab hook raises a counter that tests read back.
 */
#include "ProbeFeature.h"

#include "tab/BuiltinOutcome.h"

namespace Pemrox::Test {

namespace {

// Never set back to zero, so a test compares the values before and after its own work.
int tabsInstalled = 0;

class StatusLayer final : public ForwardingEntryPoints
{
public:
    using ForwardingEntryPoints::ForwardingEntryPoints;
    void runGitStatus(TabContext &tab, const CommandRun &run, const QString &line) override
    {
        tab.appendOutputEntry(u"status layer: "_qs + line);
        completeSoon(tab, run, 0);
    }
};

class LogLayer final : public ForwardingEntryPoints
{
public:
    using ForwardingEntryPoints::ForwardingEntryPoints;
    void runGitLog(TabContext &tab, const CommandRun &run, const QString &line) override
    {
        tab.appendOutputEntry(u"log layer: "_qs + line);
        tab.completeCommand(run, 3);
    }
};

} // namespace

Feature probeFeature()
{
    Feature feature;
    feature.name = u"probe"_qs;
    feature.entryPoints = [](std::shared_ptr<CommandEntryPoints> below) -> std::shared_ptr<CommandEntryPoints> {
        // The log layer is the outer one. A git status line passes through it to the status layer,
        // and a route neither overrides goes on to below.
        return std::make_shared<LogLayer>(std::make_shared<StatusLayer>(std::move(below)));
    };
    feature.slashCommands = [](SlashCommandTable &table, const std::shared_ptr<SlashCommandEntryPoints> &) {
        // Handed back to the caller, so the registration does not end with this lambda.
        std::vector<Registration> words;
        words.push_back(table.registerCommand(u"/probe"_qs, [](TabContext &tab, const CommandRun &run,
                                                                const SlashCommandLine &command) {
            // A bare "/probe" has no argument and prints "probe: -".
            tab.appendOutputEntry(u"probe: "_qs + command.argument.value_or(u"-"_qs));
            tab.completeCommand(run, 0);
        }));
        return words;
    };
    feature.installTab = [](TerminalViewModel &) { ++tabsInstalled; };
    return feature;
}

int probeTabsInstalled()
{
    return tabsInstalled;
}

} // namespace Pemrox::Test
