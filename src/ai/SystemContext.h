#pragma once

// The context text sent with every chat request: local date and time, time
// zone, locale, an overview of the tab's folder, the permission toggles and,
// when scripts may run, the installed command-line tools. Building it lists
// folders, so the chat client runs it off the main thread.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace Pemrox {

class UserDefaults;

// The toggles as the checks of generated code enforce them: the settings'
// values with the settings' defaults for a key never stored.
struct ContextPermissions
{
    bool createFilesOrFolders = true;
    bool deleteFilesOrFolders = false;
    bool overwriteFilesOrFolders = true;
    bool executeScripts = false;
    bool installPackages = false;
    bool network = false;

    // From anything with the settings' toggle getters (AppSettings).
    template<typename Settings>
    static ContextPermissions from(const Settings &settings)
    {
        return {settings.createFilesOrFolders(), settings.deleteFilesOrFolders(),
                settings.overwriteFilesOrFolders(), settings.executeScripts(),
                settings.installPackages(), settings.network()};
    }
    // A tab's store (its "permission." keys), as the code jobs read it.
    static ContextPermissions read(const UserDefaults &settings);

    bool operator==(const ContextPermissions &) const = default;
};

// What the text states besides the folder, taken on the main thread.
struct SystemContextFacts
{
    QDateTime now;
    QString timeZoneId;
    QString localeName;
    ContextPermissions permissions;
    QStringList installedTools;

    // The process's time zone and locale (TZ, LANG) with these values.
    static SystemContextFacts current(const QDateTime &now, const ContextPermissions &permissions,
                                      const QStringList &installedTools);
};

QString buildSystemContext(const std::optional<QString> &currentDirectory, const SystemContextFacts &facts);

// The folder's visible entries: at most 15 folders with their item counts
// and 20 files with sizes, by lower-cased name, then the counts of all.
QString describeDirectoryContents(const QString &path);

// Binary multiples with one decimal and a point: "512 B", "1.5 KB", "1.0 MB".
QString formatFileSize(qint64 bytes);

// A leading "~" or "~/" as the home folder; anything else unchanged.
QString expandHomeTilde(const QString &path);

} // namespace Pemrox
