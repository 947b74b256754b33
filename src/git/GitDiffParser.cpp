/*
 * Turns git's patch text into diff, commit and diff card records. The text is split into views,
 * and SectionReader reads the lines of one "diff --git" section, using the hunk header's counts to
 * know where a hunk ends. The commit readers take their header and message first and pass the rest
 * to parseUnifiedDiff, while the card functions at the end convert records already parsed. The
 * line views point into the caller's string, which has to outlive them.
 */
#include "git/GitDiffParser.h"

#include "git/GitPaths.h"
#include "platform/Blanks.h"
#include "platform/Uuid.h"

#include <QRegularExpression>

#include <array>

namespace Pemrox {

namespace {

using Line = AIDiffData::DiffLine;
using Lines = QList<QStringView>;

// Numbers of more digits than this read as unreadable, so counters cannot overflow.
constexpr qsizetype maxNumberDigits = 15;

std::optional<qint64> readNumber(QStringView digits)
{
    // A regex group that took no part arrives here as an empty view and gives nothing.
    if (digits.isEmpty() || digits.size() > maxNumberDigits)
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The four numbers of a hunk header: old start, old count, new start, new
// count; a count left out is absent. Nothing when the pattern does not match.
struct HeaderNumbers
{
    std::optional<qint64> oldStart, oldCount, newStart, newCount;
    // These tell a count left out, which means 1, from one that is present but too long to read,
    // which makes the whole header unreadable. Both leave the optional empty.
    bool oldCountGiven = false, newCountGiven = false;
};

std::optional<HeaderNumbers> readHeaderNumbers(QStringView header)
{
    // "@@ -3 +5,2 @@" gives old start 3, no old count, new start 5 and new count 2. The header of
    // a combined diff, with two old ranges, does not match.
    static const QRegularExpression pattern(u"@@ -(\\d+)(?:,(\\d+))? \\+(\\d+)(?:,(\\d+))? @@"_qs);
    const auto match = pattern.match(header);
    if (!match.hasMatch())
        return std::nullopt;
    HeaderNumbers numbers;
    numbers.oldStart = readNumber(match.capturedView(1));
    // The captured start is -1 for an optional group that took no part in the match.
    numbers.oldCountGiven = match.capturedStart(2) >= 0;
    numbers.oldCount = readNumber(match.capturedView(2));
    numbers.newStart = readNumber(match.capturedView(3));
    numbers.newCountGiven = match.capturedStart(4) >= 0;
    numbers.newCount = readNumber(match.capturedView(4));
    return numbers;
}

struct Ranges
{
    qint64 oldStart = 1, oldCount = 1, newStart = 1, newCount = 1;
};

// The ranges when every number is readable (a count left out is 1).
std::optional<Ranges> readableRanges(QStringView header)
{
    const auto n = readHeaderNumbers(header);
    if (!n || !n->oldStart || !n->newStart || (n->oldCountGiven && !n->oldCount) || (n->newCountGiven && !n->newCount))
        return std::nullopt;
    // "@@ -3 +5,0 @@" becomes old 3,1 and new 5,0: a count given as 0 stays 0.
    return Ranges{*n->oldStart, n->oldCount.value_or(1), *n->newStart, n->newCount.value_or(1)};
}

Lines splitLines(const QString &text)
{
    // The views share the buffer of text, so a temporary string passed here must live until the
    // caller is done with the lines.
    return QStringView(text).split(u'\n');
}

QString joined(const Lines &lines, qsizetype from = 0)
{
    QString text;
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (i > from)
            text += u'\n';
        text += lines[i];
    }
    return text;
}

// The reading of one section's lines.
class SectionReader
{
public:
    // Good for one section only, because names and hunks stay in the members and are moved out at
    // the end; readSection makes a new reader each time.
    std::optional<AIDiffData> read(const Lines &lines)
    {
        if (!diffHasHunkHeader(lines))
            return std::nullopt;
        for (const QStringView line : lines)
            take(line);
        // No line follows the last hunk to close it, so it is stored here.
        finishHunk();
        // A section whose "@@" lines have no content after them ends up without hunks and gives
        // nothing.
        if (m_hunks.isEmpty())
            return std::nullopt;
        return AIDiffData{newUuidText(), m_oldName, m_newName, diffFilePath(m_oldName, m_newName), std::move(m_hunks)};
    }

private:
    void take(QStringView line)
    {
        // This test has to come before the name tests: inside a hunk "--- x" is the removed line
        // "-- x", not a file name. An "@@" line opens a new hunk even with counts left over, since
        // content lines start with a marker of their own.
        if (m_open && m_counted && (m_oldLeft > 0 || m_newLeft > 0) && !line.startsWith(u"@@")) {
            takeCounted(line);
            return;
        }
        if (line.startsWith(u"--- ")) {
            m_oldName = diffHeaderName(line.mid(4));
            return;
        }
        if (line.startsWith(u"+++ ")) {
            m_newName = diffHeaderName(line.mid(4));
            return;
        }
        if (line.startsWith(u"@@")) {
            openHunk(line);
            return;
        }
        // Before the first hunk (index, mode and rename lines), or after a complete one.
        if (!m_open || m_counted)
            return;
        // Only a hunk whose header had no readable ranges gets here.
        takeMarked(line);
    }

