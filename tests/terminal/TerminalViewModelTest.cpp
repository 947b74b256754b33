/*
 * Drives tabs against real child processes and checks the transcript they leave: entry types,
 * texts, exit codes and what is still running afterwards. Tab and LimitedTab own a view model in a
 * temporary folder. Their submit enters a line as if typed, while tests that need a certain kind
 * of run open it with beginCommand and hand it to runInPTY, startAITurn or runJobInTab. Results
 * arrive through the event loop, so a test waits with idle or waitUntil before it reads the
 * history. A CommandRun ties late output and late exits to the entry they belong to.
 */
#include "terminal/TerminalViewModel.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "session/UpdateRecords.h"
#include "shell/PTYProcess.h"
#include "shell/ProcessRunner.h"
#include "tab/TabJob.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

using namespace Pemrox;
using Pemrox::Test::waitUntil;

namespace {

// The folder is declared before the view model, so it is destroyed after it: whatever runs in the
// folder is ended before the folder is removed.
struct Tab
{
    QTemporaryDir dir;
    // Held by pointer so that the view model can be destroyed while a test still looks at what it
    // left behind.
    std::unique_ptr<TerminalViewModel> vm = std::make_unique<TerminalViewModel>(ShellSession(dir.path()));

    void submit(const QString &line)
    {
        vm->updateInput(line);
        vm->executeCurrentInput();
    }
    // Waits while events are processed; without that neither output nor exits would reach the view
    // model. False means that the time ran out.
    bool idle(int timeoutMs = 15000)
    {
        return waitUntil([&] { return !vm->isBusy(); }, timeoutMs);
    }
    // Collects plain output only. The screen of a terminal program has another entry type and is
    // left out, which some tests rely on.
    QStringList outputs() const
    {
        QStringList texts;
        for (const auto &e : vm->session().history()) {
            if (e.type == EntryType::output)
                texts << e.content;
        }
        return texts;
    }
    QString joinedOutput() const { return outputs().join(QString()); }
    // Needs at least one entry. It reads the history anew on each call, so it shows the exit code
    // once that has been set.
    const HistoryEntry &first() const { return vm->session().history().front(); }
};

// Signal 0 sends nothing and only asks whether the process exists. The pid must be above 0, as
// kill takes 0 and negative values for whole process groups. A process that has ended but has not
// been reaped still counts as alive.
bool processAlive(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0 && QFile::exists(u"/proc/%1"_qs.arg(pid));
}

} // namespace

TEST(TerminalViewModel, PlainCommandStreamsOutputAndCompletes)
{
    Tab tab;
    tab.submit(u"echo hello; echo oops >&2; exit 3"_qs);
    // True straight after submit, before an event has been processed: the run is opened
    // synchronously and only its results come later.
    EXPECT_TRUE(tab.vm->isCommandRunning());
    EXPECT_EQ(tab.vm->lastExecutedCommand(), u"echo hello; echo oops >&2; exit 3"_qs);
    ASSERT_TRUE(tab.idle());
    EXPECT_EQ(tab.first().type, EntryType::command);
    EXPECT_EQ(tab.first().exitCode, 3);
    EXPECT_EQ(tab.first().path, tab.dir.path());
    // The two streams are looked for separately, so nothing is assumed about their order.
    EXPECT_TRUE(tab.joinedOutput().contains(u"hello\n"_qs));
    EXPECT_TRUE(tab.joinedOutput().contains(u"oops\n"_qs));
    EXPECT_EQ(tab.vm->session().status, SessionStatus::idle);
    EXPECT_TRUE(tab.vm->lastExecutedCommand().isEmpty());
}

TEST(TerminalViewModel, ChainIsOneEntryAndStopsAtTheFirstFailure)
{
    Tab tab;
    tab.submit(u"echo one && echo two"_qs);
    ASSERT_TRUE(tab.idle());
    // One command entry for the whole line and an output entry for each part.
    ASSERT_EQ(tab.vm->session().size(), 3);
    EXPECT_EQ(tab.first().content, u"echo one && echo two"_qs);
    EXPECT_EQ(tab.outputs(), (QStringList{u"one\n"_qs, u"two\n"_qs}));
    EXPECT_EQ(tab.first().exitCode, 0);

    Tab failing;
    failing.submit(u"false && echo no && echo never"_qs);
    ASSERT_TRUE(failing.idle());
    // The first part fails, so neither echo runs and the command entry stays alone with the code
    // of false.
    EXPECT_EQ(failing.vm->session().size(), 1);
    EXPECT_EQ(failing.first().exitCode, 1);
}

TEST(TerminalViewModel, ChainPartsAreExpandedOnTheirOwn)
{
    Tab tab;
    tab.submit(u"true && gst"_qs);
    ASSERT_TRUE(tab.idle());
    // the chain's entry keeps the typed line; the part ran as git status
    EXPECT_EQ(tab.first().content, u"true && gst"_qs);
    // Only git prints this, so the part was expanded even though the entry does not show it.
    EXPECT_TRUE(tab.joinedOutput().contains(u"not a git repository"_qs)) << tab.joinedOutput().toStdString();
}

