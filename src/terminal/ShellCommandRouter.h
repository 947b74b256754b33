#pragma once

#include "session/PackageRecords.h"
#include "tab/CommandEntryPoints.h"
#include "terminal/TerminalViewModel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Pemrox {

// Where the router sends a command line, in the order it tries them.
enum class ShellRoute {
    changeDirectory,
    listDirectory,
    grep,
    catViewer,
    sedViewer,
    find,
    gitStatus,
    gitCommit,
    interactiveRebase,
    gitStashList,
    conflictResolver,
    gitBlame,
    gitGraph,
    gitGeneric,
    gitDiff,
    gitLog,
    gitBranch,
    gitPull,
    gitPush,
    gitClone,
    agentAnalysis,
    brewList,
    brewMarket,
    brewOperation,
    packageInstall,
    nodeVersions,
    listPorts,
    interactive,
    plain,
};

// The route of a line and what the route takes from it.
struct RouteDecision
{
    ShellRoute route = ShellRoute::plain;
    QString argument; // the file (viewers, resolve), the git verb, the analysis word, the brew operation
    QString agent;    // the agent of an analysis word

    bool operator==(const RouteDecision &) const = default;
};

// Routes every non-slash command line of a tab by an ordered list of tests on
// its text: the built-ins (cd, ls, grep, cat, sed, find, lsof) answer in the
// tab, the git, Homebrew, package, Node.js and AI words go to the feature
// entry points, interactive programs to a pseudo-terminal, the rest to a plain
// run. Only simple lines (no pipe, redirection, ;, &, backticks or $( ) reach
// a built-in or a feature card: anything else runs for real.
//
// Holds the entry points it is given (the app hands one set to every tab);
// keeps no state between lines. Installed as the tab's shell-command dispatcher.
class ShellCommandRouter final
{
public:
    using InteractiveTest = std::function<bool(const QString &line)>;

    explicit ShellCommandRouter(std::shared_ptr<CommandEntryPoints> entryPoints = {});

    // The route of a line; isInteractive answers the test before the plain run.
    static RouteDecision route(const QString &line, const InteractiveTest &isInteractive);

    // Routes one recorded line; the route completes the run, at once or later.
    void dispatch(TerminalViewModel &tab, const CommandRun &run, const QString &line) const;

    // The dispatcher that TerminalViewModel calls for every line.
    TerminalViewModel::ShellCommandDispatcher dispatcher() const;
    // A router on the default entry points, for a tab that no feature install reached.
    static TerminalViewModel::ShellCommandDispatcher defaultDispatcher();

    const std::shared_ptr<CommandEntryPoints> &entryPoints() const { return m_entryPoints; }

private:
    std::shared_ptr<CommandEntryPoints> m_entryPoints;
};

// --- the tests of the routes, pure functions of the line

// No pipe, redirection, ;, single &, backtick, $( or line break outside quotes.
bool isSimpleCommandLine(const QString &line);
// Also no unquoted glob or $ expansion: for the built-ins that answer without a shell.
bool isLiteralCommandLine(const QString &line);

bool isInteractiveRebaseCommand(const QString &line);
// The first word after the program and its subcommand that is not an option.
std::optional<QString> firstPositionalArgument(const QString &line);
// The analysis word ("ats", "edu") and its agent name of a line.
std::optional<std::pair<QString, QString>> analysisAgentForLine(const QString &line);
bool isPackageInstallCommand(const QString &line);

// The Homebrew operation of a brew line, its subcommand word: update, upgrade,
// cleanup, install or uninstall (also for remove); none for any other line.
std::optional<QString> brewOperationWord(const QString &line);

// Appends the Homebrew market card and completes the run with 0.
void showBrewMarket(TerminalViewModel &tab, const CommandRun &run);

} // namespace Pemrox
