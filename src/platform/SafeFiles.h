#pragma once

// Files and folders that appear under their final name only when complete,
// and never over something that is already there. The bytes go to an unnamed
// file (or, where the file system has none, a hidden temporary beside the
// target); commit() syncs them and gives them the name only if it is still
// free. Dropped without commit, nothing is left behind. Also the reads that
// never follow a symbolic link.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace Pemrox {

// The platform's text for an error number and a path: "No such file or directory: /a/b".
QString fileErrorText(int error, const QString &path);

class NewFile final
{
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // Opens the file that is to become folder/name; mode is filtered by the
    // umask. 0 or an error number.
    int open(const QString &folder, const QString &name, mode_t mode);
    // Writes all of it; 0 or an error number.
    int write(const char *data, qint64 size);
    // Syncs the file's data and names it; EEXIST when the name was taken meanwhile.
    // 0 or an error number; the file is gone after an error.
    int commit();
    void discard();
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    int m_folderFd = -1;
    QByteArray m_name;
    QByteArray m_temporaryName; // empty for an unnamed file
};

// A private folder (0700) beside the target that takes the name when complete.
// While it is filled, a hidden owner file beside it (".NAME.tmp-XXXXXX.owner")
// is locked and names this process and the folder; a process killed midway
// leaves both, and the next open into the same parent removes such a folder
// once its owner is provably gone (lock free, process gone, same folder).
class NewFolder final
{
public:
    NewFolder() = default;
    ~NewFolder();
    NewFolder(const NewFolder &) = delete;
    NewFolder &operator=(const NewFolder &) = delete;

    int open(const QString &parent, const QString &name);
    // Where the contents go until commit.
    QString path() const { return m_path; }
    // Renames it to its name unless that is taken (EEXIST then).
    int commit();
    // Removes the folder and everything in it.
    void discard();

private:
    void dropOwner();

    QString m_parent;
    QString m_name;
    QString m_path;
    int m_ownerFd = -1;
    QByteArray m_ownerName;
};

// Removes the temporary folders below parent that an open folder left when
// its process died, as described above; nothing else. The number removed.
int removeAbandonedFolders(const QString &parent);

// Creates a folder (0700) and the missing ones above it, below root; never
// follows a symbolic link. 0 or an error number.
int makePrivatePath(const QString &root, const QString &relative);
// Creates or truncates a file (0600) below root for writing; never follows a
// symbolic link. The descriptor, or minus an error number.
int createPrivateFile(const QString &root, const QString &relative);

// Opens a file for reading; a symbolic link fails with ELOOP when noFollow.
// The descriptor, or minus an error number; size is set from fstat, and a
// path that is not a regular file fails with EINVAL.
int openRegularFile(const QString &path, bool noFollow, qint64 &size);
// Reads up to size bytes; minus an error number on failure, 0 at the end.
qint64 readSome(int fd, char *data, qint64 size);
// Writes all of it; 0 or an error number.
int writeAll(int fd, const char *data, qint64 size);
// Moves to an offset from the start; 0 or an error number.
int seekFile(int fd, qint64 offset);
void closeFile(int fd);
// True when something (a dangling link included) is at path.
bool pathTaken(const QString &path);

} // namespace Pemrox
