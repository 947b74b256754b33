/*
 * Runs one movie recording at a time as a state machine on the main thread, with two helper
 * threads for the slow work. A start reads the stored preferences, claims a file, opens the
 * writer, decodes a background picture if one is set, then builds the stream output over the
 * writer, starts the capture and waits for the sound before it reports success. A stop moves the
 * capture and the writer to a thread that ends the sources before it finishes the movie. Both
 * threads hand their results back through queued calls, so the state changes on the main thread
 * only.
 */
#include "recording/ScreenRecordingService.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "recording/MovieProbe.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "recording/CompositeStreamOutput.h"
#include "recording/UniqueFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace Pemrox {

namespace {

void say(const QString &line)
{
    printDiagnostic(lcRecording, line);
}

} // namespace

// Only captureError gets a prefix before its text; a platform error is shown exactly as it was
// given, so its text must read as a full message.
QString RecordingError::description() const
{
    switch (kind) {
    case Kind::captureError:
        return QStringLiteral("Capture error: ") + text;
    case Kind::noDisplayFound:
        return QStringLiteral("No display found for recording");
    case Kind::noWindowFound:
        return QStringLiteral("Could not find app window to record");
    case Kind::invalidOutputPath:
        return QStringLiteral("Invalid output path for recording");
    case Kind::notRecording:
        return QStringLiteral("Not currently recording");
    case Kind::platform:
        return text;
    }
    return {};
}

// Both references are kept as plain pointers, so the store and the settings must outlive the
// service.
ScreenRecordingService::ScreenRecordingService(UserDefaults &defaults, RecordingSettings &settings, QObject *parent)
    : QObject(parent)
    , clock([] { return QDateTime::currentDateTime(); })
    , m_defaults(&defaults)
    , m_settings(&settings)
{
}

// Both helper threads use this object, and destroying a std::thread that is still joinable ends
// the process, so they are joined first. The members then go in reverse order of declaration:
// capture, stream output, writer.
ScreenRecordingService::~ScreenRecordingService()
{
    if (m_backgroundThread.joinable())
        m_backgroundThread.join();
    if (m_stopThread.joinable())
        m_stopThread.join();
    if (m_capture)
        m_capture->stop();
}

ScreenRecordingService &ScreenRecordingService::shared()
{
    // The application object is the parent and deletes the service, so the first call must come
    // after the application was made.
    static ScreenRecordingService *instance =
        new ScreenRecordingService(UserDefaults::standard(), RecordingSettings::shared(), qApp);
    return *instance;
}

// 1, 60 and 120 are kept; 0, -5 and 144 all give 30.
int ScreenRecordingService::frameRateFor(int targetFPS)
{
    return targetFPS >= 1 && targetFPS <= 120 ? targetFPS : defaultFrameRate;
}

void ScreenRecordingService::setState(State state)
{
    // The signal fires only when isRecording() flips: starting → recording sends true and
    // recording → stopping sends false, while idle → starting and stopping → idle are silent. The
    // state is set first, so a slot that asks for it sees the new one.
    const bool was = isRecording();
    m_state = state;
    if (was != isRecording())
        Q_EMIT isRecordingChanged(isRecording());
}

// Needs m_frameRate to be set already. Whatever is half done when this returns an error is cleared
// by abandonStart.
std::optional<RecordingError> ScreenRecordingService::prepareWriter(const RecordingPreferences &prefs)
{
    const QString folder = moviesFolder.isEmpty() ? moviesFolderPath() : moviesFolder;
    if (folder.isEmpty())
        return RecordingError::of(RecordingError::Kind::invalidOutputPath);
    if (!QDir().mkpath(folder))
        return RecordingError::platform(QStringLiteral("The folder %1 could not be created").arg(folder));
    // A second recording in the same second gets "-2": no movie is replaced.
    const QString name = movieFileName(clock ? clock() : QDateTime::currentDateTime());
    // chopped(4) takes the extension off the name, since the claim gets it as a separate argument
    // and has to put a number before it.
    const ClaimedFile claim = claimUniqueFile(folder, name.chopped(4), QStringLiteral(".mov"));
    if (claim.path.isEmpty())
        return RecordingError::platform(QStringLiteral("The movie file could not be created: ") + claim.error);
    m_outputPath = claim.path;
    say(QStringLiteral("📁 Output URL: ") + m_outputPath);

    MovieWriterConfig config;
    config.filePath = m_outputPath;
    config.width = m_settings->outputWidth();
    config.height = m_settings->outputHeight();
    // Widened before the multiplication: 8 gives 8,000,000, but from 2148 upwards the product
    // would no longer fit a 32-bit int.
    config.videoBitRate = qint64(m_settings->videoBitrateMbps()) * 1'000'000;
    config.frameRate = m_frameRate;
    config.audioEnabled = prefs.micEnabled;
    QString error;
    m_writer = MovieWriter::start(config, &error);
    if (!m_writer) {
        m_outputPath.clear();
        return RecordingError::captureError(QStringLiteral("Failed to start writing: ") + error);
    }
    say(prefs.micEnabled ? QStringLiteral("🎤 Audio input added (mic enabled)")
                         : QStringLiteral("🔇 Audio disabled (mic not enabled in settings)"));
    return std::nullopt;
}

