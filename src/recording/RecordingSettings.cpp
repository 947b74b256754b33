/*
 * Holds the recording's numeric settings in memory over a UserDefaults store, and reads the
 * recording preferences from the same kind of store. The settings object loads its values once,
 * when made; after that the setters keep field and store in step and emit changed.
 * RecordingPreferences::read keeps nothing and reads the store afresh on every call. Stored values
 * of the wrong type or out of range are replaced by defaults rather than reported.
 */
#include "recording/RecordingSettings.h"

#include "platform/UserDefaults.h"

#include <cmath>
#include <limits>

namespace Pemrox {

namespace {

// An integer, or a real without a fraction that fits, as the store keeps it.
int loadInt(const UserDefaults &defaults, const QString &key, int fallback)
{
    const QVariant v = defaults.value(key);
    // The stored type decides, not what could be converted: a text "60" gives the fallback.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qint64 n = v.toLongLong();
        return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? int(n) : fallback;
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        // 60.0 gives 60, while 59.5 gives the fallback instead of being rounded. The range is
        // tested before the cast, since converting a double that does not fit an int is undefined.
        if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int>::min()
            && d <= std::numeric_limits<int>::max())
            return int(d);
        return fallback;
    }
    default:
        return fallback;
    }
}

std::optional<double> storedDouble(const UserDefaults &defaults, const QString &key)
{
    const QVariant v = defaults.value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

} // namespace

// Each missing or unusable value gets the default given here. The store is kept by pointer and
// must outlive this object; values written to it by others later are not picked up.
RecordingSettings::RecordingSettings(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&defaults)
    , m_outputWidth(loadInt(defaults, outputWidthKey, 1920))
    , m_outputHeight(loadInt(defaults, outputHeightKey, 1080))
    , m_targetFPS(loadInt(defaults, targetFPSKey, 60))
    , m_videoBitrateMbps(loadInt(defaults, videoBitrateMbpsKey, 12))
    , m_videoQuality(storedDouble(defaults, videoQualityKey).value_or(0.9))
    , m_audioBitrateKbps(loadInt(defaults, audioBitrateKbpsKey, 128))
    , m_audioSampleRate(loadInt(defaults, audioSampleRateKey, 44100))
    , m_cameraPipSize(loadInt(defaults, cameraPipSizeKey, 200))
    , m_cameraPipMargin(loadInt(defaults, cameraPipMarginKey, 40))
    , m_streamQueueDepth(loadInt(defaults, streamQueueDepthKey, 8))
{
}

RecordingSettings &RecordingSettings::shared()
{
    // Never deleted, so it stays usable until the process ends.
    static RecordingSettings *instance = new RecordingSettings(UserDefaults::standard());
    return *instance;
}

// The field changes first, then changed goes out, and the store is written last. A slot on changed
// must therefore read this object, as the store still has the old value. The signal is sent even
// when the value is the same.
void RecordingSettings::storeInt(const QString &key, int &field, int value)
{
    field = value;
    Q_EMIT changed();
    m_defaults->setValue(key, qint64(value));
}

void RecordingSettings::setOutputWidth(int value) { storeInt(outputWidthKey, m_outputWidth, value); }
void RecordingSettings::setOutputHeight(int value) { storeInt(outputHeightKey, m_outputHeight, value); }
void RecordingSettings::setTargetFPS(int value) { storeInt(targetFPSKey, m_targetFPS, value); }
void RecordingSettings::setVideoBitrateMbps(int value) { storeInt(videoBitrateMbpsKey, m_videoBitrateMbps, value); }
void RecordingSettings::setCameraPipSize(int value) { storeInt(cameraPipSizeKey, m_cameraPipSize, value); }
void RecordingSettings::setCameraPipMargin(int value) { storeInt(cameraPipMarginKey, m_cameraPipMargin, value); }
void RecordingSettings::setStreamQueueDepth(int value) { storeInt(streamQueueDepthKey, m_streamQueueDepth, value); }

void RecordingSettings::setVideoQuality(double value)
{
    m_videoQuality = value;
    Q_EMIT changed();
    m_defaults->setValue(videoQualityKey, value);
}

// Takes decimal digits with at most one leading plus: "+42" gives 42, while "", "+", "++1", "-1"
// and "4 2" give nothing.
std::optional<quint32> parseDisplayId(QStringView text)
{
    if (text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + quint64(c.unicode() - u'0');
        // Tested after each digit, so value is at most 4294967295 before the next multiplication
        // and the 64-bit sum cannot overflow. "4294967295" passes and "4294967296" is refused.
        if (value > std::numeric_limits<quint32>::max())
            return std::nullopt;
    }
    return quint32(value);
}

double micBoostOrDefault(std::optional<double> stored)
{
    // Zero, negative and not-a-number values fail the comparison and give the default, just as a
    // missing one does.
    return stored && *stored > 0 ? *stored : defaultMicBoost;
}

RecordingPreferences RecordingPreferences::read(const UserDefaults &defaults)
{
    RecordingPreferences p;
    // Anything but the exact text "display", an unset key included, means the window. The display
    // id is read in either case and is empty when its text does not parse.
    p.captureTarget = defaults.stringValue(captureTargetKey) == u"display" ? CaptureTarget::display : CaptureTarget::window;
    p.displayId = parseDisplayId(defaults.stringValue(displayIdKey));
    p.cameraEnabled = defaults.boolValue(cameraEnabledKey);
    p.cameraDeviceId = defaults.stringValue(cameraDeviceIdKey);
    p.cameraShape = cameraOverlayShapeOrDefault(defaults.stringValue(cameraShapeKey));
    p.cameraPosition = cameraOverlayPositionOrDefault(defaults.stringValue(cameraPositionKey));
    p.micEnabled = defaults.boolValue(micEnabledKey);
    p.micDeviceId = defaults.stringValue(micDeviceIdKey);
    p.micBoost = micBoostOrDefault(storedDouble(defaults, micBoostKey));
    p.backgroundPath = defaults.stringValue(backgroundPathKey);
    p.showKeyboardShortcuts = defaults.boolValue(showKeyboardShortcutsKey);
    return p;
}

} // namespace Pemrox
