// The "Screen Record" settings page: what its first appearance stores, the
// presets, the meter's rules and pictures in two themes.
#include "CardFixture.h"
#include "CardShots.h"
#include "TestSupport.h"

#include "platform/CapturePermissions.h"
#include "recording/RecordingSettings.h"
#include "recording/PermissionManager.h"
#include "views/recording/CameraPiPView.h"
#include "views/recording/RecordingSettingsPage.h"

#include <QAbstractButton>
#include <QAudioFormat>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Puts a settings page on top of the card fixture's theme and store, with every device list and
// permission probe answered by a lambda, so results do not depend on the machine's cameras,
// microphones or screens.
struct PageFixture : CardFixture
{
    RecordingSettings settings{store};
    // The lambda is called on the spot, because the probes have to be filled in before they are
    // passed to the constructor. They describe an X11 session with no camera, microphone or key
    // events.
    PermissionManager permissions{[] {
        CaptureProbes probes;
        probes.session = [] { return DisplaySession::x11; };
        probes.cameraNodes = [] { return QList<std::pair<QString, bool>>{}; };
        probes.microphonePresent = [] { return false; };
        probes.keyEventsAvailable = [] { return false; };
        return probes;
    }()};
    // Two screens side by side: the first covers x 0 to 1919 and the second starts at 1920. Their
    // ids come back in the tests as stored text ("42") and in button names ("display-43").
    QList<RecordingDisplay> displays{{42, u"HDMI-1"_qs, QRect(0, 0, 1920, 1080)}, {43, u"DP-2"_qs, QRect(1920, 0, 2560, 1440)}};
    bool wayland = false;

    // Returns the page unshown, since appearing is what some tests examine. The lambdas capture
    // this and read displays and wayland when called, so a test can change those fields
    // beforehand, and the page must not outlive the fixture.
    std::unique_ptr<RecordingSettingsPage> page()
    {
        RecordingSettingsPage::Environment env;
        env.defaults = &store;
        env.settings = &settings;
        env.permissions = &permissions;
        env.cameras = [] { return QList<QCameraDevice>{}; };
        env.microphones = [] { return QList<QAudioDevice>{}; };
        env.displays = [this] { return displays; };
        env.waylandSession = [this] { return wayland; };
        env.livePreview = false;
        auto p = std::make_unique<RecordingSettingsPage>(theme, env);
        p->resize(720, 1400);
        return p;
    }
};

// Looks a child up by type and object name, with buttons as the default type. The result is null
// when there is none, which tests either assert against before clicking or expect for a control
// that should be absent.
template<class T = QAbstractButton>
T *find(QWidget &page, const QString &name)
{
    return page.findChild<T *>(name);
}

} // namespace

TEST(RecordingSettingsPage, FirstAppearanceStoresTheFirstDisplayAndNoDefaults)
{
    PageFixture f;
    auto page = f.page();
    // Checked between building and showing the page, which pins the write of the display id to the
    // appearance and not to the constructor.
    EXPECT_FALSE(f.store.contains(RecordingPreferences::displayIdKey));
    page->show();
    EXPECT_EQ(f.store.stringValue(RecordingPreferences::displayIdKey), u"42"_qs);
    // What the page only shows is never written.
    EXPECT_FALSE(f.store.contains(RecordingPreferences::captureTargetKey));
    EXPECT_FALSE(f.store.contains(RecordingPreferences::micBoostKey));
    EXPECT_FALSE(page->isMonitoringAudio()) << "the microphone is off";
    EXPECT_FALSE(page->isPreviewingCamera()) << "the camera is off";

    // The display list: a click stores the id.
    f.store.setValue(RecordingPreferences::captureTargetKey, u"display"_qs);
    // The target was changed in the store directly, not through the page, so the page is made to
    // appear again before its display buttons are looked up.
    page->hide();
    page->show();
    QAbstractButton *second = find(*page, u"display-43"_qs);
    ASSERT_TRUE(second);
    second->click();
    EXPECT_EQ(f.store.stringValue(RecordingPreferences::displayIdKey), u"43"_qs);
}

TEST(RecordingSettingsPage, UnderWaylandEitherTargetSaysWhatTheRecordingWillSay)
{
    PageFixture f;
    f.wayland = true;
    for (const QString &target : {u"window"_qs, u"display"_qs}) {
        SCOPED_TRACE(target.toStdString());
        // Target and session are both set before the page is built, and each pass gets a new page,
        // so nothing carries over from the first target to the second.
        f.store.setValue(RecordingPreferences::captureTargetKey, target);
        auto page = f.page();
        page->show();
        const QLabel *note = page->findChild<QLabel *>(u"waylandNote"_qs);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), waylandCaptureUnsupported);
        EXPECT_FALSE(find(*page, u"display-42"_qs)) << "no display to choose";
    }
}

