// The job that runs the service on a worker: coalesced progress, the last report, one result.
#include "CryptoTestSupport.h"
#include "TestSupport.h"
#include "crypto/CryptoJob.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

TEST(CryptoJob, ProgressArrivesCoalescedAndTheLastReportAlwaysComes)
{
    QTemporaryDir dir;
    const int files = 1500;
    // i / 100 runs from 0 to 14, so the files lie in 15 folders of 100.
    for (int i = 0; i < files; ++i)
        writeFile(dir.filePath(u"Many/d%1/f%2"_qs.arg(i / 100).arg(i)), QByteArray(64, 'x'));
    auto *job = new CryptoJob(dir.filePath(u"Many"_qs), u"pw"_qs, true);
    std::vector<CryptoProgress> updates;
    std::optional<JobResult> result;
    bool progressAfterResult = false;
    QObject::connect(job, &CryptoJob::cryptoProgressed, [&](const CryptoProgress &p) {
        // Remembers a report that arrives once the result is in; none may, since finished is the
        // last word.
        progressAfterResult = progressAfterResult || result.has_value();
        updates.push_back(p);
    });
    QObject::connect(job, &Job::finished, [&](const JobResult &r) { result = r; });
    // Started only after both connections, so no signal is missed.
    job->start();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
    EXPECT_TRUE(result->ok()) << qPrintable(result->message);
    ASSERT_FALSE(updates.empty());
    // The service reports once per entry and more; the main thread gets a few of them.
    EXPECT_LT(updates.size(), size_t(files));
    // Coalescing may drop reports in between but not the last one, or the progress would seem to
    // stop short of 1.0.
    EXPECT_EQ(updates.back(), (CryptoProgress{1, 1, u"Many"_qs, 1.0, CryptoProgress::Status::finalizing}));
    EXPECT_FALSE(progressAfterResult);
}

TEST(CryptoJob, FailuresAndCancelsGiveOneResultEach)
{
    QTemporaryDir dir;
    std::optional<JobResult> missing;
    auto *job = new CryptoJob(dir.filePath(u"nothing"_qs), u"pw"_qs, true);
    QObject::connect(job, &Job::finished, [&](const JobResult &r) { missing = r; });
    job->start();
    ASSERT_TRUE(waitUntil([&] { return missing.has_value(); }, 30000));
    // Compared whole, so the kind of error and its text both count.
    EXPECT_EQ(*missing, JobResult::failure(JobError::failed, u"File or folder not found"_qs));

    std::optional<JobResult> cancelled;
    auto *early = new CryptoJob(dir.filePath(u"nothing"_qs), u"pw"_qs, true);
    QObject::connect(early, &Job::finished, [&](const JobResult &r) { cancelled = r; });
    early->start();
    // The source is missing, so the job would fail by itself; a cancel straight after the start
    // must win, and the result is cancelled, not failed.
    early->cancel();
    ASSERT_TRUE(waitUntil([&] { return cancelled.has_value(); }, 30000));
    EXPECT_EQ(cancelled->error, JobError::cancelled);
}
