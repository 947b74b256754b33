/*
 * Checks how recording settings and preferences are read from a JSON-backed UserDefaults and
 * written back. RecordingSettings has setters that store and announce each change, while
 * RecordingPreferences::read takes a snapshot of the values at that moment. Missing or unusable
 * values fall back to defaults. Several tests open a second UserDefaults on the same file, so that
 * they see what reached the disk and not just what the first store holds in memory.
 */
#include "recording/RecordingSettings.h"

#include "platform/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// The members depend on each other in the order written: the folder gives the file's path, and the
// path opens the store. The file does not exist until something is stored.
struct Store : ::testing::Test
{
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("settings.json"));
    UserDefaults defaults{file};
};

} // namespace

TEST_F(Store, EmptyStoreGivesTheDefaultsAndWritesNothing)
{
    RecordingSettings settings(defaults);
    EXPECT_EQ(settings.outputWidth(), 1920);
    EXPECT_EQ(settings.outputHeight(), 1080);
    EXPECT_EQ(settings.targetFPS(), 60);
    EXPECT_EQ(settings.videoBitrateMbps(), 12);
    EXPECT_EQ(settings.videoQuality(), 0.9);
    EXPECT_EQ(settings.audioBitrateKbps(), 128);
    EXPECT_EQ(settings.audioSampleRate(), 44100);
    EXPECT_EQ(settings.cameraPipSize(), 200);
    EXPECT_EQ(settings.cameraPipMargin(), 40);
    EXPECT_EQ(settings.streamQueueDepth(), 8);
    // Reading defaults must not store them, or a later change of a default would not reach users
    // who never chose a value.
    EXPECT_FALSE(QFile::exists(file));

    const RecordingPreferences prefs = RecordingPreferences::read(defaults);
    EXPECT_EQ(prefs.captureTarget, CaptureTarget::window);
    EXPECT_FALSE(prefs.displayId);
    EXPECT_FALSE(prefs.cameraEnabled);
    EXPECT_EQ(prefs.cameraShape, CameraOverlayShape::circle);
    EXPECT_EQ(prefs.cameraPosition, CameraOverlayPosition::bottomRight);
    EXPECT_FALSE(prefs.micEnabled);
    EXPECT_EQ(prefs.micBoost, defaultMicBoost);
    EXPECT_EQ(prefs.backgroundPath, QString());
    EXPECT_FALSE(prefs.showKeyboardShortcuts);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(Store, StoredValuesAreTakenUnchangedAndOtherTypesIgnored)
{
    // Only the type decides here, not whether the value makes sense. The text is ignored and 1920
    // returned, but 0 and −5 are numbers and come back as they are, so callers cannot count on a
    // positive size or bitrate.
    defaults.setValue(RecordingSettings::outputWidthKey, QStringLiteral("wide"));
    defaults.setValue(RecordingSettings::outputHeightKey, 0);
    defaults.setValue(RecordingSettings::videoBitrateMbpsKey, -5);
    defaults.setValue(RecordingSettings::videoQualityKey, 1);
    // A whole number stored as a double still counts as an integer, so 320.0 is read as 320. The
    // 12.5 below is not cut to 12 but ignored, which gives the default of 40.
    defaults.setValue(RecordingSettings::cameraPipSizeKey, 320.0);
    defaults.setValue(RecordingSettings::cameraPipMarginKey, 12.5);
    UserDefaults reread(file); // as stored on disk
    RecordingSettings settings(reread);
    EXPECT_EQ(settings.outputWidth(), 1920);
    EXPECT_EQ(settings.outputHeight(), 0);
    EXPECT_EQ(settings.videoBitrateMbps(), -5);
    EXPECT_EQ(settings.videoQuality(), 1.0);
    EXPECT_EQ(settings.cameraPipSize(), 320);
    EXPECT_EQ(settings.cameraPipMargin(), 40);
}

TEST_F(Store, EveryAssignmentPublishesThenStores)
{
    RecordingSettings settings(defaults);
    int changes = 0;
    // There is no event loop in this test, so the signal has to arrive during the setter call for
    // the count to be right.
    QObject::connect(&settings, &RecordingSettings::changed, [&] { ++changes; });
    settings.setVideoQuality(0.75);
    settings.setTargetFPS(30);
    settings.setTargetFPS(30); // unchanged: stored again
    settings.setStreamQueueDepth(4);
    settings.setOutputWidth(3840);
    // Five setter calls, five signals: the repeated 30 is announced too, so a listener must not
    // take the signal as proof of a new value.
    EXPECT_EQ(changes, 5);

    UserDefaults reread(file);
    // The quality must be stored as a number. As a text it would be ignored on reading, like
    // "wide" above.
    EXPECT_EQ(reread.value(RecordingSettings::videoQualityKey).typeId(), QMetaType::Double);
    RecordingSettings next(reread);
    EXPECT_EQ(next.videoQuality(), 0.75);
    EXPECT_EQ(next.targetFPS(), 30);
    EXPECT_EQ(next.streamQueueDepth(), 4);
    EXPECT_EQ(next.outputWidth(), 3840);
}

TEST_F(Store, CameraSizesDoubleFrom3840PixelsWide)
{
    RecordingSettings settings(defaults);
    // The step is a fixed doubling at 3840, not a scale that grows with the width: 3839 still
    // gives 200 and 40, and 7680 gives the same 400 and 80 as 3840.
    for (const auto &[width, size, margin] : {std::tuple{3839, 200, 40}, std::tuple{3840, 400, 80}, std::tuple{7680, 400, 80}}) {
        settings.setOutputWidth(width);
        EXPECT_EQ(settings.scaledCameraPipSize(), size) << width;
        EXPECT_EQ(settings.scaledCameraPipMargin(), margin) << width;
    }
}

TEST_F(Store, MicBoostFallsBackWhenNotAboveZero)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        double boost;
    };
    // Any number above zero is taken, integers included, so 0.5 may also lower the level. Zero,
    // negative numbers, a missing value and a text give 2.5, even when the text reads "3".
    const Case cases[] = {
        {"missing", QVariant(), 2.5}, {"zero", 0.0, 2.5},  {"negative", -1.0, 2.5},       {"integer zero", 0, 2.5},
        {"one", 1.0, 1.0},            {"small", 0.5, 0.5}, {"text", QStringLiteral("3"), 2.5}, {"integer", 2, 2.0},
    };
    for (const Case &c : cases) {
        defaults.setValue(RecordingPreferences::micBoostKey, c.stored);
        EXPECT_EQ(RecordingPreferences::read(UserDefaults(file)).micBoost, c.boost) << c.name;
    }
}

