/*
 * Composes the plain-text context block from facts gathered beforehand and a fresh listing of the
 * current folder. The date, permissions and tools are taken from the facts as given, so only the
 * folder part touches the disk. The parts are joined by a line break at the start of the following
 * part, which is why neither the folder description nor the finished text ends with one.
 */
#include "ai/SystemContext.h"

#include "appearance/AppearanceChoices.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <vector>

namespace Pemrox {

namespace {

constexpr qsizetype shownFolders = 15;
constexpr qsizetype shownFiles = 20;

// Hidden and system entries are included, so item counts cover dot files and dangling links. The
// folder listing filters those out itself.
constexpr auto everyEntry = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The lower-cased name is stored with the entry so that sorting does not convert it again for
// every comparison. Folders carry size 0, which is not shown.
struct Entry
{
    QString name;
    QString sortKey;
    qint64 size = 0;
};

// Counts direct children only, without descending. A folder that holds nothing but ".git" counts
// as 1, although the listing of that folder would show no entry.
qsizetype itemCount(const QString &folder)
{
    qsizetype count = 0;
    for (QDirIterator it(folder, everyEntry); it.hasNext(); it.next())
        ++count;
    return count;
}

// The part after the last dot: "archive.tar.gz" gives "gz", while "Makefile" and "notes." give an
// empty string, for which no bracket is printed.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString permissionLine(const char *label, bool value)
{
    return u"- "_qs + QLatin1StringView(label) + u": `"_qs + (value ? u"true"_qs : u"false"_qs) + u'`';
}

} // namespace

ContextPermissions ContextPermissions::read(const UserDefaults &settings)
{
    const auto on = [&settings](PermissionType type) {
        return settings.boolValue(permissionKey(type), permissionDefault(type));
    };
    // Filled by position. All six fields are bool, so the order must follow the declaration in
    // ContextPermissions; a mix-up would compile and report the wrong permission.
    return {on(PermissionType::createFilesOrFolders), on(PermissionType::deleteFilesOrFolders),
            on(PermissionType::overwriteFilesOrFolders), on(PermissionType::executeScripts),
            on(PermissionType::installPackages), on(PermissionType::network)};
}

SystemContextFacts SystemContextFacts::current(const QDateTime &now, const ContextPermissions &permissions,
                                               const QStringList &installedTools)
{
    return {now, QString::fromUtf8(QTimeZone::systemTimeZoneId()), QLocale::system().name(), permissions,
            installedTools};
}

QString buildSystemContext(const std::optional<QString> &currentDirectory, const SystemContextFacts &facts)
{
    // Converted to local time first, so a moment given in UTC is still shown as the local clock
    // reads.
    QString text = u"### YOUR CURRENT CONTEXT\n- Local Date/Time: "_qs
                   + facts.now.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs);
    text += u"\n- Timezone: "_qs + facts.timeZoneId;
    text += u"\n- Locale: "_qs + facts.localeName;
    // No directory drops the folder part altogether. An empty path is different: it yields the
    // part with its "unable to read" line.
    if (currentDirectory)
        text += u'\n' + describeDirectoryContents(*currentDirectory);

    const ContextPermissions &p = facts.permissions;
    text += u"\n### YOUR CURRENT PERMISSIONS\n"_qs;
    text += QStringList{permissionLine("CREATE_FILES_OR_FOLDERS", p.createFilesOrFolders),
                        permissionLine("DELETE_FILES_OR_FOLDERS", p.deleteFilesOrFolders),
                        permissionLine("OVERWRITE_FILES_OR_FOLDERS", p.overwriteFilesOrFolders),
                        permissionLine("EXECUTE_SCRIPTS", p.executeScripts),
                        permissionLine("INSTALL_PACKAGES", p.installPackages),
                        permissionLine("NETWORK", p.network)}
                .join(u'\n');

    if (p.executeScripts) {
        // A copy, since the facts are const. Sorting makes the text independent of the order in
        // which the tools were supplied.
        QStringList tools = facts.installedTools;
        std::sort(tools.begin(), tools.end());
        if (tools.isEmpty()) {
            text += u"\n### AVAILABLE CLI TOOLS\nNo CLI tools detected yet. Basic shell commands are available."_qs;
        } else {
            text += u"\n### AVAILABLE CLI TOOLS\nThe following tools are installed and can be used with shell():\n"_qs
                    + tools.join(u", "_qs)
                    + u"\n\n**Note:** Only use tools from this list. If a tool is not listed, it may not be available."_qs;
        }
    }
    return text;
}

