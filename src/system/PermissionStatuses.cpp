/*
 * Reads four capture permissions through the probes, keeps them as one snapshot and signals when
 * the snapshot changes. For a pane, it looks for a desktop settings program in a fixed table and
 * starts it with the page's argument; when no program is found or the start fails, the caller gets
 * a line of instructions instead. Probes and launcher are both passed in, so either can be
 * replaced without touching the logic.
 */
#include "system/PermissionStatuses.h"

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

// An empty findProgram counts as finding nothing, so the result is then nullopt for every pane.
std::optional<SettingsCommand> settingsCommand(PermissionPane pane,
                                               const std::function<QString(const QString &)> &findProgram)
{
    struct Page
    {
        const char16_t *program;
        PermissionPane pane;
        const char16_t *argument;
    };
    // Order is preference: with both programs installed, the microphone pane opens
    // gnome-control-center. Camera has a single row, so systemsettings alone gives no command for
    // it.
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
    return {};
}

PermissionStatuses::PermissionStatuses(CaptureProbes probes, SettingsLauncher launcher, QObject *parent)
    : QObject(parent)
    , m_probes(std::move(probes))
    , m_launcher(std::move(launcher))
{
    refreshPermissions();
}

// Parented to the application object, which deletes it; the reference must not be used after that.
PermissionStatuses &PermissionStatuses::shared()
{
    static auto *instance = new PermissionStatuses(CaptureProbes::system(), SettingsLauncher::system(),
                                                   QCoreApplication::instance());
    return *instance;
}

void PermissionStatuses::refreshPermissions()
{
    PermissionSnapshot next;
    // A device that is not there is neither granted nor refused: both say so alike.
    next.camera = m_probes.cameraNodes().isEmpty() ? PermissionStatus::notDetermined : Pemrox::cameraStatus(m_probes);
    next.microphone =
        m_probes.microphonePresent() ? Pemrox::microphoneStatus(m_probes) : PermissionStatus::notDetermined;
    // Qualified because the member function of the same name, which takes no arguments, would hide
    // the free one.
    next.screenRecording = Pemrox::screenRecordingStatus(m_probes);
    next.accessibility = Pemrox::accessibilityStatus(m_probes);
    if (next == m_statuses)
        return;
    // Stored before the signal, so slots that read the getters see the new values. The first
    // refresh runs in the constructor, before anyone can connect.
    m_statuses = next;
    Q_EMIT statusChanged();
}

SettingsOpening PermissionStatuses::openSystemSettings(PermissionPane pane)
{
    if (const auto command = settingsCommand(pane, m_launcher.findProgram)) {
        // A missing start function or a failed start falls through to the same instructions as a
        // pane without a page.
        if (m_launcher.start && m_launcher.start(command->program, command->arguments))
            return {true, QString()};
    }
    return {false, settingsInstructions(pane)};
}

} // namespace Pemrox
