// A feature plugged in through the one install call: in the app's tabs and in tabctl.
#include "ProbeFeature.h"
#include "Tabctl.h"
#include "TestSupport.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::waitUntil;

namespace {

struct Typed
{
    QString output;
    std::optional<int> exitCode;
};

// Types a line into the tab and waits until it is idle: the last output and the command's exit code.
Typed type(TerminalViewModel &tab, const QString &line)
{
    tab.updateInput(line);
    tab.executeCurrentInput();
    // A timeout is recorded as a failure but does not stop the helper, which then returns whatever
    // the history holds by that time.
    EXPECT_TRUE(waitUntil([&] { return !tab.isBusy(); }));
    Typed typed;
    // The loop runs over the whole history and overwrites the value at each command entry, so the
    // code of the latest command is the one left.
    for (const auto &entry : tab.session().history()) {
        if (entry.type == EntryType::command)
            typed.exitCode = entry.exitCode;
    }
    typed.output = tab.session().history().back().content;
    return typed;
}

} // namespace

TEST(FeatureInstall, StackedEntryPointsAndSlashWordsReachEveryTab)
{
    QTemporaryDir dir;
    // The counter belongs to the process and may already have moved in another test, so the check
    // below compares against this value. The two tabs are the one the TabManager starts with and
    // the one opened by path.
    const int before = Pemrox::Test::probeTabsInstalled();
    const auto install = installFeatures({Pemrox::Test::probeFeature()});
    TabManager tabs(nullptr, install->tabInitializer());
    tabs.openTabAtPath(dir.path());
    // The first tab went through the initializer too.
    EXPECT_EQ(Pemrox::Test::probeTabsInstalled(), before + 2);

    TerminalViewModel &tab = *tabs.activeTab();
    // The exit codes tell the layers apart: the status layer completes with 0 and the log layer
    // with 3, so a line that reached the wrong layer would show in both text and code.
    const auto status = type(tab, u"git status"_qs);
    EXPECT_EQ(status.output, u"status layer: git status"_qs);
    EXPECT_EQ(status.exitCode, 0);
    const auto log = type(tab, u"git log"_qs);
    EXPECT_EQ(log.output, u"log layer: git log"_qs);
    EXPECT_EQ(log.exitCode, 3);
    // A route neither layer took falls through to the defaults: a plain run.
    EXPECT_TRUE(type(tab, u"git branch"_qs).output.contains(u"not a git repository"_qs));

    EXPECT_EQ(type(tab, u"/probe hello"_qs).output, u"probe: hello"_qs);
    // The returned registration has to be kept, because the word lasts as long as it does. It is
    // added after the tabs were made and still reaches the open one.
    auto later = install->slashCommands().registerCommand(
        u"/later"_qs, [](TabContext &t, const CommandRun &run, const SlashCommandLine &) {
            t.appendOutputEntry(u"later"_qs);
            t.completeCommand(run, 0);
        });
    EXPECT_EQ(type(tab, u"/later"_qs).output, u"later"_qs);
    // Giving up the registration takes the word away again, and the same line now ends as an
    // unknown command with exit code 1.
    later.reset();
    const auto gone = type(tab, u"/later"_qs);
    EXPECT_EQ(gone.output, u"Unknown command: /later\nType /help for available commands.\n"_qs);
    EXPECT_EQ(gone.exitCode, 1);
}

TEST(FeatureInstall, TabctlInstallsTheSameFeatures)
{
    QTemporaryDir dir;
    Pemrox::Test::TabctlRun run;
    run.program = QStringLiteral(TABCTL_PROBE_PATH);
    run.arguments = {u"--cwd"_qs, dir.path()};
    run.input = "git status\ngit log\n/probe from tabctl\n/nothing\n";
    // The input includes lines that end with 3 and 1, so the helper must not insist on a
    // successful run.
    run.expectSuccess = false;
    const auto result = Pemrox::Test::runTabctl(run);
    ASSERT_TRUE(result.json.is_array());

    std::vector<std::string> outputs;
    std::vector<int> exitCodes;
    // Entries are sorted into two lists by type, both in the order of the run. A command without
    // an exit code is kept as -1, so the codes still line up with the typed lines.
    for (const auto &entry : result.entries) {
        if (entry.type == "output")
            outputs.push_back(entry.content.toStdString());
        else if (entry.type == "command")
            exitCodes.push_back(entry.exitCode.value_or(-1));
    }
    EXPECT_EQ(outputs, (std::vector<std::string>{"status layer: git status", "log layer: git log", "probe: from tabctl",
                                                 "Unknown command: /nothing\nType /help for available commands.\n"}));
    // One code per typed line: status 0, log 3, the probe word 0 and the unknown word 1.
    EXPECT_EQ(exitCodes, (std::vector<int>{0, 3, 0, 1}));
}
