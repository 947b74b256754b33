/*
 * Runs git clone, pull and push for a tab and keeps a card up to date from git's progress output.
 * The typed line is read for its remote, refspec or destination, then run as typed with the
 * progress option added. Chunks pass through a GitProgressReader, which turns them into a phase
 * and a percentage for the card. Pull and push first ask git for branch and remote, share
 * runTransfer, and end by replacing the progress entry with a parsed result; clone updates one
 * card throughout. A shared flag makes sure the ending is written once, whether git finishes or
 * the run is cut short.
 */
#include "git/GitTransfer.h"

#include "git/GitLineWords.h"
#include "platform/Blanks.h"
#include "platform/Uuid.h"
#include "session/PayloadRecords.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace Pemrox {

namespace {

// Past this without a line break, the kept text is read as a line of its own.
constexpr qsizetype maximumPendingLine = 64 * 1024;

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The line as a terminal shows it: what git wrote after its last carriage return.
QString shownLine(QStringView line)
{
    // git redraws progress on one line with carriage returns, so "10%\r50%" shows as "50%".
    const qsizetype cr = line.lastIndexOf(u'\r');
    return (cr < 0 ? line : line.mid(cr + 1)).toString();
}

// Every line of an output as a terminal shows it.
QStringList shownLines(const QString &output)
{
    QStringList lines;
    for (const QStringView line : QStringView(output).split(u'\n'))
        lines << shownLine(line);
    return lines;
}

QString textBeforeColon(QStringView text)
{
    // The first colon counts: "Receiving objects:  42% (42/100)" gives "Receiving objects".
    // Callers check that there is a colon.
    return trimBlanks(text.left(text.indexOf(u':')).toString());
}

// Options of clone, pull and push whose value is the next word.
const QSet<QString> &cloneValueOptions()
{
    static const QSet<QString> options{
        u"--depth"_qs,     u"-b"_qs,           u"--branch"_qs,       u"-o"_qs,
        u"--origin"_qs,    u"-c"_qs,           u"--config"_qs,       u"--reference"_qs,
        u"--reference-if-able"_qs, u"--separate-git-dir"_qs, u"--filter"_qs, u"-j"_qs,
        u"--jobs"_qs,      u"--template"_qs,   u"-u"_qs,             u"--upload-pack"_qs,
        u"--shallow-since"_qs, u"--shallow-exclude"_qs, u"--server-option"_qs, u"--bundle-uri"_qs,
    };
    return options;
}

const QSet<QString> &transferValueOptions()
{
    // Pull and push share this set, so it holds options of both.
    static const QSet<QString> options{
        u"-o"_qs,          u"--push-option"_qs, u"--receive-pack"_qs, u"--exec"_qs,
        u"--repo"_qs,      u"--depth"_qs,       u"--deepen"_qs,       u"--shallow-since"_qs,
        u"--shallow-exclude"_qs, u"-j"_qs,      u"--jobs"_qs,         u"--upload-pack"_qs,
        u"--negotiation-tip"_qs, u"--server-option"_qs, u"-s"_qs,     u"--strategy"_qs,
        u"-X"_qs,          u"--strategy-option"_qs, u"--refmap"_qs,
    };
    return options;
}

// The operands after "git <verb>": options and their values left out.
QStringList operands(const QString &line, const QSet<QString> &valueOptions)
{
    const QStringList words = commandLineWords(line);
    QStringList found;
    bool optionsEnded = false;
    // Starts after "git" and the verb, so the line must have them as its first two words.
    for (qsizetype i = 2; i < words.size(); ++i) {
        const QString &word = words.at(i);
        // Only the first "--" is dropped. Words after it are operands even when they start with a
        // dash.
        if (!optionsEnded && word == u"--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.startsWith(u'-')) {
            // "--depth 1" skips the value as well, while "--depth=1" is a single word that is not
            // in the set and skips only itself.
            if (valueOptions.contains(word))
                ++i;
        } else {
            found << word;
        }
    }
    return found;
}

QString stripHeads(QString ref)
{
    // 11 is the length of "refs/heads/", so "refs/heads/main" becomes "main" and other names pass
    // unchanged.
    if (ref.startsWith(u"refs/heads/"))
        ref.remove(0, 11);
    return ref;
}

// A pull or push: the progress entry, git's run with its chunks read, then
// the entry replaced by the result (or by git's text when that cannot be encoded).
using TransferResult = std::function<std::optional<QString>(const ProcessResult &result)>;

// The caller supplies the first record, the phase to begin with and a function that turns git's
// result into the encoded card. The run is completed here, so callers must not complete it
// themselves.
void runTransfer(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line,
                 const GitTransferProgressData &first, const QString &runPhase, EntryType resultType,
                 TransferResult result)
{
    struct State
    {
        GitProgressReader reader;
        QString output; // both streams, as they came
        // Set by whichever ending comes first, the process result or the run's completion, so that
        // the other one writes nothing.
        bool ended = false;
    };
    // The id is chosen before the entry is added, so that later updates and the final replacement
    // hit the same entry.
    const QString id = newUuidText();
    tab.appendRecordWithId(EntryType::gitTransferUI, first, id);
    // Shared, because the chunk, result and completion callbacks all use it after this function
    // has returned.
    auto state = std::make_shared<State>(State{GitProgressReader(GitProgressReader::Style::transfer, runPhase), {}, false});
    const auto finish = [&tab, id, resultType, result = std::move(result)](const ProcessResult &done) {
        if (const auto json = result(done))
            tab.replaceEntry(id, resultType, *json);
        else
            tab.replaceEntry(id, EntryType::output, done.combined);
    };
    // A run that ends without git's result (Ctrl+C, no git): what came so far is the outcome.
    tab.waitForCompletion(run, [state, finish](std::int32_t exitCode) {
        // The exchange tests and sets the flag in one step. No ProcessResult exists on this path,
        // so one is built from the collected chunks and the exit code.
        if (!std::exchange(state->ended, true))
            finish(ProcessResult{QString(), QString(), state->output, exitCode});
    });
    git.runTransferLine(
        tab, run, withProgressOption(line),
        [&tab, id, first, state](const QString &chunk) {
            // Collected only for a run that is cut short; a normal ending uses the combined text
            // of the process result.
            state->output += chunk;
            // Every line that moves the phase or the percentage is one rewrite.
            state->reader.feed(chunk, [&tab, &id, &first, &state] {
                // Starts from the first record each time, so the command, remote and branch stay
                // put and only progress, status and phase move.
                GitTransferProgressData update = first;
                update.progress = state->reader.progress();
                update.status = u"In Progress"_qs;
                update.phase = state->reader.phase();
                tab.updateRecord(id, update);
            });
        },
        [&tab, run, state, finish](const ProcessResult &done) {
            // The flag is set before completeCommand, so that the completion handler above finds
            // the entry already finished. The run is completed last, after the card holds its
            // result.
            state->ended = true;
            finish(done);
            tab.completeCommand(run, done.exitCode);
        });
}

QString firstRemote(const QString &listing)
{
    // "origin" followed by "upstream" gives "origin", as does an empty list. The choice is for
    // display and for the push log; the line itself runs as typed.
    const QString first = trimBlanks(listing.section(u'\n', 0, 0));
    return first.isEmpty() ? u"origin"_qs : first;
}

// A refspec without its force mark, split at the colon; without one both
// sides are the whole spec.
struct RefspecSides
{
    QString source;
    QString destination;
};

// "+dev:main" gives dev and main, "main" gives main twice, and ":old", which asks to delete old on
// the remote, gives an empty source.
RefspecSides refspecSides(QString spec)
{
    if (spec.startsWith(u'+'))
        spec.remove(0, 1);
    const qsizetype colon = spec.indexOf(u':');
    if (colon < 0)
        return {spec, spec};
    return {spec.left(colon), spec.mid(colon + 1)};
}

} // namespace

