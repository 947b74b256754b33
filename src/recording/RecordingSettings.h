#pragma once

#include "recording/CameraOverlay.h"

#include <QObject>
#include <QString>

#include <optional>

namespace Pemrox {

class UserDefaults;

// The microphone gain used when none (or a value not above 0) is stored; the
// settings page shows the same value for a missing key.
inline constexpr double defaultMicBoost = 2.5;

// The numeric parameters of a recording. Loaded once from the store when
// made; every setter publishes the new value, then stores it (also when it is
// unchanged). The writer and the capture read it when a recording starts and
// hand copies to their threads. Main thread only. The app uses shared();
// tests make their own on a private store.
class RecordingSettings final : public QObject
{
    Q_OBJECT

public:
    static inline const QString outputWidthKey = QStringLiteral("recordingOutputWidth");
    static inline const QString outputHeightKey = QStringLiteral("recordingOutputHeight");
    static inline const QString targetFPSKey = QStringLiteral("recordingTargetFPS");
    static inline const QString videoBitrateMbpsKey = QStringLiteral("recordingVideoBitrateMbps");
    static inline const QString videoQualityKey = QStringLiteral("recordingVideoQuality");
    static inline const QString audioBitrateKbpsKey = QStringLiteral("recordingAudioBitrateKbps");
    static inline const QString audioSampleRateKey = QStringLiteral("recordingAudioSampleRate");
    static inline const QString cameraPipSizeKey = QStringLiteral("recordingCameraPipSize");
    static inline const QString cameraPipMarginKey = QStringLiteral("recordingCameraPipMargin");
    static inline const QString streamQueueDepthKey = QStringLiteral("recordingStreamQueueDepth");

    explicit RecordingSettings(UserDefaults &defaults, QObject *parent = nullptr);
    static RecordingSettings &shared();

    int outputWidth() const { return m_outputWidth; }
    int outputHeight() const { return m_outputHeight; }
    // The recording's frame rate (see ScreenRecordingService::frameRateFor).
    int targetFPS() const { return m_targetFPS; }
    int videoBitrateMbps() const { return m_videoBitrateMbps; }
    double videoQuality() const { return m_videoQuality; }
    // Loaded only: the sound is always 192 kbit/s at 48 kHz.
    int audioBitrateKbps() const { return m_audioBitrateKbps; }
    int audioSampleRate() const { return m_audioSampleRate; }
    int cameraPipSize() const { return m_cameraPipSize; }
    int cameraPipMargin() const { return m_cameraPipMargin; }
    // Stored only: the screen stream always uses a depth of 5.
    int streamQueueDepth() const { return m_streamQueueDepth; }

    void setOutputWidth(int value);
    void setOutputHeight(int value);
    void setTargetFPS(int value);
    void setVideoBitrateMbps(int value);
    void setVideoQuality(double value);
    void setCameraPipSize(int value);
    void setCameraPipMargin(int value);
    void setStreamQueueDepth(int value);

    // Doubled for outputs 3840 pixels wide or more.
    int scaledCameraPipSize() const { return scaled(m_cameraPipSize); }
    int scaledCameraPipMargin() const { return scaled(m_cameraPipMargin); }

Q_SIGNALS:
    void changed();

private:
    int scaled(int base) const { return m_outputWidth >= 3840 ? base * 2 : base; }
    void storeInt(const QString &key, int &field, int value);

    UserDefaults *m_defaults;
    int m_outputWidth;
    int m_outputHeight;
    int m_targetFPS;
    int m_videoBitrateMbps;
    double m_videoQuality;
    int m_audioBitrateKbps;
    int m_audioSampleRate;
    int m_cameraPipSize;
    int m_cameraPipMargin;
    int m_streamQueueDepth;
};

enum class CaptureTarget { window, display };

// The switches and choices of the settings page, as a recording reads them
// when it starts (each with the recording's own fallback).
struct RecordingPreferences
{
    static inline const QString cameraEnabledKey = QStringLiteral("recordingCameraEnabled");
    static inline const QString cameraDeviceIdKey = QStringLiteral("recordingCameraDeviceId");
    static inline const QString cameraShapeKey = QStringLiteral("recordingCameraShape");
    static inline const QString cameraPositionKey = QStringLiteral("recordingCameraPosition");
    static inline const QString micEnabledKey = QStringLiteral("recordingMicEnabled");
    static inline const QString micDeviceIdKey = QStringLiteral("recordingMicDeviceId");
    static inline const QString micBoostKey = QStringLiteral("recordingMicBoost");
    static inline const QString backgroundPathKey = QStringLiteral("recordingBackgroundPath");
    static inline const QString captureTargetKey = QStringLiteral("recordingCaptureTarget");
    static inline const QString displayIdKey = QStringLiteral("recordingDisplayId");
    static inline const QString showKeyboardShortcutsKey = QStringLiteral("recordingShowKeyboardShortcuts");

    CaptureTarget captureTarget = CaptureTarget::window;
    std::optional<quint32> displayId;
    bool cameraEnabled = false;
    QString cameraDeviceId;
    CameraOverlayShape cameraShape = CameraOverlayShape::circle;
    CameraOverlayPosition cameraPosition = CameraOverlayPosition::bottomRight;
    bool micEnabled = false;
    QString micDeviceId;
    double micBoost = defaultMicBoost;
    QString backgroundPath;
    bool showKeyboardShortcuts = false;

    static RecordingPreferences read(const UserDefaults &defaults);
};

// A display id text: an unsigned 32-bit decimal number, a leading "+" allowed;
// anything else (empty, signs, blanks, overflow) selects no display.
std::optional<quint32> parseDisplayId(QStringView text);

// The gain for a stored value: the value when above 0, else defaultMicBoost.
double micBoostOrDefault(std::optional<double> stored);

} // namespace Pemrox
