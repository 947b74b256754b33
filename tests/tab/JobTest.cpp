/*
 * Exercises the life of a job and its tie to a tab run. ManualJob lets a test choose when a result
 * is reported, Watch records the signals, and Counts, kept outside the job, tell how often run and
 * stopRunning were entered. Some tests drive a job directly through start, finish and cancel;
 * others hand it to runJobInTab with a FakeTabContext and check the exit code, the completion
 * count and the callback. start just schedules, so a test that needs a running job first waits
 * until runs has gone up.
 */
#include "FakeTabContext.h"
#include "TestSupport.h"
#include "platform/Job.h"
#include "tab/TabJob.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::FakeTabContext;
using Pemrox::Test::waitUntil;

namespace {

// Finishes when told to; counts what the contract lets through.
class ManualJob final : public Job
{
public:
    // Counted outside the job: it deletes itself after its result.
    struct Counts
    {
        int runs = 0;
        int stops = 0;
    };
    explicit ManualJob(Counts &counts)
        : counts(counts)
    {
    }
    // A reference, so the Counts must be declared before the job and outlive it; tests read them
    // after the job has deleted itself.
    Counts &counts;
    // Set to false, a stop request stays unanswered, and the test can report a result of its own
    // after the cancel.
    bool finishOnStop = true;
    void succeed() { finish(JobResult::success()); }
    void fail(const QString &message) { finish(JobResult::failure(JobError::failed, message)); }
    void progress(double fraction) { reportProgress(fraction, u"step"_qs); }

protected:
    void run() override { ++counts.runs; }
    void stopRunning() override
    {
        ++counts.stops;
        // The cancelled result comes from a later turn of the event loop, not from inside
        // stopRunning. With the job as context object, the timer call is dropped if the job is
        // gone by then.
        if (finishOnStop)
            QTimer::singleShot(0, this, [this] { finish(JobResult::cancelled()); });
    }
};

struct Watch
{
    QList<JobResult> results;
    QList<double> progress;
    explicit Watch(Job *job)
    {
        // The lambda captures this, so a Watch must stay where it is while the job can still emit.
        // The job as context ends the connection with it.
        QObject::connect(job, &Job::finished, job, [this](const JobResult &r) { results << r; });
        QObject::connect(job, &Job::progressed, job, [this](double f, const QString &) { progress << f; });
    }
};

} // namespace

TEST(Job, StartOnlySchedulesAndOneResultComes)
{
    ManualJob::Counts counts;
    QPointer<ManualJob> job = new ManualJob(counts);
    Watch watch(job);
    job->start();
    job->start();
    EXPECT_EQ(counts.runs, 0);
    ASSERT_TRUE(waitUntil([&] { return counts.runs == 1; }));
    job->progress(0.5);
    // The first result wins: after it, succeed, the 0.9 progress and the cancel must leave one
    // failure, the single progress 0.5 and no stop.
    job->fail(u"broke"_qs);
    job->succeed();
    job->progress(0.9);
    job->cancel();
    EXPECT_EQ(watch.results, (QList<JobResult>{JobResult::failure(JobError::failed, u"broke"_qs)}));
    EXPECT_EQ(watch.progress, QList<double>{0.5});
    EXPECT_EQ(counts.stops, 0);
    // It goes by itself after its result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The QPointer turns null when the object is destroyed, which here takes the posted
    // DeferredDelete event being sent.
    EXPECT_TRUE(job.isNull());
}

