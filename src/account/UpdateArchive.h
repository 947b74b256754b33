#pragma once

// The file work of the self-updater, kept apart from the service so it can be
// tested on its own: checking an archive's SHA-256 and Ed25519 signature,
// unpacking it safely into a folder (nothing may land outside it), finding the
// new install folder inside, and copying a folder tree. All functions are
// synchronous and thread-safe; UpdateService runs them on a worker thread.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>
#include <variant>

namespace Pemrox::UpdateArchive {

// Lower-case hex SHA-256 of data.
QString sha256Hex(const QByteArray &data);

// The 32 raw bytes of an Ed25519 public key given as base64, or why it is
// refused: not 32 bytes, or a point of small order (the identity, the all-zero
// encoding and the other torsion points, with either sign bit), under which a
// forged signature can pass for any data.
std::variant<QByteArray, QString> readPublicKey(const QString &publicKey);

// Nothing when signature (base64) is a valid Ed25519 signature of data under
// publicKey (base64 of the 32 raw key bytes, checked by readPublicKey);
// otherwise the reason.
std::optional<QString> verifySignature(const QByteArray &data, const QString &signature, const QString &publicKey);

// The signed update manifest. The feed's "manifest" is this UTF-8 text and its
// "signature" the base64 Ed25519 signature of exactly these bytes:
//
//     pemrox-update-manifest 1
//     version 1.4.0
//     sha256 <the archive's SHA-256 as 64 lower-case hex digits>
//     file <the archive's file name: the last part of the download address>
//
// Four lines in this order, each ended by a line feed, nothing else. Only the
// signed values count: the archive must have that digest, the download address
// must name that file, and the version must be the feed's and newer than the
// running one, so an old genuine archive cannot be offered as a new version.
struct Manifest
{
    QString version;
    QString sha256;
    QString fileName;
};

inline constexpr char manifestHeader[] = "pemrox-update-manifest 1";

// The manifest text for these values (what a release signs).
QByteArray manifestText(const Manifest &manifest);
// The manifest read from its text, or why it cannot be read.
std::variant<Manifest, QString> parseManifest(const QByteArray &text);

struct ExtractLimits
{
    qint64 maxTotalBytes = qint64(2) << 30;
    int maxEntries = 200000;
};

struct ExtractFailure
{
    enum class Kind { unsupportedFormat, unsafeEntry, failed, cancelled };
    Kind kind = Kind::failed;
    QString reason;
};

// Unpacks the zip or tar archive at archivePath into targetDir (which must
// exist). Refuses absolute paths, "..", links that lead outside targetDir
// (each target is followed through the links already unpacked, and every link
// is checked again once all are in place), device and pipe entries, and
// archives over the limits; set-id bits and group/other write bits are
// dropped. Nothing on success. libarchive does the reading, in the module
// "archive" (opened on the first call; failed when it does not open).
std::optional<ExtractFailure> extract(const QString &archivePath, const QString &targetDir,
                                      const ExtractLimits &limits = {}, const std::atomic_bool *cancel = nullptr);
// The module's entry point, pemrox_archive_extract.
using Extract = std::optional<ExtractFailure>(const QString &archivePath, const QString &targetDir,
                                              const ExtractLimits &limits, const std::atomic_bool *cancel);

// The first folder, directly in root or one level below (in name order), that
// holds bin/<executableName> as an executable file; nothing when there is none.
std::optional<QString> findInstallFolder(const QString &root, const QString &executableName);

// Copies the tree at from to the new path to (symlinks stay links, modes kept).
// Nothing on success, else the reason.
std::optional<QString> copyTree(const QString &from, const QString &to);

} // namespace Pemrox::UpdateArchive
