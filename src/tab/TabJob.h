#pragma once

#include "platform/Job.h"
#include "tab/TabContext.h"

#include <cstdint>
#include <functional>

namespace Pemrox {

// The exit code a job's result completes its command with: 0 on success,
// 130 when cancelled, 1 for every other error.
std::int32_t exitCodeForJob(const JobResult &result);

// Runs a job for a command run and starts it. Ctrl+C and closing the tab
// cancel the job. Its result goes to onResult (to write the feature's entries)
// and then completes the run, exactly once; once the run has ended or the tab
// is gone, the result writes nothing.
void runJobInTab(TabContext &tab, const CommandRun &run, Job *job,
                 std::function<void(TabContext &tab, const JobResult &result)> onResult = {});

} // namespace Pemrox
