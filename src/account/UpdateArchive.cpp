#include "account/UpdateArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace Pemrox::UpdateArchive {

namespace {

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
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == u".."_qs)
            return false;
    }
    return true;
}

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
        if (!info.isSymLink()) {
            at.append(part);
            continue;
        }
        // As the system does, give up on a loop of links.
        if (++hops > 40)
            return false;
        QByteArray next(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), next.data(), size_t(next.size()));
        if (length <= 0 || length >= next.size() || next.startsWith('/'))
            return false;
        next.truncate(length);
        todo = QFile::decodeName(next).split(u'/', Qt::SkipEmptyParts) + todo;
    }
    return true;
}

// The first link under root, walked on disk, that leads outside it.
std::optional<QString> linkLeadingOutside(const QString &root)
{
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
        if (length <= 0 || length >= target.size())
            return name;
        target.truncate(length);
        if (!linkStaysInside(root, name, QFile::decodeName(target)))
            return name;
    }
    return std::nullopt;
}

} // namespace

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

std::variant<QByteArray, QString> readPublicKey(const QString &publicKey)
{
    const auto key = QByteArray::fromBase64Encoding(publicKey.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != 32)
        return u"the update public key is not a base64 Ed25519 key"_qs;
    // The encodings of the eight points of small order (y = 0, 1, -1, the two
    // order-8 values, and the non-canonical p and p + 1); the top bit is the
    // sign of x and does not matter.
    static const unsigned char smallOrder[][32] = {
        {0x00},
        {0x01},
        {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
         0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
        {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
         0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
        {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
        {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
        {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    };
    const auto *bytes = reinterpret_cast<const unsigned char *>(key.decoded.constData());
    for (const auto &weak : smallOrder) {
        unsigned char difference = (bytes[31] & 0x7f) ^ weak[31];
        for (int i = 0; i < 31; ++i)
            difference |= bytes[i] ^ weak[i];
        if (difference == 0)
            return u"the update public key is a weak key (a point of small order) and is refused"_qs;
    }
    return key.decoded;
}

QByteArray manifestText(const Manifest &manifest)
{
    return QByteArray(manifestHeader) + "\nversion " + manifest.version.toUtf8() + "\nsha256 "
           + manifest.sha256.toUtf8() + "\nfile " + manifest.fileName.toUtf8() + '\n';
}

std::variant<Manifest, QString> parseManifest(const QByteArray &text)
{
    static const QRegularExpression version(u"^[0-9]+(\\.[0-9]+)*$"_qs);
    static const QRegularExpression digest(u"^[0-9a-f]{64}$"_qs);
    static const QRegularExpression fileName(u"^[A-Za-z0-9._+-]+$"_qs);
    if (!text.endsWith('\n'))
        return u"the manifest does not end with a line feed"_qs;
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    const char *keys[] = {"version ", "sha256 ", "file "};
    if (lines.size() != 4 || lines[0] != manifestHeader)
        return u"the manifest is not a version 1 update manifest"_qs;
    QStringList values;
    for (int i = 0; i < 3; ++i) {
        if (!lines[i + 1].startsWith(keys[i]))
            return u"the manifest has no %1line"_qs.arg(QLatin1String(keys[i]));
        values << QString::fromUtf8(lines[i + 1].mid(qsizetype(std::strlen(keys[i]))));
    }
    Manifest manifest{values[0], values[1], values[2]};
    if (!version.match(manifest.version).hasMatch())
        return u"the manifest's version is not a dotted number"_qs;
    if (!digest.match(manifest.sha256).hasMatch())
        return u"the manifest's sha256 is not 64 lower-case hex digits"_qs;
    if (!fileName.match(manifest.fileName).hasMatch() || manifest.fileName == u"."_qs || manifest.fileName == u".."_qs)
        return u"the manifest's file is not a plain file name"_qs;
    return manifest;
}

std::optional<QString> verifySignature(const QByteArray &data, const QString &signature, const QString &publicKey)
{
    const auto read = readPublicKey(publicKey);
    if (const auto *refused = std::get_if<QString>(&read))
        return *refused;
    const QByteArray &raw = std::get<QByteArray>(read);
    const auto sig = QByteArray::fromBase64Encoding(signature.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!sig || sig.decoded.size() != 64)
        return u"the signature is not a base64 Ed25519 signature"_qs;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw.constData()),
                                    size_t(raw.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return u"the signature cannot be checked"_qs;
    const int verdict = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(sig.decoded.constData()),
                                         size_t(sig.decoded.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                                         size_t(data.size()));
    if (verdict != 1)
        return u"the signature does not match"_qs;
    return std::nullopt;
}

std::optional<ExtractFailure> extract(const QString &archivePath, const QString &targetDir, const ExtractLimits &limits,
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
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_NO_OVERWRITE);

    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return ExtractFailure{ExtractFailure::Kind::unsupportedFormat, errorText(reader.get())};

    const QString root = QFileInfo(targetDir).canonicalFilePath();
    if (root.isEmpty())
        return ExtractFailure{ExtractFailure::Kind::failed, u"no target folder"_qs};
    qint64 totalBytes = 0;
    int entries = 0;
    archive_entry *entry = nullptr;
    while (true) {
        if (cancel && cancel->load())
            return ExtractFailure{ExtractFailure::Kind::cancelled, {}};
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            if (entries == 0)
                return ExtractFailure{ExtractFailure::Kind::unsupportedFormat, errorText(reader.get())};
            return ExtractFailure{ExtractFailure::Kind::failed, errorText(reader.get())};
        }
        if (++entries > limits.maxEntries)
            return ExtractFailure{ExtractFailure::Kind::failed, u"too many entries"_qs};

        QString name = entryName(entry);
        while (name.startsWith(u"./"_qs))
            name.remove(0, 2);
        if (name.isEmpty() || name == u"."_qs)
            continue;
        if (!staysInside(name))
            return unsafe(u"entry leaves the target folder: "_qs + name);

        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return unsafe(u"entry is not a file, folder or link: "_qs + name);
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
            archive_entry_set_hardlink(entry, QFile::encodeName(root + u'/' + linked).constData());
        }
        archive_entry_set_pathname(entry, QFile::encodeName(root + u'/' + name).constData());
        const mode_t perm = archive_entry_perm(entry) & 0755;
        archive_entry_set_perm(entry, type == AE_IFDIR ? (perm | 0700) : (perm | 0600));

        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.maxTotalBytes - totalBytes)
            return ExtractFailure{ExtractFailure::Kind::failed, u"the unpacked update is too large"_qs};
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
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return ExtractFailure{ExtractFailure::Kind::failed, errorText(writer.get())};
    // A later link can change where an earlier one leads: check them all in place.
    if (const auto outside = linkLeadingOutside(root))
        return unsafe(u"link points outside the target folder: "_qs + *outside);
    return std::nullopt;
}

std::optional<QString> findInstallFolder(const QString &root, const QString &executableName)
{
    auto holdsApp = [&](const QString &folder) {
        const QFileInfo exe(folder + u"/bin/"_qs + executableName);
        return exe.isFile() && !exe.isSymLink() && exe.isExecutable();
    };
    const auto subfolders = [](const QString &folder) {
        return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    };
    const auto top = subfolders(root);
    for (const QFileInfo &info : top) {
        if (holdsApp(info.absoluteFilePath()))
            return info.absoluteFilePath();
    }
    for (const QFileInfo &info : top) {
        for (const QFileInfo &child : subfolders(info.absoluteFilePath())) {
            if (holdsApp(child.absoluteFilePath()))
                return child.absoluteFilePath();
        }
    }
    return std::nullopt;
}

std::optional<QString> copyTree(const QString &from, const QString &to)
{
    const QFileInfo source(from);
    if (source.isSymLink()) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(from).constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return u"cannot read link "_qs + from;
        target.truncate(length);
        if (::symlink(target.constData(), QFile::encodeName(to).constData()) != 0)
            return u"cannot create link "_qs + to;
        return std::nullopt;
    }
    if (source.isDir()) {
        if (!QDir().mkdir(to))
            return u"cannot create folder "_qs + to;
        QFile::setPermissions(to, source.permissions());
        const auto children = QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &child : children) {
            if (auto failure = copyTree(from + u'/' + child, to + u'/' + child))
                return failure;
        }
        return std::nullopt;
    }
    if (!source.isFile())
        return u"cannot copy "_qs + from;
    if (!QFile::copy(from, to))
        return u"cannot copy "_qs + from + u" to "_qs + to;
    QFile::setPermissions(to, source.permissions());
    return std::nullopt;
}

} // namespace Pemrox::UpdateArchive
