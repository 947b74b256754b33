/*
 * Decides which view or runner answers a typed line and starts it. route only decides: it tries
 * ordered tests on the trimmed line and the first that fits wins, so a narrow form must stand
 * before a wider one. Analysis lines apart, the built-in routes take simple lines only, because
 * pipes, redirections and sequences need a shell. dispatch passes the chosen line to the functions
 * of the terminal folder, to the shared entry points or back to the tab. dispatcher and
 * defaultDispatcher wrap a router as the function a tab calls.
 */
#include "terminal/ShellCommandRouter.h"

#include "platform/Blanks.h"
#include "terminal/FileArguments.h"
#include "tab/BuiltinOutcome.h"
#include "terminal/FileViewer.h"
#include "terminal/FolderCommands.h"
#include "terminal/SearchCommands.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace Pemrox {

namespace {

// These verbs share one runner, which gets the last word of the prefix, such as "add", as its
// argument.
const std::array<QString, 8> &gitVerbPrefixes()
{
    static const std::array<QString, 8> prefixes{u"git add"_qs,   u"git reset"_qs, u"git checkout"_qs,
                                                 u"git switch"_qs, u"git merge"_qs, u"git stash"_qs,
                                                 u"git clean"_qs,  u"git revert"_qs};
    return prefixes;
}

// Matched without regard to case. Other words may stand before the flag: "git log --stat -p"
// matches, while "git log --pretty=short" does not and ends up at the plain log route.
const std::array<QString, 6> &gitDiffPatterns()
{
    // -p and --patch count as whole words only (not the -p inside --pretty).
    static const std::array<QString, 6> patterns{u"^git\\s+diff"_qs,
                                                 u"^git\\s+show"_qs,
                                                 u"^git\\s+log\\s+(?:.*\\s)?-p(?:\\s|$)"_qs,
                                                 u"^git\\s+log\\s+(?:.*\\s)?--patch(?:\\s|$)"_qs,
                                                 u"^git\\s+stash\\s+show\\s+-p(?:\\s|$)"_qs,
                                                 u"^git\\s+format-patch"_qs};
    return patterns;
}

const QStringList &packageManagerWords()
{
    static const QStringList words{u"npm"_qs, u"pnpm"_qs, u"bun"_qs, u"yarn"_qs, u"pip"_qs, u"pip3"_qs, u"uv"_qs};
    return words;
}

// Knows nothing of quotes: a quoted argument with blanks comes out as several words.
QStringList whitespaceWords(const QString &text)
{
    static const QRegularExpression whitespace(u"\\s+"_qs);
    return text.split(whitespace, Qt::SkipEmptyParts);
}

// The word itself, or the word followed by a blank and more.
bool isCommand(const QString &t, const QString &word)
{
    // The blank after the word is what keeps "lsof" from counting as "ls".
    return t == word || (t.startsWith(word) && t.size() > word.size() && t.at(word.size()) == u' ');
}

enum class Quote { none, single, dbl };

// Walks the line as the shell reads its quotes and escapes: `test` sees each character outside
// single quotes that is not escaped, with the quote it stands in; true when a test said true.
template<typename Test>
bool anyShellCharacter(const QString &line, Test test)
{
    Quote quote = Quote::none;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Nothing is special inside single quotes, not even a backslash, so only the closing quote
        // is looked for.
        if (quote == Quote::single) {
            if (c == u'\'')
                quote = Quote::none;
            continue;
        }
        // Skips the escaped character along with the backslash; the test sees neither, and an
        // escaped quote does not change the state.
        if (c == u'\\') {
            ++i;
            continue;
        }
        // Runs before the state changes, so an opening quote is tested with the state outside it
        // and a closing double quote with the state inside.
        if (test(i, quote))
            return true;
        if (quote == Quote::dbl) {
            if (c == u'"')
                quote = Quote::none;
            continue;
        }
        if (c == u'\'')
            quote = Quote::single;
        else if (c == u'"')
            quote = Quote::dbl;
    }
    // An unclosed quote is no error; the walk just ends with the line.
    return false;
}

} // namespace

// True when the line is one command without substitution. "echo 'a|b'" and "echo a\;b" are simple;
// "a | b" and "echo "$(date)"" are not. "echo $HOME" is simple as well, since a plain variable is
// left to isLiteralCommandLine.
bool isSimpleCommandLine(const QString &line)
{
    return !anyShellCharacter(line, [&line](qsizetype i, Quote quote) {
        const QChar c = line.at(i);
        if (c == u'`' || (c == u'$' && i + 1 < line.size() && line.at(i + 1) == u'('))
            return true; // also inside double quotes, where the shell still runs it
        // A single & counts like &&, and a line break separates commands just as ";" does.
        return quote == Quote::none
            && (c == u'|' || c == u'<' || c == u'>' || c == u';' || c == u'&' || c == u'\n' || c == u'\r');
    });
}