TEST_F(Store, DisplayIdsAreUnsigned32BitDecimals)
{
    struct Case
    {
        const char *text;
        std::optional<quint32> id;
    };
    // Accepted are plain digits with at most one leading plus, up to 4294967295, which is 2³² − 1;
    // one more gives no id instead of wrapping round to 0. Since "0" is a valid id, callers must
    // test whether an id is present and not whether it is zero.
    const Case cases[] = {
        {"", std::nullopt},         {"69732928", 69732928u}, {"+5", 5u},           {"0", 0u},
        {"-1", std::nullopt},       {" 5", std::nullopt},    {"5 ", std::nullopt}, {"0x10", std::nullopt},
        {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"+", std::nullopt}, {"++5", std::nullopt},
        {"١٢", std::nullopt}, // Arabic-Indic digits
    };
    for (const Case &c : cases) {
        defaults.setValue(RecordingPreferences::displayIdKey, QString::fromUtf8(c.text));
        EXPECT_EQ(RecordingPreferences::read(defaults).displayId, c.id) << c.text;
    }
    // The number 5 is refused although the text "+5" is accepted, since only the type differs.
    defaults.setValue(RecordingPreferences::displayIdKey, 5); // not a text
    EXPECT_FALSE(RecordingPreferences::read(defaults).displayId);
}

