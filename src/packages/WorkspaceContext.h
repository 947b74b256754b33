#pragma once

// /workspace: one snapshot of the tab's current folder (recent top-level
// entries, marker comments with their blamed authors, git status, recent
// commands, entry count, disk usage, last commit) written as one
// workspaceContextUI entry.

#include "session/WorkspaceRecords.h"
#include "tab/TabContext.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

namespace Pemrox {

class ShellEnvironmentCache;

// The programs and their arguments, run without a shell in the folder.
QStringList workspaceTodoSearchArguments(); // for rg
QStringList workspaceBlameArguments(qint64 line, const QString &file);

inline constexpr int workspaceTodoLimit = 5;
inline constexpr int workspaceRecentFileLimit = 5;
inline constexpr int workspaceCommandLimit = 5;
inline constexpr qint64 workspaceCountLimit = 1'000'000;
inline constexpr std::chrono::seconds workspaceToolTimeout{10};

// "FIXME", "BUG", "HACK", "OPTIMIZE" (tested in that order) or "TODO".
QString todoTag(const QString &snippet);
// One line of the search output (file name, NUL, line number, ":", text) as
// an item without author; nothing for a line without text.
std::optional<TodoItem> parseTodoLine(const QString &line, const QString &folder);
// The author of git blame --porcelain output; nothing without an author line.
std::optional<QString> blameAuthor(const QString &output);
// git status -sb output and exit code as the summary.
GitStatusSummary summarizeGitStatus(const QString &output, int exitCode);
QString projectSizeFromDu(const QString &output);
QString lastCommitFromLog(const QString &output);
// The last limit command lines of the history, oldest first.
QStringList recentCommandLines(const ShellSession &session, int limit = workspaceCommandLimit);
// The newest limit entries directly in folder whose names do not start with
// "."; entries without a modification date are left out.
QList<WorkspaceFile> recentWorkspaceFiles(const QString &folder, int limit = workspaceRecentFileLimit);
// Every path below folder (hidden ones too), following no links, up to
// limit; stops at the deadline or once cancelled. 0 when folder cannot be listed.
qint64 countWorkspaceEntries(const QString &folder, qint64 limit = workspaceCountLimit,
                             std::optional<QDateTime> deadline = std::nullopt,
                             const std::atomic<bool> *cancelled = nullptr);
// path with folder + "/" cut from its front (not doubled for a folder ending in "/").
QString relativeToFolder(const QString &path, const QString &folder);

// Collects the snapshot of the tab's folder, appends the entry and completes
// the run (0; 1 when the record cannot be encoded). Ctrl+C ends the running
// tool and the tab completes with 130; nothing is written after that.
void showWorkspaceContext(TabContext &tab, const CommandRun &run, ShellEnvironmentCache *cache = nullptr);

} // namespace Pemrox