// Stricter than simple: no variables and no globs either. Views that take file names from the line
// need this, because they would read "*.txt" as a name. Within double quotes "$" still expands but
// "*" does not, hence the different quote tests.
bool isLiteralCommandLine(const QString &line)
{
    if (!isSimpleCommandLine(line))
        return false;
    return !anyShellCharacter(line, [&line](qsizetype i, Quote quote) {
        const QChar c = line.at(i);
        return c == u'$' || (quote == Quote::none && (c == u'*' || c == u'?' || c == u'['));
    });
}

// Starts at the third word, past a command of two words: "git rebase -q main" gives "main".
std::optional<QString> firstPositionalArgument(const QString &line)
{
    const QStringList words = whitespaceWords(line);
    for (qsizetype i = 2; i < words.size(); ++i) {
        if (!words.at(i).startsWith(u'-'))
            return words.at(i);
    }
    return std::nullopt;
}

// "git rebase main" counts even without -i, because it names a base. A bare "git rebase" does not
// and goes on to the later tests in route.
bool isInteractiveRebaseCommand(const QString &line)
{
    static const QStringList controlFlags{u"--abort"_qs, u"--continue"_qs, u"--skip"_qs, u"--quit"_qs, u"--help"_qs};
    if (!line.startsWith(u"git rebase"))
        return false;
    const QStringList words = whitespaceWords(line);
    for (const QString &word : words) {
        // These flags steer a rebase under way or ask for help, so one of them rules out the view
        // even when -i is present.
        if (controlFlags.contains(word))
            return false;
    }
    if (words.contains(u"-i"_qs) || words.contains(u"--interactive"_qs))
        return true;
    const auto base = firstPositionalArgument(line);
    return base && !base->isEmpty();
}

// Only the first word decides, in any case: "ATS check this" gives "ats" with AtsAgent. route
// stores the word as the argument and the second value as the agent.
std::optional<std::pair<QString, QString>> analysisAgentForLine(const QString &line)
{
    const QStringList words = whitespaceWords(line);
    if (words.isEmpty())
        return std::nullopt;
    const QString word = words.first().toLower();
    if (word == u"ats")
        return std::pair{word, u"AtsAgent"_qs};
    if (word == u"edu")
        return std::pair{word, u"EducationAgent"_qs};
    return std::nullopt;
}

// "npm i", "pnpm add x" and "uv pip install x" count; "npm run build" does not.
bool isPackageInstallCommand(const QString &line)
{
    static const QStringList installVerbs{u"install"_qs, u"i"_qs, u"add"_qs};
    const QStringList w = line.split(u' ', Qt::SkipEmptyParts);
    if (w.isEmpty())
        return false;
    // yarn without a verb installs the project's packages; the other managers need one.
    if (w.size() == 1 && w.first() == u"yarn")
        return true;
    if (!packageManagerWords().contains(w.first()) || w.size() == 1)
        return false;
    if (installVerbs.contains(w.at(1)))
        return true;
    // Here the verb stands one word later. The size test keeps at(2) within the list for a bare
    // "uv pip".
    return w.first() == u"uv" && w.at(1) == u"pip" && w.size() > 2 && w.at(2) == u"install";
}

// Names the operation for the runner, which dispatch also gives the typed line. Any other
// subcommand, such as info, gives nullopt and leaves the line to the later tests.
std::optional<QString> brewOperationWord(const QString &line)
{
    const QStringList words = splitAtBlanks(trimBlanks(line));
    if (words.size() < 2 || words.first() != u"brew")
        return std::nullopt;
    const QString &subcommand = words.at(1);
    // remove is another name for uninstall in brew; folding the two gives the runner one word to
    // handle.
    if (subcommand == u"remove")
        return u"uninstall"_qs;
    static const QStringList operations{u"update"_qs, u"upgrade"_qs, u"cleanup"_qs, u"install"_qs, u"uninstall"_qs};
    if (operations.contains(subcommand))
        return subcommand;
    return std::nullopt;
}

void showBrewMarket(TerminalViewModel &tab, const CommandRun &run)
{
    // The record is default-constructed, so nothing from the typed line reaches the card. The run
    // completes even if the encoding yields nothing.
    if (const auto json = encodeRecord(BrewMarketData{}))
        tab.appendTypedEntry(EntryType::brewMarketUI, *json);
    completeSoon(tab, run, 0);
}

// A null pointer is replaced by default entry points, which is why dispatch can dereference
// m_entryPoints without a test.
ShellCommandRouter::ShellCommandRouter(std::shared_ptr<CommandEntryPoints> entryPoints)
    : m_entryPoints(entryPoints ? std::move(entryPoints) : std::make_shared<CommandEntryPoints>())
{
}

