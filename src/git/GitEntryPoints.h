#pragma once

#include "git/GitRunner.h"
#include "tab/CommandEntryPoints.h"

#include <memory>

namespace Pemrox {

class ShellEnvironmentCache;

// The git lines answered with records: status, commit, diff (and show, log
// with a patch, format-patch), log, branch and the everyday verbs. Each entry
// point runs git through GitRunner, parses standard output only, writes its
// card (or git's own words when it failed) and completes its run once. A
// warning git writes on standard error beside a card becomes an output entry
// after it. Large outputs are parsed and encoded off the main thread.
class GitEntryPoints final : public ForwardingEntryPoints
{
public:
    explicit GitEntryPoints(std::shared_ptr<CommandEntryPoints> next, ShellEnvironmentCache *cache = nullptr);

    void runGitStatus(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitCommit(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitDiff(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitLog(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitBranch(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitGenericCommand(TabContext &tab, const CommandRun &run, const QString &line,
                              const QString &verb) override;

    // Transfers: a progress entry rewritten while git runs (GitTransfer.h).
    void runGitPull(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitPush(TabContext &tab, const CommandRun &run, const QString &line) override;
    void launchGitClone(TabContext &tab, const CommandRun &run, const QString &line) override;
    // The planned and browsed ones: interactive rebase, stash list, graph,
    // blame browser and conflict resolver (GitRebase.h, GitListings.h,
    // GitConflicts.h).
    void launchInteractiveRebase(TabContext &tab, const CommandRun &run, const QString &line) override;
    void showGitStashList(TabContext &tab, const CommandRun &run, const QString &line) override;
    void showGitGraph(TabContext &tab, const CommandRun &run, const QString &line) override;
    void launchGitBlame(TabContext &tab, const CommandRun &run, const QString &line) override;
    void showConflictResolver(TabContext &tab, const CommandRun &run, const QString &line,
                              const QString &filePath) override;

private:
    GitRunner m_git;
};

} // namespace Pemrox