TEST(TerminalViewModel, InterruptEndsThePlainRunWith130)
{
    Tab tab;
    // Two processes in one pipeline, so the interrupt has to reach more than a single child.
    tab.submit(u"sleep 300 | sleep 300"_qs);
    ASSERT_TRUE(waitUntil([&] { return QDir(u"/proc"_qs).exists(); }));
    QCoreApplication::processEvents();
    tab.vm->interruptCurrentCommand();
    // A plain run is closed by the interrupt itself, without waiting for the children to exit.
    // Their exit comes later, when the next command may already be running.
    EXPECT_FALSE(tab.vm->isCommandRunning());
    EXPECT_EQ(tab.first().exitCode, 130);
    EXPECT_EQ(tab.outputs().back(), u"\n🫡 terminated by human\n"_qs);
    // the late exit of the interrupted child is dropped and closes nothing
    tab.submit(u"sleep 0.3; echo next"_qs);
    // The id is taken while the new command is still the last entry; looking it up by id stays
    // right when output is added.
    const auto secondId = tab.vm->session().history().back().id;
    ASSERT_TRUE(tab.idle());
    EXPECT_EQ(tab.vm->session().entry(secondId)->exitCode, 0);
    EXPECT_EQ(tab.first().exitCode, 130);
}

// The interrupt has to end the chain as well as the running part, or echo would start as soon as
// sleep is gone.
TEST(TerminalViewModel, InterruptStopsAChain)
{
    Tab tab;
    tab.submit(u"sleep 30 && echo after"_qs);
    ASSERT_TRUE(waitUntil([&] { return tab.vm->isCommandRunning(); }));
    tab.vm->interruptCurrentCommand();
    ASSERT_TRUE(tab.idle());
    EXPECT_FALSE(tab.joinedOutput().contains(u"after"_qs));
    EXPECT_EQ(tab.first().exitCode, 130);
    // nothing running does nothing
    const auto size = tab.vm->session().size();
    // With nothing running no entry is added, not even the line that tells of the interrupt.
    tab.vm->interruptCurrentCommand();
    EXPECT_EQ(tab.vm->session().size(), size);
}

TEST(TerminalViewModel, LateCompletionOfAFinishedRunIsDropped)
{
    Tab tab;
    const auto first = tab.vm->beginCommand(u"a"_qs);
    const auto second = tab.vm->beginCommand(u"b"_qs);
    int resumed = 0;
    // Both waiters hang on the same run and must be called once each with its code: 2 + 10 * 2 =
    // 22.
    tab.vm->waitForCompletion(first, [&](int code) { resumed += code; });
    tab.vm->waitForCompletion(first, [&](int code) { resumed += 10 * code; });
    tab.vm->completeCommand(first, 2);
    EXPECT_EQ(resumed, 0); // waiters go on after the completion has returned
    ASSERT_TRUE(waitUntil([&] { return resumed == 22; }));
    // The run is already finished, so the 9 is dropped and the recorded 2 stays.
    tab.vm->completeCommand(first, 9);
    EXPECT_EQ(tab.vm->session().history()[0].exitCode, 2);
    EXPECT_FALSE(tab.vm->session().history()[1].exitCode);
    // The two runs overlap. Finishing one leaves the tab running until the other is finished too.
    EXPECT_TRUE(tab.vm->isCommandRunning());
    tab.vm->completeCommand(second, 0);
    EXPECT_FALSE(tab.vm->isCommandRunning());
}

TEST(TerminalViewModel, SubmissionRules)
{
    Tab tab;
    tab.vm->updateInput(u"   "_qs);
    tab.vm->executeCurrentInput();
    // A blank line is not submitted: the input stays as it is and nothing is recorded.
    EXPECT_EQ(tab.vm->currentInput(), u"   "_qs);
    EXPECT_EQ(tab.vm->session().size(), 0);

    tab.vm->appendOutputEntry(u"old"_qs);
    // The word is recognised with blanks around it. It empties the history and leaves no entry of
    // its own.
    tab.submit(u"  clear "_qs);
    EXPECT_EQ(tab.vm->session().size(), 0);
    EXPECT_FALSE(tab.vm->isCommandRunning());

    tab.submit(u"  /nope arg"_qs);
    // An unknown slash command is answered at once, without a process: the typed line, blanks
    // included, and the error text.
    ASSERT_EQ(tab.vm->session().size(), 2);
    EXPECT_EQ(tab.first().content, u"  /nope arg"_qs);
    EXPECT_EQ(tab.vm->session().history()[1].content, u"Unknown command: /nope\nType /help for available commands.\n"_qs);
    EXPECT_EQ(tab.first().exitCode, 1);

    tab.submit(u"Clear"_qs); // not the clear word: runs for real
    ASSERT_TRUE(tab.idle());
    // Index 2 follows the two entries of the slash command. Matching is case-sensitive, so this
    // one went to the shell.
    EXPECT_EQ(tab.vm->session().history()[2].content, u"Clear"_qs);
}

