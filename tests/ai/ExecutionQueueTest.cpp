/*
 * Checks that a queue runs its jobs one after another, reports when it is idle or settled, and
 * drops or refuses jobs once it is cancelled. The job used here keeps running until the test calls
 * end(), so a test can look at the queue at a chosen moment between a start and a finish. Starts
 * are awaited with waitUntil, while the effects of end() and cancel() are expected before those
 * calls return. QPointers show when a job has been destroyed, because they turn null then.
 */
#include "ai/ExecutionQueue.h"

#include "TestSupport.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// A job that runs until the test ends it, logging its start.
class StepJob final : public Job
{
public:
    StepJob(QStringList &log, QString name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    void end() { finish(JobResult::success()); }
    bool running() const { return state() == State::running; }

protected:
    void run() override { m_log.append(m_name); }
    void stopRunning() override {} // ends only through end()

private:
    // Borrowed from the test, so it must still exist when run() appends to it.
    QStringList &m_log;
    QString m_name;
};

TEST(ExecutionQueueTest, JobsRunOneAtATimeInQueueOrder)
{
    ExecutionQueue queue;
    QStringList log;
    int idles = 0;
    QObject::connect(&queue, &ExecutionQueue::idle, [&] { ++idles; });
    QPointer<StepJob> jobs[3];
    for (int i = 0; i < 3; ++i) {
        jobs[i] = new StepJob(log, QString::number(i));
        queue.enqueue(jobs[i]);
    }
    // True straight after enqueue(), before any wait gives the event loop a turn.
    EXPECT_TRUE(queue.isRunning());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return jobs[i] && jobs[i]->running(); }));
        // Nothing after it has started.
        EXPECT_EQ(log.size(), i + 1);
        EXPECT_EQ(queue.currentJob(), jobs[i].data());
        EXPECT_FALSE(queue.isSettled());
        jobs[i]->end();
    }
    EXPECT_EQ(log, (QStringList{u"0"_qs, u"1"_qs, u"2"_qs}));
    EXPECT_FALSE(queue.isRunning());
    EXPECT_TRUE(queue.isSettled());
    // One signal for the whole batch, not one for each of the three finished jobs.
    EXPECT_EQ(idles, 1);
    // The jobs are gone once they have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The pointers are checked only after the deferred deletes were sent explicitly, since
    // processEvents() would not deliver them.
    EXPECT_TRUE(!jobs[0] && !jobs[1] && !jobs[2]);
}

TEST(ExecutionQueueTest, CancelWhileAJobRuns)
{
    ExecutionQueue queue;
    QStringList log;
    auto *first = new StepJob(log, u"first"_qs);
    QPointer<StepJob> second = new StepJob(log, u"second"_qs);
    queue.enqueue(first);
    queue.enqueue(second);
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return first->running(); }));
    bool settled = false;
    queue.whenSettled(&queue, [&] { settled = true; });
    queue.cancel();
    // Settled comes inside cancel() although the first job still runs, so after a cancel it does
    // not mean that nothing is running.
    EXPECT_TRUE(settled);
    EXPECT_TRUE(queue.isCancelled());
    EXPECT_FALSE(second); // dropped
    EXPECT_TRUE(queue.isRunning()); // the running one finishes on its own
    first->end();
    EXPECT_FALSE(queue.isRunning());

    // Refused after the cancel.
    QPointer<StepJob> late = new StepJob(log, u"late"_qs);
    queue.enqueue(late);
    EXPECT_FALSE(late);
    // Gives a job that was wrongly accepted the chance to start before the log is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(log, QStringList{u"first"_qs});
}

TEST(ExecutionQueueTest, AnEmptyQueueIsSettledAtOnce)
{
    ExecutionQueue queue;
    bool settled = false;
    queue.whenSettled(&queue, [&] { settled = true; });
    EXPECT_TRUE(settled);

    // The wait of a busy queue ends with its last job.
    QStringList log;
    auto *job = new StepJob(log, u"a"_qs);
    queue.enqueue(job);
    // Reset because the call on the empty queue has already set it.
    settled = false;
    queue.whenSettled(&queue, [&] { settled = true; });
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return job->running(); }));
    EXPECT_FALSE(settled);
    job->end();
    EXPECT_TRUE(settled);
}

} // namespace
