/*
 * Turns git's porcelain status text into file changes and branch data. readPorcelainLine is the
 * shared core: it splits a line into its two status letters and its path text, and undoes quoting
 * and rename arrows. parseGitStatusPorcelain sorts those entries into the status record, while
 * porcelainChanges and porcelainConflicts pick from the same entries after trimming blanks around
 * the path. Lines too short to hold letters and a path are skipped.
 */
#include "git/GitStatusParser.h"

#include "git/GitPaths.h"
#include "platform/Blanks.h"

#include <QRegularExpression>

namespace Pemrox {

namespace {

const QString renameArrow = u" -> "_qs;

// The two names of a rename's text; nothing when it is not exactly two names.
std::optional<std::pair<QString, QString>> renameNames(QStringView text)
{
    // A quoted old name ends at its closing quote, so an arrow inside it is not mistaken for the
    // separator. The text "a b" -> c, with its quotes, gives the names a b and c.
    if (const auto first = readQuotedPath(text)) {
        const QStringView rest = text.mid(first->length);
        if (!rest.startsWith(renameArrow))
            return std::nullopt;
        return std::pair{first->path, unquotePath(rest.mid(renameArrow.size()))};
    }
    // An unquoted name has no blank, so the first arrow ends it; a quoted
    // new name may hold arrows of its own.
    const auto arrow = text.indexOf(renameArrow);
    if (arrow < 0)
        return std::nullopt;
    const QStringView rest = text.mid(arrow + renameArrow.size());
    // The quoted name must fill the rest of the text; anything after its closing quote means this
    // is not a plain pair of names.
    if (const auto second = readQuotedPath(rest); second && second->length == rest.size())
        return std::pair{text.left(arrow).toString(), second->path};
    // A second arrow outside quotes leaves the split ambiguous, so the caller keeps the text as
    // one path.
    if (rest.contains(renameArrow))
        return std::nullopt;
    return std::pair{text.left(arrow).toString(), rest.toString()};
}

// An "## " header line's branch: the text before "...", else before the first blank.
QString headerBranch(QStringView rest)
{
    // A repository without commits names its branch after these words.
    for (const QStringView unborn : {u"No commits yet on ", u"Initial commit on "}) {
        if (rest.startsWith(unborn)) {
            rest = rest.mid(unborn.size());
            break;
        }
    }
    // For "main...origin/main [ahead 2]" this gives "main". git forbids two dots in a row in a
    // branch name, so the first "..." is the separator.
    if (const auto dots = rest.indexOf(u"..."); dots >= 0)
        return rest.left(dots).toString();
    if (const auto blank = rest.indexOf(u' '); blank >= 0)
        return rest.left(blank).toString();
    return rest.toString();
}

// Leaves into untouched when the pattern is absent or the number does not fit, so a branch level
// with its upstream keeps its initial counts.
void readCount(const QRegularExpression &pattern, QStringView rest, qint64 &into)
{
    const auto match = pattern.match(rest);
    if (!match.hasMatch())
        return;
    bool ok = false;
    const qint64 value = match.captured(1).toLongLong(&ok);
    if (ok)
        into = value;
}

// A listing's line with blanks around its path text removed (quoted names keep theirs).
std::optional<PorcelainLine> readListingLine(QStringView line)
{
    if (line.size() < 3)
        return std::nullopt;
    // The first three characters are kept as they are, because a blank there is a status letter or
    // the separator.
    return readPorcelainLine(QString(line.left(3).toString() + trimBlanks(line.mid(3).toString())));
}

GitFileChange change(const QString &path, GitFileStatus status, std::optional<QString> oldPath = std::nullopt)
{
    return GitFileChange{RecordId::newUuid(), path, status, std::move(oldPath)};
}

} // namespace

GitFileStatus gitFileStatus(QChar porcelainCode)
{
    // The letter alone decides here. Unmerged pairs such as "AA" or "DD" hold no U, so callers
    // must test isUnmerged on the whole line first if they want conflicts.
    switch (porcelainCode.unicode()) {
    case u'A': return GitFileStatus::added;
    case u'D': return GitFileStatus::deleted;
    case u'R': return GitFileStatus::renamed;
    case u'C': return GitFileStatus::copied;
    case u'U': return GitFileStatus::conflicted;
    case u'?': return GitFileStatus::untracked;
    case u'!': return GitFileStatus::ignored;
    default: return GitFileStatus::modified;
    }
}

bool PorcelainLine::isUnmerged() const
{
    return index == u'U' || workTree == u'U' || (index == u'A' && workTree == u'A')
        || (index == u'D' && workTree == u'D');
}

std::optional<PorcelainLine> readPorcelainLine(QStringView line)
{
    if (line.size() < 3)
        return std::nullopt;
    PorcelainLine entry;
    entry.index = line.at(0);
    entry.workTree = line.at(1);
    const QStringView text = line.mid(3);
    const bool renamed = entry.index == u'R' || entry.index == u'C';
    // Only the index letter is looked at for a rename. When the text does not split into two
    // names, the entry falls back to a single path and oldPath stays empty.
    if (const auto names = renamed ? renameNames(text) : std::nullopt) {
        entry.oldPath = names->first;
        entry.newPath = names->second;
        entry.path = names->first + renameArrow + names->second;
    } else {
        entry.path = unquotePath(text);
        entry.newPath = entry.path;
    }
    return entry;
}

GitStatusData parseGitStatusPorcelain(const QString &text)
{
    // From "[ahead 2, behind 1]" the two patterns read 2 and 1. Each is tied to one bracket, so a
    // branch name holding the word ahead or behind does not match by itself.
    static const QRegularExpression aheadPattern(u"\\[ahead (\\d+)"_qs);
    static const QRegularExpression behindPattern(u"behind (\\d+)\\]"_qs);

    GitStatusData status;
    // Stays when the text has no "## " line.
    status.branch = u"unknown"_qs;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith(u"## ")) {
            const QStringView rest = line.mid(3);
            status.branch = headerBranch(rest);
            readCount(aheadPattern, rest, status.ahead);
            readCount(behindPattern, rest, status.behind);
            continue;
        }
        const auto entry = readPorcelainLine(line);
        if (!entry)
            continue;
        // Tested before the letters are read one by one, since a "UU" line would otherwise land in
        // both the staged and unstaged lists.
        if (entry->isUnmerged()) {
            status.conflicted << entry->path;
            continue;
        }
        if (entry->isUntracked()) {
            status.untracked << entry->path;
            continue;
        }
        if (entry->index != u' ' && entry->index != u'?')
            status.staged << change(entry->newPath, gitFileStatus(entry->index), entry->oldPath);
        // Not an else: a file can be in both lists. "MM a.txt" is staged as modified and also
        // unstaged as modified.
        if (entry->workTree != u' ' && entry->workTree != u'?')
            status.unstaged << change(entry->path, gitFileStatus(entry->workTree));
    }
    status.hasConflicts = !status.conflicted.isEmpty();
    return status;
}

QList<GitFileChange> porcelainChanges(const QString &text, bool staged)
{
    QList<GitFileChange> changes;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const auto entry = readListingLine(line);
        if (!entry)
            continue;
        // One letter is read per call, so a caller that wants both sides calls twice. A blank
        // means no change on that side.
        const QChar letter = staged ? entry->index : entry->workTree;
        if (letter == u' ' || letter == u'?')
            continue;
        changes << change(entry->path, gitFileStatus(letter));
    }
    return changes;
}

QList<GitFileChange> porcelainConflicts(const QString &text)
{
    QList<GitFileChange> conflicts;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (const auto entry = readListingLine(line); entry && entry->isUnmerged())
            conflicts << change(entry->path, GitFileStatus::conflicted);
    }
    return conflicts;
}

} // namespace Pemrox