TEST(TerminalViewModel, SlashLinesAreRecordedWithoutTheirSecret)
{
    Tab tab;
    QString handed;
    // The handler gets the real line and has to complete the run itself; otherwise the tab would
    // stay busy.
    tab.vm->slashCommandHandler = [&](TerminalViewModel &vm, const CommandRun &run, const QString &line) {
        handed = line;
        vm.completeCommand(run, 0);
    };
    tab.submit(u"/crypto notes.txt hunter2 encrypt"_qs);
    EXPECT_EQ(handed, u"/crypto notes.txt hunter2 encrypt"_qs);
    // The double space in the expected text is reduced to one by replace, so it reads "/crypto
    // notes.txt •••••• encrypt". The mask has six dots for a secret of seven letters, so it does
    // not give away the length.
    EXPECT_EQ(tab.first().content, u"/crypto notes.txt ••••••  encrypt"_qs.replace(u"  "_qs, u" "_qs));
}

TEST(TerminalViewModel, MentionsAskForPathSuggestions)
{
    Tab tab;
    QStringList asked;
    tab.vm->mentionHandler = [&](TerminalViewModel &, const QString &fragment) { asked << fragment; };
    tab.vm->setSuggestions({Suggestion{}});
    tab.vm->setShowSuggestions(true);
    tab.vm->updateInput(u"look at @src/ma"_qs);
    tab.vm->updateInput(u"look at @ "_qs);
    // The fragment is what follows the @. A blank directly after it gives an empty fragment and
    // still asks, whereas a blank after a path ends the mention and hides the list.
    EXPECT_EQ(asked, (QStringList{u"src/ma"_qs, QString()}));
    tab.vm->updateInput(u"look at @src/main.c "_qs);
    EXPECT_FALSE(tab.vm->showSuggestions());

    tab.vm->setShowSuggestions(true);
    // Escape reports true only when it had a list to close, so a caller can use the key for
    // something else when it returns false.
    EXPECT_TRUE(tab.vm->handleEscape());
    EXPECT_FALSE(tab.vm->showSuggestions());
    EXPECT_FALSE(tab.vm->handleEscape());
}

TEST(TerminalViewModel, UpdateAndRecordingNotifications)
{
    Tab tab;
    Tab other;
    VersionInfo info;
    info.version = u"2.0.0"_qs;
    info.downloadUrl = u"https://example.invalid/pemrox.tar.gz"_qs;
    NotificationCenter::shared().post(Notifications::updateAvailable, {{u"versionInfo"_qs, QVariant::fromValue(info)}});
    // No version is given, so this adds no card.
    NotificationCenter::shared().post(Notifications::updateAvailable, {});
    NotificationCenter::shared().post(Notifications::recordingStarted);
    NotificationCenter::shared().post(Notifications::recordingError, {{u"error"_qs, u"Could not find app window to record"_qs}});
    NotificationCenter::shared().post(Notifications::recordingError, {}); // no text: nothing
    // The notifications name no tab, so both get the same three entries: card, recording line and
    // error.
    for (Tab *t : {&tab, &other}) {
        ASSERT_EQ(t->vm->session().size(), 3);
        EXPECT_EQ(t->vm->session().history()[2].content, u"❌ Recording error: Could not find app window to record\n"_qs);
        const auto &card = t->vm->session().history()[0];
        EXPECT_EQ(card.type, EntryType::updateAvailableUI);
        const auto data = decodeRecord<UpdateAvailableData>(card.content);
        ASSERT_TRUE(data);
        // The posted record has no release notes, so the card falls back to a fixed text.
        EXPECT_EQ(data->releaseNotes, u"Bug fixes and improvements"_qs);
        EXPECT_EQ(data->currentVersion, u"1.0.0"_qs);
        EXPECT_EQ(data->latestVersion, u"2.0.0"_qs);
        EXPECT_EQ(t->vm->session().history()[1].content, u"🔴 LIVE (Ctrl+R to stop)\n"_qs);
    }
}

TEST(TerminalViewModel, TerminalProgramRuns)
{
    struct Case
    {
        QString line;
        int exitCode;
        QString screen;
    };
    // stty prints rows before columns, so the terminal is 40 high and 120 wide. Death by a signal
    // gives 128 plus its number: 137 for signal 9. The long seq checks that text printed just
    // before the exit still reaches the screen after a flood that has scrolled far past its 40
    // rows.
    for (const auto &c : {Case{u"stty size"_qs, 0, u"40 120"_qs}, Case{u"printf x; exit 3"_qs, 3, u"x"_qs},
                          Case{u"kill -9 $$"_qs, 137, QString()}, Case{u"true"_qs, 0, QString()},
                          Case{u"seq 1 30000; printf last"_qs, 0, u"last"_qs}}) {
        Tab tab;
        const auto run = tab.vm->beginCommand(c.line);
        tab.vm->runInPTY(run, c.line);
        ASSERT_TRUE(tab.idle()) << c.line.toStdString();
        // The command and one screen entry, however much was printed: the screen is updated in
        // place.
        ASSERT_EQ(tab.vm->session().size(), 2);
        EXPECT_EQ(tab.first().exitCode, c.exitCode) << c.line.toStdString();
        const auto &screen = tab.vm->session().history()[1];
        EXPECT_EQ(screen.type, EntryType::ptyOutput);
        EXPECT_TRUE(screen.content.contains(c.screen)) << screen.content.toStdString();
    }
}

