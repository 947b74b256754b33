/*
 * Runs the git verbs of a tab and answers them with cards. A method starts git through m_git and
 * continues in a callback, where a failed run usually ends in writeFailure and a good one is
 * parsed into a record, collected in a BuiltinOutcome and applied to the tab. Log, branch and some
 * everyday verbs chain several git runs under one CommandRun, so only the last step may finish it.
 * The callbacks hold the tab by reference, so it has to outlive them. Transfers, rebase, blame and
 * the other views are handed on to their own functions.
 */
#include "git/GitEntryPoints.h"

#include "git/GitConflicts.h"
#include "git/GitDiffParser.h"
#include "git/GitLineWords.h"
#include "git/GitListings.h"
#include "git/GitLogParser.h"
#include "git/GitRebase.h"
#include "git/GitStatusParser.h"
#include "git/GitTransfer.h"
#include "session/PayloadRecords.h"
#include "tab/BuiltinOutcome.h"

namespace Pemrox {

namespace {

// Shown only when git failed without writing anything; otherwise its own words are used.
const QString notARepository = u"Not a git repository.\n"_qs;

// git's own words for a failed run (both streams as they came), or the fallback.
void writeFailure(TabContext &tab, const CommandRun &run, const ProcessResult &result, const QString &fallback)
{
    tab.appendOutputEntry(result.combined.isEmpty() ? fallback : result.combined);
    // This finishes the run, so callers return at once and write nothing more for it.
    tab.completeCommand(run, result.exitCode);
}

// The entry type fixes the record type at compile time, so a card cannot be given another card's
// payload.
template<EntryType Type>
void appendCard(BuiltinOutcome &outcome, const PayloadRecordOf<Type> &record)
{
    // A record that cannot be encoded writes nothing; the run still completes.
    if (const auto json = encodeRecord(record))
        outcome.append(Type, *json);
}

// What git wrote on standard error beside a card, after it.
void appendWarning(BuiltinOutcome &outcome, const ProcessResult &result)
{
    // Meant for outcomes that hold a card: raw output is written from combined, which already
    // contains this stream.
    if (!result.error.isEmpty())
        outcome.append(EntryType::output, result.error);
}

BuiltinOutcome diffOutcome(const ProcessResult &result, bool isStaged)
{
    BuiltinOutcome outcome;
    // Kept beside a card too: git diff with --exit-code ends with 1 just because there are
    // differences.
    outcome.exitCode = result.exitCode;
    const QString &text = result.output;
    bool answered = false;
    // Commit text is tried first, because parseUnifiedDiff would also find the patches in it but
    // lose hash, author and message.
    if (text.startsWith(u"commit ") && text.contains(u"Author:")) {
        for (const auto &commit : parseGitShowCommits(text)) {
            appendCard<EntryType::gitCommitUI>(outcome, commit);
            answered = true;
        }
    }
    if (!answered) {
        // Output without hunks, such as that of --stat or --name-only, gives no records here and
        // is shown below as git printed it.
        if (const auto diffs = parseUnifiedDiff(text); !diffs.isEmpty()) {
            appendCard<EntryType::gitDiffViewerUI>(outcome, gitDiffViewer(diffs, isStaged));
            answered = true;
        }
    }
    if (answered)
        appendWarning(outcome, result);
    else if (!result.combined.isEmpty())
        outcome.append(EntryType::output, result.combined);
    else if (result.exitCode != 0)
        outcome.append(EntryType::output, u"git command failed with exit code %1\n"_qs.arg(result.exitCode));
    else
        outcome.append(EntryType::output, u"No changes to display.\n"_qs);
    return outcome;
}

// The title of an everyday verb's card.
QString genericTitle(const QString &verb)
{
    static const QHash<QString, QString> titles{
        {u"add"_qs, u"Staged Changes"_qs},        {u"reset"_qs, u"Reset Complete"_qs},
        {u"checkout"_qs, u"Checkout Complete"_qs}, {u"switch"_qs, u"Checkout Complete"_qs},
        {u"merge"_qs, u"Merge Complete"_qs},      {u"stash"_qs, u"Stash Saved"_qs},
        {u"clean"_qs, u"Clean Complete"_qs},      {u"revert"_qs, u"Revert Complete"_qs},
    };
    // Verbs not in the table get the neutral title.
    return titles.value(verb, u"Command Complete"_qs);
}

} // namespace

GitEntryPoints::GitEntryPoints(std::shared_ptr<CommandEntryPoints> next, ShellEnvironmentCache *cache)
    : ForwardingEntryPoints(std::move(next))
    , m_git(cache)
{
}

void GitEntryPoints::runGitStatus(TabContext &tab, const CommandRun &run, const QString &)
{
    // Whatever followed "git status", the card shows the whole status.
    m_git.run(tab, run, {u"status"_qs, u"--porcelain=v1"_qs, u"-b"_qs}, [&tab, run](const ProcessResult &result) {
        if (result.exitCode != 0)
            return writeFailure(tab, run, result, notARepository);
        // result is captured by value because the reference is only good during this callback. The
        // work just builds the outcome and does not touch the tab.
        answerInBackground(tab, run, [result] {
            BuiltinOutcome outcome;
            appendCard<EntryType::gitStatusUI>(outcome, parseGitStatusPorcelain(result.output));
            appendWarning(outcome, result);
            return outcome;
        });
    });
}

void GitEntryPoints::runGitCommit(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_git.runLine(tab, run, line, [&tab, run](const ProcessResult &result) {
        if (result.exitCode != 0)
            return writeFailure(tab, run, result, u"Commit failed.\n"_qs);
        BuiltinOutcome outcome;
        // The parser accepts only a summary on the first line. If something else was printed
        // first, the text is shown as it came; if nothing was printed, as with --quiet, the
        // outcome stays empty.
        if (const auto commit = parseGitCommitOutput(result.output)) {
            appendCard<EntryType::gitCommitUI>(outcome, *commit);
            appendWarning(outcome, result);
        } else if (!result.combined.isEmpty()) {
            outcome.append(EntryType::output, result.combined);
        }
        outcome.applyTo(tab, run);
    });
}

void GitEntryPoints::runGitDiff(TabContext &tab, const CommandRun &run, const QString &line)
{
    // Only marks the card; which changes are compared is up to the line given to git.
    const bool isStaged = line.contains(u"--staged") || line.contains(u"--cached");
    m_git.runLine(tab, run, gitDiffLineToRun(line), [&tab, run, isStaged](const ProcessResult &result) {
        // There is no failure branch here, since diffOutcome deals with every exit code itself.
        answerInBackground(tab, run, [result, isStaged] { return diffOutcome(result, isStaged); });
    });
}

void GitEntryPoints::runGitLog(TabContext &tab, const CommandRun &run, const QString &)
{
    // The listing is fixed: the options of the typed line are not passed on.
    const GitRunner git = m_git;
    git.run(tab, run, {u"branch"_qs, u"--show-current"_qs}, [git, &tab, run](const ProcessResult &current) {
        // The exit code is not looked at: outside a repository the listing that follows fails and
        // reports it. On a detached HEAD git prints nothing and branch stays empty.
        const QString branch = current.output.trimmed();
        git.run(tab, run, gitLogArguments(), [git, &tab, run, branch](const ProcessResult &log) {
            if (log.exitCode != 0)
                return writeFailure(tab, run, log, notARepository);
            // HEAD's hash is fetched only after the listing succeeded, and it goes into
            // parseGitLog without its line end.
            git.run(tab, run, {u"rev-parse"_qs, u"HEAD"_qs}, [&tab, run, branch, log](const ProcessResult &head) {
                BuiltinOutcome outcome;
                appendCard<EntryType::gitLogUI>(outcome, GitLogData{parseGitLog(log.output, head.output.trimmed()), branch});
                // Only the listing's standard error is shown, not that of the two helper runs.
                appendWarning(outcome, log);
                outcome.applyTo(tab, run);
            });
        });
    });
}

void GitEntryPoints::runGitBranch(TabContext &tab, const CommandRun &run, const QString &line)
{
    const GitRunner git = m_git;
    // Worked out from the typed line up front, so the callbacks need not keep the line.
    const QStringList listing = gitBranchArguments(line);
    git.run(tab, run, {u"branch"_qs, u"--show-current"_qs}, [git, &tab, run, listing](const ProcessResult &current) {
        const QString branch = current.output.trimmed();
        // As in runGitLog, this second run is the one that decides between card and failure.
        git.run(tab, run, listing, [&tab, run, branch](const ProcessResult &list) {
            if (list.exitCode != 0)
                return writeFailure(tab, run, list, notARepository);
            BuiltinOutcome outcome;
            appendCard<EntryType::gitBranchUI>(outcome, GitBranchData{parseGitBranches(list.output, branch), branch});
            appendWarning(outcome, list);
            outcome.applyTo(tab, run);
        });
    });
}

void GitEntryPoints::runGitGenericCommand(TabContext &tab, const CommandRun &run, const QString &line,
                                          const QString &verb)
{
    const GitRunner git = m_git;
    git.runLine(tab, run, line, [git, &tab, run, verb](const ProcessResult &result) {
        if (result.exitCode != 0)
            return writeFailure(tab, run, result, u"Command failed.\n"_qs);
        GitGenericCommandData data;
        data.commandType = verb;
        data.success = true;
        data.title = genericTitle(verb);
        data.message = result.combined.trimmed();
        // An empty list rather than none, so the callback below can look into files and a verb
        // without a listing still has one.
        data.files = QList<GitFileChange>();
        // Shared by the direct path and the one through git status; exactly one of them calls it
        // for a run.
        const auto write = [&tab, run](const GitGenericCommandData &record) {
            BuiltinOutcome outcome;
            appendCard<EntryType::gitGenericUI>(outcome, record);
            outcome.applyTo(tab, run);
        };
        // add, reset and a merge that names conflicts list the files with a second run.
        const bool conflicts = verb == u"merge" && result.output.contains(u"conflict", Qt::CaseInsensitive);
        if (verb != u"add" && verb != u"reset" && !conflicts)
            return write(data);
        if (conflicts)
            data.title = u"Merge Conflicts"_qs;
        // The lambda is mutable because it completes its own copy of data before writing it.
        git.run(tab, run, {u"status"_qs, u"--porcelain=v1"_qs}, [verb, conflicts, data, write](const ProcessResult &status) mutable {
            if (conflicts)
                data.files = porcelainConflicts(status.output);
            else
                data.files = porcelainChanges(status.output, verb == u"add");
            // For add the file list speaks for itself and replaces the message. A silent "git add"
            // that leaves the list empty gets the fixed text instead, and reset keeps what git
            // printed.
            if (verb == u"add" && !data.files->isEmpty())
                data.message.reset();
            else if (verb == u"add" && data.message->isEmpty())
                data.message = u"No changes staged."_qs;
            write(data);
        });
    });
}

// --- transfers

void GitEntryPoints::runGitPull(TabContext &tab, const CommandRun &run, const QString &line)
{
    runGitPullInTab(m_git, tab, run, line);
}

void GitEntryPoints::runGitPush(TabContext &tab, const CommandRun &run, const QString &line)
{
    runGitPushInTab(m_git, tab, run, line);
}

void GitEntryPoints::launchGitClone(TabContext &tab, const CommandRun &run, const QString &line)
{
    runGitCloneInTab(m_git, tab, run, line);
}

// --- interactive rebase, stash list, graph, blame, conflicts

void GitEntryPoints::launchInteractiveRebase(TabContext &tab, const CommandRun &run, const QString &line)
{
    // The qualified name is needed here and in the next two methods: the member of the same name
    // hides the free function, and an unqualified call would look no further than the class.
    Pemrox::launchInteractiveRebase(m_git, tab, run, line);
}

void GitEntryPoints::showGitStashList(TabContext &tab, const CommandRun &run, const QString &)
{
    Pemrox::showGitStashList(m_git, tab, run);
}

void GitEntryPoints::showGitGraph(TabContext &tab, const CommandRun &run, const QString &)
{
    Pemrox::showGitGraph(m_git, tab, run);
}

void GitEntryPoints::launchGitBlame(TabContext &tab, const CommandRun &run, const QString &line)
{
    showGitBlameBrowser(m_git, tab, run, line);
}

void GitEntryPoints::showConflictResolver(TabContext &tab, const CommandRun &run, const QString &,
                                          const QString &filePath)
{
    // The path arrives already separated from the typed line, and no runner is passed because
    // opening the card only reads the file.
    openConflictResolver(tab, run, filePath);
}

} // namespace Pemrox