// The order of the tests is part of the behaviour: moving one can change which view a line gets.
RouteDecision ShellCommandRouter::route(const QString &line, const InteractiveTest &isInteractive)
{
    const QString t = trimBlanks(line);
    // A line the shell would pipe, redirect, sequence or expand runs for real.
    const bool simple = isSimpleCommandLine(t);
    const bool literal = simple && isLiteralCommandLine(t);
    auto to = [](ShellRoute route, QString argument = {}, QString agent = {}) {
        return RouteDecision{route, std::move(argument), std::move(agent)};
    };

    if (simple) {
        // A simple line is enough for cd, because changeDirectory hands a line such as "cd $DIR"
        // to the shell itself. ls reads the folder without a shell and so needs a literal line.
        if (isCommand(t, u"cd"_qs))
            return to(ShellRoute::changeDirectory);
        if (literal && isCommand(t, u"ls"_qs))
            return to(ShellRoute::listDirectory);
        // grep, like find below, really runs the typed line, so variables and globs are allowed.
        // Without arguments neither is routed here.
        if (t.startsWith(u"grep "))
            return to(ShellRoute::grep);
        // The viewer opens the file named by the argument, and no shell would expand a variable or
        // glob in it.
        if (literal && isCommand(t, u"cat"_qs))
            return to(ShellRoute::catViewer, firstFileArgument(t, u"cat"_qs));
        // sed -i edits its files: that sed must run.
        if (literal && isCommand(t, u"sed"_qs) && !sedEditsInPlace(t))
            return to(ShellRoute::sedViewer, sedFileArgument(t));
        if (t.startsWith(u"find "))
            return to(ShellRoute::find);
        if (isCommand(t, u"git status"_qs))
            return to(ShellRoute::gitStatus);
        if (isCommand(t, u"git commit"_qs))
            return to(ShellRoute::gitCommit);
        if (isInteractiveRebaseCommand(t))
            return to(ShellRoute::interactiveRebase);
        // Must stand before the verb table, where "git stash" would claim it. With options added
        // it no longer matches here and does go there.
        if (t == u"git stash list")
            return to(ShellRoute::gitStashList);
        if (t.startsWith(u"resolve ")) {
            QString file = firstFileArgument(line, u"resolve"_qs);
            // When no file argument is found, all that follows "resolve " (8 characters) is taken
            // as the name.
            if (file.isEmpty())
                file = t.mid(8).trimmed();
            // Double quotes are taken out because the raw remainder may still hold them.
            return to(ShellRoute::conflictResolver, file.remove(u'"'));
        }
        if (isCommand(t, u"git blame"_qs))
            return to(ShellRoute::gitBlame);
        // Stands before the diff patterns, so that "git log --graph -p" shows the graph.
        if (isCommand(t, u"git log"_qs) && t.contains(u"--graph"))
            return to(ShellRoute::gitGraph);
        for (const QString &prefix : gitVerbPrefixes()) {
            // The space is required, so a longer verb that merely begins with one of these does
            // not match. section(' ', -1) cuts "git add" down to "add".
            if (t == prefix || t.startsWith(prefix + u' '))
                return to(ShellRoute::gitGeneric, prefix.section(u' ', -1));
        }
        // Comes before the plain log route, which would otherwise take "git log -p" as well.
        for (const QString &pattern : gitDiffPatterns()) {
            const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
            if (expression.isValid() && expression.match(t).hasMatch())
                return to(ShellRoute::gitDiff);
        }
        if (isCommand(t, u"git log"_qs))
            return to(ShellRoute::gitLog);
        // Only these listing forms have a view; "git branch -d x" changes branches and goes on to
        // the later tests.
        if (t == u"git branch" || t == u"git branch -a" || t == u"git branch -r")
            return to(ShellRoute::gitBranch);
        if (isCommand(t, u"git pull"_qs))
            return to(ShellRoute::gitPull);
        if (isCommand(t, u"git push"_qs))
            return to(ShellRoute::gitPush);
        if (t.startsWith(u"git clone "))
            return to(ShellRoute::gitClone);
    }
    // The rest of an analysis line is its prompt, whatever it holds.
    if (const auto analysis = analysisAgentForLine(t))
        return to(ShellRoute::agentAnalysis, analysis->first, analysis->second);
    if (simple) {
        if (isCommand(t, u"brew ls"_qs) || isCommand(t, u"brew list"_qs))
            return to(ShellRoute::brewList);
        if (t == u"brew market" || t == u"brew store")
            return to(ShellRoute::brewMarket);
        if (const auto operation = brewOperationWord(t))
            return to(ShellRoute::brewOperation, *operation);
        if (isPackageInstallCommand(t))
            return to(ShellRoute::packageInstall);
        if (t == u"node ls" || t == u"node list")
            return to(ShellRoute::nodeVersions);
        if (isCommand(t, u"lsof"_qs))
            return to(ShellRoute::listPorts);
    }
    // Asked last, so that a line with a view of its own does not open a terminal. Lines that are
    // not simple get here too, the test receives the line untrimmed, and an empty function counts
    // as no.
    if (isInteractive && isInteractive(line))
        return to(ShellRoute::interactive);
    return to(ShellRoute::plain);
}