// Runs after prepareWriter, because the stream output is built on a pointer to the open writer. An
// error from the capture's start is passed up, and finishStart then undoes everything.
std::optional<RecordingError> ScreenRecordingService::configureCapture(const RecordingPreferences &prefs,
                                                                       QImage background)
{
    CompositorConfig config;
    config.outputSize = QSize(m_settings->outputWidth(), m_settings->outputHeight());
    config.backgroundImage = std::move(background);
    config.cameraEnabled = prefs.cameraEnabled;
    config.cameraPipSize = m_settings->scaledCameraPipSize();
    config.cameraPipMargin = m_settings->scaledCameraPipMargin();
    config.cameraShape = prefs.cameraShape;
    config.cameraPosition = prefs.cameraPosition;
    config.showKeyboardShortcuts = prefs.showKeyboardShortcuts;
    // With no factory, or one that returns null, the recording still runs: the stream output gets
    // empty providers and frames must come from elsewhere.
    if (captureFactory)
        m_capture = captureFactory(prefs);
    if (m_capture) {
        // Set before start, so that a stream that ends early is not missed. The callback may come
        // from any thread; the queued call moves it to the main thread, where streamDied may read
        // the state.
        QPointer self(this);
        m_capture->streamStopped = [self](const QString &reason) {
            QMetaObject::invokeMethod(self, [self, reason] {
                if (self)
                    self->streamDied(reason);
            }, Qt::QueuedConnection);
        };
    }
    m_streamOutput = std::make_unique<CompositeStreamOutput>(
        m_writer.get(), std::move(config), m_capture ? m_capture->providers() : CompositeStreamOutputProviders{},
        m_frameRate);
    if (m_capture)
        return m_capture->start(*m_streamOutput, *m_writer);
    say(QStringLiteral("🚀 STARTING CAPTURE SOURCES (%1fps)...").arg(m_frameRate));
    return std::nullopt;
}

// A start that failed leaves no half-written movie behind: the claimed file
// is ours and holds nothing worth keeping.
void ScreenRecordingService::abandonStart()
{
    // Copes with any stage of a start: after a failed prepareWriter there is no capture or stream
    // output yet. The sources stop first because they feed the two objects released after them.
    if (m_capture)
        m_capture->stop();
    m_capture.reset();
    m_streamOutput.reset();
    if (m_writer)
        m_writer->finish(); // removes the file: no frames
    m_writer.reset();
    m_outputPath.clear();
    setState(State::idle);
}

void ScreenRecordingService::startRecording(StartCompletion completion)
{
    // A refusal, a failed writer and, without a background picture, a failed capture run the
    // completion before this method returns; a successful start runs it later from the event loop.
    switch (m_state) {
    case State::recording:
        completion(std::nullopt);
        return;
    case State::starting:
        completion(RecordingError::captureError(QStringLiteral("A recording is already starting")));
        return;
    case State::stopping:
        completion(RecordingError::captureError(QStringLiteral("The last recording is still being saved")));
        return;
    case State::idle:
        break;
    }
    setState(State::starting);
    m_startWarnings.clear();
    // Fixed once per recording: the writer and the stream output both take this value, so a
    // settings change during the start cannot make them differ.
    m_frameRate = frameRateFor(m_settings->targetFPS());
    say(QStringLiteral("🎬 STARTING RECORDING SEQUENCE"));
    const RecordingPreferences prefs = RecordingPreferences::read(*m_defaults);
    if (std::optional<RecordingError> error = prepareWriter(prefs)) {
        // The caller reports it in its tab: no notification, no second line.
        abandonStart();
        completion(error);
        return;
    }
    if (prefs.backgroundPath.isEmpty()) {
        finishStart(prefs, QImage(), std::move(completion));
        return;
    }
    // A big image takes a while to decode and scale: off the main thread.
    if (m_backgroundThread.joinable())
        m_backgroundThread.join();
    // The size is read here because the settings belong to the main thread; the worker gets
    // copies. An earlier worker was joined above, since assigning to a joinable std::thread ends
    // the process.
    const QSize output(m_settings->outputWidth(), m_settings->outputHeight());
    m_backgroundThread = std::thread([this, prefs, output, completion = std::move(completion)]() mutable {
        QImage image = readStillPicture(prefs.backgroundPath, output);
        // Stretched to fill the output without keeping its proportions: a 1000×1000 picture
        // becomes 1920×1080 for an output of that size. A null picture skips both steps and is
        // passed on as null.
        if (!image.isNull() && image.size() != output)
            image = image.scaled(output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!image.isNull())
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QMetaObject::invokeMethod(this, [this, prefs, image = std::move(image), completion = std::move(completion)]() mutable {
            finishStart(prefs, std::move(image), std::move(completion));
        }, Qt::QueuedConnection);
    });
}

