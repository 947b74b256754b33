#pragma once

#include "session/GitRecords.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace Pemrox {

// git's porcelain status letter as a file status; any letter it does not name
// (a type change "T", ...) reads as modified.
GitFileStatus gitFileStatus(QChar porcelainCode);

// One file line of "git status --porcelain=v1": the index letter, the
// work-tree letter and the path text after them. Quoted names are read back
// to the names themselves; a rename or copy's text is "old -> new".
struct PorcelainLine
{
    QChar index;
    QChar workTree;
    QString path;                 // the whole path text, each name unquoted
    QString newPath;              // for a rename or copy in the index: the new name, else path
    std::optional<QString> oldPath; // for a rename or copy in the index: the old name

    // Unmerged: either letter "U", or both "A", or both "D".
    bool isUnmerged() const;
    bool isUntracked() const { return index == u'?' && workTree == u'?'; }
};

// A file line, or nothing for a line of fewer than three characters.
std::optional<PorcelainLine> readPorcelainLine(QStringView line);

// The status card's record from "git status --porcelain=v1 -b" output: the
// branch and upstream distance from the "## " line, the changed files by
// kind in output order, each with a new id. Never fails; lines it does not
// know are read by their first two letters.
GitStatusData parseGitStatusPorcelain(const QString &text);

// The files of "git status --porcelain=v1" whose index letter (staged) or
// work-tree letter changed, untracked files left out; renames keep their
// "old -> new" text as the path.
QList<GitFileChange> porcelainChanges(const QString &text, bool staged);
// The unmerged files of the same output, each as conflicted.
QList<GitFileChange> porcelainConflicts(const QString &text);

} // namespace Pemrox
