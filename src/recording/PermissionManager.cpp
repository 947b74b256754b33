/*
 * Turns probe readings into four stored permission statuses, and those into a verdict on whether a
 * recording may start and with which warnings. The single checks replace one stored status through
 * set, while refreshPermissions reads all four and swaps the whole snapshot; either way
 * statusChanged goes out only when something differs. The request methods run a check first and
 * then judge the fresh status. Apart from that, a pane is matched to a desktop settings program,
 * with a line of instructions as the fallback.
 */
#include "recording/PermissionManager.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace Pemrox {

SettingsLauncher SettingsLauncher::system()
{
    return {[](const QString &program) { return QStandardPaths::findExecutable(program); },
            [](const QString &program, const QStringList &arguments) {
                return QProcess::startDetached(program, arguments);
            }};
}

std::optional<SettingsCommand> settingsCommand(PermissionPane pane,
                                               const std::function<QString(const QString &)> &findProgram)
{
    struct Page
    {
        const char16_t *program;
        PermissionPane pane;
        const char16_t *argument;
    };
    // Order matters: rows are tried from the top. For the microphone, gnome-control-center wins
    // when both programs are found; when only systemsettings is found, its kcm_pulseaudio row is
    // used. The camera has one row, so without gnome-control-center it gets no command.
    static constexpr Page pages[] = {
        {u"gnome-control-center", PermissionPane::camera, u"camera"},
        {u"gnome-control-center", PermissionPane::microphone, u"microphone"},
        {u"gnome-control-center", PermissionPane::accessibility, u"universal-access"},
        {u"systemsettings", PermissionPane::microphone, u"kcm_pulseaudio"},
        {u"systemsettings", PermissionPane::accessibility, u"kcm_access"},
    };
    for (const Page &page : pages) {
        if (page.pane != pane)
            continue;
        // An empty findProgram counts as nothing found, so the loop runs out and the caller gets
        // nullopt.
        const QString path = findProgram ? findProgram(QString::fromUtf16(page.program)) : QString();
        if (!path.isEmpty())
            return SettingsCommand{path, {QString::fromUtf16(page.argument)}};
    }
    return std::nullopt;
}

QString settingsInstructions(PermissionPane pane)
{
    switch (pane) {
    case PermissionPane::camera:
        return u"Connect a camera and allow camera access in your desktop's privacy settings; the camera "
               u"(/dev/video*) must be readable by your user, usually through the video group."_qs;
    case PermissionPane::microphone:
        return u"Connect a microphone and choose it as the input device in your desktop's sound settings."_qs;
    case PermissionPane::screenRecording:
        return u"Screen recording needs no permission in an X11 session; under Wayland the desktop asks when a "
               u"recording starts."_qs;
    case PermissionPane::accessibility:
        return u"Key captions of other windows need an X11 session with the X input extension; under Wayland "
               u"they work only while Pemrox has the focus."_qs;
    }
    // Every pane returns above; this serves only a value outside the enumeration.
    return {};
}

PermissionManager::PermissionManager(CaptureProbes probes, SettingsLauncher launcher, QObject *parent)
    : QObject(parent)
    , m_probes(std::move(probes))
    , m_launcher(std::move(launcher))
{
}

PermissionManager &PermissionManager::shared()
{
    // Built and refreshed once, on the first call. The application object becomes its parent and
    // deletes it, so it must exist by then and the manager must not be used after it is gone.
    static PermissionManager *instance = [] {
        auto *manager = new PermissionManager(CaptureProbes::system(), SettingsLauncher::system(), qApp);
        manager->refreshPermissions();
        return manager;
    }();
    return *instance;
}

// The field is a pointer to member, so one function serves all four statuses. The value is stored
// before the signal, so a slot that reads the getters sees the new one.
void PermissionManager::set(PermissionStatus PermissionSnapshot::*field, PermissionStatus value)
{
    if (m_statuses.*field == value)
        return;
    m_statuses.*field = value;
    Q_EMIT statusChanged();
}

// A device that is not there is neither granted nor refused: both say so alike.
PermissionStatus PermissionManager::readCamera() const
{
    return m_probes.cameraNodes().isEmpty() ? PermissionStatus::notDetermined : Pemrox::cameraStatus(m_probes);
}

PermissionStatus PermissionManager::readMicrophone() const
{
    return m_probes.microphonePresent() ? Pemrox::microphoneStatus(m_probes) : PermissionStatus::notDetermined;
}

void PermissionManager::checkCameraStatus() { set(&PermissionSnapshot::camera, readCamera()); }
void PermissionManager::checkMicrophoneStatus() { set(&PermissionSnapshot::microphone, readMicrophone()); }
void PermissionManager::checkScreenRecordingStatus()
{
    set(&PermissionSnapshot::screenRecording, Pemrox::screenRecordingStatus(m_probes));
}
void PermissionManager::checkAccessibility()
{
    set(&PermissionSnapshot::accessibility, Pemrox::accessibilityStatus(m_probes));
}

// Nothing here can prompt, so checking is all there is.
void PermissionManager::checkAllPermissions()
{
    checkCameraStatus();
    checkMicrophoneStatus();
}

void PermissionManager::refreshPermissions()
{
    // All four are read into a local snapshot first, so several changes give one statusChanged and
    // no slot sees a half-updated mix.
    PermissionSnapshot next;
    next.camera = readCamera();
    next.microphone = readMicrophone();
    next.screenRecording = Pemrox::screenRecordingStatus(m_probes);
    next.accessibility = Pemrox::accessibilityStatus(m_probes);
    if (next == m_statuses)
        return;
    m_statuses = next;
    Q_EMIT statusChanged();
}

// Looser than the microphone's test: with no camera connected the status is notDetermined and this
// returns true, while a missing microphone makes requestMicrophoneAccess return false.
bool PermissionManager::requestCameraAccess()
{
    checkCameraStatus();
    return m_statuses.camera != PermissionStatus::denied && m_statuses.camera != PermissionStatus::restricted;
}

bool PermissionManager::requestMicrophoneAccess()
{
    checkMicrophoneStatus();
    return m_statuses.microphone == PermissionStatus::authorized;
}

bool PermissionManager::requestScreenRecordingAccess()
{
    checkScreenRecordingStatus();
    return m_statuses.screenRecording == PermissionStatus::authorized;
}

// Only the screen status can block; the other three add warnings and leave canRecord alone. The
// request calls also update the stored statuses, so this can emit statusChanged. A feature that is
// switched off is not probed, because the flag is tested first, and its ready flag stays true.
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

SettingsOpening PermissionManager::openSystemSettings(PermissionPane pane)
{
    // Three cases end in the instructions: no command for the pane, no start function, or a start
    // that reports false.
    if (const auto command = settingsCommand(pane, m_launcher.findProgram)) {
        if (m_launcher.start && m_launcher.start(command->program, command->arguments))
            return {true, QString()};
    }
    return {false, settingsInstructions(pane)};
}

} // namespace Pemrox
