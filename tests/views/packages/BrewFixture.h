#pragma once

// A tab for the market and list cards: a view model whose router records
// the lines handed to it, the tab's card actions, a theme and a Homebrew
// service on the fake brew.

#include "packages/BrewService.h"
#include "shell/ShellEnvironmentCache.h"
#include "terminal/TerminalViewModel.h"
#include "views/transcript/CardActions.h"

#include "../../packages/FakeBrew.h"
#include "CardFixture.h"

#include <memory>

namespace Pemrox::Test {

inline ShellEnvironmentCache &brewEnvironment()
{
    static auto *cache = new ShellEnvironmentCache(ShellEnvironmentCache::Start::Idle);
    return *cache;
}

struct BrewTab : CardFixture
{
    FakeBrew brew;
    std::unique_ptr<TerminalViewModel> vm = std::make_unique<TerminalViewModel>(ShellSession(dir.path()), &store);
    CardActions actions{*vm, theme};
    BrewService service{&brewEnvironment()};
    QStringList dispatched;

    BrewTab()
    {
        vm->shellCommandDispatcher = [this](TerminalViewModel &tab, const CommandRun &run, const QString &line) {
            dispatched << line;
            tab.completeCommand(run, 0);
        };
    }
    QStringList entriesOf(EntryType type) const
    {
        QStringList texts;
        for (const auto &entry : vm->session().history())
            if (entry.type == type)
                texts << entry.content;
        return texts;
    }
};

} // namespace Pemrox::Test
