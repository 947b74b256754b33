// Ctrl+R's toggle on a real tab: no command entry of its own, the completion
// on the tab's last command entry, and one saved entry after the stop, in the
// tab that stopped the recording.
#include "TestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "recording/PatternCapture.h"
#include "recording/PermissionManager.h"
#include "recording/RecordingFeature.h"
#include "recording/RecordingSettings.h"
#include "recording/ScreenRecordingService.h"
#include "session/PayloadRecords.h"
#include "session/RecordCodec.h"
#include "terminal/TerminalViewModel.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Lists a camera node paired with false. Together with an enabled camera this leads to the
// cameraDenied warning that the first test expects.
CaptureProbes x11Probes()
{
    CaptureProbes probes;
    probes.session = [] { return DisplaySession::x11; };
    probes.cameraNodes = [] { return QList<std::pair<QString, bool>>{{u"/dev/video0"_qs, false}}; };
    probes.microphonePresent = [] { return false; };
    probes.keyEventsAvailable = [] { return true; };
    return probes;
}

// The order of the members matters: the store lives in dir, the settings read the store, and the
// service uses both. Destruction runs the other way round, so the tabs go first and the folder
// last.
struct ToggleFixture
{
    QTemporaryDir dir;
    UserDefaults store{dir.filePath(u"defaults.json"_qs)};
    RecordingSettings settings{store};
    ScreenRecordingService service{store, settings};
    PermissionManager permissions{x11Probes()};
    TerminalViewModel tab{ShellSession(dir.path()), &store};
    // Takes no part in any recording; tests use it to see what must not reach an uninvolved tab.
    TerminalViewModel otherTab{ShellSession(dir.path()), &store};

    ToggleFixture()
    {
        settings.setOutputWidth(320);
        settings.setOutputHeight(240);
        service.moviesFolder = dir.path();
        // Replaces screen capture with a test pattern of the same 320 x 240 as the configured
        // output.
        PatternCapture::install(service, QSize(320, 240));
        setRecordingCommandsEnvironment({&service, &permissions, 2000});
    }
    // The shared environment holds pointers to this fixture's members. The destructor body runs
    // before the members are destroyed, so the pointers are cleared while they are still valid.
    ~ToggleFixture() { setRecordingCommandsEnvironment({}); }

    QList<const HistoryEntry *> of(EntryType type) const { return of(tab, type); }
    // Gives pointers to the matching history entries in their order. Tests call it afresh after
    // each wait instead of keeping a list while the history can grow.
    static QList<const HistoryEntry *> of(const TerminalViewModel &in, EntryType type)
    {
        QList<const HistoryEntry *> found;
        for (const HistoryEntry &e : in.session().history())
            if (e.type == type)
                found << &e;
        return found;
    }
    QStringList outputs() const
    {
        QStringList texts;
        for (const HistoryEntry *e : of(EntryType::output))
            texts << e->content;
        return texts;
    }
};

} // namespace

TEST(ShortcutToggle, CompletesTheLastCommandEntryAndSavesTheMovie)
{
    ToggleFixture f;
    f.store.setValue(RecordingPreferences::cameraEnabledKey, true);
    const CommandRun earlier = f.tab.beginCommand(u"echo hi"_qs);
    // The odd exit code 3 is a marker: when it reads 0 later, the toggle must have completed this
    // older entry.
    f.tab.completeCommand(earlier, 3);
    toggleRecordingFromShortcut(f.tab);
    // Both conditions are needed, since the recording being live does not by itself say that the
    // tab's command has been completed.
    ASSERT_TRUE(waitUntil([&] { return f.service.isRecording() && !f.tab.isCommandRunning(); }, 30000));
    EXPECT_EQ(f.of(EntryType::command).size(), 1) << "no entry of its own";
    EXPECT_EQ(f.of(EntryType::command).front()->exitCode, 0);
    // The camera warning, then the preparing line, then LIVE.
    EXPECT_EQ(f.outputs(), (QStringList{u"⚠️ "_qs + PermissionManager::cameraDenied + u'\n', u"🎬 Preparing capture devices...\n"_qs,
                                        u"🔴 LIVE (Ctrl+R to stop)\n"_qs}));
    // Leaves time for some frames, so that the movie has a duration above 0.
    QTest::qWait(500);
    toggleRecordingFromShortcut(f.tab);
    ASSERT_TRUE(waitUntil([&] { return !f.of(EntryType::videoSavedUI).isEmpty() && !f.tab.isCommandRunning(); }, 60000));
    const auto saved = decodeRecord<VideoSavedData>(f.of(EntryType::videoSavedUI).front()->content);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->resolution, u"320x240"_qs);
    EXPECT_GT(saved->duration, 0);
    // The other tab showed LIVE too, but the movie's card is the stopping tab's alone.
    QTest::qWait(500);
    // Counted after a further half second, so a late second card would be noticed.
    EXPECT_EQ(f.of(EntryType::videoSavedUI).size(), 1);
    EXPECT_TRUE(f.of(f.otherTab, EntryType::videoSavedUI).isEmpty());
    EXPECT_TRUE(f.of(f.otherTab, EntryType::command).isEmpty());
}

