// Runs under Xvfb with openbox and a private PulseAudio whose null sink's
// monitor is the microphone (tests/recording/with-capture-session.sh): Ctrl+R
// as real X key events on the main window, and the settings page's level
// meter and device choices on the real sound server.
#include "TestSupport.h"

#include "app/MainWindowView.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/CapturePermissions.h"
#include "platform/UserDefaults.h"
#include "recording/PatternCapture.h"
#include "recording/PermissionManager.h"
#include "recording/RecordingFeature.h"
#include "recording/RecordingSettings.h"
#include "recording/ScreenRecordingService.h"
#include "session/PayloadRecords.h"
#include "session/RecordCodec.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/recording/RecordingSettingsPage.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Runs a program to its end and returns true only if it started, finished within 60 seconds, did
// not crash and exited with 0. The output is written only on success. It is trimmed because pactl
// ends its answer with a newline, and the module number it prints is passed back as an argument
// later.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return true;
}

// Returns pointers to the entries, not copies, in history order. The callers use a result at once
// and ask again after each wait, because the history may have changed by then.
QList<const HistoryEntry *> entriesOf(const TerminalViewModel &tab, EntryType type)
{
    QList<const HistoryEntry *> found;
    for (const HistoryEntry &e : tab.session().history())
        if (e.type == type)
            found << &e;
    return found;
}

} // namespace

TEST(X11Recording, CtrlRFromTheKeyboardStartsAndStopsTheTabsRecording)
{
    // The key presses come from xdotool as X events, so on another Qt platform they would not
    // reach the window.
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_qs);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(u"settings.json"_qs));
    ThemeManager theme(defaults);
    FocusManager focus;
    RecordingSettings settings(defaults);
    // The same 320 by 240 is given to the pattern capture below and comes back as the resolution
    // text of the saved record.
    settings.setOutputWidth(320);
    settings.setOutputHeight(240);
    ScreenRecordingService service(defaults, settings);
    service.moviesFolder = dir.filePath(u"Movies"_qs);
    PatternCapture::install(service, QSize(320, 240));
    CaptureProbes probes = CaptureProbes::system();
    // The system probes stay in place except for the cameras: an empty list makes the test
    // independent of what is plugged into the machine.
    probes.cameraNodes = [] { return QList<std::pair<QString, bool>>{}; };
    PermissionManager permissions(probes);
    setRecordingCommandsEnvironment({&service, &permissions, 2000});
    const Feature feature = recordingFeature();

    MainWindowView window(defaults, theme, focus, nullptr, feature.installTab);
    // Connects the window's recording shortcut to the function under test; the key press below has
    // to travel through this callback.
    window.setScreenRecordingToggle(toggleRecordingFromShortcut);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // xdotool is given no window here, so the key goes to whichever window has the input focus.
    // The main window must be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TerminalViewModel *tab = window.tabManager().activeTab();
    ASSERT_TRUE(tab);

    ASSERT_TRUE(run(u"xdotool"_qs, {u"key"_qs, u"ctrl+r"_qs}));
    // Both conditions matter: the service is recording and the start command has returned, so that
    // the tab's output is complete before its lines are compared.
    ASSERT_TRUE(waitUntil([&] { return service.isRecording() && !tab->isCommandRunning(); }, 30000));
    QStringList lines;
    for (const HistoryEntry *e : entriesOf(*tab, EntryType::output))
        lines << e->content;
    EXPECT_EQ(lines, (QStringList{RecordingCommands::preparingLine, u"🔴 LIVE (Ctrl+R to stop)\n"_qs}));
    // Half a second of frames, at whatever rate the recording runs.
    ASSERT_TRUE(waitUntil([&] {
        // There may be no stream output yet, hence the null check before counting. At a target of
        // 30 frames a second the wait ends once 15 are written.
        const CompositeStreamOutput *out = service.streamOutput();
        return out && out->totalFramesWritten() >= out->targetFrameRate() / 2;
    }, 30000));

    ASSERT_TRUE(run(u"xdotool"_qs, {u"key"_qs, u"ctrl+r"_qs}));
    // The same key now stops the recording. The card entry appears only some time after the key
    // press, so it is waited for with a longer limit.
    ASSERT_TRUE(waitUntil([&] { return !entriesOf(*tab, EntryType::videoSavedUI).isEmpty(); }, 60000));
    // Gives a second card the chance to show up before the count is compared with one.
    QTest::qWait(200);
    ASSERT_EQ(entriesOf(*tab, EntryType::videoSavedUI).size(), 1);
    EXPECT_TRUE(entriesOf(*tab, EntryType::command).isEmpty()) << "Ctrl+R adds no command entry";
    // The entry's content is the encoded record, so decoding it checks what the tab really keeps
    // and not just that a card appeared.
    const auto saved = decodeRecord<VideoSavedData>(entriesOf(*tab, EntryType::videoSavedUI).front()->content);
    ASSERT_TRUE(saved);
    // The added slash makes this a test for being inside the folder; a neighbour such as Movies2
    // would match without it.
    EXPECT_TRUE(saved->filePath.startsWith(service.moviesFolder + u'/')) << saved->filePath.toStdString();
    EXPECT_TRUE(saved->fileName.endsWith(u".mov"_qs));
    EXPECT_EQ(saved->resolution, u"320x240"_qs);
    // The wait above asked for about half a second of frames; 0.3 leaves slack for the timing of
    // the first and last one.
    EXPECT_GT(saved->duration, 0.3);
    EXPECT_FALSE(service.isRecording());
    // The environment was given the addresses of two locals of this test, so it is emptied before
    // they are destroyed at the closing brace.
    setRecordingCommandsEnvironment({});
}

