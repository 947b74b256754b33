/*
 * Runs git listings, parses their output into records and answers with a card, or hands the result
 * to a callback for a card that is already shown. Each argument list and its parser form a pair:
 * the order of the format's fields is the order of the parser's indexes, so they change together.
 * The show functions turn a failed run into empty output and encode in the background.
 * fetchGitBlame and checkGitStash write nothing to the tab and hold their context through a
 * QPointer, since it may be destroyed while git runs.
 */
#include "git/GitListings.h"

#include "git/GitLineWords.h"
#include "platform/Uuid.h"
#include "session/PayloadRecords.h"
#include "tab/BuiltinOutcome.h"

#include <QPointer>
#include <QRegularExpression>

namespace Pemrox {

namespace {

const QChar fieldSeparator(0x1f);
const QChar recordSeparator(0);

template<EntryType Type>
BuiltinOutcome cardOutcome(const PayloadRecordOf<Type> &record)
{
    // A record that can't be encoded leaves the outcome empty, so no entry is added.
    BuiltinOutcome outcome;
    if (const auto json = encodeRecord(record))
        outcome.append(Type, *json);
    return outcome;
}

bool isStashReference(const QString &text)
{
    // Anchored at both ends, so "stash@{2}" passes while a branch name, an option or "stash@{2}^"
    // does not.
    static const QRegularExpression form(u"^stash@\\{[0-9]+\\}$"_qs);
    return form.match(text).hasMatch();
}

} // namespace

QStringList gitStashListArguments()
{
    // Records end in a zero byte rather than a line break because the body (%b) may span several
    // lines.
    return {u"stash"_qs, u"list"_qs, u"--format=%gd%x1f%b%x1f%cr%x1f%gs%x1f%H%x00"_qs};
}

QList<GitStashItem> parseGitStashList(const QString &output)
{
    QList<GitStashItem> items;
    for (QString record : output.split(recordSeparator, Qt::SkipEmptyParts)) {
        // git ends every record but the first with the line break between them.
        while (record.startsWith(u'\n'))
            record.remove(0, 1);
        const QStringList parts = record.split(fieldSeparator);
        // A record needs all five fields and a stash reference.
        if (parts.size() < 5 || parts.at(0).isEmpty())
            continue;
        QString body = parts.at(1);
        while (body.endsWith(u'\n'))
            body.chop(1);
        // The relative date is field 2 and the reflog subject field 3, but the item takes them in
        // the opposite order. The hash is trimmed because checkGitStash compares it for equality.
        items.push_back(GitStashItem{parts.at(0), body, parts.at(3), parts.at(2), parts.at(4).trimmed()});
    }
    return items;
}

QStringList gitGraphArguments()
{
    return {u"log"_qs,         u"--graph"_qs, u"--format=%h%x1f%s%x1f%an%x1f%cr%x1f%D"_qs,
            u"--all"_qs,       u"--date-order"_qs, u"-n"_qs, u"50"_qs, u"--color=never"_qs};
}

QList<GitGraphCommit> parseGitGraph(const QString &output)
{
    // With --graph the drawing comes before the first field, so "| * 1a2b3c4" splits into the hash
    // "1a2b3c4" and the drawing "| * ".
    static const QRegularExpression hashAtEnd(u"[a-f0-9]{7,}$"_qs);
    QList<GitGraphCommit> rows;
    for (const QString &line : output.split(u'\n')) {
        const QStringList parts = line.split(fieldSeparator);
        if (parts.size() >= 5) {
            const auto match = hashAtEnd.match(parts.at(0));
            if (!match.hasMatch())
                continue;
            rows.push_back(GitGraphCommit{match.captured(), parts.at(1), parts.at(2), parts.at(3), parts.at(4),
                                          parts.at(0).left(match.capturedStart())});
            continue;
        }
        // A line with some separators but fewer than five fields is a broken commit row, not a
        // piece of drawing.
        if (line.contains(fieldSeparator) || line.trimmed().isEmpty())
            continue;
        // A row of the drawing only, between commits.
        rows.push_back(GitGraphCommit{newUuidText(), {}, {}, {}, std::nullopt, line});
    }
    return rows;
}

QStringList parseGitFileList(const QString &output)
{
    return output.split(recordSeparator, Qt::SkipEmptyParts);
}

QStringList gitBlameArguments(const QString &file)
{
    // The "--" keeps a file name that begins with "-" from being read as an option.
    return {u"blame"_qs, u"--date=short"_qs, u"--"_qs, file};
}

std::optional<GitBlameLine> parseGitBlameLine(const QString &line)
{
    const qsizetype open = line.indexOf(u'(');
    if (open < 0)
        return std::nullopt;
    const qsizetype close = line.indexOf(u')', open + 1);
    if (close < 0)
        return std::nullopt;
    // Read from the right, because an author name may hold blanks: "1a2b3c4d (Ann Lee 2024-05-01
    // 12) int x;" gives number 12, date 2024-05-01 and author "Ann Lee". The content keeps the
    // blank after the parenthesis.
    QStringList words = line.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 3)
        return std::nullopt;
    bool ok = false;
    const qint64 number = words.last().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    words.removeLast();
    const QString date = words.takeLast();
    return GitBlameLine{number, line.mid(close + 1), line.left(open).trimmed(), words.join(u' '), date};
}

