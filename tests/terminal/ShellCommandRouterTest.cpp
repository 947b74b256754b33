#include "terminal/ShellCommandRouter.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::waitUntil;

namespace {

// Records which entry point a line reached, with what, and completes the run.
class RecordingEntryPoints final : public CommandEntryPoints
{
public:
    // One entry per call, in call order, so a test can tell a missing, wrong or repeated call by
    // comparing the whole list.
    QStringList calls;

    // Shared end of every override below. Each override builds a text of its name, followed where
    // useful by a bar and the value under test, and this text is what the call column of the table
    // holds.
    void record(TabContext &tab, const CommandRun &run, const QString &call)
    {
        calls << call;
        // Completing the run with exit code 0 is the entry point's duty once it has taken the run
        // over; without it the run would stay active and the table test would fail on isRunActive.
        tab.completeCommand(run, 0);
    }
    // Records the line as received, so the table also shows that the router hands it on unchanged.
    void runGitStatus(TabContext &t, const CommandRun &r, const QString &l) override { record(t, r, u"runGitStatus|"_qs + l); }
    void runGitCommit(TabContext &t, const CommandRun &r, const QString &l) override { record(t, r, u"runGitCommit|"_qs + l); }
    void launchInteractiveRebase(TabContext &t, const CommandRun &r, const QString &l) override
    {
        record(t, r, u"launchInteractiveRebase|"_qs + l);
    }
    // Records the name alone; the line it receives is not checked through this call.
    void showGitStashList(TabContext &t, const CommandRun &r, const QString &) override { record(t, r, u"showGitStashList"_qs); }
    // Records the file and not the line, which checks the unquoting: resolve "a b.txt" has to
    // arrive as a b.txt, without its quotes.
    void showConflictResolver(TabContext &t, const CommandRun &r, const QString &, const QString &file) override
    {
        record(t, r, u"showConflictResolver|"_qs + file);
    }
    void launchGitBlame(TabContext &t, const CommandRun &r, const QString &l) override { record(t, r, u"launchGitBlame|"_qs + l); }
    void showGitGraph(TabContext &t, const CommandRun &r, const QString &) override { record(t, r, u"showGitGraph"_qs); }
    // The verb is what tells the generic git commands apart: git stash show -p arrives here with
    // stash, and git add . with add.
    void runGitGenericCommand(TabContext &t, const CommandRun &r, const QString &, const QString &verb) override
    {
        record(t, r, u"runGitGenericCommand|"_qs + verb);
    }
    void runGitDiff(TabContext &t, const CommandRun &r, const QString &l) override { record(t, r, u"runGitDiff|"_qs + l); }
    void runGitLog(TabContext &t, const CommandRun &r, const QString &) override { record(t, r, u"runGitLog"_qs); }
    void runGitBranch(TabContext &t, const CommandRun &r, const QString &l) override { record(t, r, u"runGitBranch|"_qs + l); }
    void runGitPull(TabContext &t, const CommandRun &r, const QString &l) override { record(t, r, u"runGitPull|"_qs + l); }
    void runGitPush(TabContext &t, const CommandRun &r, const QString &l) override { record(t, r, u"runGitPush|"_qs + l); }
    void launchGitClone(TabContext &t, const CommandRun &r, const QString &l) override { record(t, r, u"launchGitClone|"_qs + l); }
    // The record puts the word before the agent, the reverse of the parameter order. The line ATS
    // therefore gives launchAgentAnalysis|ats|AtsAgent, which also shows that the word arrives in
    // lower case.
    void launchAgentAnalysis(TabContext &t, const CommandRun &r, const QString &, const QString &agent,
                             const QString &word) override
    {
        record(t, r, u"launchAgentAnalysis|"_qs + word + u'|' + agent);
    }
    void showBrewList(TabContext &t, const CommandRun &r, const QString &) override { record(t, r, u"showBrewList"_qs); }
    // Records the operation after the router has mapped it, so brew remove x is expected as
    // uninstall and not as remove.
    void runBrewOperation(TabContext &t, const CommandRun &r, const QString &operation, const QString &) override
    {
        record(t, r, u"runBrewOperation|"_qs + operation);
    }
    void launchPackageInstall(TabContext &t, const CommandRun &r, const QString &l) override
    {
        record(t, r, u"launchPackageInstall|"_qs + l);
    }
    void showNodeVersions(TabContext &t, const CommandRun &r, const QString &) override { record(t, r, u"showNodeVersions"_qs); }
};

// One row of the table: a line, the route it must take and, if given, the argument and the
// recorded call. The last two have defaults, so a row can stop after the route.
struct RouteCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters and digits, as GoogleTest requires of parameter names.
    const char *name;
    QString line;
    ShellRoute route;
    // A null string, the default, means the argument is not compared.
    QString argument = {};
    // Some rows with a feature route, such as checkout and brewListCask, leave this empty too; for
    // them only the decision is checked and nothing is dispatched.
    QString call = {}; // what the entry point records; empty for routes that are not features
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RouteCase. A failing case then shows the command line instead of a dump of the struct's bytes.
void PrintTo(const RouteCase &c, std::ostream *os)
{
    *os << c.line.toStdString();
}

// Needs no set-up of its own; it only ties RouteCase to the parameterized test.
class RouteTable : public ::testing::TestWithParam<RouteCase>
{
};

using R = ShellRoute;

// clang-format off
const RouteCase routeCases[] = {
    {"cdAlone", u"cd"_qs, R::changeDirectory},
    {"cdFolder", u"  cd sub\t"_qs, R::changeDirectory},
    {"cdWordPrefixOnly", u"cdx"_qs, R::plain},
    {"cdSequenced", u"cd sub; ls"_qs, R::plain},
    {"ls", u"ls"_qs, R::listDirectory},
    {"lsHidden", u"ls -la"_qs, R::listDirectory},
    {"lsPiped", u"ls -l | head"_qs, R::plain},
    {"lsGlob", u"ls *.txt"_qs, R::plain},
    {"lsQuotedGlob", u"ls 'a*b'"_qs, R::listDirectory},
    {"grep", u"grep -rn word ."_qs, R::grep},
    {"grepAlone", u"grep"_qs, R::plain},
    {"grepPiped", u"grep foo x | wc -l"_qs, R::plain},
    {"grepQuotedBar", u"grep \"a|b\" x"_qs, R::grep},
    {"grepSubshellInQuotes", u"grep \"$(whoami)\" x"_qs, R::plain},
    {"grepBackticks", u"grep `whoami` x"_qs, R::plain},
    {"cat", u"cat -n notes.txt"_qs, R::catViewer, u"notes.txt"_qs},
    {"catAlone", u"cat"_qs, R::catViewer, u""_qs},
    {"catRedirected", u"cat a b > c"_qs, R::plain},
    {"catPiped", u"cat a.txt | wc -l"_qs, R::plain},
    {"catBackground", u"cat a &"_qs, R::plain},
    {"catVariable", u"cat \"$HOME/x\""_qs, R::plain},
    {"sedPrint", u"sed -n 1,5p notes.txt"_qs, R::sedViewer, u"notes.txt"_qs},
    {"sedInPlace", u"sed -i s/a/b/ notes.txt"_qs, R::plain},
    {"sedInPlaceCluster", u"sed -Ei.bak s/a/b/ notes.txt"_qs, R::plain},
    {"sedInPlaceLong", u"sed --in-place=.bak s/a/b/ f"_qs, R::plain},
    {"sedScriptWithI", u"sed -e s/i/j/ notes.txt"_qs, R::sedViewer, u"notes.txt"_qs},
    {"find", u"find . -name '*.txt'"_qs, R::find},
    {"findAlone", u"find"_qs, R::plain},
    {"gitStatus", u"git status -s"_qs, R::gitStatus, {}, u"runGitStatus|git status -s"_qs},
    {"gitStatusSequenced", u"git status; make"_qs, R::plain},
    {"gitStatusUpperCase", u"GIT STATUS"_qs, R::plain},
    {"gitCommit", u"git commit -m x"_qs, R::gitCommit, {}, u"runGitCommit|git commit -m x"_qs},
    {"rebaseOntoBranch", u"git rebase main"_qs, R::interactiveRebase, {}, u"launchInteractiveRebase|git rebase main"_qs},
    {"rebaseInteractive", u"git rebase -i HEAD~3"_qs, R::interactiveRebase, {}, u"launchInteractiveRebase|git rebase -i HEAD~3"_qs},
    {"rebaseContinue", u"git rebase --continue"_qs, R::plain},
    {"rebaseAlone", u"git rebase"_qs, R::plain},
    {"stashList", u"git stash list"_qs, R::gitStashList, {}, u"showGitStashList"_qs},
    {"resolveQuoted", u"resolve \"a b.txt\""_qs, R::conflictResolver, u"a b.txt"_qs, u"showConflictResolver|a b.txt"_qs},
    {"blame", u"git blame f.c"_qs, R::gitBlame, {}, u"launchGitBlame|git blame f.c"_qs},
    {"graph", u"git log --graph --oneline"_qs, R::gitGraph, {}, u"showGitGraph"_qs},
    {"graphInsideEcho", u"echo git log --graph"_qs, R::plain},
    {"stashShowIsAVerb", u"git stash show -p"_qs, R::gitGeneric, u"stash"_qs, u"runGitGenericCommand|stash"_qs},
    {"add", u"git add ."_qs, R::gitGeneric, u"add"_qs, u"runGitGenericCommand|add"_qs},
    {"checkout", u"git checkout -b x"_qs, R::gitGeneric, u"checkout"_qs},
    {"revertAlone", u"git revert"_qs, R::gitGeneric, u"revert"_qs},
    {"addWithoutBlank", u"git addx"_qs, R::plain},
    {"stashShowTwoBlanks", u"git  stash show -p"_qs, R::gitDiff},
    {"diffUpperCase", u"GIT DIFF"_qs, R::gitDiff, {}, u"runGitDiff|GIT DIFF"_qs},
    {"show", u"git show HEAD"_qs, R::gitDiff},
    {"logPatch", u"git log -p"_qs, R::gitDiff},
    {"logPatchThenCount", u"git log -p -3"_qs, R::gitDiff, {}, u"runGitDiff|git log -p -3"_qs},
    {"logPatchAfterOptions", u"git log --stat\t--patch"_qs, R::gitDiff},
    {"logPrettyIsNoPatch", u"git log --pretty=oneline"_qs, R::gitLog, {}, u"runGitLog"_qs},
    {"logNoPatchIsNoPatch", u"git log --no-patch -2"_qs, R::gitLog},
    {"logPathEndingInP", u"git log src/a-p"_qs, R::gitLog},
    {"logGraphWithPatch", u"git log --graph -p"_qs, R::gitGraph},
    {"logCount", u"git log -5"_qs, R::gitLog},
    {"formatPatch", u"git format-patch -1"_qs, R::gitDiff},
    {"log", u"git log --oneline"_qs, R::gitLog, {}, u"runGitLog"_qs},
    {"branch", u"git branch -a"_qs, R::gitBranch, {}, u"runGitBranch|git branch -a"_qs},
    {"branchVerbose", u"git branch -v"_qs, R::plain},
    {"branchNamed", u"git branch foo"_qs, R::plain},
    {"branchRemote", u"git branch -r"_qs, R::gitBranch, {}, u"runGitBranch|git branch -r"_qs},
    {"fetch", u"git fetch"_qs, R::plain},
    {"cloneAlone", u"git clone"_qs, R::plain},
    {"pull", u"git pull"_qs, R::gitPull, {}, u"runGitPull|git pull"_qs},
    {"push", u"git push origin main"_qs, R::gitPush, {}, u"runGitPush|git push origin main"_qs},
    {"clone", u"git clone https://example.com/x.git"_qs, R::gitClone, {}, u"launchGitClone|git clone https://example.com/x.git"_qs},
    {"atsUpperCase", u"ATS"_qs, R::agentAnalysis, u"ats"_qs, u"launchAgentAnalysis|ats|AtsAgent"_qs},
    {"eduWithPipeInPrompt", u"edu explain a | b"_qs, R::agentAnalysis, u"edu"_qs, u"launchAgentAnalysis|edu|EducationAgent"_qs},
    {"brewLs", u"brew ls"_qs, R::brewList, {}, u"showBrewList"_qs},
    {"brewListCask", u"brew list --cask"_qs, R::brewList},
    {"brewMarket", u"brew market"_qs, R::brewMarket},
    {"brewStore", u"brew store"_qs, R::brewMarket},
    {"brewInstallUpdateChecker", u"brew install update-checker"_qs, R::brewOperation, u"install"_qs, u"runBrewOperation|install"_qs},
    {"brewUpdaterRunsPlain", u"brew updater"_qs, R::plain},
    {"brewInfoRunsPlain", u"brew info wget"_qs, R::plain},
    {"brewRemove", u"brew remove x"_qs, R::brewOperation, u"uninstall"_qs, u"runBrewOperation|uninstall"_qs},
    {"brewUpgrade", u"brew upgrade"_qs, R::brewOperation, u"upgrade"_qs},
    {"brewCleanup", u"brew cleanup -s"_qs, R::brewOperation, u"cleanup"_qs},
    {"brewInstall", u"brew install wget"_qs, R::brewOperation, u"install"_qs},
    {"yarnAlone", u"yarn"_qs, R::packageInstall, {}, u"launchPackageInstall|yarn"_qs},
    {"npmI", u"npm i lodash"_qs, R::packageInstall},
    {"bunAdd", u"bun add x"_qs, R::packageInstall},
    {"pip3Install", u"pip3 install -r requirements.txt"_qs, R::packageInstall},
    {"uvPipInstall", u"uv pip install x"_qs, R::packageInstall},
    {"npmAlone", u"npm"_qs, R::plain},
    {"npmCi", u"npm ci"_qs, R::plain},
    {"yarnBuild", u"yarn build"_qs, R::plain},
    {"nodeLs", u"node ls"_qs, R::nodeVersions, {}, u"showNodeVersions"_qs},
    {"lsof", u"lsof"_qs, R::listPorts},
    {"lsofPort", u"lsof -i :3000"_qs, R::listPorts},
    {"lsofx", u"lsofx"_qs, R::plain},
    {"interactive", u"vim notes.txt"_qs, R::interactive},
    {"plain", u"echo hi"_qs, R::plain},
};
// clang-format on

} // namespace

