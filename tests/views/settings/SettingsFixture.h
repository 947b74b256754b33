#pragma once

// The settings pages on private services: a settings store in a temporary
// folder with its theme manager, app settings and interactive-commands list,
// and a way to start them again from the same file (a restart).

#include "CardFixture.h"

#include "appearance/AppSettings.h"
#include "shell/InteractiveCommandsManager.h"
#include "views/settings/SettingsServices.h"

#include <memory>

namespace Pemrox::Test {

struct SettingsFixture : CardFixture
{
    AppSettings appSettings{store};
    InteractiveCommandsManager commands{store};

    SettingsServices services(SupabaseService *account = nullptr, ToolSetUpStatus *toolSetUp = nullptr)
    {
        SettingsServices s;
        s.themeManager = &theme;
        s.defaults = &store;
        s.appSettings = &appSettings;
        s.interactiveCommands = &commands;
        s.account = account;
        s.toolSetUp = toolSetUp;
        return s;
    }

    // The store as a new process would read it.
    std::unique_ptr<UserDefaults> reopenedStore() const
    {
        return std::make_unique<UserDefaults>(store.filePath());
    }
};

} // namespace Pemrox::Test