    // A line of a hunk whose counts are not used up yet.
    void takeCounted(QStringView line)
    {
        const QChar marker = line.isEmpty() ? u' ' : line.front();
        if (marker == u'\\')
            return;
        if (marker == u'+') {
            add(Line::LineType::added, line.mid(1));
            // Held at 0, since a line can arrive for a side that is used up while the other side
            // still has lines due.
            m_newLeft = std::max<qint64>(0, m_newLeft - 1);
        } else if (marker == u'-') {
            add(Line::LineType::removed, line.mid(1));
            m_oldLeft = std::max<qint64>(0, m_oldLeft - 1);
        } else {
            // A blank-marked line; an empty one is a context line whose blank was stripped.
            add(Line::LineType::context, marker == u' ' ? line.mid(line.isEmpty() ? 0 : 1) : line);
            // A context line stands on both sides. With "@@ -1,2 +1,2 @@" the lines " a", "-b",
            // "+c" take the remaining counts from (2,2) to (1,1), (0,1) and (0,0), and the next
            // line is outside the hunk.
            m_oldLeft = std::max<qint64>(0, m_oldLeft - 1);
            m_newLeft = std::max<qint64>(0, m_newLeft - 1);
        }
    }

    // A line of a hunk without readable counts: by its marker.
    void takeMarked(QStringView line)
    {
        // Without counts an empty line cannot be told from the empty part after the text's last
        // newline, so it is skipped here, while takeCounted keeps it as context.
        if (line.startsWith(u'+'))
            add(Line::LineType::added, line.mid(1));
        else if (line.startsWith(u'-'))
            add(Line::LineType::removed, line.mid(1));
        else if (line.startsWith(u' '))
            add(Line::LineType::context, line.mid(1));
        else if (!line.startsWith(u'\\') && !line.isEmpty())
            add(Line::LineType::context, line);
    }

    void openHunk(QStringView header)
    {
        // Stores the hunk before this one while its header and lines are still in the members.
        finishHunk();
        m_open = true;
        m_header = header.toString();
        const auto ranges = readableRanges(header);
        m_counted = ranges.has_value();
        // This needs only the two starts, so a header with an unreadable count still numbers its
        // lines from the right place although they are read by marker.
        const auto [oldStart, newStart] = parseDiffHunkHeader(header);
        m_oldNumber = oldStart;
        m_newNumber = newStart;
        m_oldLeft = ranges ? ranges->oldCount : 0;
        m_newLeft = ranges ? ranges->newCount : 0;
    }