// Runs once per row, in two stages: first the pure decision, then, for rows with an expected call,
// a real dispatch on a tab.
TEST_P(RouteTable, RoutesTheLine)
{
    const RouteCase &c = GetParam();
    // The caller supplies the test for interactive programs. This one accepts lines that start
    // with vim, which is enough for the interactive row and keeps the result independent of any
    // real list of programs.
    const auto decision = ShellCommandRouter::route(c.line, [](const QString &line) { return line.startsWith(u"vim"); });
    // Compared as integers, so a failure prints the two route numbers.
    EXPECT_EQ(int(decision.route), int(c.route));
    // Tests for null and not for empty, so that a row can also demand an empty argument.
    if (!c.argument.isNull()) {
        EXPECT_EQ(decision.argument, c.argument);
    }
    if (c.call.isEmpty())
        return;

    // A feature route reaches exactly its entry point, which takes the run over.
    QTemporaryDir dir;
    // The session starts in the temporary folder, which is declared first and so outlives the tab.
    TerminalViewModel tab{ShellSession(dir.path())};
    // Shared with the router, while the test keeps its own pointer to read the calls afterwards.
    auto features = std::make_shared<RecordingEntryPoints>();
    const ShellCommandRouter router(features);
    const auto run = tab.beginCommand(c.line);
    router.dispatch(tab, run, c.line);
    // Comparing with a one-element list also fails if the entry point is reached twice or a second
    // one is called as well.
    EXPECT_EQ(features->calls, QStringList{c.call});
    // Needs no waiting, because the recorder completes the run inside the dispatch call.
    EXPECT_FALSE(tab.isRunActive(run));
}

