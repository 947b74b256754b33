/*
 * Vets the public key, verifies signatures, reads the signed manifest, unpacks an archive, finds
 * the app folder in it and copies a tree. The functions keep no state between calls and report
 * failure by return value, either as a variant holding the reason or as an optional that is empty
 * on success. A manifest's signature is checked over the same bytes that parseManifest reads, and
 * verifySignature goes through readPublicKey, so a key refused there verifies nothing.
 */
#include "account/UpdateArchive.h"

#include "platform/LibCrypto.h"
#include "platform/Modules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>


#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace Pemrox::UpdateArchive {


QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

std::variant<QByteArray, QString> readPublicKey(const QString &publicKey)
{
    // Without the abort option the decoder would skip foreign characters and could turn a damaged
    // key into 32 other bytes.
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
        // The differences are gathered with OR, so the result is 0 only when the 255 compared bits
        // agree. A key of 01, thirty 00 bytes and 80 gives (0x80 & 0x7f) ^ 0x00 = 0 at the end and
        // equals the second row, whose unlisted bytes are zero.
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
    // A $ also matches before a final line feed, but the split below leaves none in a value. A
    // carriage return does stay in the value and makes its pattern fail.
    static const QRegularExpression version(u"^[0-9]+(\\.[0-9]+)*$"_qs);
    static const QRegularExpression digest(u"^[0-9a-f]{64}$"_qs);
    static const QRegularExpression fileName(u"^[A-Za-z0-9._+-]+$"_qs);
    if (!text.endsWith('\n'))
        return u"the manifest does not end with a line feed"_qs;
    // Dropping the last line feed makes four lines split into exactly four parts; an extra blank
    // line gives five and is refused. The size check also makes the indexing below valid.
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
    // The pattern has no slash, so the name cannot carry a folder, but it allows dots; the two
    // names that themselves mean a folder need their own test.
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

    // The verdict is empty when no check could be made and false for a mismatch. Both return a
    // reason, so a check that could not run does not pass for a match.
    const auto verdict = LibCrypto::verifyEd25519(raw, sig.decoded, data);
    if (!verdict)
        return u"the signature cannot be checked"_qs;
    if (!*verdict)
        return u"the signature does not match"_qs;
    return std::nullopt;
}

std::optional<ExtractFailure> extract(const QString &archivePath, const QString &targetDir, const ExtractLimits &limits,
                                      const std::atomic_bool *cancel)
{
    QString error;
    const auto unpack = moduleFunction<Extract>(u"archive"_qs, "pemrox_archive_extract", &error);
    if (!unpack)
        return ExtractFailure{ExtractFailure::Kind::failed, u"cannot unpack archives: "_qs + error};
    return unpack(archivePath, targetDir, limits, cancel);
}

std::optional<QString> findInstallFolder(const QString &root, const QString &executableName)
{
    auto holdsApp = [&](const QString &folder) {
        const QFileInfo exe(folder + u"/bin/"_qs + executableName);
        // isFile follows links, so the separate link test is what keeps out an entry that points
        // at a program elsewhere.
        return exe.isFile() && !exe.isSymLink() && exe.isExecutable();
    };
    const auto subfolders = [](const QString &folder) {
        return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    };
    const auto top = subfolders(root);
    // The whole top level is tried before any deeper folder: with a/app/bin/x and b/bin/x the
    // result is b, although a sorts first. root itself is not tried.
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

// Recurses into folders and stops at the first failure, leaving the part already copied for the
// caller to remove. Links are tested first because isDir and isFile follow them, and a link would
// otherwise be copied as the thing it points to.
std::optional<QString> copyTree(const QString &from, const QString &to)
{
    const QFileInfo source(from);
    if (source.isSymLink()) {
        // readlink adds no terminator and cuts a long target silently, so a result that fills the
        // 4096 bytes counts as a failure. The target text is copied unchanged, so a relative link
        // stays relative to its new place.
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
        // Hidden adds dot files and System adds broken links; without them these entries would be
        // missing from the copy with no error.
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