TEST(RecordingSettingsPage, PresetsWriteTheirValuesAndACustomMixSelectsNone)
{
    PageFixture f;
    EXPECT_FALSE(selectedVideoQualityPreset(f.settings)) << "the defaults are no preset (12 Mbps)";
    auto page = f.page();
    page->show();
    QAbstractButton *youtube = find(*page, u"YouTube"_qs);
    ASSERT_TRUE(youtube);
    youtube->click();
    EXPECT_EQ(f.settings.outputWidth(), 1920);
    EXPECT_EQ(f.settings.outputHeight(), 1080);
    EXPECT_EQ(f.settings.targetFPS(), 60);
    EXPECT_EQ(f.settings.videoBitrateMbps(), 24);
    EXPECT_DOUBLE_EQ(f.settings.videoQuality(), 0.9);
    EXPECT_EQ(f.settings.streamQueueDepth(), 8);
    // The result is an optional index worked out from the settings alone, so index 0 is a real
    // selection and differs from no value, which the EXPECT_FALSE checks look for.
    EXPECT_EQ(selectedVideoQualityPreset(f.settings), 0u);
    f.settings.setStreamQueueDepth(3); // no part of the match
    EXPECT_EQ(selectedVideoQualityPreset(f.settings), 0u);
    QAbstractButton *uhd = find(*page, u"4K Ultra"_qs);
    ASSERT_TRUE(uhd);
    uhd->click();
    EXPECT_EQ(f.settings.outputWidth(), 3840);
    EXPECT_EQ(selectedVideoQualityPreset(f.settings), 1u);
    // Only the frame rate moves away from the preset just clicked, which shows that one differing
    // value is enough to lose the match.
    f.settings.setTargetFPS(30); // 4K at 30 fps is no preset
    EXPECT_FALSE(selectedVideoQualityPreset(f.settings));
}

TEST(RecordingSettingsPage, MeterColourWidthAndBoostText)
{
    struct Case
    {
        float level;
        double boost;
        LevelColor colour;
        double width; // of a 100-point track
    };
    // Colour and width both follow level times boost. 0.25 x 2 = 0.5 is still accent and 0.26 x 2
    // = 0.52 is orange, so orange starts just above one half. 0.4 x 3 = 1.2 is red, and its bar
    // stops at the full 100 instead of 120.
    const Case cases[] = {
        {0.4f, 1.0, LevelColor::accent, 40}, {0.26f, 2.0, LevelColor::orange, 52}, {0.4f, 2.0, LevelColor::orange, 80},
        {0.25f, 2.0, LevelColor::accent, 50}, {0.4f, 3.0, LevelColor::red, 100},   {0.0f, 3.0, LevelColor::accent, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(inputLevelColor(c.level, c.boost), c.colour) << c.level << " x " << c.boost;
        // The tolerance is needed because 0.4f is not exactly 0.4 once widened to double, so 40
        // comes out a tiny fraction too large.
        EXPECT_NEAR(levelBarWidth(100, c.level, c.boost), c.width, 1e-4) << c.level << " x " << c.boost;
    }
    EXPECT_EQ(boostPercentText(1.0), u"100%"_qs);
    // 123.4 percent is shown without its fraction.
    EXPECT_EQ(boostPercentText(1.234), u"123%"_qs);
    EXPECT_EQ(boostPercentText(0.5), u"50%"_qs);
    EXPECT_EQ(boostPercentText(3.0), u"300%"_qs);
}

TEST(RecordingSettingsPage, PeakIsTheLargestSampleOfTheBuffer)
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const qint16 samples[] = {100, -16384, 8000, 0};
    // The peak goes by absolute value: -16384 of 32768 gives 0.5, while the largest positive
    // sample, 8000, would give only about 0.24. The length is passed in bytes, so sizeof is right
    // here and not the number of samples.
    EXPECT_NEAR(peakLevel(format, reinterpret_cast<const char *>(samples), sizeof samples), 0.5, 1e-3);
    format.setSampleFormat(QAudioFormat::Float);
    const float floats[] = {0.1f, -0.75f, 0.2f};
    // Float samples are taken as they are, without scaling, and again the negative one wins.
    EXPECT_NEAR(peakLevel(format, reinterpret_cast<const char *>(floats), sizeof floats), 0.75, 1e-6);
    const float loud[] = {2.5f};
    EXPECT_EQ(peakLevel(format, reinterpret_cast<const char *>(loud), sizeof loud), 1.0f) << "capped";
    // An empty buffer reads as silence, even with a null pointer.
    EXPECT_EQ(peakLevel(format, nullptr, 0), 0.0f);
}

