/*
 * Runs a tab's recording from toggle to saved entry: start checks readiness, prints what blocks or
 * warns and hands the recorder a callback; stop asks for the movie and adds an entry describing
 * it. Results arrive in callbacks, when the tab may be gone, so each callback pairs the tab
 * pointer with a QPointer to its lifetime object and tests that before touching the tab.
 * m_startedIn and m_startedInAlive link a start to the later stop. The movie's metadata is read on
 * its own thread, raced against a timer.
 */
#include "recording/RecordingCommands.h"

#include "platform/Date.h"
#include "platform/UserDefaults.h"
#include "recording/MovieProbe.h"
#include "recording/PermissionManager.h"
#include "recording/RecordingSettings.h"
#include "recording/ScreenRecordingService.h"
#include "session/PayloadRecords.h"
#include "session/RecordCodec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace Pemrox {

RecordingCommands::RecordingCommands() = default;

RecordingCommands::RecordingCommands(Environment environment)
    : m_env(environment)
{
}

ScreenRecordingService &RecordingCommands::service() const
{
    // Looked up on each call, so the shared recorder is not asked for until it is needed, and not
    // at all when the environment names one.
    return m_env.service ? *m_env.service : ScreenRecordingService::shared();
}

PermissionManager &RecordingCommands::permissions() const
{
    return m_env.permissions ? *m_env.permissions : PermissionManager::shared();
}

void RecordingCommands::toggle(TabContext &tab, const CommandRun &run)
{
    // The branch is chosen now, not when the work runs.
    if (service().isRecording())
        stop(tab, run);
    else
        start(tab, run);
}

void RecordingCommands::start(TabContext &tab, const CommandRun &run)
{
    const UserDefaults &defaults = tab.settings();
    const bool camera = defaults.boolValue(RecordingPreferences::cameraEnabledKey);
    const bool mic = defaults.boolValue(RecordingPreferences::micEnabledKey);
    const bool shortcuts = defaults.boolValue(RecordingPreferences::showKeyboardShortcutsKey);
    PermissionManager &manager = permissions();
    // Reads the camera and microphone even when the preferences leave them off. The readiness call
    // below reads the screen status, and the other two again only when wanted.
    manager.checkAllPermissions();
    const RecordingReadiness readiness = manager.recordingReadinessWarnings(camera, mic, shortcuts);
    if (!readiness.blockingIssues.isEmpty()) {
        for (const QString &issue : readiness.blockingIssues)
            tab.appendOutputEntry(u"❌ "_qs + issue + u'\n');
        tab.appendOutputEntry(permissionTip);
        tab.completeCommand(run, 1);
        return;
    }
    for (const QString &warning : readiness.warnings)
        tab.appendOutputEntry(u"⚠️ "_qs + warning + u'\n');
    tab.appendOutputEntry(preparingLine);
    // The recorder posts "recordingStarted" (the tab's LIVE line) right before
    // it reports the start.
    QPointer<QObject> alive(tab.lifetime());
    // The callback holds this and a raw tab pointer: this object must outlive the recorder's
    // answer, and the tab is used only after the alive test.
    service().startRecording([this, alive, context = &tab, run](const std::optional<RecordingError> &error) {
        // Noted before the alive test, so a recording whose tab has closed is still recorded as
        // started; stop then finds m_startedInAlive null and ignores the pointer.
        if (!error) {
            m_startedIn = context;
            m_startedInAlive = alive;
        }
        if (!alive)
            return;
        if (error) {
            context->appendOutputEntry(u"❌ Failed: "_qs + error->description() + u'\n');
            context->completeCommand(run, 1);
            return;
        }
        for (const QString &warning : service().startWarnings())
            context->appendOutputEntry(u"⚠️ "_qs + warning + u'\n');
        context->completeCommand(run, 0);
    });
}

