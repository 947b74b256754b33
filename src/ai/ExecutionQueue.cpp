/*
 * Runs jobs one after another: enqueue starts the first, and a job's finished signal calls
 * processNext for the next. m_running stays true until the queue runs dry, so idle is not sent
 * between two jobs; a cancel sends it at once.
 */
#include "ai/ExecutionQueue.h"

namespace Pemrox {

ExecutionQueue::ExecutionQueue(QObject *parent)
    : QObject(parent)
{
}

ExecutionQueue::~ExecutionQueue()
{
    qDeleteAll(m_tasks);
}

void ExecutionQueue::enqueue(Job *job)
{
    if (!job)
        return;
    if (m_cancelled) {
        delete job;
        return;
    }
    job->setParent(this);
    m_tasks.append(job);
    if (!m_running)
        processNext();
}

void ExecutionQueue::processNext()
{
    if (m_cancelled) {
        m_running = false; // idle() went out with the cancel
        return;
    }
    if (m_tasks.isEmpty()) {
        if (std::exchange(m_running, false))
            Q_EMIT idle();
        return;
    }
    m_running = true;
    Job *job = m_tasks.takeFirst();
    m_current = job;
    // Connected before the start, so that a job finishing inside start() is not missed.
    connect(job, &Job::finished, this, [this, job] {
        if (m_current == job)
            m_current = nullptr;
        processNext();
    });
    job->start();
}

void ExecutionQueue::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    qDeleteAll(std::exchange(m_tasks, {}));
    Q_EMIT idle();
}

void ExecutionQueue::whenSettled(QObject *context, std::function<void()> done)
{
    if (isSettled()) {
        done();
        return;
    }
    // The slot needs its own connection to disconnect after one call, and that exists only once
    // connect has returned; hence the shared holder.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &ExecutionQueue::idle, context, [connection, done = std::move(done)] {
        QObject::disconnect(*connection);
        done();
    });
}

} // namespace Pemrox