TEST(RecordingSettingsPage, EverySectionOpenInTwoThemes)
{
    PageFixture f;
    // Stored before any page is built, so both themes start with the same choices. The microphone
    // id names a device that the fixture's empty microphone list does not contain.
    f.store.setValue(RecordingPreferences::captureTargetKey, u"display"_qs);
    f.store.setValue(RecordingPreferences::cameraEnabledKey, true);
    f.store.setValue(RecordingPreferences::micEnabledKey, true);
    f.store.setValue(RecordingPreferences::micDeviceIdKey, u"mic-1"_qs);
    f.store.setValue(RecordingPreferences::micBoostKey, 2.0);
    f.store.setValue(RecordingPreferences::showKeyboardShortcutsKey, true);
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        // On the sheet's content column.
        QWidget column;
        // Makes the plain widget paint its own Window colour, which the palette below supplies as
        // the backdrop of the picture.
        column.setAutoFillBackground(true);
        QPalette palette = column.palette();
        palette.setColor(QPalette::Window, QColor(0x0f, 0x14, 0x19));
        column.setPalette(palette);
        column.resize(720, 1400);
        auto page = f.page();
        // The page now has a parent as well as a unique_ptr. That works because page is declared
        // after column and so is destroyed first, and a widget being destroyed takes itself off
        // its parent's list, leaving column nothing to delete twice.
        page->setParent(&column);
        column.show();
        // Changing the parent hides a widget, so the page needs its own show().
        page->show();
        page->setAudioLevel(0.3f); // 0.6 with the boost: orange
        EXPECT_TRUE(page->levelBar());
        QAbstractButton *corner = find(*page, u"topLeft"_qs);
        ASSERT_TRUE(corner);
        corner->click();
        EXPECT_EQ(f.store.stringValue(RecordingPreferences::cameraPositionKey), u"topLeft"_qs);
        // Runs the event loop briefly so that the effects of the click and the new level are
        // handled before the picture is taken.
        QTest::qWait(10);
        const QImage shot = saveCardShot(column, u"recording-settings-%1"_qs.arg(int(theme)));
        EXPECT_FALSE(shot.isNull());
    }
}