TEST(TerminalViewModel, CtrlCOnATerminalProgramGoesThroughTheTerminal)
{
    Tab tab;
    const QString line = u"printf ready; sleep 30"_qs;
    const auto run = tab.vm->beginCommand(line);
    tab.vm->runInPTY(run, line);
    // Waits until the program has printed, so that the interrupt meets a running program.
    ASSERT_TRUE(waitUntil([&] { return tab.vm->session().history().back().content.contains(u"ready"_qs); }));
    tab.vm->interruptCurrentCommand();
    // A program in a terminal may handle Ctrl+C and go on, so the run stays open here, unlike a
    // plain run.
    EXPECT_TRUE(tab.vm->isCommandRunning()); // completes when the program exits
    ASSERT_TRUE(tab.idle());
    EXPECT_EQ(tab.first().exitCode, 130);
    // No line about the interrupt is written either; what is seen comes from the program.
    EXPECT_TRUE(tab.outputs().isEmpty());
}

TEST(TerminalViewModel, KeysReachTheTerminalAsBytes)
{
    Tab tab;
    // raw mode: the program sees exactly the bytes written
    const QString line = u"stty raw -echo; printf ready; head -c 10 | od -An -tx1 | tr -s ' \\n' ' '"_qs;
    const auto run = tab.vm->beginCommand(line);
    tab.vm->runInPTY(run, line);
    // Keys sent before raw mode is on would be altered by the terminal, for example Return from 0d
    // to 0a.
    ASSERT_TRUE(waitUntil([&] { return tab.vm->session().history().back().content.contains(u"ready"_qs); }));
    auto key = [&](int k, Qt::KeyboardModifiers m = {}, const QString &text = {}) {
        return tab.vm->writePTYKey(TerminalKey{k, m, text});
    };
    // These four belong to the application: false tells the caller that nothing was written. If
    // one of them did send a byte, head would reach its count early and the dump below would
    // differ.
    EXPECT_FALSE(key(Qt::Key_C, Qt::ControlModifier, u"\x03"_qs));
    EXPECT_FALSE(key(Qt::Key_R, Qt::ControlModifier, u"\x12"_qs));
    EXPECT_FALSE(key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, u"T"_qs));
    EXPECT_FALSE(key(Qt::Key_Down, Qt::AltModifier));
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_TRUE(key(Qt::Key_A, Qt::ControlModifier, u"\x01"_qs));
    EXPECT_TRUE(key(Qt::Key_Eacute, {}, u"é"_qs));
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_TRUE(key(Qt::Key_Backspace));
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_TRUE(key(Qt::Key_Tab));
    ASSERT_TRUE(tab.idle());
    // Up gives three bytes, Ctrl+A one, é two as UTF-8, and Return, Backspace, Escape and Tab one
    // each: 10 in all, just what head waits for. A missing byte would keep the program waiting and
    // idle would fail.
    EXPECT_TRUE(tab.vm->session().history()[1].content.contains(u"1b 5b 41 01 c3 a9 0d 7f 1b 09"_qs))
        << tab.vm->session().history()[1].content.toStdString();
    EXPECT_FALSE(key(Qt::Key_A, {}, u"a"_qs)); // nothing runs any more
}

TEST(TerminalViewModel, KeysFollowApplicationCursorAndKeypadModes)
{
    Tab tab;
    // The first sequence switches the cursor keys to application mode and the second does so for
    // the keypad. Both are printed before "ready", so they have been handled by the time the keys
    // are sent.
    const QString line =
        u"stty raw -echo; printf '\\033[?1h\\033=ready'; head -c 12 | od -An -tx1 | tr -s ' \\n' ' '"_qs;
    const auto run = tab.vm->beginCommand(line);
    tab.vm->runInPTY(run, line);
    ASSERT_TRUE(waitUntil([&] { return tab.vm->session().history().back().content.contains(u"ready"_qs); }));
    auto key = [&](int k, Qt::KeyboardModifiers m = {}, const QString &text = {}) {
        return tab.vm->writePTYKey(TerminalKey{k, m, text});
    };
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_TRUE(key(Qt::Key_5, Qt::KeypadModifier, u"5"_qs));
    EXPECT_TRUE(key(Qt::Key_Enter, Qt::KeypadModifier));
    ASSERT_TRUE(tab.idle());
    // Application mode sends 1b 4f where the normal arrow keys send 1b 5b. Four keys of three
    // bytes make the 12 that head reads. The keypad modifier is what separates keypad 5 and Enter
    // from the ordinary keys.
    EXPECT_TRUE(tab.vm->session().history()[1].content.contains(u"1b 4f 41 1b 4f 44 1b 4f 75 1b 4f 4d"_qs))
        << tab.vm->session().history()[1].content.toStdString();
}

