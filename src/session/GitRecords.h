#pragma once

// Payload records of the git cards: working-tree status, a diff with its files,
// hunks and lines, pull and push progress, clone progress, the branch list, the
// log and the result of an everyday verb. The git command layer builds and
// encodes them into history entries; the transcript decodes them for the cards.
// All go through RecordCodec.h.

#include "session/RecordCodec.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Pemrox {

// Kind of change of a file; the texts are git's short status letters.
enum class GitFileStatus { added, modified, deleted, renamed, copied, untracked, ignored, conflicted };

// Kind of line in a unified diff; the texts are the diff's marker characters.
enum class DiffLineType { context, addition, deletion, header };

template<>
struct EnumTexts<GitFileStatus>
{
    static constexpr std::pair<GitFileStatus, std::string_view> cases[] = {
        {GitFileStatus::added, "A"},    {GitFileStatus::modified, "M"},  {GitFileStatus::deleted, "D"},
        {GitFileStatus::renamed, "R"},  {GitFileStatus::copied, "C"},    {GitFileStatus::untracked, "?"},
        {GitFileStatus::ignored, "!"},  {GitFileStatus::conflicted, "U"},
    };
};

template<>
struct EnumTexts<DiffLineType>
{
    static constexpr std::pair<DiffLineType, std::string_view> cases[] = {
        {DiffLineType::context, " "},
        {DiffLineType::addition, "+"},
        {DiffLineType::deletion, "-"},
        {DiffLineType::header, "@"},
    };
};

// Qt 6.4 has no qHash for enumerations; these make both usable as QHash/QSet keys.
inline size_t qHash(GitFileStatus value, size_t seed = 0) noexcept
{
    return ::qHash(std::underlying_type_t<GitFileStatus>(value), seed);
}

inline size_t qHash(DiffLineType value, size_t seed = 0) noexcept
{
    return ::qHash(std::underlying_type_t<DiffLineType>(value), seed);
}

// One changed file of a status (also used by the generic git result).
struct GitFileChange
{
    RecordId id;
    QString path;
    GitFileStatus status = GitFileStatus::modified;
    std::optional<QString> oldPath; // before a rename or copy

    static constexpr auto fields()
    {
        return std::tuple{field("id", &GitFileChange::id), field("path", &GitFileChange::path),
                          field("status", &GitFileChange::status), field("oldPath", &GitFileChange::oldPath)};
    }
    bool operator==(const GitFileChange &) const = default;
};

// The status card: branch, upstream distance and the changed files by kind.
struct GitStatusData
{
    QString branch;
    qint64 ahead = 0;
    qint64 behind = 0;
    QList<GitFileChange> staged;
    QList<GitFileChange> unstaged;
    QStringList untracked;
    bool hasConflicts = false; // taken as stored, not derived from conflicted
    QStringList conflicted;

    static constexpr auto fields()
    {
        return std::tuple{field("branch", &GitStatusData::branch),
                          field("ahead", &GitStatusData::ahead),
                          field("behind", &GitStatusData::behind),
                          field("staged", &GitStatusData::staged),
                          field("unstaged", &GitStatusData::unstaged),
                          field("untracked", &GitStatusData::untracked),
                          field("hasConflicts", &GitStatusData::hasConflicts),
                          field("conflicted", &GitStatusData::conflicted)};
    }
    bool operator==(const GitStatusData &) const = default;
};

// One line of a hunk, without its marker character.
struct GitDiffLine
{
    RecordId id;
    DiffLineType type = DiffLineType::context;
    QString content;
    std::optional<qint64> oldLineNumber; // absent for an added line
    std::optional<qint64> newLineNumber; // absent for a removed line

    static constexpr auto fields()
    {
        return std::tuple{field("id", &GitDiffLine::id), field("type", &GitDiffLine::type),
                          field("content", &GitDiffLine::content), field("oldLineNumber", &GitDiffLine::oldLineNumber),
                          field("newLineNumber", &GitDiffLine::newLineNumber)};
    }
    bool operator==(const GitDiffLine &) const = default;
};

// One hunk: its header line as in the diff, the two ranges and its lines.
struct GitDiffHunk
{
    QString id;
    QString header;
    qint64 oldStart = 0;
    qint64 oldCount = 0;
    qint64 newStart = 0;
    qint64 newCount = 0;
    QList<GitDiffLine> lines;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &GitDiffHunk::id),         field("header", &GitDiffHunk::header),
                          field("oldStart", &GitDiffHunk::oldStart), field("oldCount", &GitDiffHunk::oldCount),
                          field("newStart", &GitDiffHunk::newStart), field("newCount", &GitDiffHunk::newCount),
                          field("lines", &GitDiffHunk::lines)};
    }
    bool operator==(const GitDiffHunk &) const = default;
};

// One file section of a diff; the diff card selects a file by its id.
struct GitDiffFile
{
    QString id;
    QString path;
    GitFileStatus status = GitFileStatus::modified;
    qint64 additions = 0;
    qint64 deletions = 0;
    QList<GitDiffHunk> hunks;
    bool isBinary = false;
    std::optional<QString> oldPath; // only for a rename

    static constexpr auto fields()
    {
        return std::tuple{field("id", &GitDiffFile::id),
                          field("path", &GitDiffFile::path),
                          field("status", &GitDiffFile::status),
                          field("additions", &GitDiffFile::additions),
                          field("deletions", &GitDiffFile::deletions),
                          field("hunks", &GitDiffFile::hunks),
                          field("isBinary", &GitDiffFile::isBinary),
                          field("oldPath", &GitDiffFile::oldPath)};
    }
    bool operator==(const GitDiffFile &) const = default;
};