// The page on the real sound server: the first appearance stores the first
// microphone's id, and the meter follows a tone played into the null sink.
TEST(X11Recording, LevelMeterFollowsAToneOnTheSoundServer)
{
    // Without a sound server there is nothing to measure, so the test is skipped instead of
    // failing.
    if (!run(u"pactl"_qs, {u"info"_qs}))
        GTEST_SKIP() << "the private PulseAudio server did not start";
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    ASSERT_FALSE(inputs.isEmpty()) << "the null sink's remapped monitor is an input";

    QTemporaryDir dir;
    UserDefaults store(dir.filePath(u"settings.json"_qs));
    ThemeManager theme(store);
    RecordingSettings settings(store);
    PermissionManager permissions;
    RecordingSettingsPage::Environment env;
    env.defaults = &store;
    env.settings = &settings;
    env.permissions = &permissions;
    // An empty display list keeps the page from depending on the screens of the machine.
    env.displays = [] { return QList<RecordingDisplay>{}; };
    RecordingSettingsPage page(theme, env);
    page.resize(720, 1400);

    page.show();
    EXPECT_EQ(store.stringValue(RecordingPreferences::micDeviceIdKey), QString::fromUtf8(inputs.first().id()));
    // No camera node exists on this machine: none is stored, none previewed.
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    // The expectation follows the machine: with no camera the key must be absent, not merely
    // empty; otherwise it holds the id of the first one listed.
    if (cameras.isEmpty()) {
        EXPECT_FALSE(store.contains(RecordingPreferences::cameraDeviceIdKey));
    } else {
        EXPECT_EQ(store.stringValue(RecordingPreferences::cameraDeviceIdKey), QString::fromUtf8(cameras.first().id()));
    }
    EXPECT_FALSE(page.isMonitoringAudio()) << "the microphone section is off";
    page.hide();

    // Both switches are set directly in the store while the page is hidden, so the next show has
    // to work from the stored values and not from a click on the page.
    store.setValue(RecordingPreferences::micEnabledKey, true);
    store.setValue(RecordingPreferences::cameraEnabledKey, true);
    page.show();
    ASSERT_TRUE(page.isMonitoringAudio());
    // The preview opens the stored camera; with none listed there is nothing to open.
    EXPECT_EQ(page.isPreviewingCamera(), !cameras.isEmpty());
    QString module;
    // pactl prints the number of the loaded module, which is kept so that exactly this tone can be
    // unloaded again.
    ASSERT_TRUE(run(u"pactl"_qs, {u"load-module"_qs, u"module-sine"_qs, u"sink=null"_qs, u"frequency=440"_qs}, &module));
    float loudest = 0;
    // Keeps the highest level seen over all polls. Readings of 0, 0.01 and 0.05 leave 0.05, which
    // passes the 0.02 threshold and ends the wait; if it is never passed, the failure message can
    // still tell how close it came.
    const bool heard = waitUntil([&] {
        loudest = std::max(loudest, page.audioLevel());
        return loudest > 0.02f;
    }, 30000);
    // The tone is unloaded before the assertion. A failed assertion leaves the test at once, and
    // the sine would go on playing into the sink for the tests after it.
    run(u"pactl"_qs, {u"unload-module"_qs, module});
    ASSERT_TRUE(heard) << "loudest " << loudest;
    // The level is a fraction of full scale, so 1 is its upper limit.
    EXPECT_LE(loudest, 1.0f);
    // Silence again: the meter falls back to the real (zero) peak.
    EXPECT_TRUE(waitUntil([&] { return page.audioLevel() < 0.002f; }, 30000)) << page.audioLevel();
    // Hiding the page has to release the microphone, even though the switch in the store is still
    // on.
    page.hide();
    EXPECT_FALSE(page.isMonitoringAudio());
}