TEST(TerminalViewModel, ClosingTheTabEndsWhatRuns)
{
    auto tab = std::make_unique<Tab>();
    // Two runs at once, one in a pseudo-terminal and one plain, so closing has to end both kinds.
    const auto ptyRun = tab->vm->beginCommand(u"sleep 300"_qs);
    tab->vm->runInPTY(ptyRun, u"sleep 300"_qs);
    tab->submit(u"sleep 301"_qs);
    // The process may not have its pid at once, and 0 would make the later check pass without
    // proving a thing.
    ASSERT_TRUE(waitUntil([&] { return tab->vm->ptyProcess() && tab->vm->ptyProcess()->childPID() > 0; }));
    const pid_t ptyPid = tab->vm->ptyProcess()->childPID();
    // Gives the plain sleep time to start. Otherwise the scan below could find nothing because it
    // was not there yet.
    QThread::msleep(200);
    tab.reset();
    EXPECT_TRUE(waitUntil([&] { return !processAlive(ptyPid); }));
    EXPECT_TRUE(waitUntil([] {
        for (const auto &name : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
            QFile cmdline(u"/proc/"_qs + name + u"/cmdline"_qs);
            // The length is given because the text contains a NUL: 5 + 1 + 3 = 9. The literal is
            // split because "\0301" would be read as the octal escape \030 followed by 1.
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(QByteArrayView("sleep\0" "301", 9)))
                return false;
        }
        return true;
    }));
}

namespace {

// A tab whose settings keep little output, so the limits show on small runs.
struct LimitedTab
{
    // The order matters: the view model holds a pointer to the settings, so it is declared last
    // and destroyed first.
    QTemporaryDir dir;
    UserDefaults settings{dir.filePath(u"settings.json"_qs)};
    std::unique_ptr<TerminalViewModel> vm;

    // Both limits are stored before the view model is built, so they hold from its first run on.
    LimitedTab(qint64 runLimit, qint64 scrollbackLimit)
    {
        settings.setValue(QString::fromLatin1(TerminalViewModel::runOutputLimitKey), runLimit);
        settings.setValue(QString::fromLatin1(TerminalViewModel::scrollbackLimitKey), scrollbackLimit);
        vm = std::make_unique<TerminalViewModel>(ShellSession(dir.path()), &settings);
    }
    void submit(const QString &line)
    {
        vm->updateInput(line);
        vm->executeCurrentInput();
    }
    bool idle() { return waitUntil([&] { return !vm->isBusy(); }, 30000); }
    // The output entries after the command entry at commandIndex, up to the next command.
    QList<HistoryEntry> outputOf(qsizetype commandIndex) const
    {
        // Returns copies, so a test can go on reading them while the history changes.
        QList<HistoryEntry> out;
        const auto &history = vm->session().history();
        for (qsizetype i = commandIndex + 1; i < history.size() && history[i].type != EntryType::command; ++i)
            out << history[i];
        return out;
    }
};

// Counts characters. The floods in these tests are ASCII, so this equals the bytes printed.
qint64 textSize(const QList<HistoryEntry> &entries)
{
    qint64 size = 0;
    for (const auto &e : entries)
        size += e.content.size();
    return size;
}

// The whole command line must match, NULs included. A shell that merely has the same words in its
// own argument does not count, as it would in a search for a part.
bool anyProcessWithArguments(const QByteArray &cmdline)
{
    for (const auto &name : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        QFile file(u"/proc/"_qs + name + u"/cmdline"_qs);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == cmdline)
            return true;
    }
    return false;
}

} // namespace

TEST(TerminalViewModelOutput, ChunksAreCoalescedAndTheRunKeepsItsLimit)
{
    // The scrollback limit is 16 times the run limit, so only the latter comes into play.
    LimitedTab tab(64 * 1024, 1024 * 1024);
    int changes = 0;
    QObject::connect(tab.vm.get(), &TerminalViewModel::sessionChanged, [&] { ++changes; });
    tab.submit(u"head -c 1000000 /dev/zero | tr '\\0' a; echo END"_qs);
    ASSERT_TRUE(tab.idle());
    const auto output = tab.outputOf(0);
    ASSERT_GE(output.size(), 2);
    // The 200 leaves room for the line about the dropped output, which does not count as kept
    // text.
    EXPECT_LE(textSize(output), 64 * 1024 + 200);
    // A segment may close anywhere, also right before "END".
    QString tail;
    for (const auto &e : output.mid(1))
        tail += e.content.toString();
    EXPECT_TRUE(tail.endsWith(u"aaaEND\n"_qs));
    // The oldest output went; one line, first, says how much.
    const qint64 kept = textSize(output.mid(1));
    // The program prints 1000000 letters and "END\n", 1000004 characters in all. If 65536 were
    // kept, 934468 were dropped, and the line would say 912.6 KiB.
    EXPECT_EQ(output.front().content, u"⋯ %1 KiB of earlier output dropped (the limit is 64.0 KiB per command)\n"_qs
                                          .arg(QString::number(double(1000004 - kept) / 1024, 'f', 1)));
    // The notice is kept up to date in one place; a new one for each drop would leave marks
    // further down.
    for (const auto &e : output.mid(1))
        EXPECT_EQ(e.content.count(u'⋯'), 0);
    // Far fewer transcript changes than 1 MB of pipe reads would give one by one.
    EXPECT_LT(changes, 400);
}

