#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace Pemrox {

// What went wrong in a job, in the words a caller can act on.
enum class JobError {
    none,
    cancelled,
    failed,     // the work itself failed (a program's non-zero exit, an install step)
    network,    // the transfer did not complete
    server,     // the peer answered, but not with what was asked for
    invalidData, // the data arrived but does not check out
    io,         // a local file could not be read or written
};

// The one result of a job: an error code and a readable message (empty on success).
struct JobResult
{
    JobError error = JobError::none;
    QString message;

    bool ok() const { return error == JobError::none; }
    static JobResult success() { return {}; }
    static JobResult cancelled() { return {JobError::cancelled, QStringLiteral("Cancelled")}; }
    static JobResult failure(JobError error, QString message) { return {error, std::move(message)}; }
    bool operator==(const JobResult &) const = default;
};

// A piece of long work with one contract for every feature: start() only
// schedules it (run() begins on a later turn of the event loop); progress is
// reported on the way; cancel() stops it; and exactly one result comes, also
// for a job cancelled before it ran. The job deletes itself after its result;
// hold it in a QPointer. Main thread only.
class Job : public QObject
{
    Q_OBJECT

public:
    enum class State { created, scheduled, running, finished };

    explicit Job(QObject *parent = nullptr);
    ~Job() override;

    // Schedules run(); a second start, or a start after the result, does nothing.
    void start();
    // Before run() began: the result is "cancelled" and run() never happens.
    // While it runs: stopRunning() is called, once; the result follows from it.
    // After the result: nothing.
    void cancel();

    State state() const { return m_state; }
    bool isFinished() const { return m_state == State::finished; }
    // The result, once it came.
    const std::optional<JobResult> &result() const { return m_result; }

Q_SIGNALS:
    // fraction in [0, 1], or negative when unknown; status may be empty.
    void progressed(double fraction, const QString &status);
    // Exactly once; the job is deleted on a later turn of the event loop.
    void finished(const Pemrox::JobResult &result);

protected:
    // The work; it ends by calling finish(), at once or later.
    virtual void run() = 0;
    // Stops the running work. The default finishes with "cancelled" at once;
    // a job whose work ends asynchronously aborts it and finishes when it has.
    virtual void stopRunning();

    void reportProgress(double fraction, const QString &status = QString());
    // The first call delivers the result; later calls do nothing.
    void finish(JobResult result);
    // Called with the result right before finished(), also for a job
    // cancelled before it ran: a subclass records its own form of it.
    virtual void resultReady(const JobResult &) {}

private:
    State m_state = State::created;
    bool m_stopRequested = false;
    std::optional<JobResult> m_result;
};

} // namespace Pemrox

Q_DECLARE_METATYPE(Pemrox::JobResult)
