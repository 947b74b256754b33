/*
 * Checks that card actions turn a user's choice into the right command line, or refuse it and
 * leave an error entry. Most tests use a tab whose dispatcher stores each line and finishes it
 * immediately, so the assertions can compare stored lines with history entries without running a
 * shell. The last test keeps the tab's own dispatcher and lets git change a file in a temporary
 * repository.
 */
#include "views/transcript/CardActions.h"

#include "TestSupport.h"
#include "TranscriptFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A tab whose router records the lines it is handed and completes them at once.
struct RecordingTab : TranscriptTab
{
    QStringList dispatched;
    RecordingTab()
    {
        // The lambda holds this, so the tab has to stay where it was constructed. Completing the
        // run inside the dispatcher leaves no command running on return, which lets a test send
        // several actions in a row without waiting.
        vm->shellCommandDispatcher = [this](TerminalViewModel &tab, const CommandRun &run, const QString &line) {
            dispatched << line;
            tab.completeCommand(run, 0);
        };
    }
    QStringList entriesOf(EntryType type) const
    {
        QStringList texts;
        for (const auto &entry : vm->session().history()) {
            if (entry.type == type)
                texts << entry.content;
        }
        return texts;
    }
};

// Blocks for up to ten seconds; a git that cannot start, runs too long or exits non-zero gives
// false.
bool runGit(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(u"git"_qs, arguments);
    return git.waitForFinished(10000) && git.exitCode() == 0;
}

} // namespace

TEST(CardActionsTest, StashActionsSendTheFixedTextAndTheReference)
{
    RecordingTab tab;
    CardActions &actions = tab.model.actions();
    EXPECT_TRUE(actions.applyStash(u"stash@{0}"_qs));
    EXPECT_TRUE(actions.popStash(u"stash@{3}"_qs));
    EXPECT_TRUE(actions.dropStash(u"stash@{12}"_qs));
    EXPECT_EQ(tab.dispatched, (QStringList{u"git stash apply stash@{0}"_qs, u"git stash pop stash@{3}"_qs,
                                           u"git stash drop stash@{12}"_qs}));
    EXPECT_TRUE(tab.vm->session().history().isEmpty()) << "no command entry of their own";
    EXPECT_FALSE(tab.vm->isCommandRunning());
}

TEST(CardActionsTest, StashActionsRefuseAnythingButAStashReference)
{
    // The reference must match exactly: even one trailing space is refused, whereas a rebase base
    // is trimmed first.
    const QString refused[] = {u"stash@{0}; rm -rf ~"_qs, u"stash@{0} "_qs, u"$(id)"_qs, u"stash@{-1}"_qs,
                               u"stash@{}"_qs, u"--all"_qs, u""_qs, u"stash@{0}\ngit push"_qs};
    RecordingTab tab;
    for (const QString &reference : refused)
        EXPECT_FALSE(tab.model.actions().dropStash(reference)) << reference.toStdString();
    EXPECT_TRUE(tab.dispatched.isEmpty());
    const QStringList errors = tab.entriesOf(EntryType::error);
    // Each refusal adds exactly one error entry. The assertion is fatal because front() below
    // needs a non-empty list.
    ASSERT_EQ(errors.size(), std::size(refused));
    EXPECT_EQ(errors.front(), u"Invalid stash reference: stash@{0}; rm -rf ~"_qs);
}

TEST(CardActionsTest, RebaseBaseStartsACommandOrSaysWhyNot)
{
    RecordingTab tab;
    CardActions &actions = tab.model.actions();
    EXPECT_FALSE(actions.confirmRebaseBase(u" \n\t"_qs));
    EXPECT_TRUE(tab.vm->session().history().isEmpty()) << "an empty base does nothing";

    tab.vm->setCurrentInput(u"half typed"_qs);
    EXPECT_TRUE(actions.confirmRebaseBase(u"  HEAD~3\n"_qs));
    EXPECT_TRUE(actions.confirmRebaseBase(u"origin/main"_qs));
    EXPECT_EQ(tab.dispatched, (QStringList{u"git rebase -i HEAD~3"_qs, u"git rebase -i origin/main"_qs}));
    // Unlike the stash actions, a rebase leaves a command entry holding the same trimmed line that
    // was dispatched.
    EXPECT_EQ(tab.entriesOf(EntryType::command), tab.dispatched);
    EXPECT_TRUE(tab.vm->currentInput().isEmpty());

    for (const QString &bad : {u"--exec=id"_qs, u"main; ls"_qs, u"a b"_qs, u"$(id)"_qs})
        EXPECT_FALSE(actions.confirmRebaseBase(bad)) << bad.toStdString();
    EXPECT_EQ(tab.dispatched.size(), 2);
    // Four bad bases give four errors; the blank base at the top added none.
    EXPECT_EQ(tab.entriesOf(EntryType::error).size(), 4);
}

TEST(CardActionsTest, ChangeDirectoryAndSubmit)
{
    RecordingTab tab;
    QDir(tab.dir.path()).mkdir(u"sub"_qs);
    EXPECT_TRUE(tab.model.actions().changeDirectory(u"sub"_qs));
    EXPECT_EQ(tab.vm->currentPath(), tab.dir.path() + u"/sub"_qs);
    EXPECT_FALSE(tab.model.actions().changeDirectory(u"missing"_qs));
    // A failed change leaves the tab in the folder it had already reached.
    EXPECT_EQ(tab.vm->currentPath(), tab.dir.path() + u"/sub"_qs);
    EXPECT_EQ(tab.entriesOf(EntryType::error), QStringList{u"cd: no such directory: missing"_qs});

    tab.model.actions().submitCommandLine(u"echo hi"_qs);
    EXPECT_EQ(tab.dispatched, QStringList{u"echo hi"_qs});
    EXPECT_EQ(tab.entriesOf(EntryType::command), QStringList{u"echo hi"_qs});
}

// The whole road with the tab's own router: a real git repository, a real stash.
TEST(CardActionsTest, PopStashRunsGitInTheTabsFolder)
{
    TranscriptTab tab;
    const QString repo = tab.dir.path();
    ASSERT_TRUE(runGit(repo, {u"init"_qs, u"-q"_qs}));
    // A commit needs an identity, and the machine may have none configured.
    runGit(repo, {u"config"_qs, u"user.email"_qs, u"t@example.com"_qs});
    runGit(repo, {u"config"_qs, u"user.name"_qs, u"T"_qs});
    QFile file(repo + u"/a.txt"_qs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\n");
    file.close();
    ASSERT_TRUE(runGit(repo, {u"add"_qs, u"a.txt"_qs}));
    ASSERT_TRUE(runGit(repo, {u"commit"_qs, u"-qm"_qs, u"first"_qs}));
    // WriteOnly truncates, so "two" replaces the committed "one" and gives the stash a change to
    // save.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("two\n");
    file.close();
    // Stashing puts "one" back in the file, so reading "two" at the end proves that the pop ran
    // here.
    ASSERT_TRUE(runGit(repo, {u"stash"_qs, u"-q"_qs}));

    ASSERT_TRUE(tab.model.actions().popStash(u"stash@{0}"_qs));
    // popStash returns once the command is started, so the file may only be read after the tab is
    // idle.
    ASSERT_TRUE(waitUntil([&] { return !tab.vm->isBusy(); }, 20000));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("two\n"));
}