// A fast producer fills many segments within one frame: each entry stays
// about a segment long, and the views hear of the final text of every entry.
TEST(TerminalViewModelOutput, SegmentsStayBoundedWithinAFrameAndAreAllAnnounced)
{
    LimitedTab tab(4 * 1024 * 1024, 8 * 1024 * 1024); // segments of 64 KiB
    // Keyed by entry id, because an index may stand for another entry later.
    QHash<QString, QString> seen;
    // Does what a view does: it copies the text whenever it is told of an entry. An index outside
    // the history is ignored.
    const auto look = [&](qsizetype index) {
        const auto &history = tab.vm->session().history();
        if (index >= 0 && index < history.size())
            seen[history[index].id] = history[index].content;
    };
    QObject::connect(tab.vm.get(), &TerminalViewModel::entryAppended, look);
    // Both signals are needed, as an entry is announced when it appears and again when text is
    // added to it.
    QObject::connect(tab.vm.get(), &TerminalViewModel::entryChanged, look);
    tab.submit(u"head -c 2000000 /dev/zero | tr '\\0' a"_qs);
    ASSERT_TRUE(tab.idle());
    const auto output = tab.outputOf(0);
    // 2000000 is below the limit of 4194304, so nothing may be missing.
    EXPECT_EQ(textSize(output), 2000000);
    // 2000000 / 131072 is 15 in whole numbers, so at least 15 entries if each stays within two
    // segments.
    EXPECT_GE(output.size(), 2000000 / (128 * 1024));
    for (const auto &e : output) {
        // A segment closes once full: at most one pipe read (64 KiB) past it.
        EXPECT_LE(e.content.size(), 128 * 1024);
        // Text that went into an entry just before the next one was opened is the easiest to leave
        // unannounced.
        EXPECT_EQ(seen.value(e.id), e.content) << "the views were not told of this entry's last text";
    }
}

TEST(TerminalViewModelOutput, InterruptedFloodStaysUnderTheLimit)
{
    LimitedTab tab(256 * 1024, 1024 * 1024);
    // Runs until it is stopped, so the limit has to hold while output keeps coming and not only at
    // the end.
    tab.submit(u"yes"_qs);
    // Let it run until it has passed the limit a few times over.
    ASSERT_TRUE(waitUntil([&] {
        // The notice switches to MiB once the dropped amount is large, so its text tells how far
        // the run has come.
        const auto output = tab.outputOf(0);
        return !output.isEmpty() && output.front().content.startsWith(u"⋯ "_qs)
            && output.front().content.contains(u"MiB of earlier"_qs);
    }, 30000));
    tab.vm->interruptCurrentCommand();
    ASSERT_TRUE(tab.idle());
    EXPECT_EQ(tab.vm->session().history().front().exitCode, 130);
    // Output still in the pipe lands with its command and within the limit.
    EXPECT_TRUE(waitUntil([&] { return textSize(tab.outputOf(0)) <= 256 * 1024 + 200; })) << textSize(tab.outputOf(0));
}

// A flood that ignores SIGINT runs on until the grace kill, with the next
// command's entries below it: its late output keeps to the limit, in
// segments of their usual size, and ends with the kill.
TEST(TerminalViewModelOutput, LateOutputOfAProgramIgnoringTheInterruptKeepsTheLimit)
{
    LimitedTab tab(256 * 1024, 4 * 1024 * 1024); // segments of 64 KiB
    // exec -a gives the process a name of its own for the scan below. It replaces the shell, and
    // the ignored SIGINT is passed on to yes.
    tab.submit(u"trap '' INT; exec -a late-flood yes"_qs);
    ASSERT_TRUE(waitUntil([&] { return textSize(tab.outputOf(0)) > 128 * 1024; }, 30000));
    tab.vm->interruptCurrentCommand();
    // The tab is free at once although the flood is still running, so the next command can be
    // submitted above the late output.
    ASSERT_TRUE(tab.idle());
    tab.submit(u"echo next"_qs);
    ASSERT_TRUE(tab.idle());
    EXPECT_EQ(tab.vm->session().history().front().exitCode, 130);
    // Ten letters and the closing NUL make the 11 bytes of the command line. The wait covers the
    // grace period up to the kill.
    ASSERT_TRUE(waitUntil([] { return !anyProcessWithArguments(QByteArray("late-flood\0", 11)); }, 20000));
    // Lets output that was already read, but not yet handled, reach the history before it is
    // measured.
    QCoreApplication::processEvents();
    const auto output = tab.outputOf(0);
    ASSERT_GE(output.size(), 2);
    EXPECT_TRUE(output.front().content.contains(u"of earlier output dropped"_qs));
    EXPECT_LE(textSize(output), 256 * 1024 + 200);
    // The late segments come after the line the interrupt wrote, each of about a segment.
    const auto interrupted = std::find_if(output.begin(), output.end(), [](const HistoryEntry &e) {
        return e.content.contains(u"terminated by human"_qs);
    });
    ASSERT_NE(interrupted, output.end());
    // Starts after the notice. Apart from the interrupt's own line the entries may hold only y and
    // newlines, so no text of the next command has slipped in.
    for (auto e = output.begin() + 1; e != output.end(); ++e) {
        EXPECT_LE(e->content.size(), 128 * 1024);
        if (e != interrupted)
            EXPECT_EQ(e->content.count(u'y') + e->content.count(u'\n'), e->content.size());
    }
    // Late output was put in above, so the last entry is still the answer of the second command.
    EXPECT_EQ(tab.vm->session().history().back().content, u"next\n"_qs);
}

