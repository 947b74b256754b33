/*
 * Turns a cask token into an image by way of desktop entries. The token is cut down to its last
 * part and mapped to an application name; both are matched against the .desktop files of the
 * application folders, and the Icon= value of the match is then tried as a file, as a theme icon
 * and as a file in the hicolor and pixmaps folders. Loading an icon and asking for the entry share
 * one search, so with the same token and folders on disk they settle on the same entry. The
 * folders are read again on each call, but a load can lengthen Qt's icon theme search path for the
 * whole application.
 */
#include "packages/CaskIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>

#include <array>
#include <utility>

namespace Pemrox {

namespace {

// An entry matters where capitalising the token would give another name: "iterm2" would become
// "Iterm2" and "zoom" would become "Zoom". The size must match the rows, since a larger number
// would leave pairs of null pointers at the end.
constexpr std::array<std::pair<const char16_t *, const char16_t *>, 37> caskAppNames{{
    {u"visual-studio-code", u"Visual Studio Code"},
    {u"google-chrome", u"Google Chrome"},
    {u"firefox", u"Firefox"},
    {u"brave-browser", u"Brave Browser"},
    {u"microsoft-edge", u"Microsoft Edge"},
    {u"slack", u"Slack"},
    {u"discord", u"Discord"},
    {u"notion", u"Notion"},
    {u"obsidian", u"Obsidian"},
    {u"spotify", u"Spotify"},
    {u"vlc", u"VLC"},
    {u"iterm2", u"iTerm"},
    {u"docker", u"Docker"},
    {u"figma", u"Figma"},
    {u"sketch", u"Sketch"},
    {u"zoom", u"zoom.us"},
    {u"1password", u"1Password"},
    {u"bitwarden", u"Bitwarden"},
    {u"raycast", u"Raycast"},
    {u"alfred", u"Alfred 5"},
    {u"rectangle", u"Rectangle"},
    {u"arc", u"Arc"},
    {u"warp", u"Warp"},
    {u"cursor", u"Cursor"},
    {u"zed", u"Zed"},
    {u"postman", u"Postman"},
    {u"insomnia", u"Insomnia"},
    {u"tableplus", u"TablePlus"},
    {u"dbeaver-community", u"DBeaver"},
    {u"sublime-text", u"Sublime Text"},
    {u"handbrake", u"HandBrake"},
    {u"obs", u"OBS"},
    {u"audacity", u"Audacity"},
    {u"gimp", u"GIMP"},
    {u"inkscape", u"Inkscape"},
    {u"blender", u"Blender"},
    {u"krita", u"Krita"},
}};

// Relative parts are dropped, so "/a::b:/c" gives /a and /c. A variable that is unset, empty or
// holds no absolute path gives the fallback, so the result has an entry whenever the fallback has
// one.
QStringList envFolders(const char *name, const QStringList &fallback)
{
    const QString value = qEnvironmentVariable(name);
    QStringList folders;
    for (const QString &folder : value.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    return folders.isEmpty() ? fallback : folders;
}

// The token's last "/" part (a tap-qualified cask), or none when unusable.
std::optional<QString> lookupToken(const QString &token)
{
    if (token.isEmpty() || token.contains(u".."_qs))
        return std::nullopt;
    // "homebrew/cask/firefox" gives "firefox", a token without a slash stays whole, and "foo/"
    // gives an empty part, which is why emptiness is tested again below.
    const QString last = token.section(u'/', -1);
    if (last.isEmpty())
        return std::nullopt;
    return last;
}

struct DesktopEntry
{
    QString path;
    QString fileId; // the file name without ".desktop"
    QString name;
    QString icon;
};

std::optional<DesktopEntry> readEntry(const QString &path)
{
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(u"Desktop Entry"_qs);
    // A file that cannot be read and one without this section look the same here: no keys, so no
    // entry.
    if (file.childKeys().isEmpty())
        return std::nullopt;
    DesktopEntry entry;
    entry.path = path;
    // Cuts the last suffix alone, so "org.gimp.GIMP.desktop" keeps its dots and becomes
    // "org.gimp.GIMP".
    entry.fileId = QFileInfo(path).completeBaseName();
    entry.name = file.value(u"Name"_qs).toString();
    entry.icon = file.value(u"Icon"_qs).toString().trimmed();
    return entry;
}

QList<DesktopEntry> entriesIn(const QString &folder)
{
    QList<DesktopEntry> entries;
    const QDir dir(folder);
    // Sorting by name makes the choice repeatable when several entries of a folder would match.
    // Subfolders are not entered.
    const QStringList files = dir.entryList({u"*.desktop"_qs}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &file : files)
        if (auto entry = readEntry(dir.filePath(file)))
            entries << *entry;
    return entries;
}

std::optional<DesktopEntry> findEntry(const QString &token, const CaskIconLocations &locations)
{
    const auto usable = lookupToken(token);
    if (!usable)
        return std::nullopt;
    const QString name = caskApplicationName(*usable);
    QString squeezed = name;
    squeezed.remove(u' ');
    // For "visual-studio-code" these are the token itself, "Visual Studio Code" and
    // "VisualStudioCode".
    const QStringList ids{*usable, name, squeezed};
    // Folder order outranks the kind of match: a Name= match in an early folder wins over a file
    // id match in a later one. Within one folder the file ids are tried first.
    for (const QString &folder : locations.applicationFolders) {
        const QList<DesktopEntry> entries = entriesIn(folder);
        for (const DesktopEntry &entry : entries)
            for (const QString &id : ids)
                if (!id.isEmpty() && entry.fileId.compare(id, Qt::CaseInsensitive) == 0)
                    return entry;
        // The application name can be empty (the token "-" has no words), and it would then equal
        // the name of an entry without Name=, hence the emptiness test.
        for (const DesktopEntry &entry : entries)
            if (!name.isEmpty() && entry.name.compare(name, Qt::CaseInsensitive) == 0)
                return entry;
    }
    return std::nullopt;
}

std::optional<QImage> imageOf(const QIcon &icon)
{
    if (icon.isNull())
        return std::nullopt;
    // 64 by 64 is the size asked for; an icon that has just smaller pictures may come back
    // smaller. Pixmaps tie this to the GUI thread.
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// A theme icon by name from the hicolor folders and pixmaps of the data folders.
std::optional<QString> themeIconFile(const QString &iconName, const CaskIconLocations &locations)
{
    // The name becomes part of a path below, so one with a slash or ".." could point outside the
    // icon folders.
    if (iconName.contains(u'/') || iconName.contains(u".."_qs))
        return std::nullopt;
    static const QStringList sizes{u"scalable"_qs, u"512x512"_qs, u"256x256"_qs, u"128x128"_qs, u"96x96"_qs,
                                   u"64x64"_qs,    u"48x48"_qs,   u"32x32"_qs,   u"24x24"_qs,   u"16x16"_qs};
    static const QStringList suffixes{u".svg"_qs, u".png"_qs, u".xpm"_qs};
    // A data folder is searched completely, pixmaps included, before the next one, so a 16x16 icon
    // in an early folder wins over a scalable one in a later folder. Inside a folder the scalable
    // form comes first, then the sizes downwards.
    for (const QString &data : locations.dataFolders) {
        for (const QString &size : sizes)
            for (const QString &suffix : suffixes) {
                const QString path = data + u"/icons/hicolor/"_qs + size + u"/apps/"_qs + iconName + suffix;
                if (QFileInfo::exists(path))
                    return path;
            }
        for (const QString &suffix : suffixes) {
            const QString path = data + u"/pixmaps/"_qs + iconName + suffix;
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return std::nullopt;
}

} // namespace

QString caskApplicationName(const QString &token)
{
    for (const auto &[key, name] : caskAppNames)
        if (token == QStringView(key))
            return QString::fromUtf16(name);
    // Empty pieces are skipped and the rest of a word is lowered, so "my--coolAPP" gives "My
    // Coolapp".
    QStringList words;
    for (const QString &piece : token.split(u'-', Qt::SkipEmptyParts))
        words << piece.left(1).toUpper() + piece.mid(1).toLower();
    return words.join(u' ');
}

CaskIconLocations CaskIconLocations::fromEnvironment()
{
    // The list is never empty, because the fallback holds a folder, so first() is valid.
    const QString dataHome = envFolders("XDG_DATA_HOME", {QDir::homePath() + u"/.local/share"_qs}).first();
    const QStringList dataDirs = envFolders("XDG_DATA_DIRS", {u"/usr/local/share"_qs, u"/usr/share"_qs});
    CaskIconLocations locations;
    locations.dataFolders << dataHome << dataDirs;
    locations.dataFolders << dataHome + u"/flatpak/exports/share"_qs << u"/var/lib/flatpak/exports/share"_qs;
    // Runs once the data folders are complete, so the flatpak exports are searched for entries
    // too, after the ordinary folders.
    for (const QString &data : std::as_const(locations.dataFolders))
        locations.applicationFolders << data + u"/applications"_qs;
    return locations;
}

std::optional<QString> findCaskDesktopEntry(const QString &token, const CaskIconLocations &locations)
{
    if (auto entry = findEntry(token, locations))
        return entry->path;
    return std::nullopt;
}

std::optional<QImage> loadCaskAppIcon(const QString &token)
{
    return loadCaskAppIcon(token, CaskIconLocations::fromEnvironment());
}

std::optional<QImage> loadCaskAppIcon(const QString &token, const CaskIconLocations &locations)
{
    const auto entry = findEntry(token, locations);
    if (!entry || entry->icon.isEmpty())
        return std::nullopt;
    // A file QImage reads keeps its own size; otherwise QIcon gets a try at 64 by 64. An absolute
    // path that gives no picture ends the lookup without asking the theme.
    if (QDir::isAbsolutePath(entry->icon)) {
        QImage image(entry->icon);
        if (!image.isNull())
            return image;
        return imageOf(QIcon(entry->icon));
    }
    // The XDG icon folders join the theme search path, then the theme answers.
    QStringList searchPaths = QIcon::themeSearchPaths();
    bool added = false;
    for (const QString &data : locations.dataFolders) {
        const QString icons = data + u"/icons"_qs;
        // Skipping paths already listed keeps repeated loads from growing the search path.
        if (!searchPaths.contains(icons) && QFileInfo(icons).isDir()) {
            searchPaths << icons;
            added = true;
        }
    }
    if (added)
        QIcon::setThemeSearchPaths(searchPaths);
    if (auto image = imageOf(QIcon::fromTheme(entry->icon)))
        return image;
    // Covers icons the theme lookup did not find, such as those in the pixmaps folders, which are
    // not added to the search path above.
    if (auto file = themeIconFile(entry->icon, locations))
        return imageOf(QIcon(*file));
    return std::nullopt;
}

} // namespace Pemrox
