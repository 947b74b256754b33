#include "account/UpdateArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> verifySignature(const QByteArray &data, const QString &signature, const QString &publicKey)
{
    const auto key = QByteArray::fromBase64Encoding(publicKey.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != 32)
        return u"the update public key is not a base64 Ed25519 key"_qs;
    const auto sig = QByteArray::fromBase64Encoding(signature.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!sig || sig.decoded.size() != 64)
        return u"the signature is not a base64 Ed25519 signature"_qs;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.decoded.constData()),
                                    size_t(key.decoded.size())),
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
            const QString folder = QFileInfo(name).path();
            const QString resolved = QDir::cleanPath((folder == u"."_qs ? QString() : folder + u'/') + target);
            if (target.isEmpty() || target.startsWith(u'/') || resolved == u".."_qs || resolved.startsWith(u"../"_qs))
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
