#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Pemrox {

// The state of one capture-related permission; the text is what users see.
enum class PermissionStatus { unknown, notDetermined, restricted, denied, authorized };

QString permissionStatusText(PermissionStatus status);
// The status of one of the five texts; none for any other text.
std::optional<PermissionStatus> permissionStatusFromText(const QString &text);

// What kind of desktop session the app runs in, as far as capture cares.
enum class DisplaySession { x11, wayland, offscreen, none };

// Why nothing is captured under Wayland; the readiness check, the capture and
// the settings page all say it in these words.
inline const QString waylandCaptureUnsupported = QStringLiteral(
    "Screen recording needs an X11 session: under Wayland Pemrox cannot capture the terminal and windows.");

// The facts the capture permissions are derived from. Linux asks no
// questions: each probe only looks. system() reads the real machine; tests
// replace single probes.
struct CaptureProbes
{
    std::function<DisplaySession()> session;
    // The camera device nodes (/dev/video*) and, for each, whether we may open it.
    std::function<QList<std::pair<QString, bool>>()> cameraNodes;
    // True when at least one audio input device exists.
    std::function<bool()> microphonePresent;
    // True when the X server answers XInput 2 (key presses of other applications).
    std::function<bool()> keyEventsAvailable;

    static CaptureProbes system();
};

// The four statuses as the probes give them: screen recording authorized on
// X11 and offscreen, not determined under Wayland, denied without a display;
// the camera authorized unless every camera node refuses access; the
// microphone authorized when an input exists; accessibility authorized when
// XInput 2 answers.
PermissionStatus screenRecordingStatus(const CaptureProbes &probes);
PermissionStatus cameraStatus(const CaptureProbes &probes);
PermissionStatus microphoneStatus(const CaptureProbes &probes);
PermissionStatus accessibilityStatus(const CaptureProbes &probes);

} // namespace Pemrox
