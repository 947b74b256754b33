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

namespace Pemrox::UpdateArchive {

// Lower-case hex SHA-256 of data.
QString sha256Hex(const QByteArray &data);

// Nothing when signature (base64) is a valid Ed25519 signature of data under
// publicKey (base64 of the 32 raw key bytes); otherwise the reason.
std::optional<QString> verifySignature(const QByteArray &data, const QString &signature, const QString &publicKey);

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
// exist). Refuses absolute paths, "..", links that point outside targetDir,
// device and pipe entries, and archives over the limits; set-id bits and
// group/other write bits are dropped. Nothing on success.
std::optional<ExtractFailure> extract(const QString &archivePath, const QString &targetDir,
                                      const ExtractLimits &limits = {}, const std::atomic_bool *cancel = nullptr);

// The first folder, directly in root or one level below (in name order), that
// holds bin/<executableName> as an executable file; nothing when there is none.
std::optional<QString> findInstallFolder(const QString &root, const QString &executableName);

// Copies the tree at from to the new path to (symlinks stay links, modes kept).
// Nothing on success, else the reason.
std::optional<QString> copyTree(const QString &from, const QString &to);

} // namespace Pemrox::UpdateArchive
