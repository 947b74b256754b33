#include "terminal/FileViewer.h"

#include "platform/Uuid.h"
#include "session/FileRecords.h"
#include "terminal/FileArguments.h"
#include "terminal/FileIcons.h"
#include "terminal/FolderCommands.h"
#include "terminal/TerminalViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QStringDecoder>

namespace Pemrox {

namespace {

Date modifiedDate(const QFileInfo &info)
{
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? Date::fromDateTime(modified) : Date::now();
}

qint64 pdfPageCount(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return 0;
    return document.pageCount();
}

} // namespace

BuiltinOutcome fileViewerOutcome(const QString &path, const QString &commandName, const QString &currentPath,
                                 const QString &home)
{
    if (path.isEmpty())
        return BuiltinOutcome::failure(commandName + u": missing file operand\n"_qs);

    QString p = path;
    p = unescapeShellPathText(p.remove(u'"'));
    QString resolved;
    if (p.startsWith(u'/'))
        resolved = p;
    else if (p == u"~" || p.startsWith(u"~/"))
        resolved = expandLeadingTilde(p, home);
    else
        resolved = currentPath.endsWith(u'/') ? currentPath + p : currentPath + u'/' + p;
    const QString full = standardizePath(resolved);

    const QFileInfo info(full);
    if (!info.exists())
        return BuiltinOutcome::failure(commandName + u": "_qs + resolved + u": No such file or directory\n"_qs);
    if (info.isDir())
        return BuiltinOutcome::failure(commandName + u": "_qs + resolved + u": Is a directory\n"_qs);

    const QString name = info.fileName();
    const QString extension = pathExtension(name).toLower();
    BuiltinOutcome outcome;

    if (extension == u"pdf") {
        PDFViewerData data;
        data.id = newUuidText();
        data.filePath = full;
        data.fileName = name;
        data.fileSize = info.size();
        data.modifiedDate = modifiedDate(info);
        data.pageCount = pdfPageCount(full);
        if (const auto json = encodeRecord(data))
            outcome.append(EntryType::pdfViewerUI, *json);
        return outcome;
    }

    QFile file(full);
    if (!file.open(QIODevice::ReadOnly))
        return BuiltinOutcome::failure(commandName + u": "_qs + resolved + u": "_qs + file.errorString() + u'\n');
    const QByteArray bytes = file.read(fileViewerByteLimit);
    const bool cut = !file.atEnd();
    // A cut file may end inside a character: the stateful decoder drops that part silently.
    QStringDecoder decoder(QStringDecoder::Utf8, cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    const QString content = decoder.decode(bytes);
    if (decoder.hasError()) {
        return BuiltinOutcome::failure(commandName + u": "_qs + resolved
                                       + u": The file couldn’t be opened because it isn’t valid UTF-8 text.\n"_qs);
    }

    FileViewerData data;
    data.id = newUuidText();
    data.filePath = full;
    data.fileName = name;
    data.content = content;
    data.fileSize = info.size();
    data.modifiedDate = modifiedDate(info);
    data.isReadOnly = cut || !info.isWritable();
    data.lineCount = content.count(u'\n') + 1;
    data.fileExtension = extension;
    if (const auto json = encodeRecord(data))
        outcome.append(EntryType::fileViewerUI, *json);
    if (cut) {
        outcome.append(EntryType::output,
                       commandName + u": "_qs + resolved + u": only the first %1 MB of %2 bytes are shown (read-only)\n"_qs
                                                               .arg(fileViewerByteLimit / (1024 * 1024))
                                                               .arg(info.size()));
    }
    return outcome;
}

void showFileViewer(TerminalViewModel &tab, const CommandRun &run, const QString &path, const QString &commandName)
{
    const QString currentPath = tab.currentPath();
    const QString home = QDir::homePath();
    QPointer<TerminalViewModel> self(&tab);
    runInBackground<BuiltinOutcome>(
        &tab, [path, commandName, currentPath, home] { return fileViewerOutcome(path, commandName, currentPath, home); },
        [self, run](BuiltinOutcome outcome) {
            if (self)
                outcome.applyTo(*self, run);
        });
}

void setCurrentDirectory(TabContext &tab, const QString &path)
{
    tab.setCurrentPath(path);
    tab.appendOutputEntry(u"→ "_qs + path + u'\n');
}

void openFile(TabContext &tab, const QString &path, std::optional<int> lineNumber)
{
    if (lineNumber)
        tab.appendOutputEntry(u"Opening: "_qs + path + u" (line %1)\n"_qs.arg(*lineNumber));
    else
        tab.appendOutputEntry(u"Opening: "_qs + path + u'\n');
    tab.openUrl(QUrl::fromLocalFile(path));
}

} // namespace Pemrox
