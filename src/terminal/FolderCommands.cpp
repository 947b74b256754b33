#include "terminal/FolderCommands.h"

#include "platform/Blanks.h"
#include "platform/Uuid.h"
#include "session/FileRecords.h"
#include "terminal/FileArguments.h"
#include "terminal/FileIcons.h"
#include "terminal/TerminalViewModel.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace Pemrox {

namespace {

QString parentOf(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const auto slash = clean.lastIndexOf(u'/');
    if (slash <= 0)
        return u"/"_qs;
    return clean.left(slash);
}

QString appendComponent(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

FileDisplayItem displayItem(const QFileInfo &info, const QString &name, const QString &fullPath)
{
    FileDisplayItem item;
    item.id = newUuidText();
    item.name = name;
    item.path = fullPath;
    item.isDirectory = info.isDir();
    item.isHidden = name.startsWith(u'.');
    item.size = info.size();
    const QDateTime modified = info.lastModified();
    item.modifiedDate = modified.isValid() ? Date::fromDateTime(modified) : Date::now();
    item.icon = fileIconName(name, item.isDirectory);
    return item;
}

BuiltinOutcome fileListCard(const FileListData &data)
{
    BuiltinOutcome outcome;
    if (const auto json = encodeRecord(data))
        outcome.append(EntryType::fileListUI, *json);
    return outcome;
}

} // namespace

QString standardizePath(const QString &path)
{
    return QDir::cleanPath(path);
}

QString changeDirectoryTarget(const QString &line, const QString &currentPath, const QString &home)
{
    const QString u = trimBlanks(line);
    QString a = u == u"cd" ? QString() : trimBlanks(u.mid(2));
    a = unescapeShellPathText(a.remove(u'"'));

    QString target;
    if (a.isEmpty() || a == u"~")
        target = home;
    else if (a.startsWith(u"~/"))
        target = home + u'/' + a.mid(2);
    else if (a.startsWith(u"./"))
        target = currentPath + u'/' + a.mid(2);
    else if (a.startsWith(u"../"))
        target = parentOf(currentPath) + u'/' + a.mid(3);
    else if (a == u"..")
        target = parentOf(currentPath);
    else if (!a.startsWith(u'/'))
        target = currentPath + u'/' + a;
    else
        target = a;
    return standardizePath(target);
}

void changeDirectory(TerminalViewModel &tab, const CommandRun &run, const QString &line)
{
    const QString target = changeDirectoryTarget(line, tab.currentPath(), QDir::homePath());
    if (QFileInfo(target).isDir()) {
        tab.setCurrentPath(target);
        completeSoon(tab, run, 0);
        return;
    }
    tab.appendOutputEntry(u"cd: no such file or directory: "_qs + target + u'\n');
    completeSoon(tab, run, 1);
}

BuiltinOutcome listDirectoryOutcome(const QString &line, const QString &currentPath, const QString &home,
                                    const std::atomic<bool> *cancelled)
{
    // Words as the shell splits them, so a quoted or escaped name with blanks is one target.
    const QStringList words = shellWords(trimBlanks(line));
    bool showHidden = false;
    QString target = currentPath;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &w = words.at(i);
        if (w.startsWith(u'-')) {
            if (w.contains(u'a'))
                showHidden = true;
        } else if (w.startsWith(u'/')) {
            target = w;
        } else if (w == u"~" || w.startsWith(u"~/")) {
            target = expandLeadingTilde(w, home);
        } else {
            target = appendComponent(currentPath, w);
        }
    }
    const QString path = standardizePath(target);
    const QFileInfo info(path);
    if (!info.exists())
        return BuiltinOutcome::failure(u"ls: "_qs + path + u": No such file or directory\n"_qs);

    if (!info.isDir()) {
        const QString name = lastComponent(path);
        FileListData data;
        data.files.push_back(displayItem(info, name, path));
        data.currentPath = parentOf(path);
        data.showHidden = showHidden;
        return fileListCard(data);
    }

    if (!info.isReadable() || !info.isExecutable())
        return BuiltinOutcome::failure(u"ls: "_qs + path + u": Permission denied\n"_qs);
    const QDir folder(path);
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::NoSort);
    FileListData data;
    data.currentPath = path;
    data.showHidden = showHidden;
    data.files.reserve(names.size());
    for (const QString &name : names) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return {};
        if (name.startsWith(u'.') && !showHidden)
            continue;
        const QString full = appendComponent(path, name);
        const QFileInfo entry(full);
        if (!entry.exists()) // a symbolic link whose target is gone
            continue;
        data.files.push_back(displayItem(entry, name, full));
    }
    return fileListCard(data);
}

void listDirectory(TerminalViewModel &tab, const CommandRun &run, const QString &line)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    tab.setInterruptHandler(run, [cancelled] { cancelled->store(true); });
    const QString currentPath = tab.currentPath();
    const QString home = QDir::homePath();
    QPointer<TerminalViewModel> self(&tab);
    runInBackground<BuiltinOutcome>(
        &tab, [line, currentPath, home, cancelled] { return listDirectoryOutcome(line, currentPath, home, cancelled.get()); },
        [self, run, cancelled](BuiltinOutcome outcome) {
            if (self && !cancelled->load())
                outcome.applyTo(*self, run);
        });
}

} // namespace Pemrox