// Names each case after its row, giving for example Lines/RouteTable.RoutesTheLine/cdAlone, so a
// single row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Lines, RouteTable, ::testing::ValuesIn(routeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Calls the parsing helpers directly, for edge cases that a route alone would not show.
TEST(ShellCommandRouter, DetectionFunctions)
{
    // The command, its subcommand and the option -i are passed over, which leaves main.
    EXPECT_EQ(firstPositionalArgument(u"git rebase -i main"_qs), u"main"_qs);
    EXPECT_EQ(firstPositionalArgument(u"git rebase"_qs), std::nullopt);
    // Words that begin with a dash do not count as positional, even where one follows an option
    // that could take a value.
    EXPECT_EQ(firstPositionalArgument(u"git rebase --onto -x"_qs), std::nullopt);

    EXPECT_EQ(analysisAgentForLine(u""_qs), std::nullopt);
    // The word must match as a whole; a longer word that merely begins with ats selects no agent.
    EXPECT_EQ(analysisAgentForLine(u"atsx"_qs), std::nullopt);
    // With nothing after the word, a default prompt is built from the word as passed in, hence ats
    // and not ATS.
    EXPECT_EQ(analysisPrompt(u"ATS"_qs, u"ats"_qs), u"Launch ats analysis"_qs);
    // Blanks before the word, after it and at the end of the line are dropped from the prompt.
    EXPECT_EQ(analysisPrompt(u"  edu  explain closures "_qs, u"edu"_qs), u"explain closures"_qs);

    // Shell operators lose their meaning inside quotes or after a backslash, so these two lines
    // remain a single command.
    EXPECT_TRUE(isSimpleCommandLine(u"grep 'a;b' x"_qs));
    // The doubled backslash is C++ escaping; the line tested is cat a\;b.
    EXPECT_TRUE(isSimpleCommandLine(u"cat a\\;b"_qs));
    EXPECT_FALSE(isSimpleCommandLine(u"cat x 2>&1"_qs));
    // A line break separates commands just as a semicolon does.
    EXPECT_FALSE(isSimpleCommandLine(u"ls\nrm x"_qs));
}

