/*
 * Carries out cd and ls for a terminal tab. A cd line is either resolved and checked here or, when
 * it needs expansion, run through a shell whose final pwd output becomes the tab's folder; both
 * ways end by completing the run with an exit code. An ls line is answered in the background: the
 * tab's folder and the home folder are copied first, and the listing is built from those copies
 * into a card record. Paths are handled as text, except for names that are not valid UTF-8, which
 * keep their raw bytes beside the displayed text.
 */
#include "terminal/FolderCommands.h"

#include "platform/Blanks.h"
#include "platform/FolderEntries.h"
#include "platform/PathText.h"
#include "platform/Uuid.h"
#include "session/FileRecords.h"
#include "terminal/FileArguments.h"
#include "shell/CommandExecutor.h"
#include "terminal/FileIcons.h"
#include "terminal/ShellCommandRouter.h"
#include "terminal/TerminalViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace Pemrox {

namespace {

// Works on the text alone: "/a/b" gives "/a", while "/a", "/" and a path without a slash all give
// "/".
QString parentOf(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const auto slash = clean.lastIndexOf(u'/');
    if (slash <= 0)
        return u"/"_qs;
    return clean.left(slash);
}

// The check avoids a double slash when the folder is the root.
QString appendComponent(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// QFileInfo follows links, so the folder flag, size and date describe a link's target. A date that
// cannot be read is replaced by the current time.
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

// If the record cannot be encoded, the outcome is returned without a card.
BuiltinOutcome fileListCard(const FileListData &data)
{
    BuiltinOutcome outcome;
    if (const auto json = encodeRecord(data))
        outcome.append(EntryType::fileListUI, *json);
    return outcome;
}

} // namespace

// Removes "." and ".." and doubled slashes without consulting the disk, so "/a/link/.." becomes
// "/a" even when link points elsewhere.
QString standardizePath(const QString &path)
{
    return QDir::cleanPath(path);
}

QString changeDirectoryTarget(const QString &line, const QString &currentPath, const QString &home)
{
    // The operand as the shell passes it: quotes and escapes undone.
    const QStringList words = shellWords(trimBlanks(line));
    // value() gives an empty string when there is no operand, so a bare cd goes home.
    const QString a = words.value(1);

    // The last relative case would also accept "./" and "../" forms, but "~" must be caught before
    // it or it would be taken for a folder name. From "/a/b", "../../c" first becomes "/a/../c",
    // which the final cleaning turns into "/c".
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

// Decides whether changeDirectory can resolve the line itself. What passes here has at most one
// operand: none, a plain path, "~", "~/..." or "-".
bool changeDirectoryNeedsShell(const QString &line)
{
    const QString t = trimBlanks(line);
    if (!isLiteralCommandLine(t))
        return true; // $VAR, globs: only the shell expands them exactly
    const QStringList words = shellWords(t);
    if (words.size() > 2)
        return true; // cd old new, cd -P dir, ...
    const QString a = words.value(1);
    // ~user, and options other than "-" itself.
    return (a.startsWith(u'~') && a != u"~" && !a.startsWith(u"~/")) || (a.startsWith(u'-') && a != u"-");
}

std::optional<QString> changeDirectoryProblem(const QString &target)
{
    const QByteArray native = QFile::encodeName(target);
    struct stat status {};
    // Failures other than a permission error, such as a dangling link, are reported as a missing
    // folder.
    if (::stat(native.constData(), &status) != 0) {
        if (errno == EACCES)
            return u"cd: permission denied: "_qs + target + u'\n';
        return u"cd: no such file or directory: "_qs + target + u'\n';
    }
    if (!S_ISDIR(status.st_mode))
        return u"cd: no such file or directory: "_qs + target + u'\n';
    // Entering a folder takes search permission, which stat on the folder itself does not test.
    if (::access(native.constData(), X_OK) != 0)
        return u"cd: permission denied: "_qs + target + u'\n';
    return std::nullopt;
}

namespace {

// cd through the shell, for lines that need its expansion: the line runs in
// the tab's folder with the login environment, then pwd -P tells where it went.
void changeDirectoryInShell(TerminalViewModel &tab, const CommandRun &run, const QString &line)
{
    auto *executor = new CommandExecutor;
    // The interrupt handler can outlive the executor, so it holds a guarded pointer that becomes
    // null on deletion.
    QPointer<CommandExecutor> weakExecutor(executor);
    tab.setInterruptHandler(run, [weakExecutor] {
        if (weakExecutor)
            weakExecutor->terminateCommand();
    });
    // The tab may be closed while the shell runs, so the callback checks this pointer before
    // touching it.
    QPointer<TerminalViewModel> self(&tab);
    // With && the pwd runs only after a successful cd, so a failed cd keeps its own exit code. pwd
    // -P prints the path with links resolved.
    const QString script = trimBlanks(line) + u" && pwd -P"_qs;
    executor->execute(script, tab.currentPath(), {}, [self, run, executor](const CommandResult &result) {
        // Deferred, because the executor may still be on the call stack when it delivers its
        // result.
        executor->deleteLater();
        // A run that is no longer active must not print into the tab or move its folder.
        if (!self || !self->isRunActive(run))
            return;
        // This code is handled apart from a cd failure: the executor's error text gets the cd
        // prefix and the run ends with 1.
        if (result.exitCode == -1) {
            self->appendOutputEntry(u"cd: "_qs + result.error + u'\n');
            self->completeCommand(run, 1);
            return;
        }
        // The last line comes from pwd and the ones before it from cd. If cd prints "/srv/new" and
        // pwd prints it again, takeLast removes the second and the first is left to show. Skipping
        // empty parts drops the piece after the final newline, which would otherwise be taken as
        // the folder.
        QStringList lines = result.output.split(u'\n', Qt::SkipEmptyParts);
        const QString folder = result.exitCode == 0 && !lines.isEmpty() ? lines.takeLast() : QString();
        // What cd itself printed (cd - and cd old new print the new folder), then its messages.
        if (!lines.isEmpty())
            self->appendOutputEntry(lines.join(u'\n') + u'\n');
        if (!result.error.isEmpty())
            self->appendOutputEntry(result.error);
        if (!folder.isEmpty())
            self->setCurrentPath(folder);
        // Success without a folder line means the tab did not move, so it is reported as 1.
        self->completeCommand(run, result.exitCode == 0 && folder.isEmpty() ? 1 : result.exitCode);
    });
}

} // namespace

void changeDirectory(TerminalViewModel &tab, const CommandRun &run, const QString &line)
{
    if (changeDirectoryNeedsShell(line)) {
        changeDirectoryInShell(tab, run, line);
        return;
    }
    const QStringList words = shellWords(trimBlanks(line));
    // changeDirectoryNeedsShell lets "-" through because the previous folder is kept by the tab.
    // With no previous folder the target is the current one.
    const bool back = words.value(1) == u"-";
    // cd - goes back to the folder before the last change, and says where, as zsh does.
    const QString target = back ? (tab.previousPath().isEmpty() ? tab.currentPath() : tab.previousPath())
                                : changeDirectoryTarget(line, tab.currentPath(), QDir::homePath());
    // Checked before the tab changes, so a failed cd leaves its folder as it was.
    if (const auto problem = changeDirectoryProblem(target)) {
        tab.appendOutputEntry(*problem);
        completeSoon(tab, run, 1);
        return;
    }
    if (back)
        tab.appendOutputEntry(target + u'\n');
    tab.setCurrentPath(target);
    completeSoon(tab, run, 0);
}

// Works from its arguments and the disk without reaching the tab, which lets listDirectory run it
// in the background. cancelled may be null, and then the listing runs to its end.
BuiltinOutcome listDirectoryOutcome(const QString &line, const QString &currentPath, const QString &home,
                                    const std::atomic<bool> *cancelled)
{
    // Words as the shell splits them, so a quoted or escaped name with blanks is one target.
    const QStringList words = shellWords(trimBlanks(line));
    bool showHidden = false;
    QString target = currentPath;
    // Starts at 1 to pass over the command word.
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &w = words.at(i);
        if (w.startsWith(u'-')) {
            // Finds the letter anywhere in the option, so "-la" works like "-a". Other letters
            // have no effect on the card.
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

    // A file operand becomes a card with one row, with its parent as the card's folder. The hidden
    // filter is not applied, so a dot file named outright is shown.
    if (!info.isDir()) {
        const QString name = lastPathComponent(path);
        FileListData data;
        data.files.push_back(displayItem(info, name, path));
        data.currentPath = parentOf(path);
        data.showHidden = showHidden;
        return fileListCard(data);
    }

    // Reading the names takes read permission, and getting at the entries' details takes search
    // permission.
    if (!info.isReadable() || !info.isExecutable())
        return BuiltinOutcome::failure(u"ls: "_qs + path + u": Permission denied\n"_qs);
    // Every entry by the bytes of its name: one that is not valid UTF-8 and a
    // link whose target is gone are shown too.
    int error = 0;
    const QByteArray nativeFolder = QFile::encodeName(path);
    const auto entries = readFolderEntries(nativeFolder, error);
    if (!entries)
        return BuiltinOutcome::failure(u"ls: "_qs + path + u": "_qs + QString::fromLocal8Bit(std::strerror(error)) + u'\n');
    FileListData data;
    data.currentPath = path;
    data.showHidden = showHidden;
    data.files.reserve(qsizetype(entries->size()));
    for (const RawFolderEntry &entry : *entries) {
        // Checked for each entry so that a large folder stops promptly; the partial list is
        // discarded. Relaxed order is enough because the flag guards no other data.
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return {};
        // Skipped before the entry's details are fetched, which saves that disk access for hidden
        // names.
        if (entry.name.startsWith('.') && !showHidden)
            continue;
        const QString name = displayName(entry.name);
        const QString full = appendComponent(path, name);
        // A valid name survives the trip to text and back, so QFileInfo can open it through the
        // text path.
        if (isValidUtf8(entry.name)) {
            FileDisplayItem item = displayItem(QFileInfo(full), name, full);
            // exists() follows the link, so false for a link entry means its target is missing.
            if (entry.kind == RawFolderEntry::Kind::link && !QFileInfo::exists(full))
                item.icon = u"link"_qs; // the link itself, its target gone
            data.files.push_back(std::move(item));
            continue;
        }
        // The name cannot be a text path: what is shown uses U+FFFD, what acts uses the bytes.
        const QByteArray native = nativeFolder + (nativeFolder.endsWith('/') ? "" : "/") + entry.name;
        struct stat status {};
        // stat follows links, so it fails for a link whose target is gone. The entry is still
        // listed, as a non-folder of size 0 with the current time.
        const bool known = ::stat(native.constData(), &status) == 0;
        FileDisplayItem item;
        item.id = newUuidText();
        item.name = name;
        item.path = full;
        item.isDirectory = known && S_ISDIR(status.st_mode);
        item.isHidden = entry.name.startsWith('.');
        item.size = known ? qint64(status.st_size) : 0;
        item.modifiedDate = known ? Date::fromDateTime(QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec)) : Date::now();
        item.icon = !known && entry.kind == RawFolderEntry::Kind::link ? u"link"_qs : fileIconName(name, item.isDirectory);
        // Percent-encoding turns a byte such as 0xFF into "%FF", so the text is plain ASCII and
        // can be decoded back to the exact bytes. Slashes are left as they are.
        item.nativePath = QString::fromLatin1(QByteArray(native).toPercentEncoding("/"));
        data.files.push_back(std::move(item));
    }
    return fileListCard(data);
}

void listDirectory(TerminalViewModel &tab, const CommandRun &run, const QString &line)
{
    // Both values are taken before the work is handed over, so the background function captures
    // copies and not the tab.
    const QString currentPath = tab.currentPath();
    const QString home = QDir::homePath();
    answerCancellablyInBackground(tab, run, [line, currentPath, home](const std::atomic<bool> *cancelled) {
        return listDirectoryOutcome(line, currentPath, home, cancelled);
    });
}

} // namespace Pemrox
