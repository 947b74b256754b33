#pragma once

#include "session/GitRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Pemrox {

// The arguments of the log listing: the latest 20 commits from HEAD, their
// fields separated by the unit separator (0x1f), so that a "|" in a name or
// subject stays in its field.
QStringList gitLogArguments();
// The commits of that listing; lines of fewer than seven fields are skipped,
// and the commit whose hash equals headHash is marked.
QList<GitCommitInfo> parseGitLog(const QString &text, const QString &headHash);

// The arguments of the branch listing for a typed "git branch" line: full ref
// names, tip and date separated by the unit separator; "-a" lists local and
// remote-tracking branches, "-r" remote-tracking ones only.
QStringList gitBranchArguments(const QString &line);
// The branches of that listing: names under refs/remotes/ (any remote) are
// remote, every name is shown by its short form, and the one that equals
// currentBranch is current.
QList<GitBranchInfo> parseGitBranches(const QString &text, const QString &currentBranch);

} // namespace Pemrox