// Goes through the tab's own dispatch instead of a router built by the test, so the behaviour seen
// is that of a tab on which no entry points were set.
TEST(ShellCommandRouter, BuiltInCardsAndTheDefaultEntryPoints)
{
    QTemporaryDir dir;
    TerminalViewModel tab{ShellSession(dir.path())};
    QStringList turns;
    // Replaces the start of an AI turn: it notes the prompt and the agent, with a dash for no
    // agent, and asks no model.
    tab.aiTurnStarter = [&](TabContext &t, const CommandRun &run, const QString &prompt,
                            const std::optional<QList<FileAttachment>> &, const std::optional<QString> &agent) {
        turns << prompt + u'|' + agent.value_or(u"-"_qs);
        // Ends the run at once; otherwise the tab would stay busy and the wait below would fail.
        t.completeCommand(run, 0);
    };

    const auto market = tab.beginCommand(u"brew market"_qs);
    tab.dispatchShellCommand(market, u"brew market"_qs);
    ASSERT_TRUE(waitUntil([&] { return !tab.isBusy(); }));
    // The card is the newest history entry, while the exit code checked below is read from the
    // oldest one.
    EXPECT_EQ(tab.session().history().back().type, EntryType::brewMarketUI);
    EXPECT_EQ(tab.session().history().back().content, u"{}"_qs);
    EXPECT_EQ(tab.session().history().front().exitCode, 0);

    // The lines run one after the other, each waited for, so the order of the noted turns is
    // fixed. The first carries its own prompt, the second falls back to the default one.
    for (const auto &line : {u"edu explain closures"_qs, u"ATS"_qs}) {
        tab.dispatchShellCommand(tab.beginCommand(line), line);
        ASSERT_TRUE(waitUntil([&] { return !tab.isBusy(); }));
    }
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // several macro arguments.
    EXPECT_EQ(turns, (QStringList{u"explain closures|EducationAgent"_qs, u"Launch ats analysis|AtsAgent"_qs}));

    // Without the git feature, a git line runs for real.
    tab.dispatchShellCommand(tab.beginCommand(u"git status"_qs), u"git status"_qs);
    ASSERT_TRUE(waitUntil([&] { return !tab.isBusy(); }));
    // This text comes from git itself, so the check relies on git being installed, on its English
    // messages and on a temporary folder that lies outside any repository.
    EXPECT_TRUE(tab.session().history().back().content.contains(u"not a git repository"_qs));
}
