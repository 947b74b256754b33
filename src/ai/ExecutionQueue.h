#pragma once

#include "platform/Job.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace Pemrox {

// The jobs of one AI turn, run one at a time in the order they were queued,
// while the reply keeps streaming. The queue owns a job from enqueue until it
// has run. idle: not running and nothing waiting; cancelled: waiting jobs are
// dropped, new ones refused, the running one is left to end (the tab's
// cancel stops it). Main thread only.
class ExecutionQueue final : public QObject
{
    Q_OBJECT

public:
    explicit ExecutionQueue(QObject *parent = nullptr);
    ~ExecutionQueue() override;

    // Takes the job; after cancel() it is deleted without running.
    void enqueue(Job *job);
    // Drops the waiting jobs and refuses new ones; never undone.
    void cancel();

    bool isCancelled() const { return m_cancelled; }
    bool isRunning() const { return m_running; }
    bool hasWaitingJobs() const { return !m_tasks.isEmpty(); }
    // The job that runs now, if one does.
    Job *currentJob() const { return m_current; }
    // Nothing more will run: cancelled, or idle.
    bool isSettled() const { return m_cancelled || (!m_running && m_tasks.isEmpty()); }
    // Calls done once the queue is settled: at once when it is, else on the
    // next idle() (unless context is gone by then).
    void whenSettled(QObject *context, std::function<void()> done);

Q_SIGNALS:
    // The queue became settled: its last job ended, or it was cancelled.
    void idle();

private:
    void processNext();

    QList<Job *> m_tasks;
    QPointer<Job> m_current;
    bool m_running = false;
    bool m_cancelled = false;
};

} // namespace Pemrox
