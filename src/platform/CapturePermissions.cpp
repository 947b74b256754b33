/*
 * Derives the capture permissions from a set of replaceable probes rather than from the machine
 * directly. The real probes read Qt's platform name, the environment, the video device nodes and
 * functions of an optional module. The status functions only map probe answers to a status and
 * keep nothing, so each call looks again.
 */
#include "platform/CapturePermissions.h"

#include "platform/Modules.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

namespace Pemrox {

QString permissionStatusText(PermissionStatus status)
{
    // There is no default label, so a compiler can warn when a new status has no text here.
    switch (status) {
    case PermissionStatus::unknown: return QStringLiteral("Unknown");
    case PermissionStatus::notDetermined: return QStringLiteral("Not Determined");
    case PermissionStatus::restricted: return QStringLiteral("Restricted");
    case PermissionStatus::denied: return QStringLiteral("Denied");
    case PermissionStatus::authorized: return QStringLiteral("Authorized");
    }
    return {};
}

std::optional<PermissionStatus> permissionStatusFromText(const QString &text)
{
    // Searches through permissionStatusText, so both directions share one set of texts. The match
    // is exact and case-sensitive, and a new status must be added to this list too.
    for (auto s : {PermissionStatus::unknown, PermissionStatus::notDetermined, PermissionStatus::restricted,
                   PermissionStatus::denied, PermissionStatus::authorized})
        if (permissionStatusText(s) == text)
            return s;
    return std::nullopt;
}

namespace {

// A probe of the module "capture" (the X server's extensions, Qt
// Multimedia); false when the module does not open.
bool captureProbe(const char *name)
{
    const auto probe = moduleFunction<bool()>(u"capture"_qs, name);
    return probe && probe();
}

DisplaySession currentSession()
{
    // Qt's own platform name decides first; the environment and the X server probe count only for
    // other platforms.
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal")
        return DisplaySession::offscreen;
    if (platform.startsWith(u"wayland"))
        return DisplaySession::wayland;
    if (platform == u"xcb")
        return DisplaySession::x11;
    // With both variables set the X server is still asked, because X11 may be reachable from a
    // Wayland session.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY"))
        return DisplaySession::wayland;
    return captureProbe("pemrox_capture_x_server_available") ? DisplaySession::x11 : DisplaySession::none;
}

QList<std::pair<QString, bool>> videoNodes()
{
    QList<std::pair<QString, bool>> nodes;
    const QDir dev(QStringLiteral("/dev"));
    // Device nodes are not regular files, so the listing needs QDir::System to include them.
    for (const QString &name : dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files, QDir::Name)) {
        const QString path = dev.filePath(name);
        // access() tests the rights without opening the device, so a camera in use is not
        // disturbed.
        nodes.append({path, ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0});
    }
    return nodes;
}

} // namespace

CaptureProbes CaptureProbes::system()
{
    // The order follows the fields of CaptureProbes. The functions are stored here, not called.
    return {currentSession, videoNodes, [] { return captureProbe("pemrox_capture_microphone_present"); },
            [] { return captureProbe("pemrox_capture_key_events_available"); }};
}

PermissionStatus screenRecordingStatus(const CaptureProbes &probes)
{
    switch (probes.session()) {
    case DisplaySession::x11:
    case DisplaySession::offscreen: return PermissionStatus::authorized;
    case DisplaySession::wayland: return PermissionStatus::notDetermined;
    case DisplaySession::none: return PermissionStatus::denied;
    }
    return PermissionStatus::unknown;
}

PermissionStatus cameraStatus(const CaptureProbes &probes)
{
    const auto nodes = probes.cameraNodes();
    if (nodes.isEmpty())
        return PermissionStatus::authorized; // nothing refuses; there is simply no camera
    // One usable node is enough: with video0 refused and video1 open the camera is authorized.
    for (const auto &node : nodes)
        if (node.second)
            return PermissionStatus::authorized;
    return PermissionStatus::denied;
}

PermissionStatus microphoneStatus(const CaptureProbes &probes)
{
    // A missing microphone counts as denied, unlike a missing camera.
    return probes.microphonePresent() ? PermissionStatus::authorized : PermissionStatus::denied;
}

PermissionStatus accessibilityStatus(const CaptureProbes &probes)
{
    // Asked first, so under Wayland the key event probe is not consulted.
    if (probes.session() == DisplaySession::wayland)
        return PermissionStatus::denied;
    return probes.keyEventsAvailable() ? PermissionStatus::authorized : PermissionStatus::denied;
}

} // namespace Pemrox
