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
    // Integrity of the archive: lower-case hex SHA-256 and a base64 Ed25519
    // signature over the archive bytes. The updater refuses a feed without them.
    std::optional<QString> sha256;
    std::optional<QString> signature;

    static constexpr auto fields()
    {
        return std::tuple{field("version", &VersionInfo::version),
                          field("download_url", &VersionInfo::downloadUrl),
                          field("release_notes", &VersionInfo::releaseNotes),
                          field("min_os_version", &VersionInfo::minOSVersion),
                          field("published_at", &VersionInfo::publishedAt),
                          field("sha256", &VersionInfo::sha256),
                          field("signature", &VersionInfo::signature)};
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
