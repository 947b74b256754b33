#pragma once

// Payload records of the workspace card: one snapshot of a tab's folder as
// /workspace collects it. Every key is required except TodoItem's author,
// which is left out when absent and read as absent when null.

#include "session/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

namespace Pemrox {

// A recently modified entry directly inside the folder.
struct WorkspaceFile
{
    QString name;
    QString relativePath;
    QString modifiedAt; // "MMM d HH:mm", local time, shown as stored
    QString path;

    QString id() const { return path; }

    static constexpr auto fields()
    {
        return std::tuple{field("name", &WorkspaceFile::name), field("relativePath", &WorkspaceFile::relativePath),
                          field("modifiedAt", &WorkspaceFile::modifiedAt), field("path", &WorkspaceFile::path)};
    }
    bool operator==(const WorkspaceFile &) const = default;
};

// A line carrying a marker comment (TODO, FIXME, BUG, OPTIMIZE, HACK).
struct TodoItem
{
    QString file; // relative to the folder, or absolute when outside it
    qint64 line = 0; // 0 when the search printed no number
    QString snippet;
    QString path;
    QString tag;
    std::optional<QString> author;

    // "src/app.js:42"
    QString id() const { return file + u':' + QString::number(line); }

    static constexpr auto fields()
    {
        return std::tuple{field("file", &TodoItem::file),       field("line", &TodoItem::line),
                          field("snippet", &TodoItem::snippet), field("path", &TodoItem::path),
                          field("tag", &TodoItem::tag),         field("author", &TodoItem::author)};
    }
    bool operator==(const TodoItem &) const = default;
};

// The working copy as git status -sb reports it.
struct GitStatusSummary
{
    QString branch;
    qint64 ahead = 0;
    qint64 behind = 0;
    qint64 staged = 0;
    qint64 unstaged = 0;
    qint64 untracked = 0;
    QStringList statusLines;

    static constexpr auto fields()
    {
        return std::tuple{field("branch", &GitStatusSummary::branch),
                          field("ahead", &GitStatusSummary::ahead),
                          field("behind", &GitStatusSummary::behind),
                          field("staged", &GitStatusSummary::staged),
                          field("unstaged", &GitStatusSummary::unstaged),
                          field("untracked", &GitStatusSummary::untracked),
                          field("statusLines", &GitStatusSummary::statusLines)};
    }
    bool operator==(const GitStatusSummary &) const = default;
};

struct WorkspaceContextData
{
    QString workspacePath;
    QString collectedAt; // "yyyy-MM-dd HH:mm", local time
    QList<WorkspaceFile> recentFiles;
    QList<TodoItem> todos;
    GitStatusSummary gitStatus;
    QStringList recentCommands; // oldest first
    qint64 totalFiles = 0;
    QString projectSize;
    QString lastCommitAt;
    double progress = 1.0;
    QString status;

    static constexpr auto fields()
    {
        return std::tuple{field("workspacePath", &WorkspaceContextData::workspacePath),
                          field("collectedAt", &WorkspaceContextData::collectedAt),
                          field("recentFiles", &WorkspaceContextData::recentFiles),
                          field("todos", &WorkspaceContextData::todos),
                          field("gitStatus", &WorkspaceContextData::gitStatus),
                          field("recentCommands", &WorkspaceContextData::recentCommands),
                          field("totalFiles", &WorkspaceContextData::totalFiles),
                          field("projectSize", &WorkspaceContextData::projectSize),
                          field("lastCommitAt", &WorkspaceContextData::lastCommitAt),
                          field("progress", &WorkspaceContextData::progress),
                          field("status", &WorkspaceContextData::status)};
    }
    bool operator==(const WorkspaceContextData &) const = default;
};

} // namespace Pemrox
