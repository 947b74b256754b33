/*
 * Builds the argument lists for the commit and branch listings and turns their output into
 * records. Both formats put one item on a line with unit separators between the fields, and the
 * parsers read those fields by position, so a format and its parser must change together. What
 * marks the current item, the head hash or the branch name, comes from the caller.
 */
#include "git/GitLogParser.h"

#include "platform/Blanks.h"

namespace Pemrox {

namespace {

constexpr QChar unitSeparator(0x1f);

// Spaces and tabs off both ends; line breaks stay.
QString trimSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start).toString();
}

} // namespace

QStringList gitLogArguments()
{
    // The subject is last on purpose: parseGitLog can then take everything after the sixth
    // separator as the message.
    return {u"log"_qs, u"--pretty=format:%H%x1f%h%x1f%an%x1f%ae%x1f%ci%x1f%cr%x1f%s"_qs, u"-n"_qs, u"20"_qs};
}

QList<GitCommitInfo> parseGitLog(const QString &text, const QString &headHash)
{
    QList<GitCommitInfo> commits;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.isEmpty())
            continue;
        const auto parts = line.split(unitSeparator);
        if (parts.size() < 7)
            continue;
        GitCommitInfo commit;
        commit.hash = parts[0].toString();
        commit.shortHash = parts[1].toString();
        commit.author = parts[2].toString();
        commit.email = parts[3].toString();
        commit.date = parts[4].toString();
        commit.relativeDate = parts[5].toString();
        // A separator inside the subject stays in it.
        commit.message = line.mid(parts[6].data() - line.data()).toString();
        commit.isHead = commit.hash == headHash;
        commits.push_back(std::move(commit));
    }
    return commits;
}

QStringList gitBranchArguments(const QString &line)
{
    // for-each-ref formats write a byte as %xx.
    QStringList arguments{u"branch"_qs};
    const QStringList words = splitAtBlanks(line);
    // When both options are typed, "-a" wins.
    if (words.contains(u"-a"_qs))
        arguments << u"-a"_qs;
    else if (words.contains(u"-r"_qs))
        arguments << u"-r"_qs;
    arguments << u"--format=%(refname)%1f%(objectname:short)%1f%(committerdate:relative)"_qs;
    return arguments;
}

QList<GitBranchInfo> parseGitBranches(const QString &text, const QString &currentBranch)
{
    static const QString localPrefix = u"refs/heads/"_qs;
    static const QString remotePrefix = u"refs/remotes/"_qs;
    QList<GitBranchInfo> branches;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.isEmpty())
            continue;
        const auto parts = line.split(unitSeparator);
        QString name = trimSpacesAndTabs(parts[0]);
        if (name.isEmpty())
            continue;
        GitBranchInfo branch;
        // The full ref name tells a local branch called "origin/main" from a remote-tracking one:
        // refs/heads/origin/main is local, refs/remotes/origin/main is remote, and both are shown
        // as "origin/main". A name with neither prefix is kept whole and counts as local.
        if (name.startsWith(remotePrefix)) {
            branch.isRemote = true;
            name.remove(0, remotePrefix.size());
        } else if (name.startsWith(localPrefix)) {
            name.remove(0, localPrefix.size());
        }
        branch.name = name;
        // A remote-tracking branch is not marked even when its short name equals currentBranch.
        branch.isCurrent = !branch.isRemote && name == currentBranch;
        // The tip and date are optional; a line with just a name still gives a branch.
        if (parts.size() >= 2)
            branch.lastCommit = parts[1].toString();
        if (parts.size() >= 3)
            branch.lastCommitDate = parts[2].toString();
        branches.push_back(std::move(branch));
    }
    return branches;
}

} // namespace Pemrox