    void finishHunk()
    {
        // A hunk without lines is dropped, header included.
        if (m_open && !m_lines.isEmpty())
            m_hunks.push_back({newUuidText(), m_header, std::move(m_lines)});
        m_lines.clear();
        m_open = false;
    }

    // Numbers the line and moves on the counter of each side it stands on. After "@@ -10,2 +10,2
    // @@" the lines " a", "-b", "+c" get old 10 and new 10, old 11, and new 11.
    void add(Line::LineType type, QStringView content)
    {
        Line line{newUuidText(), content.toString(), type, std::nullopt, std::nullopt};
        if (type != Line::LineType::added)
            line.oldLineNumber = m_oldNumber++;
        if (type != Line::LineType::removed)
            line.newLineNumber = m_newNumber++;
        m_lines.push_back(std::move(line));
    }

    std::optional<QString> m_oldName;
    std::optional<QString> m_newName;
    QList<AIDiffData::DiffHunk> m_hunks;
    bool m_open = false;
    // Whether the open hunk's header gave readable ranges; it chooses between takeCounted and
    // takeMarked.
    bool m_counted = false;
    QString m_header;
    QList<Line> m_lines;
    // The numbers the next old and new line will get.
    qint64 m_oldNumber = 1;
    qint64 m_newNumber = 1;
    // Lines still due on each side of a counted hunk; it is complete when both are 0.
    qint64 m_oldLeft = 0;
    qint64 m_newLeft = 0;
};

std::optional<AIDiffData> readSection(const Lines &lines)
{
    return SectionReader().read(lines);
}

// Counted from the parsed lines, so sections that parseUnifiedDiff left out, such as a rename
// without content changes, are missing from filesChanged.
GitCommitData::GitStats statsOf(const QList<AIDiffData> &diffs)
{
    GitCommitData::GitStats stats;
    stats.filesChanged = diffs.size();
    for (const auto &diff : diffs) {
        for (const auto &hunk : diff.hunks) {
            for (const auto &line : hunk.lines) {
                if (line.type == Line::LineType::added)
                    ++stats.insertions;
                else if (line.type == Line::LineType::removed)
                    ++stats.deletions;
            }
        }
    }
    return stats;
}

bool isCommitLine(QStringView line)
{
    // The hex digits and the blank or line end after them keep a line like "commit the change"
    // from starting a new commit.
    static const QRegularExpression pattern(u"^commit [0-9a-fA-F]{4,64}(?:\\s|$)"_qs);
    return line.startsWith(u"commit ") && pattern.match(line).hasMatch();
}

QString shortHashOf(const QString &hash)
{
    return hash.left(7);
}

} // namespace

QList<AIDiffData> parseUnifiedDiff(const QString &text)
{
    QList<AIDiffData> diffs;
    const Lines lines = splitLines(text);
    // -1 until the first "diff --git" line, so text before it belongs to no section.
    qsizetype start = -1;
    const auto close = [&](qsizetype end) {
        if (start < 0)
            return;
        if (auto diff = readSection(lines.mid(start, end - start)))
            diffs.push_back(std::move(*diff));
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(u"diff --git")) {
            close(i);
            start = i;
        }
    }
    // The last section has no following header to end it.
    close(lines.size());
    return diffs;
}

std::optional<AIDiffData> parseDiffFileSection(const QString &section)
{
    return readSection(splitLines(section));
}

std::pair<qint64, qint64> parseDiffHunkHeader(QStringView line)
{
    const auto numbers = readHeaderNumbers(line);
    // Both starts must be readable; one bad number resets the pair rather than mixing a real start
    // with a default.
    if (!numbers || !numbers->oldStart || !numbers->newStart)
        return {1, 1};
    return {*numbers->oldStart, *numbers->newStart};
}

std::optional<QString> diffFilePath(const std::optional<QString> &oldName, const std::optional<QString> &newName)
{
    if (newName && *newName != u"/dev/null")
        return newName;
    if (oldName && *oldName != u"/dev/null")
        return oldName;
    return std::nullopt;
}

