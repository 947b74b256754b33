/*
 * Builds new files and folders under a temporary identity and gives them their final name in one
 * step, working mostly through folder descriptors. NewFile and NewFolder both go through open,
 * filling and commit; discard undoes an unfinished one, and each destructor calls it. NewFolder
 * also keeps a locked owner file beside its folder, which removeAbandonedFolders reads to tell a
 * live writer from a dead one. Errors come back as errno values, negated where the result is
 * otherwise a descriptor or a byte count.
 */
#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
    // Keeping 200 bytes of the name leaves room under the usual limit of 255: 1 + 200 + 5 + at
    // most 13 base-36 digits is 219.
    const quint64 tail = QRandomGenerator::system()->generate64();
    return "." + name.left(200) + ".tmp-" + QByteArray::number(tail, 36);
}

// Makes a new name in the folder durable. A failure is not reported, as the name is already in
// place when this is called.
void syncFolder(int folderFd)
{
    if (folderFd >= 0)
        ::fsync(folderFd);
}

// Opens the folder below root named by relative, one component at a time and
// never through a link; creates what is missing (0700) when create is set.
int openFolderBelow(const QString &root, const QString &relative, bool create)
{
    // The root itself may be reached through links; O_NOFOLLOW applies to the components below it.
    int fd = ::open(encoded(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    for (const QString &component : relative.split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray name = encoded(component);
        // EEXIST is no error here: the folder may exist already or appear in between, and openat
        // then finds out whether it is a real folder.
        if (create && ::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(fd);
            return -error;
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        // A link in the path is reported as ENOTDIR, the same as a plain file in that place.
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
    // An earlier file that was not committed is dropped before the object is used again.
    discard();
    m_name = encoded(name);
    m_folderFd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        return errno;
    // An unnamed file is named through /proc; without it, a hidden temporary.
    static const bool canNameUnnamed = ::access("/proc/self/fd", X_OK) == 0;
    if (canNameUnnamed) {
        // O_EXCL is left out on purpose of the later linkat: with it an unnamed file could not be
        // given a name. When this open fails, the loop below takes over.
        m_fd = ::openat(m_folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (m_fd >= 0)
            return 0;
    }
    // No unnamed files here: a hidden temporary that commit renames.
    for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
        // Each round draws a new random name. Only EEXIST leads to another round, eight in all;
        // other errors would just repeat.
        m_temporaryName = temporaryName(m_name);
        m_fd = ::openat(m_folderFd, m_temporaryName.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                        mode);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd >= 0)
        return 0;
    const int error = errno;
    // Cleared before discard, which would otherwise unlink a file that this object did not create.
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
    // The data is synced before the name is given, so that a crash does not leave the final name
    // on data that was never written.
    int error = ::fdatasync(m_fd) == 0 ? 0 : errno;
    if (!error && m_temporaryName.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        // The /proc entry is a link to the open file, and AT_SYMLINK_FOLLOW makes linkat name the
        // file behind it. linkat never replaces: a taken name gives EEXIST.
        if (::linkat(AT_FDCWD, self.constData(), m_folderFd, m_name.constData(), AT_SYMLINK_FOLLOW) != 0) {
            error = errno;
            // Without the /proc entry the descriptor itself is linked. The kernel may demand a
            // privilege for that; if it refuses, the first error stands.
            if (error == ENOENT
                && ::linkat(m_fd, "", m_folderFd, m_name.constData(), AT_EMPTY_PATH) == 0)
                error = 0;
        }
    } else if (!error) {
        // A plain rename would replace an existing file; this flag turns that case into EEXIST.
        if (::renameat2(m_folderFd, m_temporaryName.constData(), m_folderFd, m_name.constData(), RENAME_NOREPLACE)
            != 0) {
            error = errno;
            // A file system without the flag: a hard link fails on a taken name too.
            if (error == EINVAL || error == ENOSYS) {
                error = ::linkat(m_folderFd, m_temporaryName.constData(), m_folderFd, m_name.constData(), 0) == 0
                            ? 0
                            : errno;
                // The link gave the file a second name, so the temporary one has to go.
                if (!error)
                    ::unlinkat(m_folderFd, m_temporaryName.constData(), 0);
            }
        }
        // After success the temporary name no longer exists and discard only closes. After an
        // error it is still set, and discard unlinks the file.
        if (!error)
            m_temporaryName.clear();
    }
    if (!error)
        syncFolder(m_folderFd);
    discard();
    return error;
}

// Can be called repeatedly, as each member returns to its empty state. An unnamed file vanishes
// when its descriptor is closed; a temporary is unlinked through m_folderFd, which is therefore
// closed last.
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

namespace {

constexpr char ownerMagic[] = "pemrox-new-folder 1";
constexpr char ownerSuffix[] = ".owner";

QByteArray readSmallFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

// Differs after each boot, so a pid and start time recorded before a restart are not compared with
// the processes of today.
QByteArray bootId()
{
    return readSmallFile("/proc/sys/kernel/random/boot_id").trimmed();
}

// A process's start time in clock ticks since boot, empty when it is gone.
QByteArray startTimeOf(qint64 pid)
{
    const QByteArray stat = readSmallFile(("/proc/" + QByteArray::number(pid) + "/stat").constData());
    // The process name may contain ")", so the last one is taken.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return {};
    // After the name: state is field 3, the start time field 22.
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// "pemrox-new-folder 1\n<boot id> <pid> <start time> <device> <inode> <folder name>\n"
QByteArray ownerText(const struct stat &folder, const QByteArray &folderName)
{
    const qint64 pid = ::getpid();
    // A pid can be reused, so the start time goes with it; device and inode tell this folder from
    // a later one of the same name.
    return QByteArray(ownerMagic) + '\n' + bootId() + ' ' + QByteArray::number(pid) + ' ' + startTimeOf(pid) + ' '
        + QByteArray::number(quint64(folder.st_dev)) + ' ' + QByteArray::number(quint64(folder.st_ino)) + ' '
        + folderName + '\n';
}

// Removes a tree below the folder fd without following any link.
void removeTreeAt(int folderFd, const char *name)
{
    // A link or plain file fails to open here, and the last unlinkat, which takes only folders,
    // then leaves it alone.
    const int fd = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // From here the DIR owns fd: closedir closes it, so the removals that use fd must come
        // first.
        if (DIR *dir = ::fdopendir(fd)) {
            // The names are collected first, so that the folder does not change while readdir
            // walks it.
            std::vector<QByteArray> names;
            while (const dirent *entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            for (const QByteArray &child : names) {
                // Files and links are unlinked directly. Unlinking a folder fails with EISDIR on
                // Linux and EPERM under POSIX, and only then does the walk go deeper.
                if (::unlinkat(fd, child.constData(), 0) != 0 && (errno == EISDIR || errno == EPERM))
                    removeTreeAt(fd, child.constData());
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(folderFd, name, AT_REMOVEDIR);
}

// Removes folder and owner file when the owner file is ours, its lock is
// free, the process it names is gone and the folder is the one it names.
bool removeIfAbandoned(int parentFd, const QByteArray &ownerName)
{
    // sizeof counts the closing zero, hence the - 1: ".a.tmp-Q1.owner" loses six characters and
    // gives ".a.tmp-Q1".
    const QByteArray folderName = ownerName.chopped(qsizetype(sizeof(ownerSuffix) - 1));
    // O_NONBLOCK keeps a pipe of this name from holding up the open; the S_ISREG test then turns
    // it away.
    const int fd = ::openat(parentFd, ownerName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat owner = {};
    // A lock that is held means a living writer, so the file is skipped instead of waited for.
    if (::fstat(fd, &owner) == 0 && S_ISREG(owner.st_mode) && owner.st_uid == ::geteuid()
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        char text[1024];
        const ssize_t n = ::pread(fd, text, sizeof text, 0);
        const QByteArray content(text, n > 0 ? qsizetype(n) : 0);
        const QByteArray magic = QByteArray(ownerMagic) + '\n';
        // Five fields, then the folder's name, which may hold spaces.
        QList<QByteArray> fields;
        // The closing newline shows that the text was written to its end.
        if (content.startsWith(magic) && content.endsWith('\n')) {
            QByteArray rest = content.sliced(magic.size()).chopped(1);
            for (int i = 0; i < 5; ++i) {
                const qsizetype space = rest.indexOf(' ');
                if (space < 0)
                    break;
                fields << rest.left(space);
                rest = rest.mid(space + 1);
            }
            fields << rest;
        }
        if (fields.size() == 6 && fields.at(5) == folderName) {
            const bool sameBoot = fields.at(0) == bootId();
            // Another boot id alone proves the owner gone. Within one boot the start time decides:
            // if the file says pid 42 started at 5000 and pid 42 now shows 9000, it is a different
            // process.
            const bool ownerAlive = sameBoot && startTimeOf(fields.at(1).toLongLong()) == fields.at(2);
            struct stat folder = {};
            const bool present = ::fstatat(parentFd, folderName.constData(), &folder, AT_SYMLINK_NOFOLLOW) == 0;
            const bool absent = !present && errno == ENOENT;
            const bool named = present && S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid()
                && QByteArray::number(quint64(folder.st_dev)) == fields.at(3)
                && QByteArray::number(quint64(folder.st_ino)) == fields.at(4);
            // A present folder with another inode, device or user is not the one described, so it
            // and the owner file both stay. If the folder is missing, only the owner file is
            // removed and the result is false.
            if (!ownerAlive && (named || absent)) {
                if (named)
                    removeTreeAt(parentFd, folderName.constData());
                ::unlinkat(parentFd, ownerName.constData(), 0);
                removed = named;
            }
        }
    }
    ::close(fd);
    return removed;
}

} // namespace

int removeAbandonedFolders(const QString &parent)
{
    const int parentFd = ::open(encoded(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return 0;
    std::vector<QByteArray> owners;
    // fdopendir takes over the descriptor it is given, so it gets a duplicate and parentFd stays
    // open for the removals below.
    if (DIR *dir = ::fdopendir(::dup(parentFd))) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            // Only a first sieve by name; removeIfAbandoned checks the contents.
            if (name.startsWith('.') && name.endsWith(ownerSuffix) && name.contains(".tmp-"))
                owners.push_back(name);
        }
        ::closedir(dir);
    }
    int removed = 0;
    for (const QByteArray &owner : owners)
        removed += removeIfAbandoned(parentFd, owner) ? 1 : 0;
    ::close(parentFd);
    return removed;
}

int NewFolder::open(const QString &parent, const QString &name)
{
    discard();
    removeAbandonedFolders(parent);
    m_parent = parent;
    m_name = name;
    // mkdtemp fills in the X's in place and creates the folder with mode 0700. With ".owner" added
    // the longest name is 1 + 200 + 11 + 6 = 218 bytes.
    QByteArray pattern = encoded(parent) + "/." + encoded(name).left(200) + ".tmp-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return errno;
    m_path = QFile::decodeName(pattern);
    // The owner file is locked before it says anything, so a reader that
    // finds it complete and unlocked knows its writer is gone.
    const QByteArray folderName = pattern.mid(pattern.lastIndexOf('/') + 1);
    m_ownerName = pattern + ownerSuffix;
    struct stat folder = {};
    int error = ::lstat(pattern.constData(), &folder) == 0 ? 0 : errno;
    if (!error) {
        m_ownerFd = ::open(m_ownerName.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        error = m_ownerFd >= 0 ? 0 : errno;
        // May wait briefly while another process's cleanup holds the lock; that process finds no
        // text yet and leaves the file alone.
        if (!error)
            error = ::flock(m_ownerFd, LOCK_EX) == 0 ? 0 : errno;
        if (!error) {
            const QByteArray text = ownerText(folder, folderName);
            error = writeAll(m_ownerFd, text.constData(), text.size());
        }
        // The owner file was not created here, so its name is forgotten and discard does not
        // unlink it.
        if (error && m_ownerFd < 0)
            m_ownerName.clear();
    }
    if (error)
        discard();
    return error;
}

int NewFolder::commit()
{
    if (m_path.isEmpty())
        return EBADF;
    const QByteArray from = encoded(m_path);
    const QByteArray to = encoded(m_parent + u'/' + m_name);
    // Gives EEXIST even for an empty folder, which a plain rename would replace.
    int error = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error == EINVAL || error == ENOSYS) {
        // Without the flag: claim the name with an empty folder, then replace only that.
        error = ::mkdir(to.constData(), 0700) == 0 ? 0 : errno;
        // rename replaces a folder only while it is empty, so contents put there in the meantime
        // make it fail; rmdir likewise removes only an empty one.
        if (!error && ::rename(from.constData(), to.constData()) != 0) {
            error = errno;
            ::rmdir(to.constData());
        }
    }
    // The temporary folder and its owner file stay after an error, so the caller can commit again
    // or discard. NewFile::commit discards in that case.
    if (error)
        return error;
    // With no path left, discard has nothing to delete. The owner file goes only after the folder
    // has its final name.
    m_path.clear();
    dropOwner();
    const int folder = ::open(encoded(m_parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        syncFolder(folder);
        ::close(folder);
    }
    return 0;
}

void NewFolder::discard()
{
    // The folder goes before its owner file: if the process dies in between, a later cleanup still
    // finds the owner file.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
    m_path.clear();
    dropOwner();
}

void NewFolder::dropOwner()
{
    // Unlinked while still locked, so no one reads it as abandoned.
    if (!m_ownerName.isEmpty())
        ::unlink(m_ownerName.constData());
    m_ownerName.clear();
    if (m_ownerFd >= 0)
        ::close(m_ownerFd);
    m_ownerFd = -1;
}

int makePrivatePath(const QString &root, const QString &relative)
{
    const int fd = openFolderBelow(root, relative, true);
    // openFolderBelow returns minus the error number; here it is turned positive.
    if (fd < 0)
        return -fd;
    ::close(fd);
    return 0;
}

int createPrivateFile(const QString &root, const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(u'/');
    // For "a/b/c.txt" this opens a/b and the file c.txt is made in it. Without a slash the file
    // goes straight into root, since slash + 1 is then 0.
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
    // Set only on success, and true for this moment: the file may still grow or shrink.
    size = info.st_size;
    return fd;
}

qint64 readSome(int fd, char *data, qint64 size)
{
    // Loops only to repeat a read that a signal interrupted. A short read is returned as it is, so
    // a caller that wants everything goes on until 0.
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
        // write may take only part: after 4096 of 10000 bytes the next round starts 4096 further
        // on with 5904 left.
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
    // lstat looks at a link itself, not its target. The answer can be outdated at once, so the
    // commit functions make their own check.
    struct stat info = {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

} // namespace Pemrox