void ShellCommandRouter::dispatch(TerminalViewModel &tab, const CommandRun &run, const QString &line) const
{
    // The lambda may hold the tab by reference because route calls it before returning and does
    // not keep it.
    const RouteDecision decision = route(line, [&tab](const QString &l) { return tab.isInteractiveCommand(l); });
    CommandEntryPoints &features = *m_entryPoints;
    // There is no default case, so compilers can point out a ShellRoute that has none here.
    switch (decision.route) {
    case ShellRoute::changeDirectory:
        return changeDirectory(tab, run, line);
    case ShellRoute::listDirectory:
        return listDirectory(tab, run, line);
    case ShellRoute::grep:
        return runGrep(tab, run, line);
    case ShellRoute::catViewer:
        return showFileViewer(tab, run, decision.argument, u"cat"_qs, line);
    case ShellRoute::sedViewer:
        return showFileViewer(tab, run, decision.argument, u"sed"_qs, line);
    case ShellRoute::find:
        return runFind(tab, run, line);
    case ShellRoute::gitStatus:
        return features.runGitStatus(tab, run, line);
    case ShellRoute::gitCommit:
        return features.runGitCommit(tab, run, line);
    case ShellRoute::interactiveRebase:
        return features.launchInteractiveRebase(tab, run, line);
    case ShellRoute::gitStashList:
        return features.showGitStashList(tab, run, line);
    case ShellRoute::conflictResolver:
        return features.showConflictResolver(tab, run, line, decision.argument);
    case ShellRoute::gitBlame:
        // Blame receives the trimmed line, where the neighbouring git routes pass it as typed.
        return features.launchGitBlame(tab, run, trimBlanks(line));
    case ShellRoute::gitGraph:
        return features.showGitGraph(tab, run, line);
    case ShellRoute::gitGeneric:
        return features.runGitGenericCommand(tab, run, line, decision.argument);
    case ShellRoute::gitDiff:
        return features.runGitDiff(tab, run, line);
    case ShellRoute::gitLog:
        return features.runGitLog(tab, run, line);
    case ShellRoute::gitBranch:
        return features.runGitBranch(tab, run, line);
    case ShellRoute::gitPull:
        return features.runGitPull(tab, run, line);
    case ShellRoute::gitPush:
        return features.runGitPush(tab, run, line);
    case ShellRoute::gitClone:
        return features.launchGitClone(tab, run, line);
    case ShellRoute::agentAnalysis:
        // The agent goes before the typed word, the reverse of their order in RouteDecision.
        return features.launchAgentAnalysis(tab, run, line, decision.agent, decision.argument);
    case ShellRoute::brewList:
        return features.showBrewList(tab, run, line);
    case ShellRoute::brewMarket:
        return showBrewMarket(tab, run);
    case ShellRoute::brewOperation:
        return features.runBrewOperation(tab, run, decision.argument, line);
    case ShellRoute::packageInstall:
        return features.launchPackageInstall(tab, run, line);
    case ShellRoute::nodeVersions:
        return features.showNodeVersions(tab, run, line);
    case ShellRoute::listPorts:
        return listPorts(tab, run, line);
    case ShellRoute::interactive:
        return tab.runInPTY(run, line);
    case ShellRoute::plain:
        return tab.runWithExecutor(run, line);
    }
}

// The function owns a copy of the router, so it stays valid after this object is gone. The copy
// shares the same entry points, so state kept in them is common to both.
TerminalViewModel::ShellCommandDispatcher ShellCommandRouter::dispatcher() const
{
    auto router = std::make_shared<const ShellCommandRouter>(*this);
    return [router](TerminalViewModel &tab, const CommandRun &run, const QString &line) {
        router->dispatch(tab, run, line);
    };
}

TerminalViewModel::ShellCommandDispatcher ShellCommandRouter::defaultDispatcher()
{
    // One router on the default entry points, shared by every tab without features.
    static const auto router = std::make_shared<const ShellCommandRouter>();
    // The static router needs no capture and lives until the program ends, so the function can be
    // copied freely among tabs.
    return [](TerminalViewModel &tab, const CommandRun &run, const QString &line) { router->dispatch(tab, run, line); };
}

} // namespace Pemrox
