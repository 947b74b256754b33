#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pemrox {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A name no one else picks: the target's name behind a dot and a random tail.
QByteArray temporaryName(const QByteArray &name)
{
    const quint64 tail = QRandomGenerator::system()->generate64();
    return "." + name.left(200) + ".tmp-" + QByteArray::number(tail, 36);
}

void syncFolder(int folderFd)
{
    if (folderFd >= 0)
        ::fsync(folderFd);
}

// Opens the folder below root named by relative, one component at a time and
// never through a link; creates what is missing (0700) when create is set.
int openFolderBelow(const QString &root, const QString &relative, bool create)
{
    int fd = ::open(encoded(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    for (const QString &component : relative.split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray name = encoded(component);
        if (create && ::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(fd);
            return -error;
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        if (next < 0)
            return -(error == ELOOP ? ENOTDIR : error);
        fd = next;
    }
    return fd;
}

} // namespace

QString fileErrorText(int error, const QString &path)
{
    return QString::fromLocal8Bit(std::strerror(error)) + u": "_qs + path;
}

NewFile::~NewFile()
{
    discard();
}

int NewFile::open(const QString &folder, const QString &name, mode_t mode)
{
    discard();
    m_name = encoded(name);
    m_folderFd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        return errno;
    // An unnamed file is named through /proc; without it, a hidden temporary.
    static const bool canNameUnnamed = ::access("/proc/self/fd", X_OK) == 0;
    if (canNameUnnamed) {
        m_fd = ::openat(m_folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (m_fd >= 0)
            return 0;
    }
    // No unnamed files here: a hidden temporary that commit renames.
    for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
        m_temporaryName = temporaryName(m_name);
        m_fd = ::openat(m_folderFd, m_temporaryName.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                        mode);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd >= 0)
        return 0;
    const int error = errno;
    m_temporaryName.clear();
    discard();
    return error;
}

int NewFile::write(const char *data, qint64 size)
{
    return m_fd < 0 ? EBADF : writeAll(m_fd, data, size);
}

int NewFile::commit()
{
    if (m_fd < 0)
        return EBADF;
    int error = ::fsync(m_fd) == 0 ? 0 : errno;
    if (!error && m_temporaryName.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        if (::linkat(AT_FDCWD, self.constData(), m_folderFd, m_name.constData(), AT_SYMLINK_FOLLOW) != 0) {
            error = errno;
            if (error == ENOENT
                && ::linkat(m_fd, "", m_folderFd, m_name.constData(), AT_EMPTY_PATH) == 0)
                error = 0;
        }
    } else if (!error) {
        if (::renameat2(m_folderFd, m_temporaryName.constData(), m_folderFd, m_name.constData(), RENAME_NOREPLACE)
            != 0) {
            error = errno;
            // A file system without the flag: a hard link fails on a taken name too.
            if (error == EINVAL || error == ENOSYS) {
                error = ::linkat(m_folderFd, m_temporaryName.constData(), m_folderFd, m_name.constData(), 0) == 0
                            ? 0
                            : errno;
                if (!error)
                    ::unlinkat(m_folderFd, m_temporaryName.constData(), 0);
            }
        }
        if (!error)
            m_temporaryName.clear();
    }
    if (!error)
        syncFolder(m_folderFd);
    discard();
    return error;
}

void NewFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporaryName.isEmpty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, m_temporaryName.constData(), 0);
    m_temporaryName.clear();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
}

NewFolder::~NewFolder()
{
    discard();
}

int NewFolder::open(const QString &parent, const QString &name)
{
    discard();
    m_parent = parent;
    m_name = name;
    QByteArray pattern = encoded(parent) + "/." + encoded(name).left(200) + ".tmp-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return errno;
    m_path = QFile::decodeName(pattern);
    return 0;
}

int NewFolder::commit()
{
    if (m_path.isEmpty())
        return EBADF;
    const QByteArray from = encoded(m_path);
    const QByteArray to = encoded(m_parent + u'/' + m_name);
    int error = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error == EINVAL || error == ENOSYS) {
        // Without the flag: claim the name with an empty folder, then replace only that.
        error = ::mkdir(to.constData(), 0700) == 0 ? 0 : errno;
        if (!error && ::rename(from.constData(), to.constData()) != 0) {
            error = errno;
            ::rmdir(to.constData());
        }
    }
    if (error)
        return error;
    m_path.clear();
    const int folder = ::open(encoded(m_parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        syncFolder(folder);
        ::close(folder);
    }
    return 0;
}

void NewFolder::discard()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
    m_path.clear();
}

int makePrivatePath(const QString &root, const QString &relative)
{
    const int fd = openFolderBelow(root, relative, true);
    if (fd < 0)
        return -fd;
    ::close(fd);
    return 0;
}

int createPrivateFile(const QString &root, const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(u'/');
    const int folder = openFolderBelow(root, slash < 0 ? QString() : relative.left(slash), true);
    if (folder < 0)
        return folder;
    const QByteArray name = encoded(relative.mid(slash + 1));
    const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int error = errno;
    ::close(folder);
    return fd >= 0 ? fd : -error;
}

int openRegularFile(const QString &path, bool noFollow, qint64 &size)
{
    // Non-blocking, so a pipe put in the file's place cannot hang the open.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0)
        return -errno;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        return -error;
    }
    size = info.st_size;
    return fd;
}

qint64 readSome(int fd, char *data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, size_t(size));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -errno;
    }
}

int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

int seekFile(int fd, qint64 offset)
{
    return ::lseek(fd, off_t(offset), SEEK_SET) < 0 ? errno : 0;
}

void closeFile(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool pathTaken(const QString &path)
{
    struct stat info = {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

} // namespace Pemrox
