/*
 * Ties a job to a command run: the job's result goes to the feature's callback and then ends the
 * run, and an interrupt cancels the job.
 */
#include "tab/TabJob.h"

#include <QPointer>

namespace Pemrox {

std::int32_t exitCodeForJob(const JobResult &result)
{
    switch (result.error) {
    case JobError::none:
        return 0;
    case JobError::cancelled:
        return 130;
    default:
        return 1;
    }
}

void runJobInTab(TabContext &tab, const CommandRun &run, Job *job,
                 std::function<void(TabContext &, const JobResult &)> onResult)
{
    if (!job)
        return;
    // The connection goes with the tab: a result after the close reaches nothing.
    QObject::connect(job, &Job::finished, tab.lifetime(),
                     [context = &tab, run, onResult = std::move(onResult)](const JobResult &result) {
                         // After Ctrl+C the tab has already completed the run with 130, so the
                         // cancelled job's late result stops here.
                         if (!context->isRunActive(run))
                             return;
                         if (onResult)
                             onResult(*context, result);
                         context->completeCommand(run, exitCodeForJob(result));
                     });
    tab.setInterruptHandler(run, [guarded = QPointer<Job>(job)] {
        if (guarded)
            guarded->cancel();
    });
    // Started last, so a job that finishes within start() already has its listener and interrupt
    // handler.
    job->start();
}

} // namespace Pemrox
