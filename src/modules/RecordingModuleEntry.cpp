// The module "recording": the recorder, its capture and encoder, /record and
// Ctrl+R, the saved-movie card and the "Screen Record" settings page, opened
// by the program at the first use (tab/RecordingModule.h).
#include "tab/RecordingModule.h"

#include "modules/ModuleCards.h"
#include "platform/CapturePermissions.h"
#include "recording/PatternCapture.h"
#include "recording/PermissionManager.h"
#include "recording/RecordingFeature.h"
#include "recording/ScreenRecordingService.h"
#include "recording/SystemCapture.h"
#include "views/kit/SettingsPageRegistry.h"
#include "views/recording/RecordingSettingsPage.h"
#include "views/recording/VideoSavedCard.h"

#include <QHash>

using namespace Pemrox;

namespace {

// Sets up a run without a host window: the recorder gets PatternCapture, and the recording
// commands get a PermissionManager whose display session the host can name.
void useTestPattern(ScreenRecordingService &recorder, const QString &captureSession)
{
    CaptureProbes probes = CaptureProbes::system();
    static const QHash<QString, DisplaySession> sessions{{u"x11"_qs, DisplaySession::x11},
                                                         {u"wayland"_qs, DisplaySession::wayland},
                                                         {u"offscreen"_qs, DisplaySession::offscreen},
                                                         {u"none"_qs, DisplaySession::none}};
    // An empty or unknown name finds nothing and leaves the system's own session probe in place;
    // "wayland" makes the probe answer DisplaySession::wayland whatever the desktop is.
    const auto found = sessions.constFind(captureSession);
    if (found != sessions.cend())
        probes.session = [session = *found] { return session; };
    // Made at the first call and never deleted, because the commands' environment keeps the
    // pointer after this function returns. A later call reuses it with the first call's probes.
    static PermissionManager *permissions = new PermissionManager(probes);
    PatternCapture::install(recorder);
    RecordingCommands::Environment environment;
    environment.permissions = permissions;
    setRecordingCommandsEnvironment(environment);
}

} // namespace

extern "C" Q_DECL_EXPORT void pemrox_recording_module(RecordingModule &module, const RecordingHost &host)
{
    // The capture source is installed on the shared recorder before the module's functions are
    // handed out, so a recording started through them finds its source ready.
    ScreenRecordingService &recorder = ScreenRecordingService::shared();
    if (host.window)
        SystemCaptureFactory::install(recorder, host.window);
    else
        useTestPattern(recorder, host.captureSession);
    if (!host.moviesFolder.isEmpty())
        recorder.moviesFolder = host.moviesFolder;

    module.toggle = [](TabContext &tab, const CommandRun &run) { sharedRecordingCommands().toggle(tab, run); };
    module.toggleFromShortcut = toggleRecordingFromShortcut;
    module.installTab = recordingFeature().installTab;
    // This lambda and the next outlive the call and hold the recorder by reference, which relies
    // on the shared recorder lasting as long as they do.
    module.isRecording = [&recorder] { return recorder.isRecording(); };
    module.stopRecording = [&recorder](std::function<void(std::optional<QString> error)> done) {
        // The stop result becomes one optional text: none means a movie was saved. A file path
        // wins even when an error is set too, and a result with neither still reports a failure.
        recorder.stopRecording([done = std::move(done)](const ScreenRecordingService::StopResult &result) {
            if (result.filePath)
                done(std::nullopt);
            else
                done(result.error ? result.error->description() : u"The movie was not saved"_qs);
        });
    };
    module.cards = moduleCards<registerRecordingCards>;
    // The registry and its registration object are made at the first call and never deleted, so
    // the returned reference stays valid.
    module.settingsPages = []() -> SettingsPageRegistry & {
        static SettingsPageRegistry *pages = [] {
            auto *registry = new SettingsPageRegistry;
            new SettingsPageRegistration(registerRecordingSettingsPage(*registry));
            return registry;
        }();
        return *pages;
    };
}