TEST(Job, CancelBeforeAndAfterStart)
{
    struct Case
    {
        const char *name;
        bool start;
        bool waitForRun;
        int runs, stops;
    };
    // stopRunning is expected just where run was entered; the other two cases give the cancelled
    // result with both counts at 0.
    const Case cases[] = {
        {"never started", false, false, 0, 0},
        {"scheduled, not yet run", true, false, 0, 0},
        {"running", true, true, 1, 1},
    };
    for (const auto &c : cases) {
        ManualJob::Counts counts;
        QPointer<ManualJob> job = new ManualJob(counts);
        Watch watch(job);
        if (c.start)
            job->start();
        if (c.waitForRun) {
            ASSERT_TRUE(waitUntil([&] { return counts.runs == 1; })) << c.name;
        }
        job->cancel();
        // The first cancel may already have destroyed the job. Where it is still alive, the
        // repeated cancel must add neither a stop nor a second result.
        if (job)
            job->cancel();
        ASSERT_TRUE(waitUntil([&] { return !watch.results.isEmpty(); })) << c.name;
        // Nothing runs later: a cancelled job that was scheduled never starts.
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(counts.runs, c.runs) << c.name;
        EXPECT_EQ(counts.stops, c.stops) << c.name;
        EXPECT_EQ(watch.results, QList<JobResult>{JobResult::cancelled()}) << c.name;
    }
}

TEST(TabJob, ResultCompletesTheRunOnceAndCtrlCCancels)
{
    FakeTabContext tab;
    const auto ok = tab.beginCommand(u"job ok"_qs);
    ManualJob::Counts counts;
    auto *first = new ManualJob(counts);
    QStringList written;
    runJobInTab(tab, ok, first, [&](TabContext &t, const JobResult &result) {
        written << result.message;
        t.appendOutputEntry(u"done"_qs);
    });
    ASSERT_TRUE(waitUntil([&] { return counts.runs == 1; }));
    first->succeed();
    // Checked without another wait: the run must be completed by the time succeed returns.
    EXPECT_EQ(tab.exitCodeOf(ok), 0);
    EXPECT_EQ(tab.completionCount(ok), 1);

    const auto interrupted = tab.beginCommand(u"job slow"_qs);
    QPointer<ManualJob> second = new ManualJob(counts);
    runJobInTab(tab, interrupted, second, [&](TabContext &, const JobResult &result) { written << result.message; });
    ASSERT_TRUE(waitUntil([&] { return counts.runs == 2; }));
    tab.interrupt(interrupted);
    EXPECT_EQ(counts.stops, 1);
    // 130 is 128 plus the number of SIGINT, the usual shell status after Ctrl-C.
    EXPECT_EQ(tab.exitCodeOf(interrupted), 130);
    // The job's own cancelled result comes after the run ended: it writes nothing.
    ASSERT_TRUE(waitUntil([&] { return !second || second->isFinished(); }));
    // The one empty message comes from the first job's success; a callback for the second job
    // would have added another.
    EXPECT_EQ(written, QStringList{QString()});
    EXPECT_EQ(tab.completionCount(interrupted), 1);
}

TEST(TabJob, ClosedTabCancelsTheJobAndTakesNoResult)
{
    auto tab = std::make_unique<FakeTabContext>();
    const auto run = tab->beginCommand(u"job"_qs);
    ManualJob::Counts counts;
    QPointer<ManualJob> job = new ManualJob(counts);
    job->finishOnStop = false;
    int written = 0;
    runJobInTab(*tab, run, job, [&](TabContext &, const JobResult &) { ++written; });
    ASSERT_TRUE(waitUntil([&] { return counts.runs == 1; }));
    tab->close();
    EXPECT_EQ(counts.stops, 1);
    tab.reset();
    // The job outlives its tab because it ignored the stop. The late failure must not reach the
    // callback, whose TabContext no longer exists.
    job->fail(u"late"_qs);
    EXPECT_EQ(written, 0);
}

TEST(TabJob, ExitCodes)
{
    EXPECT_EQ(exitCodeForJob(JobResult::success()), 0);
    EXPECT_EQ(exitCodeForJob(JobResult::cancelled()), 130);
    for (auto error : {JobError::failed, JobError::network, JobError::server, JobError::invalidData, JobError::io})
        EXPECT_EQ(exitCodeForJob(JobResult::failure(error, u"x"_qs)), 1);
}
