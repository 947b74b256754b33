/*
 * Lists a folder through the POSIX directory calls, so that names stay raw bytes, and leaves
 * turning them into text to a separate step. readFolderEntries() copies each name and maps its
 * type to a kind. isValidUtf8() and displayName() use the same decoder settings, so a name that
 * passes the first comes through the second unchanged.
 */
#include "platform/FolderEntries.h"

#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Pemrox {

std::optional<std::vector<RawFolderEntry>> readFolderEntries(const QByteArray &path, int &error)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    // On success the stream owns fd and closedir() closes both; when this fails, fd must still be
    // closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        error = errno;
        ::close(fd);
        return std::nullopt;
    }
    std::vector<RawFolderEntry> entries;
    errno = 0;
    // readdir() returns null at the end and on an error alike; errno, zeroed beforehand, tells the
    // two apart.
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        RawFolderEntry item;
        item.name = QByteArray(entry->d_name);
        unsigned char type = entry->d_type;
        // Some file systems leave the type unset, so the entry itself is asked; should that fail
        // too, the unknown type falls through to special.
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISREG(status.st_mode)   ? DT_REG
                       : S_ISDIR(status.st_mode) ? DT_DIR
                       : S_ISLNK(status.st_mode) ? DT_LNK
                                                 : DT_FIFO;
        }
        item.kind = type == DT_REG   ? RawFolderEntry::Kind::file
                    : type == DT_DIR ? RawFolderEntry::Kind::folder
                    : type == DT_LNK ? RawFolderEntry::Kind::link
                                     : RawFolderEntry::Kind::special;
        entries.push_back(std::move(item));
        errno = 0;
    }
    // Saved first because closedir() may change errno.
    const int readError = errno;
    ::closedir(dir);
    if (readError) {
        error = readError;
        return std::nullopt;
    }
    return entries;
}

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes); // decode() only converts once its result is taken
    return !decoder.hasError();
}

QString displayName(QByteArrayView bytes)
{
    // A leading byte-order mark is part of the name.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace Pemrox