QList<GitBlameLine> parseGitBlame(const QString &output)
{
    QList<GitBlameLine> lines;
    for (const QString &line : output.split(u'\n')) {
        // Lines that don't have this shape, such as the empty one after the last line break, are
        // dropped.
        if (auto parsed = parseGitBlameLine(line))
            lines.push_back(std::move(*parsed));
    }
    return lines;
}

void showGitStashList(const GitRunner &git, TabContext &tab, const CommandRun &run)
{
    git.run(tab, run, gitStashListArguments(), [&tab, run](const ProcessResult &result) {
        // Outside a repository the card lists no stashes.
        const QString output = result.exitCode == 0 ? result.output : QString();
        answerInBackground(tab, run, [output] { return cardOutcome<EntryType::gitStashUI>(GitStashData{parseGitStashList(output)}); });
    });
}

void showGitGraph(const GitRunner &git, TabContext &tab, const CommandRun &run)
{
    git.run(tab, run, gitGraphArguments(), [&tab, run](const ProcessResult &result) {
        const QString output = result.exitCode == 0 ? result.output : QString();
        answerInBackground(tab, run, [output] {
            const auto rows = parseGitGraph(output);
            // Unlike the stash list, which is shown even when empty, a graph without rows adds no
            // card.
            return rows.isEmpty() ? BuiltinOutcome{} : cardOutcome<EntryType::gitGraphUI>(GitGraphData{rows});
        });
    });
}

void showGitBlameBrowser(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line)
{
    const auto initialFile = blameFileOfLine(line);
    // With -z the names come unquoted and end in a zero byte, so parseGitFileList needs no
    // unquoting.
    git.run(tab, run, {u"ls-files"_qs, u"-z"_qs}, [&tab, run, initialFile](const ProcessResult &result) {
        const QString output = result.exitCode == 0 ? result.output : QString();
        answerInBackground(tab, run, [output, initialFile] {
            return cardOutcome<EntryType::gitBlameBrowserUI>(GitBlameBrowserData{parseGitFileList(output), initialFile});
        });
    });
}

void fetchGitBlame(QObject *context, const QString &folder, const QString &file,
                   std::function<void(std::optional<GitBlameData>)> done, const GitRunner &git)
{
    QPointer<QObject> guard(context);
    git.runDetached(context, folder, gitBlameArguments(file), [guard, file, done](const ProcessResult &result) {
        if (!guard)
            return;
        const QString output = result.exitCode == 0 ? result.output : QString();
        runInBackground<std::optional<GitBlameData>>(
            guard,
            [output, file]() -> std::optional<GitBlameData> {
                auto lines = parseGitBlame(output);
                // A failed run and an empty file both end here, and the caller can't tell them
                // apart.
                if (lines.isEmpty())
                    return std::nullopt;
                return GitBlameData{file, std::move(lines)};
            },
            done);
    });
}

void checkGitStash(QObject *context, const QString &folder, const QString &index, const QString &hash,
                   std::function<void(bool)> done, const GitRunner &git)
{
    if (!isStashReference(index) || hash.isEmpty()) {
        // Posted to the event loop, so a refusal also reaches done after this function has
        // returned, and not once context is gone.
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    QPointer<QObject> guard(context);
    // Stash numbers shift when a stash is added or dropped: what was stash@{0} becomes stash@{1}
    // after a push. Comparing the commit hash catches that before the card acts on the wrong
    // stash.
    git.runDetached(context, folder, {u"rev-parse"_qs, u"--verify"_qs, u"--quiet"_qs, u"--end-of-options"_qs, index},
                    [guard, hash, done](const ProcessResult &result) {
                        if (guard)
                            done(result.exitCode == 0 && result.output.trimmed() == hash);
                    });
}

} // namespace Pemrox
