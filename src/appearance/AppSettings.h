#pragma once

#include "appearance/AppearanceChoices.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

namespace Pemrox {

class UserDefaults;

// The persisted permission switches and profile fields, each read from the
// user-defaults store on every access (a never-written key reads as its
// default). Writing a switch stores it, then emits changed(). Turning
// executeScripts on asks the developer-tool installer hook to start, at most
// one set-up at a time. The app uses shared(); tests construct their own.
class AppSettings final : public QObject
{
    Q_OBJECT

public:
    // The store key of a switch and its default (permissionKey, permissionDefault).
    static QString key(PermissionType type) { return permissionKey(type); }
    static bool defaultValue(PermissionType type) { return permissionDefault(type); }

    static inline const QString usernameKey = QStringLiteral("profile.username");
    static inline const QString displayNameKey = QStringLiteral("profile.displayName");
    static inline const QString emailKey = QStringLiteral("profile.email");
    static inline const QString bioKey = QStringLiteral("profile.bio");
    // Stored as base64 text: the settings file is JSON.
    static inline const QString avatarDataKey = QStringLiteral("profile.avatarData");

    explicit AppSettings(UserDefaults &defaults, QObject *parent = nullptr);

    static AppSettings &shared();

    bool permission(PermissionType type) const;
    void setPermission(PermissionType type, bool on);

    bool createFilesOrFolders() const { return permission(PermissionType::createFilesOrFolders); }
    bool deleteFilesOrFolders() const { return permission(PermissionType::deleteFilesOrFolders); }
    bool overwriteFilesOrFolders() const { return permission(PermissionType::overwriteFilesOrFolders); }
    bool installPackages() const { return permission(PermissionType::installPackages); }
    bool executeScripts() const { return permission(PermissionType::executeScripts); }
    bool network() const { return permission(PermissionType::network); }
    bool showHiddenFiles() const { return permission(PermissionType::showHiddenFiles); }
    void setCreateFilesOrFolders(bool on) { setPermission(PermissionType::createFilesOrFolders, on); }
    void setDeleteFilesOrFolders(bool on) { setPermission(PermissionType::deleteFilesOrFolders, on); }
    void setOverwriteFilesOrFolders(bool on) { setPermission(PermissionType::overwriteFilesOrFolders, on); }
    void setInstallPackages(bool on) { setPermission(PermissionType::installPackages, on); }
    void setExecuteScripts(bool on) { setPermission(PermissionType::executeScripts, on); }
    void setNetwork(bool on) { setPermission(PermissionType::network, on); }
    void setShowHiddenFiles(bool on) { setPermission(PermissionType::showHiddenFiles, on); }

    QString username() const;
    QString displayName() const;
    QString email() const;
    QString bio() const;
    std::optional<QByteArray> avatarData() const;

    // The developer-tool set-up that turning executeScripts on starts. start
    // begins one set-up; isRunning tells whether one is still going, so a
    // second switch-on while it runs starts nothing. Without a hook nothing runs.
    void setToolInstaller(std::function<void()> start, std::function<bool()> isRunning);

Q_SIGNALS:
    // After a switch was stored; a handler reading it sees the new value.
    void changed();

private:
    void scheduleToolSetUp();

    UserDefaults *m_defaults;
    std::function<void()> m_startToolSetUp;
    std::function<bool()> m_toolSetUpRunning;
    bool m_toolSetUpPending = false;
};

} // namespace Pemrox
