#pragma once

#include "platform/CapturePermissions.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Pemrox {

// The settings pages a permission row opens.
enum class PermissionPane { camera, microphone, screenRecording, accessibility };

// The four statuses at one moment.
struct PermissionSnapshot
{
    PermissionStatus screenRecording = PermissionStatus::unknown;
    PermissionStatus camera = PermissionStatus::unknown;
    PermissionStatus microphone = PermissionStatus::unknown;
    PermissionStatus accessibility = PermissionStatus::unknown;

    bool operator==(const PermissionSnapshot &) const = default;
};

// How the desktop's settings program is found and started; system() looks on
// PATH and starts it detached. Tests record the calls instead.
struct SettingsLauncher
{
    std::function<QString(const QString &program)> findProgram;
    std::function<bool(const QString &program, const QStringList &arguments)> start;

    static SettingsLauncher system();
};

// The settings program and its fixed arguments for a pane, of the first
// desktop whose program findProgram finds; none when no desktop has a page
// for it (screen recording has none: X11 asks nothing, Wayland asks when a
// recording starts).
struct SettingsCommand
{
    QString program;
    QStringList arguments;
};
std::optional<SettingsCommand> settingsCommand(PermissionPane pane,
                                               const std::function<QString(const QString &)> &findProgram);
// The one line shown instead when no settings page opens.
QString settingsInstructions(PermissionPane pane);

// What opening a pane did: started the settings program, or the line to show.
struct SettingsOpening
{
    bool started = false;
    QString instructions;
};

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

// The four capture permissions, the one source of their statuses for the
// recording, /permission, its card and the recording settings. Linux shows no
// prompts: every check and "request" reads the state from the probes again;
// nothing is stored between runs. A camera or microphone that is not
// connected is "not determined" (shown as pending): neither granted nor
// refused. Making one checks nothing (every status unknown). Main thread.
class PermissionManager final : public QObject
{
    Q_OBJECT

public:
    explicit PermissionManager(CaptureProbes probes = CaptureProbes::system(),
                               SettingsLauncher launcher = SettingsLauncher::system(), QObject *parent = nullptr);
    // The app's one manager, made on first use and read then (the probes run
    // only from that first use on).
    static PermissionManager &shared();

    PermissionStatus cameraStatus() const { return m_statuses.camera; }
    PermissionStatus microphoneStatus() const { return m_statuses.microphone; }
    PermissionStatus screenRecordingStatus() const { return m_statuses.screenRecording; }
    PermissionStatus accessibilityStatus() const { return m_statuses.accessibility; }
    const PermissionSnapshot &statuses() const { return m_statuses; }

    void checkAllPermissions();
    void checkCameraStatus();
    void checkMicrophoneStatus();
    void checkScreenRecordingStatus();
    void checkAccessibility();
    // Reads the camera, microphone, screen-recording and accessibility
    // statuses again, in that order; statusChanged when one changed.
    void refreshPermissions();
    // Whether the recording may use the camera: one that nothing refuses (none
    // connected: nothing to refuse, the overlay stays empty).
    bool requestCameraAccess();
    // Whether the recording may use the microphone: an input that is there.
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

    // Starts the desktop's settings page of the pane, or gives the line of
    // instructions to show when there is none.
    SettingsOpening openSystemSettings(PermissionPane pane);

Q_SIGNALS:
    void statusChanged();

private:
    PermissionStatus readCamera() const;
    PermissionStatus readMicrophone() const;
    void set(PermissionStatus PermissionSnapshot::*field, PermissionStatus value);

    CaptureProbes m_probes;
    SettingsLauncher m_launcher;
    PermissionSnapshot m_statuses;
};

} // namespace Pemrox
