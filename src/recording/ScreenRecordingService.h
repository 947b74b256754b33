#pragma once

#include "recording/CompositeStreamOutput.h"
#include "recording/MovieWriter.h"
#include "recording/RecordingSettings.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace Pemrox {

class UserDefaults;

// Why a recording did not start or was not saved; description() is the text
// shown in the tab.
struct RecordingError
{
    enum class Kind { captureError, noDisplayFound, noWindowFound, invalidOutputPath, notRecording, platform };

    Kind kind = Kind::captureError;
    QString text; // captureError's detail, or the system's own message

    static RecordingError captureError(const QString &detail) { return {Kind::captureError, detail}; }
    static RecordingError platform(const QString &message) { return {Kind::platform, message}; }
    static RecordingError of(Kind kind) { return {kind, {}}; }

    QString description() const;
    bool operator==(const RecordingError &) const = default;
};

// The sources of a recording (screen, camera, microphone), plugged in by the
// capture code. start hands them the stream output they feed (screen frames)
// and the writer (microphone samples); stop returns once no more frames or
// samples arrive, and is also called after a start that failed.
class RecordingCapture
{
public:
    virtual ~RecordingCapture() = default;
    // The camera frame and shortcut providers the compositor asks per frame.
    virtual CompositeStreamOutputProviders providers() { return {}; }
    virtual std::optional<RecordingError> start(CompositeStreamOutput &output, MovieWriter &writer) = 0;
    virtual void stop() = 0;
    // What the running recording lacks (a microphone that did not start),
    // once the first frame is written.
    virtual QStringList warnings() const { return {}; }

    // Set by the recorder before start: called (from any thread) when the
    // screen stream ends on its own while recording.
    std::function<void(const QString &reason)> streamStopped;
};

// The one recorder of the process: idle → starting → recording → stopping →
// idle. A start prepares the movie writer (a new file in the Movies folder),
// builds the stream output and starts the capture; a stop ends the capture,
// finishes the movie and gives its path, or the reason it was not saved.
// Main thread; completions come back on it. The tabs hear of a start
// ("recordingStarted"), a saved movie ("recordingStopped", right after the
// stop's completion) and a stream that died ("recordingError") through the
// notification centre; a failed start is only the caller's to report. The
// app uses shared(); tests make their own.
class ScreenRecordingService final : public QObject
{
    Q_OBJECT

public:
    enum class State { idle, starting, recording, stopping };

    struct StopResult
    {
        std::optional<QString> filePath;
        std::optional<RecordingError> error;
        MovieWriterResult movie;
    };
    using StartCompletion = std::function<void(const std::optional<RecordingError> &)>;
    using StopCompletion = std::function<void(const StopResult &)>;
    using CaptureFactory = std::function<std::unique_ptr<RecordingCapture>(const RecordingPreferences &)>;

    // The rate of a recording whose stored rate is unusable.
    static constexpr int defaultFrameRate = 30;
    // A stored frame rate of 1 … 120 is the recording's; anything else gives
    // defaultFrameRate.
    static int frameRateFor(int targetFPS);

    ScreenRecordingService(UserDefaults &defaults, RecordingSettings &settings, QObject *parent = nullptr);
    ~ScreenRecordingService() override;
    static ScreenRecordingService &shared();

    // True only from the end of a successful start until a stop begins.
    bool isRecording() const { return m_state == State::recording; }
    State state() const { return m_state; }

    // Already recording: succeeds at once and changes nothing. While a start
    // or a stop is under way: refused with an error.
    void startRecording(StartCompletion completion);
    // Not recording (also while starting): fails with notRecording.
    void stopRecording(StopCompletion completion);

    // What feeds the recording; without one nothing is captured (tests feed
    // streamOutput() themselves).
    CaptureFactory captureFactory;
    // The moment that names the movie file (tests pin it).
    std::function<QDateTime()> clock;
    // The folder movies go to; empty: the Movies folder.
    QString moviesFolder;
    // Pause between starting the sources and reporting the recording as running.
    int settleMs = 100;
    // Most the report waits beyond that for the microphone's first samples.
    int soundWaitCapMs = 8000;

    // What the capture warned of when the running recording started.
    const QStringList &startWarnings() const { return m_startWarnings; }

    // The current recording's stream output and writer; null while idle.
    CompositeStreamOutput *streamOutput() const { return m_streamOutput.get(); }
    MovieWriter *movieWriter() const { return m_writer.get(); }

Q_SIGNALS:
    void isRecordingChanged(bool recording);

private:
    std::optional<RecordingError> prepareWriter(const RecordingPreferences &prefs);
    std::optional<RecordingError> configureCapture(const RecordingPreferences &prefs, QImage background);
    void finishStart(const RecordingPreferences &prefs, QImage background, StartCompletion completion);
    void abandonStart();
    void reportStarted(StartCompletion completion, QDeadlineTimer cap);
    void streamDied(const QString &reason);
    void setState(State state);

    UserDefaults *m_defaults;
    RecordingSettings *m_settings;
    State m_state = State::idle;
    QString m_outputPath;
    std::unique_ptr<MovieWriter> m_writer;
    std::unique_ptr<CompositeStreamOutput> m_streamOutput;
    std::unique_ptr<RecordingCapture> m_capture;
    std::thread m_stopThread;
    std::thread m_backgroundThread; // reads the background image of a start
    int m_frameRate = defaultFrameRate;
    QStringList m_startWarnings;
};

} // namespace Pemrox
