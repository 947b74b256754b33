#include "terminal/FileViewer.h"

#include "platform/Modules.h"
#include "platform/Uuid.h"
#include "session/FileRecords.h"
#include "terminal/FileArguments.h"
#include "terminal/FileIcons.h"
#include "terminal/FolderCommands.h"
#include "terminal/TerminalViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Pemrox {

namespace {

Date modifiedDate(const QFileInfo &info)
{
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? Date::fromDateTime(modified) : Date::now();
}

// 0 when the file does not open as a PDF (or QtPdf's module does not open).
qint64 pdfPageCount(const QString &path)
{
    const auto count = moduleFunction<qint64(const QString &)>(u"pdf"_qs, "pemrox_pdf_page_count");
    return count ? count(path) : 0;
}

} // namespace

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What a file that is not a regular one is, for the message.
QString specialFileKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return u"a named pipe"_qs;
    if (S_ISSOCK(mode))
        return u"a socket"_qs;
    if (S_ISCHR(mode))
        return u"a character device"_qs;
    if (S_ISBLK(mode))
        return u"a block device"_qs;
    return u"not a regular file"_qs;
}

// Up to limit bytes of an open file, in pieces, stopping once cancelled is set.
std::optional<QByteArray> readBounded(int fd, qint64 limit, const std::atomic<bool> *cancelled, int &error)
{
    QByteArray bytes;
    constexpr qint64 piece = 1024 * 1024;
    while (bytes.size() < limit) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        const qsizetype before = bytes.size();
        bytes.resize(before + qsizetype(std::min(piece, limit - before)));
        const ssize_t n = ::read(fd, bytes.data() + before, std::size_t(bytes.size() - before));
        if (n < 0) {
            if (errno == EINTR) {
                bytes.resize(before);
                continue;
            }
            error = errno;
            return std::nullopt;
        }
        bytes.resize(before + n);
        if (n == 0)
            break;
    }
    return bytes;
}

} // namespace

BuiltinOutcome fileViewerOutcome(const QString &path, const QString &commandName, const QString &currentPath,
                                 const QString &home, const std::atomic<bool> *cancelled)
{
    if (path.isEmpty())
        return BuiltinOutcome::failure(commandName + u": missing file operand\n"_qs);

    // path is the operand as the shell would pass it: quotes and escapes are undone.
    QString resolved;
    if (path.startsWith(u'/'))
        resolved = path;
    else if (path == u"~" || path.startsWith(u"~/"))
        resolved = expandLeadingTilde(path, home);
    else
        resolved = currentPath.endsWith(u'/') ? currentPath + path : currentPath + u'/' + path;
    const QString full = standardizePath(resolved);
    const QByteArray native = QFile::encodeName(full);
    auto failure = [&](const QString &reason) {
        return BuiltinOutcome::failure(commandName + u": "_qs + resolved + u": "_qs + reason + u'\n');
    };

    // stat, not QFileInfo: a folder that cannot be searched is "Permission denied", not missing.
    struct stat status {};
    if (::stat(native.constData(), &status) != 0)
        return failure(systemMessage(errno));
    if (S_ISDIR(status.st_mode))
        return failure(u"Is a directory"_qs);
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        // A device streams (or never ends): the real program runs, interruptible as any run.
        BuiltinOutcome outcome;
        outcome.runProgram = true;
        return outcome;
    }
    if (!S_ISREG(status.st_mode))
        return failure(u"is "_qs + specialFileKind(status.st_mode) + u"; only regular files are shown (run `command "_qs
                       + commandName + u"` to read it)"_qs);

    const QFileInfo info(full);
    const QString name = info.fileName();
    const QString extension = pathExtension(name).toLower();
    BuiltinOutcome outcome;

    if (extension == u"pdf") {
        PDFViewerData data;
        data.id = newUuidText();
        data.filePath = full;
        data.fileName = name;
        data.fileSize = status.st_size;
        data.modifiedDate = modifiedDate(info);
        data.pageCount = pdfPageCount(full);
        if (const auto json = encodeRecord(data))
            outcome.append(EntryType::pdfViewerUI, *json);
        return outcome;
    }

    // Non-blocking, so that a file swapped for a pipe after the check cannot hold the worker.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failure(systemMessage(errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return failure(u"is "_qs + specialFileKind(opened.st_mode));
    }
    int readError = 0;
    // One byte past the limit tells whether the file goes on.
    const auto read = readBounded(fd, fileViewerByteLimit + 1, cancelled, readError);
    ::close(fd);
    if (!read) {
        if (readError == 0)
            return {}; // cancelled
        return failure(systemMessage(readError));
    }
    QByteArray bytes = *read;
    const bool cut = bytes.size() > fileViewerByteLimit;
    if (cut)
        bytes.truncate(fileViewerByteLimit);
    // A cut file may end inside a character: the stateful decoder drops that part silently.
    // A byte-order mark stays in the text, so that the text is the file's bytes exactly.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom
                               | (cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless));
    const QString content = decoder.decode(bytes);
    // Text in another encoding is shown, read-only so that its bytes are never
    // written back from the lossy decode; a file with NUL bytes is binary.
    const bool notUtf8 = decoder.hasError();
    if (notUtf8 && bytes.contains('\0'))
        return failure(u"The file couldn’t be opened because it isn’t valid UTF-8 text."_qs);

    FileViewerData data;
    data.id = newUuidText();
    data.filePath = full;
    data.fileName = name;
    data.content = content;
    data.fileSize = opened.st_size;
    data.modifiedDate = modifiedDate(info);
    data.isReadOnly = cut || notUtf8 || ::access(native.constData(), W_OK) != 0;
    data.lineCount = content.count(u'\n') + 1;
    data.fileExtension = extension;
    if (const auto json = encodeRecord(data))
        outcome.append(EntryType::fileViewerUI, *json);
    if (notUtf8) {
        outcome.append(EntryType::output,
                       commandName + u": "_qs + resolved
                           + u": not valid UTF-8 text; shown read-only, with \uFFFD for the bytes that are not, so that "
                             "no save can change them\n"_qs);
    }
    if (cut) {
        outcome.append(EntryType::output,
                       commandName + u": "_qs + resolved + u": only the first %1 MB of %2 bytes are shown (read-only)\n"_qs
                                                               .arg(fileViewerByteLimit / (1024 * 1024))
                                                               .arg(qint64(opened.st_size)));
    }
    return outcome;
}

void showFileViewer(TerminalViewModel &tab, const CommandRun &run, const QString &path, const QString &commandName,
                    const QString &line)
{
    const QString currentPath = tab.currentPath();
    const QString home = QDir::homePath();
    answerCancellablyInBackground(
        tab, run,
        [path, commandName, currentPath, home](const std::atomic<bool> *cancelled) {
            return fileViewerOutcome(path, commandName, currentPath, home, cancelled);
        },
        [&tab, run, line](BuiltinOutcome outcome) {
            if (outcome.runProgram && !line.isEmpty())
                tab.runWithExecutor(run, line);
            else
                outcome.applyTo(tab, run);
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