TEST(CameraPiPView, KeepsShapeAndCorner)
{
    CameraPiPView view(CameraOverlayShape::circle);
    EXPECT_EQ(view.size(), QSize(200, 200));
    // Half of the 200-point side, which is what makes the square a circle. The rectangle below has
    // 16:9 sides and only slightly rounded corners.
    EXPECT_EQ(view.cornerRadius(), 100);
    view.setRectanglePreview();
    EXPECT_EQ(view.previewShape(), CameraOverlayShape::rectangle);
    EXPECT_EQ(view.size(), QSize(320, 180));
    EXPECT_EQ(view.cornerRadius(), 12);
    // The test owns the menu and frees it through the unique_ptr. It holds a single entry whose
    // submenu lists the two shapes, and it is made after the switch to the rectangle, so the
    // second shape is the checked one.
    std::unique_ptr<QMenu> menu(view.makeShapeMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    const QList<QAction *> shapes = menu->actions().front()->menu()->actions();
    ASSERT_EQ(shapes.size(), 2);
    EXPECT_FALSE(shapes[0]->isChecked());
    EXPECT_TRUE(shapes[1]->isChecked()) << "exactly the current shape";
    view.setCirclePreview();
    EXPECT_EQ(view.size(), QSize(200, 200));
    for (const CameraOverlayPosition corner : {CameraOverlayPosition::topLeft, CameraOverlayPosition::topRight,
                                               CameraOverlayPosition::bottomLeft, CameraOverlayPosition::bottomRight}) {
        EXPECT_TRUE(view.setCorner(corner));
        EXPECT_EQ(view.corner(), corner);
    }
    // A position that is not a corner is refused and changes nothing: the view stays at
    // bottomRight, where the last pass of the loop left it.
    EXPECT_FALSE(view.setCorner(CameraOverlayPosition::middleCenter));
    EXPECT_EQ(view.corner(), CameraOverlayPosition::bottomRight);
}

// The wheel over the boost slider scrolls the page until the slider has the
// keyboard; then it moves the slider and stores the boost.
TEST(RecordingSettingsPage, WheelScrollsThePageUnlessTheSliderHasTheKeyboard)
{
    PageFixture f;
    f.store.setValue(RecordingPreferences::micEnabledKey, true);
    f.store.setValue(RecordingPreferences::micBoostKey, 2.0);
    QScrollArea area;
    area.setWidgetResizable(true);
    // Far lower than the page, so there is something to scroll.
    area.resize(720, 400);
    auto owned = f.page();
    // setWidget() takes ownership, so the unique_ptr has to let go or the page would be deleted
    // twice. The area is declared after the fixture and destroyed before it, which keeps the
    // fixture alive for the page's lambdas.
    RecordingSettingsPage *page = owned.release();
    area.setWidget(page);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    auto *slider = page->findChild<QSlider *>(u"boostSlider"_qs);
    ASSERT_TRUE(slider);
    // Starts half way down, because at the very bottom a wheel step down could not move the page
    // and the check below would fail for the wrong reason.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
    const int scrolled = area.verticalScrollBar()->value();
    auto wheel = [&] {
        const QPointF at = QPointF(slider->rect().center());
        // An angle of -120 is one notch downwards. The event goes straight to the slider, and Qt
        // offers a wheel event that a widget ignores to its parents, which is how it can reach the
        // scroll area.
        QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    wheel();
    EXPECT_DOUBLE_EQ(f.store.doubleValue(RecordingPreferences::micBoostKey), 2.0);
    EXPECT_GT(area.verticalScrollBar()->value(), scrolled) << "the page scrolled instead";
    // StrongFocus takes the keyboard by Tab or click. With WheelFocus the first notch would
    // already focus the slider and the next would change the boost.
    EXPECT_EQ(slider->focusPolicy(), Qt::StrongFocus) << "the wheel gives no keyboard";

    slider->setFocus();
    ASSERT_TRUE(slider->hasFocus());
    wheel();
    // Checks only that the stored boost moved, not by how much or in which direction.
    EXPECT_NE(f.store.doubleValue(RecordingPreferences::micBoostKey), 2.0);
}

// A big background is read once, off the main thread; rebuilds show the kept preview.
TEST(RecordingSettingsPage, BackgroundPreviewIsReadOnceAndKept)
{
    PageFixture f;
    const QString big = f.dir.filePath(u"big.jpg"_qs);
    QImage image(6000, 4000, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    ASSERT_TRUE(image.save(big));
    const QString notAPicture = f.dir.filePath(u"notes.txt"_qs);
    QFile text(notAPicture);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain words");
    text.close();

    f.store.setValue(RecordingPreferences::backgroundPathKey, big);
    auto page = f.page();
    page->show();
    auto *label = page->findChild<QLabel *>(u"backgroundPreview"_qs);
    ASSERT_TRUE(label);
    // No wait comes between show() and these checks, so they see the page while the picture is
    // still being read.
    EXPECT_TRUE(page->isLoadingBackgroundPreview());
    EXPECT_EQ(label->text(), u"Loading preview…"_qs);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoadingBackgroundPreview(); }, 30000));
    const QImage preview = page->backgroundPreview();
    ASSERT_FALSE(preview.isNull());
    // The 3:2 shape is kept: 6000 x 4000 shrinks by the same factor on both sides to 270 x 180.
    EXPECT_EQ(preview.size(), QSize(270, 180));
    EXPECT_EQ(preview.pixelColor(135, 90), QColor(200, 40, 40));

    // A click that rebuilds the page reads nothing again.
    QAbstractButton *display = find(*page, u"display"_qs);
    ASSERT_TRUE(display);
    display->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->isLoadingBackgroundPreview());
    // Looked up again because a rebuild can replace the label, and the old pointer must not be
    // used after it.
    label = page->findChild<QLabel *>(u"backgroundPreview"_qs);
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->pixmap().isNull());

    // The new path is written to the store only; the click on the other target then rebuilds the
    // page, which makes it pick the path up.
    f.store.setValue(RecordingPreferences::backgroundPathKey, notAPicture);
    find(*page, u"window"_qs)->click();
    EXPECT_TRUE(waitUntil([&] {
        // Searched for on each try for the same reason as above, and the null check covers a
        // moment without a label.
        label = page->findChild<QLabel *>(u"backgroundPreview"_qs);
        return label && label->text().startsWith(u"Not a picture or movie"_qs);
    }, 30000));
    EXPECT_FALSE(page->isLoadingBackgroundPreview());
}