TEST(TerminalViewModelOutput, TheTranscriptKeepsItsScrollbackLimit)
{
    // 60000 characters fit into the run limit of 65536, but two runs make 120000, above the
    // transcript's 98304. So it is the transcript's limit that cuts here.
    LimitedTab tab(64 * 1024, 96 * 1024);
    tab.submit(u"head -c 60000 /dev/zero | tr '\\0' a"_qs);
    ASSERT_TRUE(tab.idle());
    tab.submit(u"head -c 60000 /dev/zero | tr '\\0' b"_qs);
    ASSERT_TRUE(tab.idle());
    const auto &history = tab.vm->session().history();
    // The search starts at the second entry, as the first is itself a command. The result is an
    // index, which outputOf expects.
    const auto second = std::find_if(history.begin() + 1, history.end(),
                                     [](const HistoryEntry &e) { return e.type == EntryType::command; }) - history.begin();
    const auto first = tab.outputOf(0);
    ASSERT_FALSE(first.isEmpty());
    // The notice gives another reason than for a run that passed its own limit.
    EXPECT_TRUE(first.front().content.contains(u"(the transcript keeps at most 96.0 KiB)"_qs)) << first.front().content.toStdString();
    // The oldest output pays: the newer run stays complete, and the first gives up at least 21696
    // characters.
    EXPECT_EQ(textSize(tab.outputOf(second)), 60000);
    EXPECT_LE(textSize(first) + textSize(tab.outputOf(second)), 96 * 1024 + 200);
}

TEST(TerminalViewModelOutput, LateOutputStaysWithItsCommand)
{
    Tab tab;
    // Python prints its traceback only after the interrupt has reached it, so this text arrives
    // when the run is already closed. flush is needed because output to a pipe is buffered, and
    // "ready" would not appear in time.
    tab.submit(u"python3 -c 'import time; print(\"ready\", flush=True); time.sleep(60)'"_qs);
    ASSERT_TRUE(waitUntil([&] { return tab.joinedOutput().contains(u"ready"_qs); }, 20000));
    tab.vm->interruptCurrentCommand();
    // Submitted at once, so that the traceback can arrive when a newer command is already in the
    // history.
    tab.submit(u"echo next"_qs);
    ASSERT_TRUE(tab.idle());
    const auto &history = tab.vm->session().history();
    // Searches the live history on each call, so it can be used inside the wait. It gives -1 when
    // no entry contains the text.
    auto indexOf = [&](const QString &text) {
        for (qsizetype i = 0; i < history.size(); ++i) {
            if (history[i].content.contains(text))
                return i;
        }
        return qsizetype(-1);
    };
    ASSERT_TRUE(waitUntil([&] { return indexOf(u"KeyboardInterrupt"_qs) >= 0; }, 10000));
    // Ends up as the index of the last command entry; the loop leaves out entry 0, the first
    // command.
    qsizetype nextCommand = -1;
    for (qsizetype i = 1; i < history.size(); ++i) {
        if (history[i].type == EntryType::command)
            nextCommand = i;
    }
    ASSERT_GT(nextCommand, 0);
    // The traceback is placed by its run, not by the time it came: above the next command.
    EXPECT_LT(indexOf(u"KeyboardInterrupt"_qs), nextCommand);
    EXPECT_EQ(history.back().content, u"next\n"_qs);
}

TEST(TerminalViewModel, ACommandThatCannotStartSaysWhy)
{
    Tab tab;
    const QString gone = tab.dir.filePath(u"a/b"_qs);
    ASSERT_TRUE(QDir().mkpath(gone));
    tab.vm->setCurrentPath(gone);
    // Removes a and b together, so going up one level is not enough; the tab has to climb two to
    // reach a folder that exists.
    ASSERT_TRUE(QDir(tab.dir.filePath(u"a"_qs)).removeRecursively());
    // echo is a plain command and vim a full-screen program, and both have to fail in the same
    // way.
    for (const QString &line : {u"echo hi"_qs, u"vim x"_qs}) {
        // Set again for each line, since the failure before it has moved the tab.
        tab.vm->setCurrentPath(gone);
        tab.submit(line);
        ASSERT_TRUE(tab.idle());
        // The entries of both lines add up in one history, so the last command is looked up.
        EXPECT_EQ(tab.vm->session().history().at(tab.vm->session().lastCommandIndex()).exitCode, 127) << line.toStdString();
        EXPECT_EQ(tab.outputs().back(), u"zsh: cannot start: working folder "_qs + gone
                                            + u" no longer exists; the tab is now in "_qs + tab.dir.path() + u'\n');
        EXPECT_EQ(tab.vm->currentPath(), tab.dir.path());
    }
}

