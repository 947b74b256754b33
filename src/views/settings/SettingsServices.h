#pragma once

#include "appearance/ThemeManager.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace Pemrox {

class AppSettings;
class InteractiveCommandsManager;
class SupabaseService;
class UserDefaults;

// What the permissions page shows of the developer-tool set-up that turning
// script execution on starts. The tool installer supplies one; without it
// the page shows the responsibility notice only.
class ToolSetUpStatus : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isInstalling() const = 0;
    virtual std::optional<QString> installationError() const = 0;
    virtual QSet<QString> installedTools() const = 0;
    virtual void cancelInstallation() = 0;

Q_SIGNALS:
    void changed();
};

// The objects the settings pages read and write. Every page writes through
// them at once; the sheet keeps no copy of a setting. shared() gives the
// app's instances; tests fill in their own.
struct SettingsServices
{
    ThemeManager *themeManager = nullptr;
    UserDefaults *defaults = nullptr;
    AppSettings *appSettings = nullptr;
    InteractiveCommandsManager *interactiveCommands = nullptr;
    // None: the profile page says accounts are not configured, and no "Log out".
    SupabaseService *account = nullptr;
    ToolSetUpStatus *toolSetUp = nullptr;
    // Picks a theme (the app plays its transition); empty: made current and saved at once.
    std::function<void(TerminalTheme)> chooseTheme;
    // Whether a compositor runs, so translucency can show; empty: none runs.
    std::function<bool()> compositorRunning;

    static SettingsServices shared();
};

} // namespace Pemrox