TEST_F(Store, TextChoicesMatchExactly)
{
    struct Case
    {
        const char *target, *shape, *position;
        CaptureTarget wantTarget;
        CameraOverlayShape wantShape;
        CameraOverlayPosition wantPosition;
    };
    // Matching is case-sensitive and each key falls back on its own, to window, circle and
    // bottomRight. The first row uses values that differ from all three defaults, so it cannot
    // pass by falling back.
    const Case cases[] = {
        {"display", "rectangle", "middleCenter", CaptureTarget::display, CameraOverlayShape::rectangle, CameraOverlayPosition::middleCenter},
        {"Display", "Rectangle", "MiddleCenter", CaptureTarget::window, CameraOverlayShape::circle, CameraOverlayPosition::bottomRight},
        {"", "rect", "", CaptureTarget::window, CameraOverlayShape::circle, CameraOverlayPosition::bottomRight},
        {"window", "circle", "topLeft", CaptureTarget::window, CameraOverlayShape::circle, CameraOverlayPosition::topLeft},
    };
    for (const Case &c : cases) {
        defaults.setValue(RecordingPreferences::captureTargetKey, QString::fromUtf8(c.target));
        defaults.setValue(RecordingPreferences::cameraShapeKey, QString::fromUtf8(c.shape));
        defaults.setValue(RecordingPreferences::cameraPositionKey, QString::fromUtf8(c.position));
        const RecordingPreferences prefs = RecordingPreferences::read(defaults);
        SCOPED_TRACE(c.target);
        EXPECT_EQ(prefs.captureTarget, c.wantTarget);
        EXPECT_EQ(prefs.cameraShape, c.wantShape);
        EXPECT_EQ(prefs.cameraPosition, c.wantPosition);
    }

    defaults.setValue(RecordingPreferences::cameraEnabledKey, true);
    defaults.setValue(RecordingPreferences::micEnabledKey, QStringLiteral("true")); // a text is not a switch
    defaults.setValue(RecordingPreferences::showKeyboardShortcutsKey, true);
    defaults.setValue(RecordingPreferences::backgroundPathKey, QStringLiteral("/tmp/bg.png"));
    const RecordingPreferences prefs = RecordingPreferences::read(defaults);
    EXPECT_TRUE(prefs.cameraEnabled);
    EXPECT_FALSE(prefs.micEnabled);
    EXPECT_TRUE(prefs.showKeyboardShortcuts);
    EXPECT_EQ(prefs.backgroundPath, QStringLiteral("/tmp/bg.png"));
}

TEST(CameraOverlay, RawValuesRoundTripAndGridCells)
{
    for (CameraOverlayShape shape : allCameraOverlayShapes)
        EXPECT_EQ(cameraOverlayShapeFromRawValue(rawValue(shape)), shape);
    int index = 0;
    // The list must run row by row, as the index counted here has to equal 3 × row + column. The
    // middle cell is 3 × 1 + 1 = 4.
    for (CameraOverlayPosition position : allCameraOverlayPositions) {
        EXPECT_EQ(cameraOverlayPositionFromRawValue(rawValue(position)), position);
        EXPECT_EQ(gridIndex(position), 3 * gridRow(position) + gridColumn(position));
        EXPECT_EQ(gridIndex(position), index++);
    }
    EXPECT_EQ(rawValue(CameraOverlayPosition::middleCenter), QStringLiteral("middleCenter"));
    EXPECT_EQ(gridIndex(CameraOverlayPosition::middleCenter), 4);
    // A lower-case r is enough to make the name unknown, and the result is then empty, not a
    // default; choosing one is left to the caller.
    EXPECT_FALSE(cameraOverlayPositionFromRawValue(u"bottomright"));
}