void RecordingCommands::stop(TabContext &tab, const CommandRun &run)
{
    QPointer<QObject> alive(tab.lifetime());
    service().stopRecording([this, alive, context = &tab, run](const ScreenRecordingService::StopResult &result) {
        // Copied before the two fields are cleared, as the branch for a closed tab still needs it.
        // They are cleared whatever the result, so a later stop cannot pick up this recording's
        // tab.
        TabContext *starter = m_startedInAlive ? m_startedIn : nullptr;
        m_startedIn = nullptr;
        m_startedInAlive = nullptr;
        if (!alive) {
            // The stopping tab closed meanwhile: the movie goes to the tab that started it.
            if (result.filePath && starter)
                appendVideoSavedEntry(*starter, CommandRun{}, *result.filePath);
            return;
        }
        if (result.filePath) {
            appendVideoSavedEntry(*context, run, *result.filePath);
            return;
        }
        // A result may carry neither a path nor an error; the run still gets a reason and
        // completes with 1.
        const QString why = result.error ? result.error->description() : u"The movie was not saved"_qs;
        context->appendOutputEntry(u"❌ Failed to stop recording: "_qs + why + u'\n');
        context->completeCommand(run, 1);
    });
}

// For a file that does not exist the size is 0 and the creation time is now. An existing file
// gives its size and its last modification time, which stands in for the creation time.
VideoSavedData RecordingCommands::fallbackVideoSavedData(const QString &filePath)
{
    VideoSavedData data;
    const QFileInfo info(filePath);
    data.filePath = filePath;
    data.fileName = info.fileName();
    data.fileSize = info.exists() ? info.size() : 0;
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    // Whole seconds: the record's date text has no fraction.
    QDateTime created = modified.isValid() ? modified : QDateTime::currentDateTime();
    data.createdAt = Date::fromSecondsSince1970(double(created.toSecsSinceEpoch()));
    data.duration = 0;
    data.resolution = fallbackResolution;
    return data;
}

// Starts from the fallbacks and replaces only what the probe supplies: a duration that is missing,
// infinite or not a number stays 0, and a missing size leaves the resolution as it was. A 1920 by
// 1080 movie gives "1920x1080".
VideoSavedData RecordingCommands::makeVideoSavedData(const QString &filePath)
{
    VideoSavedData data = fallbackVideoSavedData(filePath);
    const MovieInfo movie = probeMovie(filePath);
    if (movie.duration && std::isfinite(*movie.duration))
        data.duration = *movie.duration;
    if (movie.size)
        data.resolution = u"%1x%2"_qs.arg(movie.size->width()).arg(movie.size->height());
    return data;
}

void RecordingCommands::appendVideoSavedEntry(TabContext &tab, const CommandRun &run, const QString &filePath)
{
    // Whichever comes first, the metadata or the end of the wait, writes the entry.
    struct Pending
    {
        std::mutex lock;
        bool done = false;
    };
    // Shared by the copies of finish held by the timer and the thread, so the flag lives as long
    // as either may still run.
    auto pending = std::make_shared<Pending>();
    QPointer<QObject> alive(tab.lifetime());
    auto finish = [pending, alive, context = &tab, run](const VideoSavedData &data) {
        {
            std::lock_guard guard(pending->lock);
            // The first caller gets false and goes on; the second gets true and returns. With a
            // wait of 2000 ms, metadata after 300 ms writes the entry and the timer does nothing;
            // metadata after 5000 ms is dropped, as the fallback entry is already there.
            if (std::exchange(pending->done, true))
                return;
        }
        if (!alive)
            return;
        if (const auto json = encodeRecord(data))
            context->appendTypedEntry(EntryType::videoSavedUI, *json);
        context->completeCommand(run, 0);
    };
    // The lifetime object is the timer's context, so the timer does not fire once that object is
    // destroyed. A negative wait counts as 0.
    QTimer::singleShot(std::max(0, m_env.metadataWaitMs), tab.lifetime(),
                       [finish, filePath] { finish(fallbackVideoSavedData(filePath)); });
    // Detached, so a slow probe holds up neither the tab nor the stop. The thread works on its own
    // copies of the path and finish and leaves the tab to the queued call.
    std::thread([finish, filePath] {
        const VideoSavedData data = makeVideoSavedData(filePath);
        // Back on the main thread; finish checks that the tab is still there.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [finish, data] { finish(data); },
                                  Qt::QueuedConnection);
    }).detach();
}

} // namespace Pemrox