// The background read (null: unreadable or none, the plain fill).
void ScreenRecordingService::finishStart(const RecordingPreferences &prefs, QImage background, StartCompletion completion)
{
    // The state is still starting here, even after a slow decode, so no other start or stop can
    // have come in between.
    if (std::optional<RecordingError> error = configureCapture(prefs, std::move(background))) {
        abandonStart();
        completion(error);
        return;
    }
    // The sound deadline is made when the timer fires, so with the defaults the report comes after
    // at most about 100 + 8000 ms. A cap of 0 means no wait for sound, and -1 means no limit.
    QTimer::singleShot(std::max(0, settleMs), this, [this, completion = std::move(completion)]() mutable {
        reportStarted(std::move(completion), QDeadlineTimer(soundWaitCapMs));
    });
}

// LIVE once the sound flows (or was given up): from then on words are recorded.
void ScreenRecordingService::reportStarted(StartCompletion completion, QDeadlineTimer cap)
{
    if (m_state != State::starting)
        return;
    // Polls every 10 ms through the event loop, so the main thread stays free. The same deadline
    // is handed on each time; a new one would restart the wait.
    if (m_streamOutput && m_streamOutput->timeSynchronizer().sound() == TimeSynchronizer::Sound::waiting
        && !cap.hasExpired()) {
        QTimer::singleShot(10, this, [this, completion = std::move(completion), cap]() mutable {
            reportStarted(std::move(completion), cap);
        });
        return;
    }
    m_startWarnings = m_capture ? m_capture->warnings() : QStringList();
    // The state changes before the notification and the completion, so whoever hears of the start
    // already finds isRecording() true.
    setState(State::recording);
    // Asks the writer, not the preference, whether there is a sound track.
    const bool sound = m_writer && m_writer->hasSoundTrack();
    say(QStringLiteral("🔴 RECORDING IS ACTIVE - %1fps, ").arg(m_frameRate) + (sound ? u"with mic audio"_qs : u"no audio"_qs));
    NotificationCenter::shared().post(Notifications::recordingStarted);
    completion(std::nullopt);
}

// The recording goes on (the movie keeps what it has) until the user stops it.
void ScreenRecordingService::streamDied(const QString &reason)
{
    // A report that arrives once a stop has begun is dropped. Otherwise the state stays as it is,
    // so stopRecording still works afterwards.
    if (m_state != State::recording && m_state != State::starting)
        return;
    say(QStringLiteral("❌ Stream stopped: ") + reason);
    NotificationCenter::shared().post(Notifications::recordingError,
                                      {{u"error"_qs, QStringLiteral("The screen capture stopped: ") + reason}});
}

void ScreenRecordingService::stopRecording(StopCompletion completion)
{
    if (m_state != State::recording) {
        completion({std::nullopt, RecordingError::of(RecordingError::Kind::notRecording), {}});
        return;
    }
    say(QStringLiteral("🛑 STOPPING RECORDING..."));
    // Set before the capture and the writer are moved out, so a second stop or a new start is
    // refused while those members are empty.
    setState(State::stopping);
    if (m_stopThread.joinable())
        m_stopThread.join();
    // Stopping the sources and flushing the encoder block: off the main thread.
    m_stopThread = std::thread([this, capture = std::move(m_capture), writer = std::move(m_writer),
                                completion = std::move(completion)]() mutable {
        // The sources must be quiet before the writer finishes, or frames and samples could still
        // reach a movie that is being closed.
        if (capture)
            capture->stop();
        say(QStringLiteral("🖥️ Screen capture stopped"));
        StopResult result;
        result.movie = writer->finish();
        writer.reset();
        QMetaObject::invokeMethod(this, [this, result, completion = std::move(completion)]() mutable {
            m_streamOutput.reset(); // its GPU check belongs to the main thread
            // Idle again before the completion runs, so the completion may start the next
            // recording.
            setState(State::idle);
            // The result carries either a path or an error, not both. A writer message such as
            // "disk full" is shown as "Capture error: disk full".
            if (result.movie.saved) {
                result.filePath = result.movie.filePath;
                say(QStringLiteral("🎬 Recording saved: ") + QFileInfo(result.movie.filePath).fileName());
            } else {
                result.error = RecordingError::captureError(result.movie.error);
            }
            m_outputPath.clear();
            const std::optional<QString> saved = result.filePath;
            completion(result);
            // Every tab showed LIVE; each gets the saved movie.
            if (saved)
                NotificationCenter::shared().post(Notifications::recordingStopped, {{u"path"_qs, *saved}});
        }, Qt::QueuedConnection);
    });
}

} // namespace Pemrox