// --- progress

GitProgressReader::GitProgressReader(Style style, QString phase)
    : m_style(style)
    , m_phase(std::move(phase))
{
}

// Chunks can end anywhere, so only text up to the last line break is read and the rest waits.
// "Receiving objects: 4" alone updates nothing; once "2%\r" follows, the whole line is read as
// 42%. Returns how many lines caused an update.
int GitProgressReader::feed(QStringView chunk, const OnUpdate &onUpdate)
{
    m_pending += chunk;
    qsizetype end = m_pending.size();
    while (end > 0 && !isLineBreak(m_pending.at(end - 1)))
        --end;
    if (end == 0) {
        if (m_pending.size() <= maximumPendingLine)
            return 0;
        // The waiting text has passed the limit without a break, so all of it is taken now, which
        // keeps the buffer from growing without end.
        end = m_pending.size();
    }
    int updates = 0;
    const QString complete = m_pending.left(end);
    // Taken out before the callbacks run, so the pending text already holds just the unread tail
    // when onUpdate is called.
    m_pending.remove(0, end);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= complete.size(); ++i) {
        // The extra step at i == size reads a last piece that has no break, which happens only
        // when the limit forced the text out.
        if (i == complete.size() || isLineBreak(complete.at(i))) {
            // Empty pieces, such as the one between "\r" and "\n", are passed over.
            if (i > start && readLine(QStringView(complete).mid(start, i - start))) {
                ++updates;
                if (onUpdate)
                    onUpdate();
            }
            start = i + 1;
        }
    }
    return updates;
}

