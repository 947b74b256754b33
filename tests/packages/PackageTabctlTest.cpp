// The brew lines end to end through the headless driver, with the fake brew
// first on its PATH: the app's own entry-point stack answers them.
#include "session/PayloadRecords.h"

#include "FakeBrew.h"
#include "Tabctl.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Linux brew reaches PATH through the user's profile, which the login shell
// that captures the environment reads (and which may set PATH anew).
struct ProfilePath
{
    // Writes the same line to every profile name, since which one is read depends on the login
    // shell: bash prefers .bash_profile to .profile, zsh reads .zprofile. $PATH stays unexpanded
    // until the shell runs the line, so the fake's folder goes in front of whatever PATH holds by
    // then.
    explicit ProfilePath(const FakeBrew &brew)
    {
        for (const QString &name : names) {
            QFile file(testHome() + u'/' + name);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write("export PATH=\"" + brew.binPath().toUtf8() + ":$PATH\"\n");
        }
    }
    // Deletes the files outright; earlier contents of these names are not restored.
    ~ProfilePath()
    {
        for (const QString &name : names)
            QFile::remove(testHome() + u'/' + name);
    }
    const QStringList names{u".profile"_qs, u".bash_profile"_qs, u".zprofile"_qs};
};

// Runs the lines in one driver session and returns one group per command line: the command entry
// first, then what it produced.
QList<QList<TabctlEntry>> tabctl(const FakeBrew &brew, const QString &folder, const QStringList &lines,
                                 const QStringList &options = {})
{
    // A named local, so that the profile files exist until runTabctl has returned.
    const ProfilePath profile(brew);
    TabctlRun run = tabctlIn(folder, lines, options);
    run.environment.insert(u"PATH"_qs, brew.path());
    return byCommand(runTabctl(run).entries);
}

} // namespace

// The fake's answers are keyed by brew's arguments joined with underscores: "install_wget" answers
// brew install wget. An answer gives standard output, then error output, then the exit status.
TEST(PackageTabctl, BrewRunsAndTheListing)
{
    FakeBrew brew;
    brew.answer(u"install_wget"_qs,
                u"==> Fetching wget\n==> Pouring wget--1.21.4.x86_64_linux.bottle.tar.gz\n"
                "🍺  /home/linuxbrew/.linuxbrew/Cellar/wget/1.21.4: 91 files, 4.3MB\n"_qs);
    brew.answer(u"install_nosuch"_qs, {}, u"Error: No available formula with the name \"nosuch\".\n"_qs, 1);
    brew.answer(u"list_--formula"_qs, u"wget\n"_qs);
    // A failing cask listing must not fail brew list as a whole: below it still exits 0, with no
    // casks.
    brew.answer(u"list_--cask"_qs, {}, u"Error: Cask is unsupported on Linux\n"_qs, 1);
    brew.answer(u"info_--json=v2_wget"_qs,
                uR"({"formulae":[{"name":"wget","desc":"Internet file retriever","installed":[{"version":"1.21.4"}]}]})"_qs);
    QTemporaryDir folder;
    const auto groups = tabctl(brew, folder.path(),
                               {u"brew install wget"_qs, u"brew install nosuch"_qs, u"brew list"_qs, u"brew info wget"_qs});
    // Fatal, because the groups are indexed from here on.
    ASSERT_EQ(groups.size(), 4);

    ASSERT_EQ(groups[0].size(), 2);
    EXPECT_EQ(groups[0][0].exitCode, 0);
    ASSERT_EQ(groups[0][1].type, "brewResultUI");
    const auto installed = decodeRecord<BrewResultData>(groups[0][1].content);
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->success);
    EXPECT_EQ(installed->newFormulae, QStringList{u"wget"_qs});

    // A failed install shows three entries: the command, the result card and brew's error text.
    ASSERT_EQ(groups[1].size(), 3);
    EXPECT_EQ(groups[1][0].exitCode, 1);
    const auto failed = decodeRecord<BrewResultData>(groups[1][1].content);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->success);
    EXPECT_EQ(groups[1][2].type, "output");
    EXPECT_TRUE(groups[1][2].content.startsWith(u"Error: No available formula"_qs));

    ASSERT_EQ(groups[2].size(), 2);
    EXPECT_EQ(groups[2][0].exitCode, 0);
    ASSERT_EQ(groups[2][1].type, "brewListUI");
    const auto list = decodeRecord<BrewListData>(groups[2][1].content);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->packages.size(), 1);
    // The formula listing gave only the name, so the version can only come from the JSON answer.
    EXPECT_EQ(list->packages[0].version, u"1.21.4"_qs);
    EXPECT_TRUE(list->casks.isEmpty());

    // Not a Homebrew operation: brew's own words as plain output.
    ASSERT_GE(groups[3].size(), 2);
    EXPECT_EQ(groups[3][0].exitCode, 1);
    EXPECT_EQ(groups[3][1].type, "output");
    // The fake logs its arguments with spaces, which shows that the line reached brew unchanged.
    EXPECT_TRUE(brew.calls().contains(u"info wget"_qs));
}

// Interrupts an install 1.5 seconds in and checks that it ends with a single card and that the
// session goes on with the next line.
TEST(PackageTabctl, CtrlCFailsTheRunOnce)
{
    FakeBrew brew;
    // A duration of its own: other tests run their own sleeps at the same time.
    brew.script(u"install_slow"_qs, u"echo '==> Fetching slow'; sleep 30.613"_qs);
    QTemporaryDir folder;
    const auto groups = tabctl(brew, folder.path(), {u"brew install slow"_qs, u"echo after"_qs},
                               {u"--interrupt-after"_qs, u"1.5"_qs});
    ASSERT_EQ(groups.size(), 2);
    // 130 is the shell's status for an interrupted command: 128 plus SIGINT's number 2.
    EXPECT_EQ(groups[0][0].exitCode, 130);
    QStringList types;
    for (const auto &entry : groups[0])
        types << QString::fromStdString(entry.type);
    EXPECT_EQ(types, (QStringList{u"command"_qs, u"brewResultUI"_qs, u"output"_qs})) << types.join(u' ').toStdString();
    // value(1) rather than [1]: the check of the types is not fatal, so the group may be too short
    // here.
    const auto result = decodeRecord<BrewResultData>(groups[0].value(1).content);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(groups[1][0].exitCode, 0);
    // Waits because the child may go a moment after the driver does. The odd duration identifies
    // this test's sleep.
    EXPECT_TRUE(waitUntil([] { return !processRuns({u"sleep"_qs, u"30.613"_qs}); }));
}
