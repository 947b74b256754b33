/*
 * Fills the struct with the application-wide instances; account, tool set-up and both callbacks
 * keep their empty defaults, so a caller sets those it has.
 */
#include "views/settings/SettingsServices.h"

#include "appearance/AppSettings.h"
#include "platform/UserDefaults.h"
#include "shell/InteractiveCommandsManager.h"

namespace Pemrox {

SettingsServices SettingsServices::shared()
{
    SettingsServices services;
    services.themeManager = &ThemeManager::shared();
    services.defaults = &UserDefaults::standard();
    services.appSettings = &AppSettings::shared();
    services.interactiveCommands = &InteractiveCommandsManager::shared();
    return services;
}

} // namespace Pemrox