// The diff card: its files and totals, taken as stored.
struct GitDiffViewerData
{
    QList<GitDiffFile> files;
    qint64 totalAdditions = 0;
    qint64 totalDeletions = 0;
    bool isStaged = false;

    static constexpr auto fields()
    {
        return std::tuple{field("files", &GitDiffViewerData::files),
                          field("totalAdditions", &GitDiffViewerData::totalAdditions),
                          field("totalDeletions", &GitDiffViewerData::totalDeletions),
                          field("isStaged", &GitDiffViewerData::isStaged)};
    }
    bool operator==(const GitDiffViewerData &) const = default;
};

// One version of a pull or push progress card; the entry id ties versions together.
struct GitTransferProgressData
{
    QString command; // "git pull" or "git push"
    QString remote;
    QString branch;
    qint64 progress = 0; // percent
    QString status;
    QString phase;
    bool isComplete = false;
    std::optional<QString> error;

    static constexpr auto fields()
    {
        return std::tuple{field("command", &GitTransferProgressData::command),
                          field("remote", &GitTransferProgressData::remote),
                          field("branch", &GitTransferProgressData::branch),
                          field("progress", &GitTransferProgressData::progress),
                          field("status", &GitTransferProgressData::status),
                          field("phase", &GitTransferProgressData::phase),
                          field("isComplete", &GitTransferProgressData::isComplete),
                          field("error", &GitTransferProgressData::error)};
    }
    bool operator==(const GitTransferProgressData &) const = default;
};

// One version of a clone card, from the first progress to the outcome.
struct GitCloneData
{
    QString url;
    QString destination;
    qint64 progress = 0; // percent
    QString status;
    QString phase;
    bool isComplete = false;
    std::optional<QString> error; // only after a failed clone

    static constexpr auto fields()
    {
        return std::tuple{field("url", &GitCloneData::url),
                          field("destination", &GitCloneData::destination),
                          field("progress", &GitCloneData::progress),
                          field("status", &GitCloneData::status),
                          field("phase", &GitCloneData::phase),
                          field("isComplete", &GitCloneData::isComplete),
                          field("error", &GitCloneData::error)};
    }
    bool operator==(const GitCloneData &) const = default;
};

// One branch of a branch list; remote-tracking names carry their remote ("origin/main").
struct GitBranchInfo
{
    QString name;
    bool isCurrent = false;
    bool isRemote = false;
    std::optional<QString> lastCommit;     // abbreviated tip hash
    std::optional<QString> lastCommitDate; // the tip's committer date, relative ("2 days ago")

    static constexpr auto fields()
    {
        return std::tuple{field("name", &GitBranchInfo::name),
                          field("isCurrent", &GitBranchInfo::isCurrent),
                          field("isRemote", &GitBranchInfo::isRemote),
                          field("lastCommit", &GitBranchInfo::lastCommit),
                          field("lastCommitDate", &GitBranchInfo::lastCommitDate)};
    }
    bool operator==(const GitBranchInfo &) const = default;
};

// The branch card: branches in git's order, local and remote mixed.
struct GitBranchData
{
    QList<GitBranchInfo> branches;
    QString currentBranch; // empty on a detached HEAD

    static constexpr auto fields()
    {
        return std::tuple{field("branches", &GitBranchData::branches),
                          field("currentBranch", &GitBranchData::currentBranch)};
    }
    bool operator==(const GitBranchData &) const = default;
};

// One commit of a log listing; the dates are text as git printed them.
struct GitCommitInfo
{
    QString hash;
    QString shortHash;
    QString author;
    QString email;
    QString date;         // committer date, ISO-like
    QString relativeDate; // committer date, relative
    QString message;      // the subject line
    bool isHead = false;

    static constexpr auto fields()
    {
        return std::tuple{field("hash", &GitCommitInfo::hash),
                          field("shortHash", &GitCommitInfo::shortHash),
                          field("author", &GitCommitInfo::author),
                          field("email", &GitCommitInfo::email),
                          field("date", &GitCommitInfo::date),
                          field("relativeDate", &GitCommitInfo::relativeDate),
                          field("message", &GitCommitInfo::message),
                          field("isHead", &GitCommitInfo::isHead)};
    }
    bool operator==(const GitCommitInfo &) const = default;
};

// The log card: the latest commits from HEAD and the current branch.
struct GitLogData
{
    QList<GitCommitInfo> commits;
    QString branch; // empty on a detached HEAD

    static constexpr auto fields()
    {
        return std::tuple{field("commits", &GitLogData::commits), field("branch", &GitLogData::branch)};
    }
    bool operator==(const GitLogData &) const = default;
};

// The result card of an everyday verb (add, reset, checkout, merge, stash, ...).
struct GitGenericCommandData
{
    QString commandType; // the verb
    bool success = true;
    QString title;
    std::optional<QString> message;
    std::optional<QList<GitFileChange>> files;
    std::optional<QString> secondaryInfo;

    static constexpr auto fields()
    {
        return std::tuple{field("commandType", &GitGenericCommandData::commandType),
                          field("success", &GitGenericCommandData::success),
                          field("title", &GitGenericCommandData::title),
                          field("message", &GitGenericCommandData::message),
                          field("files", &GitGenericCommandData::files),
                          field("secondaryInfo", &GitGenericCommandData::secondaryInfo)};
    }
    bool operator==(const GitGenericCommandData &) const = default;
};

} // namespace Pemrox
