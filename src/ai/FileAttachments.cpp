/*
 * Turns the @ mentions of a prompt into Base64 attachments. A regular expression finds the
 * mentions, each becomes a path, and readAttachment checks, reads and encodes the file or yields
 * nothing. attachableMentionPaths goes by file information without opening anything, so a path it
 * lists can still fail to be read later.
 */
#include "ai/FileAttachments.h"

#include "ai/Regex.h"
#include "ai/SystemContext.h"
#include "tab/BuiltinOutcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Pemrox {

namespace {

// Group 1 holds a quoted path without its quotes, group 2 a bare one up to the next white space.
// Only one of them takes part in a match.
const Regex &mentionPattern()
{
    static const Regex pattern(u"file mention"_qs, uR"re(@(?:"([^"]+)"|(\S+)))re");
    return pattern;
}

QString resolvedPath(const QString &path, const QString &folder)
{
    if (path.startsWith(u'/'))
        return path;
    if (path.startsWith(u'~'))
        return expandHomeTilde(path);
    return QDir(folder).filePath(path);
}

// A regular file (or a link to one) within the limit, by its stat.
bool isAttachable(const QFileInfo &info)
{
    // The limit itself still passes: 5242880 bytes are attachable, one more is not.
    return info.isFile() && info.size() <= maxAttachmentFileBytes;
}

std::optional<FileAttachment> readAttachment(const QString &path)
{
    const QFileInfo info(path);
    if (!isAttachable(info))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        return std::nullopt;
    // One byte past the limit tells a file that grew since its stat.
    const QByteArray bytes = file.read(maxAttachmentFileBytes + 1);
    // A read error drops the file whole, so no partly read content is attached.
    if (file.error() != QFileDevice::NoError || bytes.size() > maxAttachmentFileBytes)
        return std::nullopt;
    return FileAttachment{info.fileName(), attachmentMIMEType(info.fileName()), QString::fromLatin1(bytes.toBase64()),
                          bytes.size()};
}

QString collapsedMessage(const QString &message)
{
    // Only runs of two or more spaces shrink to one. Tabs and line breaks inside the message stay,
    // and the ends lose spaces and tabs only.
    static const Regex blanks(u"blank runs"_qs, u"  +");
    QString text = blanks.replaceAll(message, u" ");
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

} // namespace

QString attachmentMIMEType(const QString &fileName)
{
    // The last dot counts: "archive.tar.gz" gives "gz" and falls through to octet-stream, as does
    // a name without a dot.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    static const QStringList plainText{u"txt"_qs, u"md"_qs, u"swift"_qs, u"ts"_qs, u"js"_qs, u"json"_qs,
                                       u"c"_qs,   u"h"_qs,  u"cpp"_qs,   u"py"_qs, u"sh"_qs};
    if (plainText.contains(extension))
        return u"text/plain"_qs;
    if (extension == u"png")
        return u"image/png"_qs;
    if (extension == u"jpg" || extension == u"jpeg")
        return u"image/jpeg"_qs;
    if (extension == u"pdf")
        return u"application/pdf"_qs;
    return u"application/octet-stream"_qs;
}

QStringList resolveMentionPaths(const QString &message, const QString &folder)
{
    QStringList paths;
    const auto matches = mentionPattern().matchAll(message);
    if (!matches)
        return paths;
    for (const Regex::Match &match : *matches) {
        // A group that took no part in the match has a negative start.
        const int group = match.groups[1].start >= 0 ? 1 : match.groups[2].start >= 0 ? 2 : 0;
        if (group == 0)
            continue;
        paths.append(resolvedPath(match.captured(message, group).toString(), folder));
    }
    return paths;
}

QStringList attachableMentionPaths(const QString &message, const QString &folder)
{
    QStringList paths = resolveMentionPaths(message, folder);
    paths.removeIf([](const QString &path) { return !isAttachable(QFileInfo(path)); });
    return paths;
}

PromptAttachments readFileAttachments(const QString &message, const QString &folder)
{
    PromptAttachments result{collapsedMessage(message), {}};
    // The paths come from the message as typed, since collapsing would alter a quoted path that
    // contains two spaces in a row.
    QStringList paths = resolveMentionPaths(message, folder);
    std::reverse(paths.begin(), paths.end());
    for (const QString &path : paths) {
        if (auto attachment = readAttachment(path))
            result.attachments.append(std::move(*attachment));
    }
    return result;
}

void collectFileAttachments(QObject *receiver, const QString &message, const QString &folder,
                            std::function<void(PromptAttachments)> done)
{
    // The lambda copies message and folder, because the caller's references may be gone when the
    // worker runs.
    runInBackground<PromptAttachments>(
        receiver, [message, folder] { return readFileAttachments(message, folder); }, std::move(done));
}

} // namespace Pemrox