int GitProgressReader::finish(const OnUpdate &onUpdate)
{
    // The buffer is emptied even when the rest brings no update, so a second call does nothing.
    const QString rest = std::exchange(m_pending, QString());
    if (rest.isEmpty() || !readLine(rest))
        return 0;
    if (onUpdate)
        onUpdate();
    return 1;
}

bool GitProgressReader::readLine(QStringView line)
{
    return m_style == Style::clone ? readCloneLine(line) : readTransferLine(line);
}

bool GitProgressReader::readCloneLine(QStringView line)
{
    if (line.trimmed().isEmpty())
        return false;
    // This line has no percentage, but it counts as an update so that the card leaves its first
    // phase early. It is also kept as a message.
    if (line.contains(u"Cloning into")) {
        m_messages << line.toString();
        m_phase = u"Cloning into destination"_qs;
        return true;
    }
    // Lines without a readable percentage are kept as messages; the clone writes them out if it
    // fails. Progress lines are left out of them.
    const auto percentage = line.contains(u'%') ? gitProgressPercentage(line) : std::nullopt;
    if (percentage)
        m_progress = *percentage;
    else
        m_messages << line.toString();
    if (line.contains(u'%') && line.contains(u':')) {
        const QString label = textBeforeColon(line);
        // For "remote: Counting objects: 50% (1/2)" the text before the first colon is "remote",
        // so the percentage moves to 50 while the phase keeps its last value.
        if (!label.startsWith(u"remote")) {
            m_phase = label;
            return true;
        }
    }
    return percentage.has_value();
}

// Unlike the clone reader, this one strips "remote:" and reads on, so "remote: Counting objects:
// 50% (1/2)" gives the phase "Counting objects" and 50. It reports true only for a real change, so
// repeated lines do not rewrite the card.
bool GitProgressReader::readTransferLine(QStringView line)
{
    QString text = line.trimmed().toString();
    if (text.isEmpty())
        return false;
    if (text.startsWith(u"remote:"))
        text = trimBlanks(text.remove(u"remote:"_qs));
    bool changed = false;
    if (const auto percentage = gitProgressPercentage(text); percentage && *percentage != m_progress) {
        m_progress = *percentage;
        changed = true;
    }
    if (text.contains(u':')) {
        const QString candidate = textBeforeColon(text);
        if (!candidate.isEmpty() && candidate != m_phase) {
            m_phase = candidate;
            return true;
        }
    }
    return changed;
}

