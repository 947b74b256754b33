#pragma once

#include "appearance/AppSettings.h"
#include "views/settings/SettingsServices.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace Pemrox {

class PermissionRow;
class SwitchToggle;

// The "Permissions" page: seven switches, one per PermissionType, each
// written through AppSettings at once (which starts the tool set-up when
// script execution goes on), and following AppSettings live. Under "Execute
// Scripts", while it is on, the responsibility notice and the set-up's state.
class PermissionsSettingsPage final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString sandboxHelpText = QStringLiteral(
        "The assistant's scripts run in a sandbox: with Create, Overwrite and Delete all off they can write "
        "nothing; with any of them on they can write in the tab's folder only (in the home folder: inside its "
        "folders, never its start-up files, .config or .local). Which of those changes is which is checked in "
        "the script's text before it runs. Without Network Access they reach no network.");

    explicit PermissionsSettingsPage(const SettingsServices &services, QWidget *parent = nullptr);

    PermissionRow *row(PermissionType type) const;
    int rowCount() const { return int(m_rows.size()); }
    int dividerCount() const;

private:
    SettingsServices m_services;
    QWidget *m_card;
    std::vector<PermissionRow *> m_rows;
};

// One permission: tile, title and description, the switch; for script
// execution also the set-up section.
class PermissionRow final : public QWidget
{
    Q_OBJECT

public:
    struct Texts
    {
        QString title;
        QString description;
        QString icon;
    };
    static Texts texts(PermissionType type);

    PermissionRow(PermissionType type, AppSettings &settings, ThemeManager &theme, ToolSetUpStatus *toolSetUp,
                  QWidget *parent = nullptr);

    PermissionType type() const { return m_type; }
    SwitchToggle *toggle() const { return m_toggle; }
    // The role of the tile and symbol: red for deleting, the accent otherwise.
    QColor tileColor() const;
    bool isSetUpShown() const;
    // The set-up lines shown now: "Setting up...", the error text, "Extensions installed".
    QStringList setUpLines() const;
    QWidget *cancelSetUpButton() const { return m_cancel; }
    void refresh();

private:
    PermissionType m_type;
    QPointer<AppSettings> m_settings;
    QPointer<ThemeManager> m_theme;
    QPointer<ToolSetUpStatus> m_toolSetUp;
    SwitchToggle *m_toggle;
    QWidget *m_setUp = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_cancel = nullptr;
    QWidget *m_errorLine = nullptr;
    class CardLabel *m_error = nullptr;
    QWidget *m_installed = nullptr;
};

} // namespace Pemrox