bool diffHasHunkHeader(const QList<QStringView> &lines)
{
    return std::any_of(lines.begin(), lines.end(), [](QStringView line) { return line.startsWith(u"@@"); });
}

std::optional<GitCommitData> parseGitShowOutput(const QString &text)
{
    const Lines lines = splitLines(text);
    GitCommitData commit;
    QStringList message;
    bool inMessage = false;
    // Without a "diff --git" line this stays 0 and the whole text goes to parseUnifiedDiff, which
    // finds no section in it and gives an empty list.
    qsizetype diffStart = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        // The header tests come before the message test. They leave message lines alone because
        // git indents those by four blanks in its usual layout.
        if (line.startsWith(u"commit ")) {
            commit.hash = trimBlanks(line.mid(7).toString());
        } else if (line.startsWith(u"Author:")) {
            const QString value = trimBlanks(line.mid(7).toString());
            const auto open = value.indexOf(u'<');
            const auto close = value.indexOf(u'>');
            // "A <b>" gives author "A" and email "b"; without a proper pair of brackets the whole
            // value is the author.
            if (open >= 0 && close > open) {
                commit.author = trimBlanks(value.left(open));
                commit.authorEmail = value.mid(open + 1, close - open - 1);
            } else {
                commit.author = value;
            }
        } else if (line.startsWith(u"Date:")) {
            commit.date = trimBlanks(line.mid(5).toString());
        } else if (line.startsWith(u"diff --git")) {
            diffStart = i;
            break;
        } else if (line.isEmpty() && !commit.hash.isEmpty() && !commit.date.isEmpty()) {
            // The first empty line after hash and date starts the message.
            inMessage = true;
        } else if (inMessage) {
            // Empty lines inside the message are dropped, so its paragraphs end up joined by a
            // single newline.
            if (const QString kept = trimBlanks(line.toString()); !kept.isEmpty())
                message << kept;
        } else {
            inMessage = false;
        }
    }
    if (commit.hash.isEmpty())
        return std::nullopt;
    commit.id = newUuidText();
    commit.shortHash = shortHashOf(commit.hash);
    commit.message = message.join(u'\n');
    commit.diffs = parseUnifiedDiff(joined(lines, diffStart));
    commit.stats = statsOf(commit.diffs);
    return commit;
}

QList<GitCommitData> parseGitShowCommits(const QString &text)
{
    QList<GitCommitData> commits;
    const Lines lines = splitLines(text);
    qsizetype start = 0;
    const auto close = [&](qsizetype end) {
        // The piece before the first commit line goes through the same reader and yields nothing
        // when it has no "commit " line.
        if (end > start) {
            if (auto commit = parseGitShowOutput(joined(lines.mid(start, end - start))))
                commits.push_back(std::move(*commit));
        }
        start = end;
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (isCommitLine(lines[i]))
            close(i);
    }
    close(lines.size());
    return commits;
}