std::optional<qint64> gitProgressPercentage(QStringView line)
{
    // The first digits directly followed by a percent sign are used: "100% (3/3)" gives 100, and
    // the counts in brackets are ignored.
    static const QRegularExpression percent(u"\\d+%"_qs);
    const auto match = percent.match(line.toString());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = match.capturedView().chopped(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Keeps the card's value within 0 to 100, so "150%" reads as 100. Digits too long for 64 bits
    // have already returned nothing above.
    return std::clamp<qint64>(value, 0, 100);
}

QString withProgressOption(const QString &line)
{
    // A line that already has the option is returned unchanged.
    return line.contains(u"--progress") ? line : line + u" --progress"_qs;
}

QStringList commandLineWords(const QString &line)
{
    return shellQuotedWords(line, isHorizontalBlank);
}

GitCloneTarget gitCloneTarget(const QString &line)
{
    const QStringList found = operands(line, cloneValueOptions());
    GitCloneTarget target;
    // Without operands, value(0) yields an empty string and so the destination comes out empty
    // too.
    target.url = found.value(0);
    if (found.size() >= 2) {
        target.destination = found.at(1);
        return target;
    }
    QString name = target.url;
    // Derives the folder name as git does when none is given: "team/app.git/" loses its slash, is
    // cut after the last "/" to "app.git", and ends as "app".
    while (name.endsWith(u'/'))
        name.chop(1);
    // The colon covers short ssh forms such as "host:app.git". When neither mark is found both
    // searches give -1, and the cut at 0 keeps the whole name.
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u':')) + 1);
    if (name.endsWith(u".git"))
        name.chop(4);
    target.destination = name;
    return target;
}

GitTransferTarget gitTransferTarget(const QString &line)
{
    const QStringList found = operands(line, transferValueOptions());
    GitTransferTarget target;
    if (!found.isEmpty())
        target.remote = found.at(0);
    // Only the first refspec is kept; further ones still run, as they are part of the line.
    if (found.size() >= 2)
        target.refspec = found.at(1);
    return target;
}

std::optional<QString> GitTransferTarget::pushBranch() const
{
    if (!refspec)
        return std::nullopt;
    // A push writes to the destination side, so "dev:refs/heads/main" gives "main".
    return stripHeads(refspecSides(*refspec).destination);
}

std::optional<QString> GitTransferTarget::pushSource() const
{
    if (!refspec)
        return std::nullopt;
    const QString source = refspecSides(*refspec).source;
    // An empty source means a deletion, for which there are no commits to list.
    return source.isEmpty() ? std::nullopt : std::optional(source);
}

std::optional<QString> GitTransferTarget::pullBranch() const
{
    if (!refspec)
        return std::nullopt;
    QString spec = *refspec;
    if (spec.startsWith(u'+'))
        spec.remove(0, 1);
    // A pull reads from the source side, so "+dev:local" gives "dev", the branch on the remote.
    return stripHeads(spec.section(u':', 0, 0));
}

// --- outcomes

