#pragma once

// The files a prompt names after "@" (a path without blanks, or one in
// double quotes), resolved against the tab's folder and read as Base64
// attachments. Only regular files of at most maxFileBytes are attached; a
// mention that is missing, unreadable, too large or not a regular file (a
// folder, a FIFO, a device) is left out without a word.

#include "session/AIRecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace Pemrox {

struct PromptAttachments
{
    // The message with its runs of blanks collapsed and its ends trimmed.
    QString message;
    // In the reverse order of the mentions.
    QList<FileAttachment> attachments;
};

inline constexpr qint64 maxAttachmentFileBytes = 5 * 1024 * 1024;

// From the name's extension, lower-cased ("image/png", "text/plain", ...).
QString attachmentMIMEType(const QString &fileName);

// The path each mention names, in mention order: absolute ones as written,
// "~" as the home folder, others inside folder.
QStringList resolveMentionPaths(const QString &message, const QString &folder);

// The mentioned paths that would be attached now: regular files within the limit.
QStringList attachableMentionPaths(const QString &message, const QString &folder);

// Reads the files; blocking, so for a worker thread.
PromptAttachments readFileAttachments(const QString &message, const QString &folder);

// readFileAttachments off the main thread; done comes on the main thread,
// unless receiver is gone by then.
void collectFileAttachments(QObject *receiver, const QString &message, const QString &folder,
                            std::function<void(PromptAttachments)> done);

} // namespace Pemrox