// Real wheel turns (X button 4/5 through xdotool) over the microphone picker
// and the boost slider scroll the page and change nothing; once the slider
// has the keyboard, the wheel moves it.
TEST(X11Recording, WheelOverThePickersScrollsThePage)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (inputs.isEmpty())
        GTEST_SKIP() << "no sound server input";
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(u"settings.json"_qs));
    ThemeManager theme(store);
    RecordingSettings settings(store);
    PermissionManager permissions;
    // The values are stored before the page exists. The boost of 1.5 is the reference that the
    // wheel must leave alone.
    store.setValue(RecordingPreferences::micEnabledKey, true);
    store.setValue(RecordingPreferences::micBoostKey, 1.5);
    RecordingSettingsPage::Environment env;
    env.defaults = &store;
    env.settings = &settings;
    env.permissions = &permissions;
    env.displays = [] { return QList<RecordingDisplay>{}; };
    // This test needs only the controls, so the live preview is turned off.
    env.livePreview = false;
    QScrollArea area;
    area.setWidgetResizable(true);
    // The area is only 500 pixels high, which leaves part of the page outside the view; without a
    // scroll range the wheel would have nothing to move.
    area.setGeometry(100, 100, 720, 500);
    // The scroll area takes ownership in setWidget, so the page is not deleted here. The area is
    // declared after the store, theme and settings, and therefore goes first, taking the page with
    // it while they still exist.
    auto *page = new RecordingSettingsPage(theme, env);
    area.setWidget(page);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.activateWindow();
    // Read after the page has been shown, because its first appearance is what stores the
    // microphone's id.
    const QString micId = store.stringValue(RecordingPreferences::micDeviceIdKey);
    ASSERT_FALSE(micId.isEmpty());

    // Turns the wheel by three steps over the control with the given object name. Returns false if
    // there is no such control or xdotool fails, which the callers assert on.
    const auto turnWheelOver = [&](const QString &name, const QString &button) {
        QWidget *control = page->findChild<QWidget *>(name);
        if (!control)
            return false;
        // Scrolling comes before the position is taken, since it moves the control. xdotool works
        // in screen coordinates, hence the mapping of the centre to global ones afterwards.
        area.ensureWidgetVisible(control, 0, 150);
        QTest::qWait(100);
        const QPoint at = control->mapToGlobal(control->rect().center());
        return run(u"xdotool"_qs, {u"mousemove"_qs, QString::number(at.x()), QString::number(at.y())})
               && run(u"xdotool"_qs, {u"click"_qs, u"--repeat"_qs, u"3"_qs, button});
    };
    for (const QString &name : {u"micPicker"_qs, u"boostSlider"_qs}) {
        SCOPED_TRACE(name.toStdString());
        // Button 5 turns the wheel down and 4 up. Going down first gives the upward turn some
        // distance to scroll back.
        for (const QString &button : {u"5"_qs, u"4"_qs}) {
            const int before = area.verticalScrollBar()->value();
            ASSERT_TRUE(turnWheelOver(name, button));
            EXPECT_TRUE(waitUntil([&] { return area.verticalScrollBar()->value() != before; }, 5000))
                << "the page scrolls, from " << before;
            // A setting could change a moment after the page moves, so the stored values are
            // compared only after a short pause.
            QTest::qWait(200);
            EXPECT_EQ(store.stringValue(RecordingPreferences::micDeviceIdKey), micId);
            EXPECT_DOUBLE_EQ(store.doubleValue(RecordingPreferences::micBoostKey), 1.5);
        }
    }
    auto *slider = page->findChild<QSlider *>(u"boostSlider"_qs);
    ASSERT_TRUE(slider);
    // Focus is the one difference from the loop above: the same wheel turn over the same slider
    // must now change the value.
    slider->setFocus();
    ASSERT_TRUE(waitUntil([&] { return slider->hasFocus(); }));
    ASSERT_TRUE(turnWheelOver(u"boostSlider"_qs, u"4"_qs));
    // Only a change away from 1.5 is required, not a direction or an amount.
    EXPECT_TRUE(waitUntil([&] { return store.doubleValue(RecordingPreferences::micBoostKey) != 1.5; }, 5000));
}
