#pragma once

#include "tab/TabContext.h"

#include <QString>

#include <memory>

namespace Pemrox {

// The prompt of an analysis line: the text after the word, or "Launch <word> analysis".
QString analysisPrompt(const QString &line, const QString &word);

// The entry points of the features that the shell-command router hands lines
// to: git, Homebrew, package installs, Node.js versions and the AI analysis
// words. Each takes over the run it is given and completes it.
//
// The defaults stand in until a feature is there: they run the typed line as
// a plain command, and the analysis words start the tab's AI turn with the
// run. A feature overrides the entry points it builds; ForwardingEntryPoints
// lets several features stack, each replacing only its own. The app builds
// one stack for all tabs (features/Features.h), so entry points keep no
// per-tab state: they find it through the TabContext they are handed.
class CommandEntryPoints
{
public:
    virtual ~CommandEntryPoints() = default;

    // git
    virtual void runGitStatus(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void runGitCommit(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void launchInteractiveRebase(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void showGitStashList(TabContext &tab, const CommandRun &run, const QString &line);
    // filePath: the file named after "resolve", double quotes removed.
    virtual void showConflictResolver(TabContext &tab, const CommandRun &run, const QString &line,
                                      const QString &filePath);
    virtual void launchGitBlame(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void showGitGraph(TabContext &tab, const CommandRun &run, const QString &line);
    // verb: the last word of the matched prefix ("add", "reset", ..., "revert").
    virtual void runGitGenericCommand(TabContext &tab, const CommandRun &run, const QString &line,
                                      const QString &verb);
    virtual void runGitDiff(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void runGitLog(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void runGitBranch(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void runGitPull(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void runGitPush(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void launchGitClone(TabContext &tab, const CommandRun &run, const QString &line);

    // AI: word is "ats" or "edu", agent its agent name.
    virtual void launchAgentAnalysis(TabContext &tab, const CommandRun &run, const QString &line,
                                     const QString &agent, const QString &word);

    // packages: operation is "update", "upgrade", "cleanup", "install" or "uninstall".
    virtual void showBrewList(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void runBrewOperation(TabContext &tab, const CommandRun &run, const QString &operation,
                                  const QString &line);
    virtual void launchPackageInstall(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void showNodeVersions(TabContext &tab, const CommandRun &run, const QString &line);
};

// Hands every entry point to another set; a feature derives from it and
// overrides its own entry points only.
class ForwardingEntryPoints : public CommandEntryPoints
{
public:
    explicit ForwardingEntryPoints(std::shared_ptr<CommandEntryPoints> next);

    void runGitStatus(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitCommit(TabContext &tab, const CommandRun &run, const QString &line) override;
    void launchInteractiveRebase(TabContext &tab, const CommandRun &run, const QString &line) override;
    void showGitStashList(TabContext &tab, const CommandRun &run, const QString &line) override;
    void showConflictResolver(TabContext &tab, const CommandRun &run, const QString &line,
                              const QString &filePath) override;
    void launchGitBlame(TabContext &tab, const CommandRun &run, const QString &line) override;
    void showGitGraph(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitGenericCommand(TabContext &tab, const CommandRun &run, const QString &line,
                              const QString &verb) override;
    void runGitDiff(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitLog(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitBranch(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitPull(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runGitPush(TabContext &tab, const CommandRun &run, const QString &line) override;
    void launchGitClone(TabContext &tab, const CommandRun &run, const QString &line) override;
    void launchAgentAnalysis(TabContext &tab, const CommandRun &run, const QString &line,
                             const QString &agent, const QString &word) override;
    void showBrewList(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runBrewOperation(TabContext &tab, const CommandRun &run, const QString &operation,
                          const QString &line) override;
    void launchPackageInstall(TabContext &tab, const CommandRun &run, const QString &line) override;
    void showNodeVersions(TabContext &tab, const CommandRun &run, const QString &line) override;

protected:
    CommandEntryPoints &next() const { return *m_next; }

private:
    std::shared_ptr<CommandEntryPoints> m_next;
};

} // namespace Pemrox