TEST(TerminalViewModel, ALineWithANulIsRefused)
{
    Tab tab;
    // A process argument ends at its first NUL. Passed on, the line would be cut there and only
    // its first part would run.
    tab.submit(u"touch made; echo "_qs + QChar(0) + u"rm -rf x"_qs);
    ASSERT_TRUE(tab.idle());
    EXPECT_EQ(tab.first().exitCode, 1);
    EXPECT_EQ(tab.outputs(), QStringList{u"pemrox: the line contains a NUL character and was not run\n"_qs});
    // Not even the part before the NUL has run.
    EXPECT_FALSE(QFile::exists(tab.dir.filePath(u"made"_qs)));
}

TEST(TerminalViewModel, BackgroundJobsEndWithTheirTab)
{
    auto tab = std::make_unique<Tab>();
    tab->submit(u"sleep 302 & echo x"_qs);
    // The job keeps the output pipe open for minutes, so the run must finish with its shell and
    // not wait for the pipe to close.
    ASSERT_TRUE(tab->idle());
    EXPECT_EQ(tab->joinedOutput(), u"x\n"_qs);
    EXPECT_TRUE(anyProcessWithArguments(QByteArray("sleep\0" "302\0", 10))); // the job outlives its run
    tab.reset();
    // Closing the tab has to reach a process whose run is long finished.
    EXPECT_TRUE(waitUntil([] { return !anyProcessWithArguments(QByteArray("sleep\0" "302\0", 10)); }));
}

TEST(TerminalViewModel, FeatureRunsAndAITurnsStopOnInterruptAndClose)
{
    auto tab = std::make_unique<Tab>();
    int cancelled = 0;
    QList<CommandRun> turns;
    tab->vm->cancelAITurn = [&] { ++cancelled; };
    // Stands in for the AI engine: it only notes the run, so the test decides when a turn ends.
    tab->vm->aiTurnStarter = [&](TabContext &, const CommandRun &run, const QString &,
                                 const std::optional<QList<FileAttachment>> &, const std::optional<QString> &) {
        turns << run;
    };

    // A handed-over prompt gets a command entry of its own, "/ai " + prompt.
    tab->vm->startAITurn(u"hello"_qs);
    ASSERT_EQ(turns.size(), 1);
    EXPECT_TRUE(tab->vm->isRunActive(turns.first()));
    ASSERT_EQ(tab->vm->session().history().size(), 1);
    EXPECT_EQ(tab->vm->session().history().front().content, u"/ai hello"_qs);
    // The turn writes under the entry that was just made for it.
    EXPECT_EQ(turns.first().entryId, tab->vm->session().history().front().id);
    // Ends the turn, so that the next interrupt meets a feature run alone.
    tab->vm->completeCommand(turns.first(), 0);
    // No turn runs: Ctrl+C on a plain feature run leaves the AI engine alone.
    int stopped = 0;
    const auto featureRun = tab->vm->beginCommand(u"feature"_qs);
    // The handler belongs to one run and is how a feature without a shell process learns of
    // Ctrl+C.
    tab->vm->setInterruptHandler(featureRun, [&] { ++stopped; });
    tab->vm->interruptCurrentCommand();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(tab->vm->session().history().at(1).exitCode, 130);

    // A running turn is cancelled on Ctrl+C, and on close with the other runs.
    const auto routed = tab->vm->beginCommand(u"edu x"_qs);
    // This form takes a run that is already open, so it adds no "/ai" entry; the line as typed
    // stays the command.
    tab->vm->startAITurn(routed, u"x"_qs, std::nullopt, u"EducationAgent"_qs);
    tab->vm->interruptCurrentCommand();
    EXPECT_EQ(cancelled, 1);
    tab->vm->startAITurn(tab->vm->beginCommand(u"edu y"_qs), u"y"_qs, std::nullopt, std::nullopt);
    tab->vm->setInterruptHandler(tab->vm->beginCommand(u"feature"_qs), [&] { ++stopped; });
    // A turn and a feature run are open together here. Closing stops each once, which takes both
    // counters from 1 to 2.
    tab.reset();
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(stopped, 2);
}

TEST(TerminalViewModel, ClosingTheTabEndsAFeatureJobsChild)
{
    auto tab = std::make_unique<Tab>();
    const auto run = tab->vm->beginCommand(u"feature job"_qs);
    // The job is handed over to runJobInTab; the test does not delete it.
    auto *job = new ProcessJob({u"sleep"_qs, {u"302"_qs}, {}, {}});
    int written = 0;
    runJobInTab(*tab->vm, run, job, [&](TabContext &, const JobResult &) { ++written; });
    // Waits for the child, as closing the tab before it has started would prove nothing.
    ASSERT_TRUE(waitUntil([] { return Pemrox::Test::processRuns({u"sleep"_qs, u"302"_qs}); }));
    // Read before the view model is gone.
    const auto entries = tab->vm->session().size();
    tab.reset();
    EXPECT_TRUE(waitUntil([] { return !Pemrox::Test::processRuns({u"sleep"_qs, u"302"_qs}); }));
    // The callback would write into a tab that no longer exists, so it must not be called after
    // the close.
    EXPECT_EQ(written, 0);
    // Just the command entry: the job had not reported yet.
    EXPECT_EQ(entries, 1);
}
