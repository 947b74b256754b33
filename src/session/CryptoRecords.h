#pragma once

// Payload records of the encryption progress and result cards, the
// recording-saved card and the permission status card. The encryption command,
// the recording command and the permission command build and encode them into
// history entries; the transcript decodes them for their cards.

#include "platform/Date.h"
#include "session/RecordCodec.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Pemrox {

// Progress of one encryption or decryption; `id` is also the progress entry's id.
struct CryptoProgressData
{
    enum class CryptoProgressStatus { preparing, processing, encrypting, decrypting, finalizing, completed, failed };

    QString id;
    bool isEncrypt = true;
    bool isFolder = false;
    QString fileName;
    qint64 totalFiles = 0;
    qint64 processedFiles = 0;
    QString currentFile;
    double progress = 0; // fraction done, 0 to 1
    CryptoProgressStatus status = CryptoProgressStatus::preparing;

    // The card's line for the current step.
    QString statusText() const;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &CryptoProgressData::id),
                          field("isEncrypt", &CryptoProgressData::isEncrypt),
                          field("isFolder", &CryptoProgressData::isFolder),
                          field("fileName", &CryptoProgressData::fileName),
                          field("totalFiles", &CryptoProgressData::totalFiles),
                          field("processedFiles", &CryptoProgressData::processedFiles),
                          field("currentFile", &CryptoProgressData::currentFile),
                          field("progress", &CryptoProgressData::progress),
                          field("status", &CryptoProgressData::status)};
    }
    bool operator==(const CryptoProgressData &) const = default;
};

template<>
struct EnumTexts<CryptoProgressData::CryptoProgressStatus>
{
    using E = CryptoProgressData::CryptoProgressStatus;
    static constexpr std::pair<E, std::string_view> cases[] = {
        {E::preparing, "preparing"},   {E::processing, "processing"}, {E::encrypting, "encrypting"},
        {E::decrypting, "decrypting"}, {E::finalizing, "finalizing"}, {E::completed, "completed"},
        {E::failed, "failed"}};
};

inline size_t qHash(CryptoProgressData::CryptoProgressStatus value, size_t seed = 0) noexcept
{
    return ::qHash(std::underlying_type_t<CryptoProgressData::CryptoProgressStatus>(value), seed);
}

// The result card of a successful operation.
struct CryptoResultData
{
    bool success = false;
    bool isEncrypt = true;
    bool isFolder = false;
    QString originalName;
    QString outputPath; // empty when the service reports none
    QString message;
    std::optional<QString> fileHash;

    static constexpr auto fields()
    {
        return std::tuple{field("success", &CryptoResultData::success),
                          field("isEncrypt", &CryptoResultData::isEncrypt),
                          field("isFolder", &CryptoResultData::isFolder),
                          field("originalName", &CryptoResultData::originalName),
                          field("outputPath", &CryptoResultData::outputPath),
                          field("message", &CryptoResultData::message),
                          field("fileHash", &CryptoResultData::fileHash)};
    }
    bool operator==(const CryptoResultData &) const = default;
};

// A saved screen recording; createdAt is ISO 8601 text in JSON.
struct VideoSavedData
{
    QString filePath;
    QString fileName;
    qint64 fileSize = 0; // bytes
    double duration = 0; // seconds
    QString resolution;  // "WIDTHxHEIGHT"
    Date createdAt;

    // "m:ss" with minutes past 59 and no hours part.
    QString formattedDuration() const;

    static constexpr auto fields()
    {
        return std::tuple{field("filePath", &VideoSavedData::filePath),
                          field("fileName", &VideoSavedData::fileName),
                          field("fileSize", &VideoSavedData::fileSize),
                          field("duration", &VideoSavedData::duration),
                          field("resolution", &VideoSavedData::resolution),
                          field<IsoDateCodec>("createdAt", &VideoSavedData::createdAt)};
    }
    bool operator==(const VideoSavedData &) const = default;
};

// A capture permission.
enum class PermissionRequestType { screenRecording, camera, microphone, accessibility };

template<>
struct EnumTexts<PermissionRequestType>
{
    using E = PermissionRequestType;
    static constexpr std::pair<E, std::string_view> cases[] = {{E::screenRecording, "screenRecording"},
                                                               {E::camera, "camera"},
                                                               {E::microphone, "microphone"},
                                                               {E::accessibility, "accessibility"}};
};

inline size_t qHash(PermissionRequestType value, size_t seed = 0) noexcept
{
    return ::qHash(std::underlying_type_t<PermissionRequestType>(value), seed);
}

// One row of the permission card; `status` is the state's display name in lower case.
struct PermissionStatusItem
{
    PermissionRequestType type = PermissionRequestType::screenRecording;
    QString status;
    QString description;
    QString icon; // symbol name

    QString id() const { return enumQText(type); }

    // The row for a permission with its fixed description and icon.
    static PermissionStatusItem standard(PermissionRequestType type, const QString &status);

    static constexpr auto fields()
    {
        return std::tuple{field("type", &PermissionStatusItem::type),
                          field("status", &PermissionStatusItem::status),
                          field("description", &PermissionStatusItem::description),
                          field("icon", &PermissionStatusItem::icon)};
    }
    bool operator==(const PermissionStatusItem &) const = default;
};

// The permission status card.
struct PermissionRequestData
{
    QString workspacePath;
    QList<PermissionStatusItem> permissions; // display order

    static constexpr auto fields()
    {
        return std::tuple{field("workspacePath", &PermissionRequestData::workspacePath),
                          field("permissions", &PermissionRequestData::permissions)};
    }
    bool operator==(const PermissionRequestData &) const = default;
};

} // namespace Pemrox
