/*
 * Provides the two ends of a chain of command handlers. CommandEntryPoints holds the defaults,
 * which hand the typed line to the tab's executor or, for an agent, start an AI turn.
 * ForwardingEntryPoints passes each call unchanged to the next link, so a layer built on it needs
 * to override just the commands it answers itself. A call travels down until some link handles it,
 * and a chain given no next link ends in the defaults.
 */
#include "tab/CommandEntryPoints.h"

#include "platform/Blanks.h"

namespace Pemrox {

// Gets the prompt for an agent from the typed line by cutting off the leading command word. The
// result is never empty: a line holding nothing but the word "review" becomes "Launch review
// analysis".
QString analysisPrompt(const QString &line, const QString &word)
{
    const QString u = trimBlanks(line);
    // Just the line is lowered for the comparison, so word has to come in lower case to match. The
    // cut is made on the original text, which keeps its case: "Review src/Main.cpp" with "review"
    // gives "src/Main.cpp". A line that does not start with the word is used whole.
    QString prompt = u.toLower().startsWith(word) ? trimBlanks(u.mid(word.size())) : u;
    if (prompt.isEmpty())
        prompt = u"Launch "_qs + word + u" analysis"_qs;
    return prompt;
}

// --- defaults: the typed line runs as a plain command

void CommandEntryPoints::runGitStatus(TabContext &tab, const CommandRun &run, const QString &line)
{
    // The line goes on exactly as typed, together with its run, so the executor works for the same
    // run the caller started. The other executor defaults below follow this pattern.
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::runGitCommit(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::launchInteractiveRebase(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::showGitStashList(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

// The file path is left unnamed because the default has no use for it: the typed line already
// holds all that the executor gets.
void CommandEntryPoints::showConflictResolver(TabContext &tab, const CommandRun &run, const QString &line, const QString &)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::launchGitBlame(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::showGitGraph(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

// The verb serves overrides that treat git commands differently; here it is ignored and the full
// line runs.
void CommandEntryPoints::runGitGenericCommand(TabContext &tab, const CommandRun &run, const QString &line, const QString &)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::runGitDiff(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::runGitLog(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::runGitBranch(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::runGitPull(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::runGitPush(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::launchGitClone(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::showBrewList(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

// The operation comes before the line here, while the other methods take the line first. Both are
// QString, so swapped arguments would compile and run the wrong text.
void CommandEntryPoints::runBrewOperation(TabContext &tab, const CommandRun &run, const QString &, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::launchPackageInstall(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

void CommandEntryPoints::showNodeVersions(TabContext &tab, const CommandRun &run, const QString &line)
{
    tab.runWithExecutor(run, line);
}

// The one default that does not use the executor. It shortens the line to a prompt and starts a
// turn for the given agent. The run must not be completed here as well, because it stays open
// until the turn ends.
void CommandEntryPoints::launchAgentAnalysis(TabContext &tab, const CommandRun &run, const QString &line,
                                             const QString &agent, const QString &word)
{
    // The turn completes the run.
    tab.startAITurn(run, analysisPrompt(line, word), std::nullopt, agent);
}

// --- forwarding

ForwardingEntryPoints::ForwardingEntryPoints(std::shared_ptr<CommandEntryPoints> next)
    : m_next(next ? std::move(next) : std::make_shared<CommandEntryPoints>())
{
}

// m_next can be used without a test because the constructor puts a plain CommandEntryPoints in
// place of a null pointer. An entry point added to CommandEntryPoints needs a forward here too, or
// the links below this one are never asked.
void ForwardingEntryPoints::runGitStatus(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->runGitStatus(tab, run, line);
}

void ForwardingEntryPoints::runGitCommit(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->runGitCommit(tab, run, line);
}

void ForwardingEntryPoints::launchInteractiveRebase(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->launchInteractiveRebase(tab, run, line);
}

void ForwardingEntryPoints::showGitStashList(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->showGitStashList(tab, run, line);
}

// The path is passed along even though the default ignores it, since a link further down may need
// it.
void ForwardingEntryPoints::showConflictResolver(TabContext &tab, const CommandRun &run, const QString &line, const QString &filePath)
{
    m_next->showConflictResolver(tab, run, line, filePath);
}

void ForwardingEntryPoints::launchGitBlame(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->launchGitBlame(tab, run, line);
}

void ForwardingEntryPoints::showGitGraph(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->showGitGraph(tab, run, line);
}

// Carries the verb down as received, so each link decides on the same value and none has to parse
// the line again.
void ForwardingEntryPoints::runGitGenericCommand(TabContext &tab, const CommandRun &run, const QString &line, const QString &verb)
{
    m_next->runGitGenericCommand(tab, run, line, verb);
}

void ForwardingEntryPoints::runGitDiff(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->runGitDiff(tab, run, line);
}

void ForwardingEntryPoints::runGitLog(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->runGitLog(tab, run, line);
}

void ForwardingEntryPoints::runGitBranch(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->runGitBranch(tab, run, line);
}

void ForwardingEntryPoints::runGitPull(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->runGitPull(tab, run, line);
}

void ForwardingEntryPoints::runGitPush(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->runGitPush(tab, run, line);
}

void ForwardingEntryPoints::launchGitClone(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->launchGitClone(tab, run, line);
}

// The line goes down whole, with the command word still in it. Cutting it here would leave the
// default's analysisPrompt nothing to strip and would hide the typed text from links in between.
void ForwardingEntryPoints::launchAgentAnalysis(TabContext &tab, const CommandRun &run, const QString &line, const QString &agent, const QString &word)
{
    m_next->launchAgentAnalysis(tab, run, line, agent, word);
}

void ForwardingEntryPoints::showBrewList(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->showBrewList(tab, run, line);
}

// Keeps the order of operation before line; the compiler would not notice if the two strings were
// exchanged.
void ForwardingEntryPoints::runBrewOperation(TabContext &tab, const CommandRun &run, const QString &operation, const QString &line)
{
    m_next->runBrewOperation(tab, run, operation, line);
}

void ForwardingEntryPoints::launchPackageInstall(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->launchPackageInstall(tab, run, line);
}

// Like the other forwards, it neither completes the run nor writes to the tab; that is left to the
// link that answers, so a run is not completed twice.
void ForwardingEntryPoints::showNodeVersions(TabContext &tab, const CommandRun &run, const QString &line)
{
    m_next->showNodeVersions(tab, run, line);
}

} // namespace Pemrox
