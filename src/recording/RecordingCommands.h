#pragma once

#include "session/CryptoRecords.h"
#include "tab/TabContext.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace Pemrox {

class PermissionManager;
class ScreenRecordingService;

// The tab's recording toggle: /record and Ctrl+R start a recording when none
// runs and stop the running one otherwise. Everything goes into the tab: the
// readiness lines, the preparing line, what the start warns of, failures, and
// after a stop one videoSavedUI entry, in the stopping tab only (in the tab
// that started the recording when the stopping one closed meanwhile). Each
// toggle completes the run exactly once.
class RecordingCommands final
{
public:
    struct Environment
    {
        ScreenRecordingService *service = nullptr; // default: the shared recorder
        PermissionManager *permissions = nullptr;  // default: the shared manager
        int metadataWaitMs = 2000;                 // most the stop waits for the movie's metadata
    };

    RecordingCommands();
    explicit RecordingCommands(Environment environment);

    void toggle(TabContext &tab, const CommandRun &run);

    // Adds the saved entry for the movie and completes the run with 0 (also
    // when the record cannot be encoded). The metadata is read off the main
    // thread; past the wait the fallbacks stand.
    void appendVideoSavedEntry(TabContext &tab, const CommandRun &run, const QString &filePath);

    // The record from the file system and the movie itself (blocking).
    static VideoSavedData makeVideoSavedData(const QString &filePath);
    // The record from the file system only, with the metadata fallbacks.
    static VideoSavedData fallbackVideoSavedData(const QString &filePath);

    // Never a guessed size: empty when the movie does not say.
    static inline const QString fallbackResolution;
    static inline const QString preparingLine = QStringLiteral("🎬 Preparing capture devices...\n");
    static inline const QString permissionTip =
        QStringLiteral("💡 Tip: Open your desktop's Settings > Privacy to grant permissions.\n");

private:
    void start(TabContext &tab, const CommandRun &run);
    void stop(TabContext &tab, const CommandRun &run);
    ScreenRecordingService &service() const;
    PermissionManager &permissions() const;

    Environment m_env;
    // The tab whose toggle started the running recording.
    TabContext *m_startedIn = nullptr;
    QPointer<QObject> m_startedInAlive;
};

} // namespace Pemrox
