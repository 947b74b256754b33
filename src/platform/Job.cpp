/*
 * Moves a job through its states in one direction, from created to finished. A cancel() before
 * run() and the default stopRunning() both end in finish(), the one place that stores and
 * announces the result.
 */
#include "platform/Job.h"

#include <QTimer>

#include <utility>

namespace Pemrox {

Job::Job(QObject *parent)
    : QObject(parent)
{
}

Job::~Job() = default;

void Job::start()
{
    if (m_state != State::created)
        return;
    m_state = State::scheduled;
    // The job is the timer's context, so deleting it first drops the call.
    QTimer::singleShot(0, this, [this] {
        if (m_state != State::scheduled)
            return; // cancelled before it began
        m_state = State::running;
        run();
    });
}

void Job::cancel()
{
    switch (m_state) {
    case State::created:
    case State::scheduled:
        finish(JobResult::cancelled());
        return;
    case State::running:
        if (!std::exchange(m_stopRequested, true))
            stopRunning();
        return;
    case State::finished:
        return;
    }
}

void Job::stopRunning()
{
    finish(JobResult::cancelled());
}

void Job::reportProgress(double fraction, const QString &status)
{
    if (m_state != State::finished)
        Q_EMIT progressed(fraction, status);
}

void Job::finish(JobResult result)
{
    if (m_state == State::finished)
        return;
    // Set before the result goes out, so that a cancel() or finish() called by a receiver does
    // nothing.
    m_state = State::finished;
    m_result = std::move(result);
    resultReady(*m_result);
    Q_EMIT finished(*m_result);
    deleteLater();
}

} // namespace Pemrox
