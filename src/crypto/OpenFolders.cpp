/*
 * Keeps a list file of processes that have a folder open, one line each, and cleans up after those
 * that have died. Constructing a record appends its line and destroying it takes an equal line out
 * again; the sweep compares each line with the running processes and clears the parents of the
 * dead ones. All of this goes through changeLines, which holds an exclusive lock from the read to
 * the write back, so that two processes cannot overwrite each other's edits.
 */
#include "crypto/OpenFolders.h"

#include "platform/ProcessIdentity.h"
#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

namespace Pemrox {

namespace {

QByteArray ownLinePrefix()
{
    // A pid can be reused by a later process, so the start time goes with it; 0 stands in when the
    // identity cannot be read.
    const qint64 pid = ::getpid();
    const auto identity = processIdentity(pid);
    return QByteArray::number(pid) + ' ' + QByteArray::number(identity ? identity->startTime : 0) + ' ';
}

// Opens the list locked, hands its lines to change and writes back what it
// leaves. Nothing happens when the list cannot be opened.
void changeLines(const std::function<void(QList<QByteArray> &)> &change, bool create)
{
    const QString path = openFoldersFile();
    if (create)
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX) == 0) {
        QByteArray text;
        char buffer[4096];
        for (qint64 n; (n = readSome(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, qsizetype(n));
        QList<QByteArray> lines = text.split('\n');
        lines.removeAll(QByteArray());
        const qsizetype before = lines.size();
        change(lines);
        // Only the count is compared, so without create a change must drop or add lines; an edit
        // in place would not be written.
        if (lines.size() != before || create) {
            QByteArray out;
            for (const QByteArray &line : lines)
                out += line + '\n';
            if (::ftruncate(fd, 0) == 0 && seekFile(fd, 0) == 0)
                writeAll(fd, out.constData(), out.size());
        }
    }
    ::close(fd); // releases the lock
}

} // namespace

QString openFoldersFile()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/state"_qs;
    return base + u"/pemrox/crypto-open-folders"_qs;
}

// Hex keeps spaces and line breaks in the path from splitting the line: "/a b" becomes 2f612062.
OpenFolderRecord::OpenFolderRecord(const QString &parent)
    : m_line(ownLinePrefix() + QFile::encodeName(parent).toHex())
{
    changeLines([this](QList<QByteArray> &lines) { lines.append(m_line); }, true);
}

OpenFolderRecord::~OpenFolderRecord()
{
    // Two records of this process for the same parent have equal lines; removeOne leaves the other
    // one's in place.
    changeLines([this](QList<QByteArray> &lines) { lines.removeOne(m_line); }, false);
}

int sweepAbandonedFolders()
{
    int removed = 0;
    changeLines(
        [&removed](QList<QByteArray> &lines) {
            QList<QByteArray> kept;
            for (const QByteArray &line : lines) {
                const QList<QByteArray> fields = line.split(' ');
                if (fields.size() != 3)
                    continue; // not a line of ours
                const auto owner = processIdentity(fields.at(0).toLongLong());
                if (owner && QByteArray::number(owner->startTime) == fields.at(1)) {
                    kept.append(line);
                    continue;
                }
                // Reached when the pid is free or now belongs to a process with another start
                // time. The line goes whatever the count returned.
                removed += removeAbandonedFolders(QFile::decodeName(QByteArray::fromHex(fields.at(2))));
            }
            // Written back only when a line went.
            if (kept.size() != lines.size())
                lines = kept;
        },
        false);
    return removed;
}

} // namespace Pemrox
