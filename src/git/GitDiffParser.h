#pragma once

#include "session/AIDiffRecords.h"
#include "session/GitRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace Pemrox {

// Readers of git's patch text: unified diffs ("diff --git" sections with
// "---"/"+++" names and "@@" hunks), show and log output (commit headers,
// messages and their diffs) and the summary "git commit" prints. Pure
// functions: they never fail, text that does not fit gives nothing, and every
// record gets a new id.

// One record per "diff --git" section with at least one hunk line, in order.
QList<AIDiffData> parseUnifiedDiff(const QString &text);
// One section's text (its lines joined with "\n"); nothing without a hunk line.
//
// A hunk whose header carries readable ranges is read by its counts (a
// missing count is 1; "\" lines count for neither side): inside it "--- " and
// "+++ " lines are removed and added lines, and text after the hunk is
// complete is no hunk line. A header without readable ranges numbers from 1
// and reads lines by their marker alone.
std::optional<AIDiffData> parseDiffFileSection(const QString &section);
// The old and new start lines of an "@@" line; (1, 1) when it cannot be read.
std::pair<qint64, qint64> parseDiffHunkHeader(QStringView line);
// The new name unless absent or "/dev/null", else the old one on the same terms.
std::optional<QString> diffFilePath(const std::optional<QString> &oldName, const std::optional<QString> &newName);
// Whether any line begins with "@@".
bool diffHasHunkHeader(const QList<QStringView> &lines);

// One commit of show output: hash, author, date and message from its header,
// its diffs from the first "diff --git" line on; nothing without a "commit " line.
std::optional<GitCommitData> parseGitShowOutput(const QString &text);
// Output of several commits (log -p, show A B) split at each "commit <hex>"
// line, one record per commit in order.
QList<GitCommitData> parseGitShowCommits(const QString &text);
// The "[branch hash] message" summary of a commit and its files-changed
// line; nothing unless the first line is that summary. The date is now.
std::optional<GitCommitData> parseGitCommitOutput(const QString &text,
                                                  const QDateTime &now = QDateTime::currentDateTime());

// The diff card's view of one parsed file: its status, path, counts and hunks.
GitFileStatus gitFileStatus(const AIDiffData &diff);
GitDiffFile gitDiffFile(const AIDiffData &diff);
// The diff card's record of parsed files, with their totals.
GitDiffViewerData gitDiffViewer(const QList<AIDiffData> &diffs, bool isStaged);

} // namespace Pemrox
