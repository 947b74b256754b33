// The module "archive": update archives unpacked by libarchive, with the
// checks that keep every entry inside the target folder.
#include "account/UpdateArchive.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <type_traits>

using namespace Pemrox;
using namespace Pemrox::UpdateArchive;

namespace {

// Readers and writers share the type archive, but libarchive frees them with different functions,
// so each needs its own deleter.
struct ArchiveDeleter
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriterDeleter
{
    void operator()(archive *a) const { archive_write_free(a); }
};

// A relative path that stays inside its root: no leading "/", no ".." part.
bool staysInside(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    // Whole parts are compared, so "a/../b" is refused even though it would end inside, while
    // "..a/b" passes.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == u".."_qs)
            return false;
    }
    return true;
}

// Prefers the UTF-8 form of the name and falls back to the raw bytes in the local encoding. Empty
// when the entry has neither; unpack skips such an entry.
QString entryName(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

QString errorText(archive *a)
{
    // libarchive gives null when it has recorded no error text.
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : u"unknown archive error"_qs;
}

ExtractFailure unsafe(const QString &reason)
{
    return {ExtractFailure::Kind::unsafeEntry, reason};
}

// Whether the link at name (relative to root) with that target stays inside
// root when followed through the tree as it is on disk: each part that is a
// link already there is replaced by its own target, as the system would.
bool linkStaysInside(const QString &root, const QString &name, const QString &target)
{
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    // A relative target starts from the folder holding the link. For "a/b/l" with target "../c"
    // the parts are a, b, "..", c, and the walk ends at a/c; "../../../c" meets its third ".."
    // with nothing left to remove and is refused.
    QStringList todo = QFileInfo(name).path().split(u'/', Qt::SkipEmptyParts);
    todo += target.split(u'/', Qt::SkipEmptyParts);
    QStringList at; // the real folders walked so far, below root
    int hops = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == u".")
            continue;
        if (part == u"..") {
            if (at.isEmpty())
                return false;
            at.removeLast();
            continue;
        }
        const QString path = root + u'/' + (at.isEmpty() ? QString() : at.join(u'/') + u'/') + part;
        const QFileInfo info(path);
        // A part that is not on disk yet counts as a plain folder, so the answer holds only for
        // the tree as it is now. A link "l" to "d/.." passes while d is missing, but fails once d
        // is itself a link to ".", because the ".." then climbs from root.
        if (!info.isSymLink()) {
            at.append(part);
            continue;
        }
        // As the system does, give up on a loop of links.
        if (++hops > 40)
            return false;
        QByteArray next(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), next.data(), size_t(next.size()));
        // readlink adds no terminator and cuts long targets silently, so a completely filled
        // buffer may hold only part of the target and is refused.
        if (length <= 0 || length >= next.size() || next.startsWith('/'))
            return false;
        next.truncate(length);
        // The target's parts go in front of the remaining ones, and the walked folders stay
        // unchanged, since the target is relative to the folder holding this link. At folder a,
        // with l leading to "../b" and c still to come, the walk goes on with "..", b, c and ends
        // at b/c.
        todo = QFile::decodeName(next).split(u'/', Qt::SkipEmptyParts) + todo;
    }
    return true;
}

// The first link under root, walked on disk, that leads outside it.
std::optional<QString> linkLeadingOutside(const QString &root)
{
    // Subdirectories without FollowSymlinks lists links but does not descend through them. The
    // System filter keeps links whose target is missing in the listing.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            continue;
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
        const QString name = path.mid(root.size() + 1);
        // A link whose target cannot be read completely is reported as if it led outside.
        if (length <= 0 || length >= target.size())
            return name;
        target.truncate(length);
        if (!linkStaysInside(root, name, QFile::decodeName(target)))
            return name;
    }
    return std::nullopt;
}