GitPullData parseGitPullOutput(const QString &output, const QString &remote, const QString &branch, int exitCode)
{
    GitPullData data;
    data.remote = remote;
    data.branch = branch;
    // Set before the early returns, so a failed or up-to-date pull still carries a summary.
    data.summary = GitPullSummary{};
    // The text is checked as well as the exit code, so output holding "error:" counts as a failure
    // even with exit code 0. The whole output becomes the message.
    if (exitCode != 0 || output.contains(u"fatal:") || output.contains(u"error:")) {
        data.success = false;
        data.message = output;
        return data;
    }
    data.success = true;
    if (output.contains(u"Already up to date")) {
        data.message = u"Already up to date."_qs;
        return data;
    }
    data.message = u"Successfully updated."_qs;
    // Matches a diffstat line such as "src/a.cpp | 5 +++--" as path, count and marks. Binary files
    // show "Bin" where the count would be, so they do not match and are not listed.
    static const QRegularExpression stat(u"^\\s*(.+?)\\s*\\|\\s*(\\d+)\\s*([+\\-]+)"_qs);
    for (const QString &line : shownLines(output)) {
        const auto match = stat.match(line);
        if (!match.hasMatch())
            continue;
        const qint64 count = match.capturedView(2).toLongLong();
        const QStringView marks = match.capturedView(3);
        const qint64 plus = marks.count(u'+');
        const qint64 minus = marks.size() - plus;
        GitPullFile file;
        file.path = match.captured(1);
        file.changeType = u"modified"_qs;
        // git draws the marks in proportion to the lines added and removed.
        file.additions = minus == 0 ? count : plus == 0 ? 0 : std::llround(double(count) * double(plus) / double(plus + minus));
        // Taken as the remainder, so the two sides add up to git's count after rounding. A count
        // of 100 drawn with 30 plus and 10 minus marks gives 75 and 25.
        file.deletions = count - file.additions;
        data.updatedFiles << file;
    }
    static const QRegularExpression summary(
        u"(\\d+) files? changed(?:, (\\d+) insertions?\\(\\+\\))?(?:, (\\d+) deletions?\\(-\\))?"_qs);
    // git leaves out a side that is zero. The group is then empty and reads as 0, so "1 file
    // changed, 2 deletions(-)" gives 1, 0 and 2.
    if (const auto match = summary.match(output); match.hasMatch()) {
        data.summary->filesChanged = match.capturedView(1).toLongLong();
        data.summary->insertions = match.capturedView(2).toLongLong();
        data.summary->deletions = match.capturedView(3).toLongLong();
    }
    data.summary->fastForward = output.contains(u"Fast-forward", Qt::CaseInsensitive);
    return data;
}

