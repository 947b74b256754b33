#pragma once

#include "platform/CapturePermissions.h"

#include <QObject>
#include <QStringList>

namespace Pemrox {

// What stands in the way of the coming recording.
struct RecordingReadiness
{
    bool canRecord = false;
    bool screenRecordingGranted = false;
    bool cameraReady = true;
    bool microphoneReady = true;
    QStringList warnings;       // the recording starts without the feature
    QStringList blockingIssues; // the recording does not start
};

// The four capture permissions. Linux shows no prompts: every check and
// "request" reads the state from the probes again; nothing is stored
// between runs. Main thread.
class PermissionManager final : public QObject
{
    Q_OBJECT

public:
    explicit PermissionManager(CaptureProbes probes = CaptureProbes::system(), QObject *parent = nullptr);
    static PermissionManager &shared();

    PermissionStatus cameraStatus() const { return m_camera; }
    PermissionStatus microphoneStatus() const { return m_microphone; }
    PermissionStatus screenRecordingStatus() const { return m_screen; }
    PermissionStatus accessibilityStatus() const { return m_accessibility; }

    void checkAllPermissions();
    void checkCameraStatus();
    void checkMicrophoneStatus();
    void checkScreenRecordingStatus();
    void checkAccessibility();
    void refreshPermissions();
    bool requestCameraAccess();
    bool requestMicrophoneAccess();
    bool requestScreenRecordingAccess();

    // Asks only for what the recording uses: screen capture always, the
    // camera, microphone and key events only when wanted.
    RecordingReadiness recordingReadinessWarnings(bool cameraEnabled, bool microphoneEnabled,
                                                  bool keyboardShortcutsEnabled);

    static inline const QString screenRecordingRequired =
        QStringLiteral("Screen recording permission is required to capture the terminal and windows.");
    static inline const QString waylandUnsupported = waylandCaptureUnsupported;
    static inline const QString cameraDenied = QStringLiteral("Camera access is denied. Overlay will be disabled.");
    static inline const QString microphoneDenied =
        QStringLiteral("Microphone access is denied. Audio recording will be disabled.");
    static inline const QString accessibilityMissing = QStringLiteral(
        "Accessibility permission is missing. Keyboard shortcut overlays will only work when Pemrox is focused.");

Q_SIGNALS:
    void statusChanged();

private:
    void set(PermissionStatus &field, PermissionStatus value);

    CaptureProbes m_probes;
    PermissionStatus m_camera = PermissionStatus::unknown;
    PermissionStatus m_microphone = PermissionStatus::unknown;
    PermissionStatus m_screen = PermissionStatus::unknown;
    PermissionStatus m_accessibility = PermissionStatus::unknown;
};

} // namespace Pemrox
