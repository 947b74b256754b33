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

// The capture permissions as the /permission command, its card and the
// screen-recording settings read them. A camera or microphone that is not
// connected is "not determined" (shown as pending), whichever it is. Linux
// shows no prompts: the statuses
// come from the probes (platform/CapturePermissions.h), read when the object
// is made and again on every refreshPermissions(); nothing is stored between
// runs. Main thread.
class PermissionStatuses final : public QObject
{
    Q_OBJECT

public:
    explicit PermissionStatuses(CaptureProbes probes = CaptureProbes::system(),
                                SettingsLauncher launcher = SettingsLauncher::system(), QObject *parent = nullptr);
    // The app's one instance, made (and read) on first use.
    static PermissionStatuses &shared();

    PermissionStatus screenRecordingStatus() const { return m_statuses.screenRecording; }
    PermissionStatus cameraStatus() const { return m_statuses.camera; }
    PermissionStatus microphoneStatus() const { return m_statuses.microphone; }
    PermissionStatus accessibilityStatus() const { return m_statuses.accessibility; }
    const PermissionSnapshot &statuses() const { return m_statuses; }

    // Reads the camera, microphone, screen-recording and accessibility
    // statuses again, in that order; statusChanged when one changed.
    void refreshPermissions();
    // Starts the desktop's settings page of the pane, or gives the line of
    // instructions to show when there is none.
    SettingsOpening openSystemSettings(PermissionPane pane);

Q_SIGNALS:
    void statusChanged();

private:
    CaptureProbes m_probes;
    SettingsLauncher m_launcher;
    PermissionSnapshot m_statuses;
};

} // namespace Pemrox
