#pragma once

// Payload records of the pull and push result cards. The git layer fills them
// from git's output when a pull or push ends, and the transfer entry is
// turned into a gitPullUI or gitPushUI entry holding one of them.

#include "session/RecordCodec.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace Pemrox {

// One file of a pull's stat listing.
struct GitPullFile
{
    QString path;
    QString changeType; // "created", "added", "deleted", "modified", "renamed" (any case)
    qint64 additions = 0;
    qint64 deletions = 0;

    static constexpr auto fields()
    {
        return std::tuple{field("path", &GitPullFile::path), field("changeType", &GitPullFile::changeType),
                          field("additions", &GitPullFile::additions), field("deletions", &GitPullFile::deletions)};
    }
    bool operator==(const GitPullFile &) const = default;
};

// git's summary line of a pull.
struct GitPullSummary
{
    qint64 filesChanged = 0;
    qint64 insertions = 0;
    qint64 deletions = 0;
    bool fastForward = false;

    static constexpr auto fields()
    {
        return std::tuple{field("filesChanged", &GitPullSummary::filesChanged),
                          field("insertions", &GitPullSummary::insertions),
                          field("deletions", &GitPullSummary::deletions),
                          field("fastForward", &GitPullSummary::fastForward)};
    }
    bool operator==(const GitPullSummary &) const = default;
};

// The pull result card.
struct GitPullData
{
    bool success = false;
    QString message; // git's whole output on failure
    QList<GitPullFile> updatedFiles;
    std::optional<GitPullSummary> summary;
    QString remote;
    QString branch;

    static constexpr auto fields()
    {
        return std::tuple{field("success", &GitPullData::success),
                          field("message", &GitPullData::message),
                          field("updatedFiles", &GitPullData::updatedFiles),
                          field("summary", &GitPullData::summary),
                          field("remote", &GitPullData::remote),
                          field("branch", &GitPullData::branch)};
    }
    bool operator==(const GitPullData &) const = default;
};

// One commit a push sent; the git layer puts the abbreviated hash in both.
struct GitPushCommit
{
    QString hash;
    QString shortHash;
    QString message; // the subject line

    static constexpr auto fields()
    {
        return std::tuple{field("hash", &GitPushCommit::hash), field("shortHash", &GitPushCommit::shortHash),
                          field("message", &GitPushCommit::message)};
    }
    bool operator==(const GitPushCommit &) const = default;
};

// The push result card; every key is required.
struct GitPushData
{
    bool success = false;
    QString message; // git's first error line (and the refs it rejected)
    QString remote;
    QString branch;
    QList<GitPushCommit> commits; // newest first
    bool isUpToDate = false;
    bool isNewBranch = false;
    qint64 ahead = 0;  // before the push
    qint64 behind = 0; // before the push
    bool suggestedForceWithLease = false;
    QString executedCommand;

    static constexpr auto fields()
    {
        return std::tuple{field("success", &GitPushData::success),
                          field("message", &GitPushData::message),
                          field("remote", &GitPushData::remote),
                          field("branch", &GitPushData::branch),
                          field("commits", &GitPushData::commits),
                          field("isUpToDate", &GitPushData::isUpToDate),
                          field("isNewBranch", &GitPushData::isNewBranch),
                          field("ahead", &GitPushData::ahead),
                          field("behind", &GitPushData::behind),
                          field("suggestedForceWithLease", &GitPushData::suggestedForceWithLease),
                          field("executedCommand", &GitPushData::executedCommand)};
    }
    bool operator==(const GitPushData &) const = default;
};

} // namespace Pemrox
