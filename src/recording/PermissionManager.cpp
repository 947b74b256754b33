#include "recording/PermissionManager.h"

#include <QCoreApplication>

namespace Pemrox {

PermissionManager::PermissionManager(CaptureProbes probes, QObject *parent)
    : QObject(parent)
    , m_probes(std::move(probes))
{
}

PermissionManager &PermissionManager::shared()
{
    static PermissionManager *instance = new PermissionManager(CaptureProbes::system(), qApp);
    return *instance;
}

void PermissionManager::set(PermissionStatus &field, PermissionStatus value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT statusChanged();
}

void PermissionManager::checkCameraStatus() { set(m_camera, Pemrox::cameraStatus(m_probes)); }
void PermissionManager::checkMicrophoneStatus() { set(m_microphone, Pemrox::microphoneStatus(m_probes)); }
void PermissionManager::checkScreenRecordingStatus() { set(m_screen, Pemrox::screenRecordingStatus(m_probes)); }
void PermissionManager::checkAccessibility() { set(m_accessibility, Pemrox::accessibilityStatus(m_probes)); }

// Nothing here can prompt, so checking is all there is.
void PermissionManager::checkAllPermissions()
{
    checkCameraStatus();
    checkMicrophoneStatus();
}

void PermissionManager::refreshPermissions()
{
    checkCameraStatus();
    checkMicrophoneStatus();
    checkScreenRecordingStatus();
    checkAccessibility();
}

bool PermissionManager::requestCameraAccess()
{
    checkCameraStatus();
    return m_camera == PermissionStatus::authorized;
}

bool PermissionManager::requestMicrophoneAccess()
{
    checkMicrophoneStatus();
    return m_microphone == PermissionStatus::authorized;
}

bool PermissionManager::requestScreenRecordingAccess()
{
    checkScreenRecordingStatus();
    return m_screen == PermissionStatus::authorized;
}

RecordingReadiness PermissionManager::recordingReadinessWarnings(bool cameraEnabled, bool microphoneEnabled,
                                                                 bool keyboardShortcutsEnabled)
{
    RecordingReadiness r;
    r.screenRecordingGranted = requestScreenRecordingAccess();
    if (!r.screenRecordingGranted)
        r.blockingIssues << (m_probes.session() == DisplaySession::wayland ? waylandUnsupported : screenRecordingRequired);
    if (cameraEnabled && !requestCameraAccess()) {
        r.cameraReady = false;
        r.warnings << cameraDenied;
    }
    if (microphoneEnabled && !requestMicrophoneAccess()) {
        r.microphoneReady = false;
        r.warnings << microphoneDenied;
    }
    // Read, not stored: accessibilityStatus keeps its value.
    if (keyboardShortcutsEnabled && Pemrox::accessibilityStatus(m_probes) != PermissionStatus::authorized)
        r.warnings << accessibilityMissing;
    r.canRecord = r.screenRecordingGranted;
    return r;
}

} // namespace Pemrox
