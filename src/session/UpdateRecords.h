#pragma once

// Records of the self-updater. VersionInfo is one entry of the update feed
// (version.json), decoded by UpdateService and carried by the "updateAvailable"
// notification; UpdateAvailableData is the payload of updateAvailableUI entries,
// written by the tab controller and read back by the update card.

#include "session/RecordCodec.h"

#include <QString>

#include <optional>
#include <tuple>

namespace Pemrox {

struct VersionInfo
{
    QString version;
    QString downloadUrl;
    std::optional<QString> releaseNotes;
    std::optional<QString> minOSVersion;
    std::optional<QString> publishedAt;
    // Integrity: the signed manifest text (version, SHA-256 and file name of
    // the archive; its format is in account/UpdateArchive.h) and the base64
    // Ed25519 signature of that text. The updater refuses a feed without them
    // and trusts only the signed values; sha256, when given, must agree.
    std::optional<QString> sha256;
    std::optional<QString> signature;
    std::optional<QString> manifest;

    static constexpr auto fields()
    {
        return std::tuple{field("version", &VersionInfo::version),
                          field("download_url", &VersionInfo::downloadUrl),
                          field("release_notes", &VersionInfo::releaseNotes),
                          field("min_os_version", &VersionInfo::minOSVersion),
                          field("published_at", &VersionInfo::publishedAt),
                          field("sha256", &VersionInfo::sha256),
                          field("signature", &VersionInfo::signature),
                          field("manifest", &VersionInfo::manifest)};
    }
    bool operator==(const VersionInfo &) const = default;
};

struct UpdateAvailableData
{
    QString currentVersion;
    QString latestVersion;
    QString releaseNotes;
    QString downloadUrl;
    std::optional<QString> publishedAt;

    static constexpr auto fields()
    {
        return std::tuple{field("current_version", &UpdateAvailableData::currentVersion),
                          field("latest_version", &UpdateAvailableData::latestVersion),
                          field("release_notes", &UpdateAvailableData::releaseNotes),
                          field("download_url", &UpdateAvailableData::downloadUrl),
                          field("published_at", &UpdateAvailableData::publishedAt)};
    }
    bool operator==(const UpdateAvailableData &) const = default;
};

} // namespace Pemrox