QString describeDirectoryContents(const QString &path)
{
    const QString folder = expandHomeTilde(path);
    QString text = u"- Current Directory: "_qs + folder + u"\n- Directory Contents:\n"_qs;
    // The notice takes the place of both the entries and the summary when the path is empty, not a
    // folder or not readable.
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir() || !folderInfo.isReadable())
        return text + u"  (Unable to read directory contents)"_qs;

    std::vector<Entry> folders;
    std::vector<Entry> files;
    for (QDirIterator it(folder, everyEntry); it.hasNext();) {
        it.next();
        const QString name = it.fileName();
        if (name.startsWith(u'.'))
            continue;
        const QFileInfo info = it.fileInfo();
        // A link whose target is gone reports that it does not exist and is skipped. A link to a
        // folder counts as a folder, because QFileInfo follows it.
        if (!info.exists())
            continue;
        if (info.isDir())
            folders.push_back({name, name.toLower(), 0});
        else
            files.push_back({name, name.toLower(), info.size()});
    }
    // Compares character codes of the lower-cased names, so "file10" comes before "file2". The
    // stable sort keeps names that differ only in case in the order they were read.
    const auto byKey = [](const Entry &a, const Entry &b) { return a.sortKey < b.sortKey; };
    std::stable_sort(folders.begin(), folders.end(), byKey);
    std::stable_sort(files.begin(), files.end(), byKey);

    const qsizetype folderCount = qsizetype(folders.size());
    const qsizetype fileCount = qsizetype(files.size());
    // The limit applies after sorting, so the first names in order are shown and not the first
    // ones found on disk. Item counts are taken here, for shown folders only, which limits the
    // extra listings to 15. With 18 folders, 15 lines are followed by "... and 3 more folders".
    for (qsizetype i = 0; i < std::min(folderCount, shownFolders); ++i) {
        const Entry &entry = folders[std::size_t(i)];
        text += u"  📁 "_qs + entry.name + u"/ ("_qs + QString::number(itemCount(folder + u'/' + entry.name))
                + u" items)\n"_qs;
    }
    if (folderCount > shownFolders)
        text += u"  ... and "_qs + QString::number(folderCount - shownFolders) + u" more folders\n"_qs;
    for (qsizetype i = 0; i < std::min(fileCount, shownFiles); ++i) {
        const Entry &entry = files[std::size_t(i)];
        text += u"  📄 "_qs + entry.name + u" ("_qs + formatFileSize(entry.size) + u')';
        const QString extension = extensionOf(entry.name);
        if (!extension.isEmpty())
            text += u" ["_qs + extension + u']';
        text += u'\n';
    }
    if (fileCount > shownFiles)
        text += u"  ... and "_qs + QString::number(fileCount - shownFiles) + u" more files\n"_qs;
    text += u"- Summary: "_qs + QString::number(folderCount) + u" folders, "_qs + QString::number(fileCount)
            + u" files"_qs;
    return text;
}

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 kilo = 1024;
    constexpr qint64 mega = kilo * 1024;
    constexpr qint64 giga = mega * 1024;
    // The unit is chosen before rounding: 1023 stays "1023 B", 1536 becomes "1.5 KB", and 1048575,
    // one byte short of a megabyte, reads "1024.0 KB".
    if (bytes < kilo)
        return QString::number(bytes) + u" B"_qs;
    if (bytes < mega)
        return QString::asprintf("%.1f KB", double(bytes) / double(kilo));
    if (bytes < giga)
        return QString::asprintf("%.1f MB", double(bytes) / double(mega));
    return QString::asprintf("%.1f GB", double(bytes) / double(giga));
}

QString expandHomeTilde(const QString &path)
{
    if (path == u"~")
        return QDir::homePath();
    // Only the tilde is cut, so the slash of "~/Docs" joins the home path to the rest.
    // "~other/Docs" does not match and stays as it is.
    if (path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace Pemrox