// Started in one tab, stopped in another: the card goes to the stopping one;
// when that tab is closed before the movie is finished, to the starting one.
TEST(ShortcutToggle, TheSavedCardGoesToOneTab)
{
    // The first pass keeps the stopping tab open, the second closes it. Each has its own fixture,
    // so recordings and histories do not mix.
    for (const bool closeStopper : {false, true}) {
        ToggleFixture f;
        auto stopper = std::make_unique<TerminalViewModel>(ShellSession(f.dir.path()), &f.store);
        sharedRecordingCommands().toggle(f.tab, f.tab.beginCommand(u"/record"_qs));
        ASSERT_TRUE(waitUntil([&] { return f.service.isRecording() && !f.tab.isCommandRunning(); }, 30000));
        QTest::qWait(300);
        // Both tabs use the same shared commands, so this second toggle stops the recording that
        // the first tab started.
        sharedRecordingCommands().toggle(*stopper, stopper->beginCommand(u"/record"_qs));
        // The tab is destroyed straight after asking for the stop, without waiting for the movie
        // to be finished.
        if (closeStopper)
            stopper.reset();
        else
            ASSERT_TRUE(waitUntil([&] { return !ToggleFixture::of(*stopper, EntryType::videoSavedUI).isEmpty(); }, 60000));
        if (closeStopper)
            ASSERT_TRUE(waitUntil([&] { return !f.of(EntryType::videoSavedUI).isEmpty(); }, 60000));
        QTest::qWait(300);
        // One card in the starting tab when the stopper was closed, none otherwise; together with
        // the next check each pass accounts for exactly one card.
        EXPECT_EQ(f.of(EntryType::videoSavedUI).size(), closeStopper ? 1 : 0) << closeStopper;
        if (stopper)
            EXPECT_EQ(ToggleFixture::of(*stopper, EntryType::videoSavedUI).size(), 1);
        EXPECT_TRUE(f.of(f.otherTab, EntryType::videoSavedUI).isEmpty());
    }
}

TEST(ShortcutToggle, AFailedStartShowsOneErrorLine)
{
    ToggleFixture f;
    f.settings.setOutputWidth(321); // the writer refuses an odd width
    const CommandRun run = f.tab.beginCommand(u"/record"_qs);
    sharedRecordingCommands().toggle(f.tab, run);
    ASSERT_TRUE(waitUntil([&] { return !f.tab.isCommandRunning(); }, 30000));
    // Gives a second error line the chance to turn up before the output is compared as a whole.
    QTest::qWait(100);
    EXPECT_EQ(f.outputs(), (QStringList{RecordingCommands::preparingLine,
                                        u"❌ Failed: Capture error: Failed to start writing: Invalid movie size 321x240\n"_qs}));
    EXPECT_EQ(f.of(EntryType::command).front()->exitCode, 1);
    // A successful start shows LIVE in other tabs too, but a failed one leaves them without any
    // output.
    EXPECT_TRUE(f.of(f.otherTab, EntryType::output).isEmpty());
    EXPECT_EQ(f.service.state(), ScreenRecordingService::State::idle);
}

TEST(ShortcutToggle, AMissingMovieStillGetsItsEntryWithTheFallbacks)
{
    ToggleFixture f;
    const CommandRun run = f.tab.beginCommand(u"/record"_qs);
    // A separate commands object is called directly with a path where no file exists, so the saved
    // entry is tested without making a recording.
    RecordingCommands commands({&f.service, &f.permissions, 2000});
    commands.appendVideoSavedEntry(f.tab, run, f.dir.filePath(u"missing.mov"_qs));
    ASSERT_TRUE(waitUntil([&] { return !f.tab.isCommandRunning(); }));
    ASSERT_EQ(f.of(EntryType::videoSavedUI).size(), 1);
    const auto saved = decodeRecord<VideoSavedData>(f.of(EntryType::videoSavedUI).front()->content);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fileSize, 0);
    EXPECT_EQ(saved->resolution, QString()) << "never a guessed size";
    // The missing file does not count as a failure of the command.
    EXPECT_EQ(f.of(EntryType::command).front()->exitCode, 0);
}