std::pair<qint64, qint64> parseAheadBehind(const QString &text)
{
    // Two counts of decimal digits, or none: a sign or anything else is no count.
    const QStringList parts = splitAtBlanks(text.trimmed());
    auto count = [](const QString &word) -> std::optional<qint64> {
        // Eighteen digits always fit in a qint64, so the conversion below cannot overflow.
        if (word.isEmpty() || word.size() > 18
            || !std::all_of(word.cbegin(), word.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        return word.toLongLong();
    };
    if (parts.size() != 2)
        return {0, 0};
    const auto ahead = count(parts.at(0));
    const auto behind = count(parts.at(1));
    // One bad word voids both counts, so a half-read pair is not shown.
    if (!ahead || !behind)
        return {0, 0};
    return {*ahead, *behind};
}

QList<GitPushCommit> parsePushLog(const QString &text)
{
    QList<GitPushCommit> commits;
    for (const QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype space = line.indexOf(u' ');
        // A line without a blank has no subject to split off and is skipped.
        if (space < 0)
            continue;
        const QString hash = line.left(space).toString();
        // The log is printed with --oneline, so the same abbreviated hash fills both hash fields.
        commits << GitPushCommit{hash, hash, line.mid(space + 1).toString()};
    }
    return commits;
}

GitPushData classifyGitPush(const QString &output, int exitCode, const GitPushFacts &facts)
{
    GitPushData data;
    data.remote = facts.remote;
    data.branch = facts.branch;
    data.ahead = facts.ahead;
    data.behind = facts.behind;
    data.executedCommand = facts.executedCommand;
    // Returns before commits and error lines are read, as nothing was sent.
    if (output.contains(u"Everything up-to-date")) {
        data.success = true;
        data.isUpToDate = true;
        return data;
    }
    data.isNewBranch = output.contains(u"new branch");
    data.commits = parsePushLog(facts.logText);
    // git's first error line.
    for (const QStringView line : QStringView(output).split(u'\n')) {
        if (line.contains(u"error:") || line.contains(u"fatal:")) {
            data.message = trimBlanks(line.toString());
            break;
        }
    }
    data.success = exitCode == 0;
    // Offered only after a failed push whose text speaks of a refusal. The words are matched in
    // any case, and one of them is enough.
    data.suggestedForceWithLease = exitCode != 0
                                   && (output.contains(u"failed to push", Qt::CaseInsensitive)
                                       || output.contains(u"rejected", Qt::CaseInsensitive)
                                       || output.contains(u"non-fast-forward", Qt::CaseInsensitive));
    return data;
}

// --- the runs

void runGitPullInTab(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line)
{
    const GitTransferTarget target = gitTransferTarget(line);
    // git is captured by value because the reference may be gone when the callback runs. The
    // lookups are nested since each needs the one before it finished, and the run stays open until
    // runTransfer completes it.
    git.run(tab, run, {u"branch"_qs, u"--show-current"_qs}, [git, &tab, run, line, target](const ProcessResult &current) {
        // A refspec in the line wins over the current branch. On a detached HEAD git prints
        // nothing here, which leaves the branch empty.
        const QString branch = target.pullBranch().value_or(current.output.trimmed());
        git.run(tab, run, {u"remote"_qs}, [git, &tab, run, line, target, branch](const ProcessResult &remotes) {
            const QString remote = target.remote.value_or(firstRemote(remotes.output));
            GitTransferProgressData first{u"git pull"_qs, remote, branch, 0, u"Starting..."_qs, u"Connecting"_qs, false, {}};
            runTransfer(git, tab, run, line, first, u"Fetching..."_qs, EntryType::gitPullUI,
                        [remote, branch](const ProcessResult &done) {
                            return encodeRecord(parseGitPullOutput(done.combined, remote, branch, done.exitCode));
                        });
        });
    });
}

// Asks in turn for the current branch, the remotes, the distance to the upstream and the commits
// to send, and only then pushes. The order matters: a successful push moves the remote-tracking
// branches, after which the log would no longer show what was sent.
void runGitPushInTab(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line)
{
    const GitTransferTarget target = gitTransferTarget(line);
    git.run(tab, run, {u"branch"_qs, u"--show-current"_qs}, [git, &tab, run, line, target](const ProcessResult &current) {
        const QString currentBranch = current.output.trimmed();
        QString branch = target.pushBranch().value_or(currentBranch);
        // "git push origin HEAD" names no branch, so the card shows the current one.
        if (branch == u"HEAD")
            branch = currentBranch;
        git.run(tab, run, {u"remote"_qs}, [git, &tab, run, line, target, currentBranch, branch](const ProcessResult &remotes) {
            const QString remote = target.remote.value_or(firstRemote(remotes.output));
            // With three dots and --left-right the first count is what only HEAD has, the second
            // what only the upstream has: "2 1" means ahead 2, behind 1.
            const QStringList revList{u"rev-list"_qs, u"--left-right"_qs, u"--count"_qs, u"HEAD...@{u}"_qs};
            git.run(tab, run, revList, [=, &tab](const ProcessResult &counts) {
                GitPushFacts facts;
                facts.remote = remote;
                facts.branch = branch;
                // The command fails when the branch has no upstream, and the counts then keep
                // their initial values. The exit code also decides which log is asked for below.
                if (counts.exitCode == 0)
                    std::tie(facts.ahead, facts.behind) = parseAheadBehind(counts.output);
                facts.executedCommand = withProgressOption(line);
                // What the remote lacks: the upstream's side for a plain push,
                // else everything no branch of the named remote holds.
                const QString source = target.pushSource().value_or(u"HEAD"_qs);
                QStringList log{u"log"_qs, u"--oneline"_qs};
                // A line that names a remote may push somewhere other than the upstream. "git push
                // origin dev" therefore lists dev --not --remotes=origin.
                if (counts.exitCode == 0 && !target.remote)
                    log << u"@{u}..HEAD"_qs;
                else
                    log << source << u"--not"_qs << u"--remotes="_qs + remote;
                // A deletion has no source to list, and a source that starts with a dash would be
                // read by git log as an option. The push itself still runs, with an empty commit
                // list.
                const bool listable = !target.refspec || (target.pushSource() && !source.startsWith(u'-'));
                // mutable because the lambda stores the log text in its own copy of facts before
                // passing them on.
                auto push = [git, &tab, run, line, facts](const QString &logText) mutable {
                    facts.logText = logText;
                    GitTransferProgressData first{u"git push"_qs, facts.remote, facts.branch, 0, u"Starting..."_qs,
                                                  u"Connecting"_qs, false, {}};
                    runTransfer(git, tab, run, line, first, u"Pushing..."_qs, EntryType::gitPushUI,
                                [facts](const ProcessResult &done) {
                                    return encodeRecord(classifyGitPush(done.combined, done.exitCode, facts));
                                });
                };
                if (!listable)
                    return push(QString());
                git.run(tab, run, log, [push](const ProcessResult &commits) mutable {
                    // A failed log costs only the commit list; the push goes ahead.
                    push(commits.exitCode == 0 ? commits.output : QString());
                });
            });
        });
    });
}

// Keeps one card from start to end instead of replacing it, and on failure adds git's messages as
// output below it.
void runGitCloneInTab(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line)
{
    const GitCloneTarget target = gitCloneTarget(line);
    const QString id = newUuidText();
    // Each update sends a whole record, so url and destination are filled in here once for every
    // state of the card.
    const auto record = [target](qint64 progress, const QString &status, const QString &phase, bool complete) {
        return GitCloneData{target.url, target.destination, progress, status, phase, complete, {}};
    };
    tab.appendRecordWithId(EntryType::gitCloneUI, record(0, u"Starting..."_qs, u"Initializing"_qs, false), id);
    auto reader = std::make_shared<GitProgressReader>(GitProgressReader::Style::clone, u"Cloning..."_qs);
    auto ended = std::make_shared<bool>(false);
    const auto finish = [&tab, id, record, reader](std::int32_t exitCode) {
        // Reads a last line that came without a break, so that its percentage or message is in the
        // reader before the card and the failure text use them.
        reader->finish();
        if (exitCode == 0)
            return tab.updateRecord(id, record(100, u"Completed"_qs, u"Done"_qs, true));
        // Keeps the percentage reached, so a failed card shows how far the clone got. It is still
        // marked complete, as nothing more will come.
        GitCloneData failed = record(reader->progress(), u"Failed"_qs, u"Error"_qs, true);
        failed.error = u"Clone failed (Exit Code: %1)"_qs.arg(exitCode);
        return tab.updateRecord(id, failed);
    };
    // A run that ends without git's result (Ctrl+C, no git): the card ends as failed.
    tab.waitForCompletion(run, [ended, finish](std::int32_t exitCode) {
        // When the result callback has already run, the flag is true and the card is left as it
        // is.
        if (!std::exchange(*ended, true))
            finish(exitCode);
    });
    git.runTransferLine(
        tab, run, withProgressOption(line),
        [&tab, id, record, reader](const QString &chunk) {
            reader->feed(chunk, [&tab, &id, &record, &reader] {
                tab.updateRecord(id, record(reader->progress(), u"In Progress"_qs, reader->phase(), false));
            });
        },
        [&tab, run, reader, ended, finish](const ProcessResult &done) {
            *ended = true;
            // The card is closed first, then any error text is added, and the run is completed
            // last so that all output still belongs to it.
            finish(done.exitCode);
            if (done.exitCode != 0) {
                tab.appendOutputEntry(u"\nCommand failed with exit code %1\n"_qs.arg(done.exitCode));
                // git's own words (not its progress) after it, so the reason shows.
                const QStringList messages = reader->messageLines();
                if (!messages.isEmpty())
                    tab.appendOutputEntry(messages.join(u'\n') + u'\n');
            }
            tab.completeCommand(run, done.exitCode);
        });
}

} // namespace Pemrox