// Returns nothing on success. The first failure ends the run, and entries written before it stay
// in the target folder; removing them is left to the caller.
std::optional<ExtractFailure> unpack(const QString &archivePath, const QString &targetDir, const ExtractLimits &limits,
                                     const std::atomic_bool *cancel)
{
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_bzip2(reader.get());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    // ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS cannot be added here: the entries are given absolute
    // paths below root, and the writer would refuse them.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_NO_OVERWRITE);

    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return ExtractFailure{ExtractFailure::Kind::unsupportedFormat, errorText(reader.get())};

    // The canonical path is empty when the folder does not exist, so it must be created
    // beforehand. It also has no links in it, which matters because SECURE_SYMLINKS checks the
    // leading folders of an entry's path too.
    const QString root = QFileInfo(targetDir).canonicalFilePath();
    if (root.isEmpty())
        return ExtractFailure{ExtractFailure::Kind::failed, u"no target folder"_qs};
    qint64 totalBytes = 0;
    int entries = 0;
    archive_entry *entry = nullptr;
    while (true) {
        // Polled once per entry, so a file being written is completed before a cancel takes
        // effect. The pointer may be null.
        if (cancel && cancel->load())
            return ExtractFailure{ExtractFailure::Kind::cancelled, {}};
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // ARCHIVE_WARN still delivers a usable entry. Any other status before the first entry is
        // taken as an unknown format, later as a failed extraction.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            if (entries == 0)
                return ExtractFailure{ExtractFailure::Kind::unsupportedFormat, errorText(reader.get())};
            return ExtractFailure{ExtractFailure::Kind::failed, errorText(reader.get())};
        }
        // Counts each header read, including those skipped below; with a limit of 10 the eleventh
        // fails.
        if (++entries > limits.maxEntries)
            return ExtractFailure{ExtractFailure::Kind::failed, u"too many entries"_qs};

        QString name = entryName(entry);
        // Tar files often store names as "./a/b" and the root folder as "./". The root's own entry
        // becomes empty here and is skipped, so the target folder keeps its permissions and times.
        while (name.startsWith(u"./"_qs))
            name.remove(0, 2);
        if (name.isEmpty() || name == u"."_qs)
            continue;
        if (!staysInside(name))
            return unsafe(u"entry leaves the target folder: "_qs + name);

        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return unsafe(u"entry is not a file, folder or link: "_qs + name);
        // Links from earlier entries are already on disk, so this check follows them.
        if (type == AE_IFLNK) {
            const char *rawTarget = archive_entry_symlink(entry);
            const QString target = rawTarget ? QString::fromLocal8Bit(rawTarget) : QString();
            if (!linkStaysInside(root, name, target))
                return unsafe(u"link points outside the target folder: "_qs + name);
        }
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const QString linked = QString::fromLocal8Bit(hardlink);
            if (!staysInside(linked))
                return unsafe(u"link points outside the target folder: "_qs + name);
            // Hard link targets are named relative to the archive's root; left so, they would be
            // looked up from the process's current folder.
            archive_entry_set_hardlink(entry, QFile::encodeName(root + u'/' + linked).constData());
        }
        archive_entry_set_pathname(entry, QFile::encodeName(root + u'/' + name).constData());
        // Drops the set-id and sticky bits and write access for group and others, then makes sure
        // the owner can read and write, and enter folders. A file with 04777 becomes 0755, one
        // with 0444 becomes 0644.
        const mode_t perm = archive_entry_perm(entry) & 0755;
        archive_entry_set_perm(entry, type == AE_IFDIR ? (perm | 0700) : (perm | 0600));

        // Refuses an entry by its declared size before anything of it is written. Subtracting on
        // the limit's side avoids an overflow from adding a huge declared size to the total.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.maxTotalBytes - totalBytes)
            return ExtractFailure{ExtractFailure::Kind::failed, u"the unpacked update is too large"_qs};
        // Unlike in reading, a warning from the writer also ends the extraction.
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return ExtractFailure{ExtractFailure::Kind::failed, errorText(writer.get())};
        if (type == AE_IFREG) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while (true) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK && read != ARCHIVE_WARN)
                    return ExtractFailure{ExtractFailure::Kind::failed, errorText(reader.get())};
                // Counts the bytes really unpacked, because the declared size can be absent or
                // wrong. The limit is tested before the block is written.
                totalBytes += qint64(size);
                if (totalBytes > limits.maxTotalBytes)
                    return ExtractFailure{ExtractFailure::Kind::failed, u"the unpacked update is too large"_qs};
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return ExtractFailure{ExtractFailure::Kind::failed, errorText(writer.get())};
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return ExtractFailure{ExtractFailure::Kind::failed, errorText(writer.get())};
    }
    // Closing applies folder times and permissions that the writer had put off. Done explicitly,
    // since an error inside the deleter would be lost.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return ExtractFailure{ExtractFailure::Kind::failed, errorText(writer.get())};
    // A later link can change where an earlier one leads: check them all in place.
    if (const auto outside = linkLeadingOutside(root))
        return unsafe(u"link points outside the target folder: "_qs + *outside);
    return std::nullopt;
}

} // namespace

// C linkage gives the export an unmangled name that can be looked up at run time.
extern "C" Q_DECL_EXPORT std::optional<ExtractFailure> pemrox_archive_extract(const QString &archivePath,
                                                                             const QString &targetDir,
                                                                             const ExtractLimits &limits,
                                                                             const std::atomic_bool *cancel)
{
    return unpack(archivePath, targetDir, limits, cancel);
}
// The unmangled name carries no parameter types, so a signature that drifts from Extract is caught
// here at compile time.
static_assert(std::is_same_v<decltype(pemrox_archive_extract), Extract>);