std::optional<GitCommitData> parseGitCommitOutput(const QString &text, const QDateTime &now)
{
    // "[main 1a2b3c4] Fix" gives hash "1a2b3c4" and message "Fix". The lazy first group grows as
    // far as needed, so "[main (root-commit) 1a2b3c4] Fix" is read the same way.
    static const QRegularExpression summary(u"\\[(.*?) ([a-f0-9]+)\\] (.*)"_qs);
    static const QRegularExpression changed(
        u"(\\d+) files? changed(?:, (\\d+) insertions?\\(\\+\\))?(?:, (\\d+) deletions?\\(-\\))?"_qs);

    const QStringView first = QStringView(text).left(text.indexOf(u'\n') < 0 ? text.size() : text.indexOf(u'\n'));
    const auto match = summary.match(first);
    if (!match.hasMatch() || match.capturedStart(2) < 0 || match.capturedStart(3) < 0)
        return std::nullopt;

    GitCommitData commit;
    commit.id = newUuidText();
    commit.hash = match.captured(2);
    commit.shortHash = shortHashOf(commit.hash);
    commit.author = u"You"_qs;
    const int offset = now.offsetFromUtc();
    // The sign is written separately, so the minutes are taken from the absolute value: -12600
    // seconds are 210 minutes and give "-0330".
    const int minutes = std::abs(offset) / 60;
    commit.date = now.toString(u"yyyy-MM-dd HH:mm:ss "_qs) + (offset < 0 ? u'-' : u'+')
        + u"%1%2"_qs.arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    commit.message = match.captured(3);

    GitCommitData::GitStats stats;
    // Searched in the whole text, as this line comes after the summary. "2 files changed, 5
    // deletions(-)" gives 2, 0 and 5; without such a line all three stay 0.
    if (const auto numbers = changed.match(text); numbers.hasMatch()) {
        stats.filesChanged = readNumber(numbers.capturedView(1)).value_or(0);
        stats.insertions = readNumber(numbers.capturedView(2)).value_or(0);
        stats.deletions = readNumber(numbers.capturedView(3)).value_or(0);
    }
    commit.stats = stats;
    return commit;
}

GitFileStatus gitFileStatus(const AIDiffData &diff)
{
    // The old name is tested first, so a diff with neither name counts as added.
    if (!diff.oldFile || *diff.oldFile == u"/dev/null")
        return GitFileStatus::added;
    if (!diff.newFile || *diff.newFile == u"/dev/null")
        return GitFileStatus::deleted;
    if (*diff.oldFile == *diff.newFile)
        return GitFileStatus::modified;
    return GitFileStatus::renamed;
}

GitDiffFile gitDiffFile(const AIDiffData &diff)
{
    GitDiffFile file;
    file.id = newUuidText();
    file.path = diffFilePath(diff.oldFile, diff.newFile).value_or(u"unknown"_qs);
    file.status = gitFileStatus(diff);
    for (const auto &hunk : diff.hunks) {
        GitDiffHunk out;
        out.id = newUuidText();
        out.header = hunk.header;
        // The record keeps only the header text, so the ranges are read again. Each number falls
        // back to 1 by itself, whereas the reader gives up all ranges when one is unreadable.
        const auto numbers = readHeaderNumbers(hunk.header).value_or(HeaderNumbers{});
        out.oldStart = numbers.oldStart.value_or(1);
        out.oldCount = numbers.oldCount.value_or(1);
        out.newStart = numbers.newStart.value_or(1);
        out.newCount = numbers.newCount.value_or(1);
        out.lines.reserve(hunk.lines.size());
        for (const auto &line : hunk.lines) {
            DiffLineType type = DiffLineType::context;
            if (line.type == Line::LineType::added) {
                type = DiffLineType::addition;
                ++file.additions;
            } else if (line.type == Line::LineType::removed) {
                type = DiffLineType::deletion;
                ++file.deletions;
            }
            // Line numbers are carried over from the reader, not counted again.
            out.lines.push_back({newUuidText(), type, line.content, line.oldLineNumber, line.newLineNumber});
        }
        file.hunks.push_back(std::move(out));
    }
    // Only a rename has an earlier path to show; file.path already holds the new one.
    if (file.status == GitFileStatus::renamed)
        file.oldPath = diff.oldFile;
    return file;
}

GitDiffViewerData gitDiffViewer(const QList<AIDiffData> &diffs, bool isStaged)
{
    GitDiffViewerData viewer;
    viewer.isStaged = isStaged;
    viewer.files.reserve(diffs.size());
    for (const auto &diff : diffs) {
        viewer.files.push_back(gitDiffFile(diff));
        // The totals add up the converted files, so they agree with the counts shown for each
        // file.
        viewer.totalAdditions += viewer.files.back().additions;
        viewer.totalDeletions += viewer.files.back().deletions;
    }
    return viewer;
}

} // namespace Pemrox
