#pragma once

// Payload records of the AI result cards. The AI turn builds each one from
// script output or reply text, encodes it into a history entry's content, and
// the transcript row decodes it strictly for its card. The records are plain
// values: no checks, no defaults, no computed fields. Every `id` is written by
// the builder (an upper-case UUID text) and only ever read back from JSON.

#include "platform/Date.h"
#include "session/RecordCodec.h"
#include "session/JSONDocument.h"
#include "session/TableRows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

namespace Pemrox {

// A table printed by a generated script; rows may be shorter or longer than headers.
struct AITableData
{
    QString id;
    QStringList headers;
    TableRows rows;
    std::optional<QString> title;
    bool sortable = false;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AITableData::id),
                          field("headers", &AITableData::headers),
                          field("rows", &AITableData::rows),
                          field("title", &AITableData::title),
                          field("sortable", &AITableData::sortable)};
    }
    bool operator==(const AITableData &) const = default;
};

// A task's progress; `progress` is a fraction (any finite value) or absent.
struct AIProgressData
{
    enum class ProgressStatus { running, completed, failed };

    QString id;
    QString message;
    std::optional<double> progress;
    ProgressStatus status = ProgressStatus::running;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIProgressData::id),
                          field("message", &AIProgressData::message),
                          field("progress", &AIProgressData::progress),
                          field("status", &AIProgressData::status)};
    }
    bool operator==(const AIProgressData &) const = default;
};

template<>
struct EnumTexts<AIProgressData::ProgressStatus>
{
    using E = AIProgressData::ProgressStatus;
    static constexpr std::pair<E, std::string_view> cases[] = {
        {E::running, "running"}, {E::completed, "completed"}, {E::failed, "failed"}};
};

// A notification card; its kind picks the icon.
struct AINotificationData
{
    enum class NotificationType { info, success, warning, error };

    QString id;
    QString title;
    QString body;
    NotificationType type = NotificationType::info;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AINotificationData::id),
                          field("title", &AINotificationData::title),
                          field("body", &AINotificationData::body),
                          field("type", &AINotificationData::type)};
    }
    bool operator==(const AINotificationData &) const = default;
};

template<>
struct EnumTexts<AINotificationData::NotificationType>
{
    using E = AINotificationData::NotificationType;
    static constexpr std::pair<E, std::string_view> cases[] = {
        {E::info, "info"}, {E::success, "success"}, {E::warning, "warning"}, {E::error, "error"}};
};

// One fenced code block of a finished reply.
struct AICodeBlockData
{
    QString id;
    QString code;
    QString language;
    std::optional<QString> filename;
    bool lineNumbers = false;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AICodeBlockData::id),
                          field("code", &AICodeBlockData::code),
                          field("language", &AICodeBlockData::language),
                          field("filename", &AICodeBlockData::filename),
                          field("lineNumbers", &AICodeBlockData::lineNumbers)};
    }
    bool operator==(const AICodeBlockData &) const = default;
};

// A file tree reported by a script run. Node ids of one tree are distinct: the
// card keeps its expanded folders by them.
struct AIFileTreeData
{
    struct TreeNode
    {
        QString id;
        QString name;
        bool isDirectory = false;
        std::vector<TreeNode> children; // empty for a file; always written
        std::optional<qint64> size;

        static constexpr auto fields()
        {
            return std::tuple{field("id", &TreeNode::id),
                              field("name", &TreeNode::name),
                              field("isDirectory", &TreeNode::isDirectory),
                              field("children", &TreeNode::children),
                              field("size", &TreeNode::size)};
        }
        bool operator==(const TreeNode &) const = default;
    };

    QString id;
    TreeNode root;
    std::optional<QString> title;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIFileTreeData::id),
                          field("root", &AIFileTreeData::root),
                          field("title", &AIFileTreeData::title)};
    }
    bool operator==(const AIFileTreeData &) const = default;
};

// A collapsible section: `summary` always shown, `content` when expanded.
struct AICollapseData
{
    QString id;
    QString summary;
    QString content;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AICollapseData::id),
                          field("summary", &AICollapseData::summary),
                          field("content", &AICollapseData::content)};
    }
    bool operator==(const AICollapseData &) const = default;
};

// Plain output of a script run, ANSI escapes kept for the card to render.
struct AIExecutionOutputData
{
    QString id;
    QString output;
    std::optional<QString> command;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIExecutionOutputData::id),
                          field("output", &AIExecutionOutputData::output),
                          field("command", &AIExecutionOutputData::command)};
    }
    bool operator==(const AIExecutionOutputData &) const = default;
};

// A local audio file for the player card; `duration` is carried but never set by a writer.
struct AIAudioPlayerData
{
    QString id;
    QString audioPath;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<double> duration;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIAudioPlayerData::id),
                          field("audioPath", &AIAudioPlayerData::audioPath),
                          field("title", &AIAudioPlayerData::title),
                          field("artist", &AIAudioPlayerData::artist),
                          field("duration", &AIAudioPlayerData::duration)};
    }
    bool operator==(const AIAudioPlayerData &) const = default;
};

// A failed script run. Unlike other records, `timestamp` is seconds since 1970
// in JSON; this field list is the only place that form is chosen, for both
// directions.
struct AIErrorData
{
    QString id;
    QString title;
    QString summary;
    QString details;
    Date timestamp;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIErrorData::id),
                          field("title", &AIErrorData::title),
                          field("summary", &AIErrorData::summary),
                          field("details", &AIErrorData::details),
                          field<UnixDateCodec>("timestamp", &AIErrorData::timestamp)};
    }
    bool operator==(const AIErrorData &) const = default;
};

// An image (local path or web address); absent `maxHeight` means the card's 400 points.
struct AIImagePreviewData
{
    QString id;
    QString imagePath;
    std::optional<QString> title;
    std::optional<QString> caption;
    std::optional<qint64> maxWidth;
    std::optional<qint64> maxHeight;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIImagePreviewData::id),
                          field("imagePath", &AIImagePreviewData::imagePath),
                          field("title", &AIImagePreviewData::title),
                          field("caption", &AIImagePreviewData::caption),
                          field("maxWidth", &AIImagePreviewData::maxWidth),
                          field("maxHeight", &AIImagePreviewData::maxHeight)};
    }
    bool operator==(const AIImagePreviewData &) const = default;
};

// A JSON document carried as text, parsed where the record is decoded.
struct AIJSONViewData
{
    QString id;
    JSONDocument json;
    std::optional<QString> title;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIJSONViewData::id),
                          field("json", &AIJSONViewData::json),
                          field("title", &AIJSONViewData::title)};
    }
    bool operator==(const AIJSONViewData &) const = default;
};

// The record of an aiJSONViewUI entry's JSON, as decodeRecord reads it; the
// document's long string is read past the JSON reader. Any thread.
std::optional<AIJSONViewData> decodeJSONViewRecord(const QString &json);

// A file sent with an AI prompt: its last path component, MIME type, bytes in
// standard Base64 and byte count. Every key is always written.
struct FileAttachment
{
    QString name;
    QString type;
    QString content;
    qint64 size = 0;

    static constexpr auto fields()
    {
        return std::tuple{field("name", &FileAttachment::name), field("type", &FileAttachment::type),
                          field("content", &FileAttachment::content), field("size", &FileAttachment::size)};
    }
    bool operator==(const FileAttachment &) const = default;
};

} // namespace Pemrox
