/*
 * Runs two pieces of slash-command work as cancellable jobs: fetching one font, and checking for
 * an update and installing it. The font job is one download call whose callback finishes the job.
 * The update job is a chain: run starts the check, checked either ends the job or starts the
 * install, and installed ends it, while a timer samples the download progress. m_step points to
 * the service job now running, so a cancel goes to that one and its result comes back through the
 * same slots. The update job's exits pass through end, which fills the shared outcome before it
 * finishes.
 */
#include "commands/SlashJobs.h"

#include "account/UpdateService.h"
#include "appearance/FontDownloader.h"

namespace Pemrox {

FontDownloadJob::FontDownloadJob(FontConfiguration font, DownloaderFactory makeDownloader, QObject *parent)
    : Job(parent)
    , m_font(font)
    , m_makeDownloader(std::move(makeDownloader))
{
}

QString FontDownloadJob::downloadKey(FontConfiguration font)
{
    switch (font) {
    case FontConfiguration::jetbrains:
        return u"jetbrains"_qs;
    case FontConfiguration::fira:
        return u"fira"_qs;
    case FontConfiguration::roboto:
        return u"roboto"_qs;
    case FontConfiguration::sourceCode:
        return u"source"_qs;
    default:
        return {};
    }
}

void FontDownloadJob::run()
{
    const QString key = downloadKey(m_font);
    // A font that downloadKey does not name gets an empty key and fails here, before a downloader
    // is made.
    if (key.isEmpty()) {
        finish(JobResult::failure(JobError::failed, FontDownloader::errorDescription(FontError::invalidURL)));
        return;
    }
    m_downloader = m_makeDownloader ? m_makeDownloader(this) : new FontDownloader(this);
    m_downloader->downloadFont(key, this, [this](const FontDownloadResult &result) {
        if (result.ok()) {
            finish(JobResult::success());
            return;
        }
        const JobError error = result.error == FontError::network ? JobError::network : JobError::failed;
        finish(JobResult::failure(error, result.message));
    });
}

void FontDownloadJob::stopRunning()
{
    // The transfer belongs to the downloader and goes with it.
    delete m_downloader.data();
    finish(JobResult::cancelled());
}

UpdateCommandJob::UpdateCommandJob(UpdateService &service, QString commandId, QObject *parent)
    : Job(parent)
    , m_service(service)
    , m_commandId(std::move(commandId))
    , m_outcome(std::make_shared<Outcome>())
{
    m_progressTimer.setInterval(progressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &UpdateCommandJob::sampleProgress);
}

void UpdateCommandJob::run()
{
    UpdateJob *check = m_service.checkForUpdates(m_commandId);
    m_step = check;
    connect(check, &UpdateJob::result, this, &UpdateCommandJob::checked);
}

void UpdateCommandJob::checked(UpdateJob *check)
{
    // The job may already have ended when the result arrives; going on would start an install for
    // a finished job.
    if (isFinished())
        return;
    if (const auto &error = check->error()) {
        if (error->kind == UpdateError::Kind::cancelled)
            end(Stage::cancelled);
        else
            end(Stage::checkFailed, check->errorText());
        return;
    }
    const auto newer = check->newerVersion();
    if (!newer) {
        end(Stage::upToDate);
        return;
    }
    Q_EMIT newerVersionFound(*newer);
    UpdateJob *install = m_service.downloadAndInstall(*newer, m_commandId);
    m_step = install;
    connect(install, &UpdateJob::result, this, &UpdateCommandJob::installed);
    // Starting from 0 keeps a sample of 0 percent from being reported, because it equals the last
    // value.
    m_lastPercent = 0;
    m_progressTimer.start();
}

void UpdateCommandJob::installed(UpdateJob *install)
{
    if (isFinished())
        return;
    if (const auto &error = install->error()) {
        if (error->kind == UpdateError::Kind::cancelled)
            end(Stage::cancelled);
        else
            end(Stage::installFailed, install->errorText());
        return;
    }
    end(Stage::installed);
}

std::optional<int> downloadProgressStep(double fraction, int &last)
{
    const int percent = int(fraction * 100);
    // With last at 30, a fraction of 0.437 gives 43 and reports nothing, 0.405 gives 40, which is
    // stored and returned, and a second 0.405 reports nothing.
    if (percent == last || percent % 10 != 0)
        return std::nullopt;
    last = percent;
    return percent;
}

void UpdateCommandJob::sampleProgress()
{
    if (const auto percent = downloadProgressStep(m_service.downloadProgress(), m_lastPercent))
        Q_EMIT downloadPercent(*percent);
}

void UpdateCommandJob::stopRunning()
{
    // Without a step, or once it is deleted, the pointer is null and no result will come, so the
    // job ends itself.
    if (m_step) {
        m_step->cancel(); // its result ends this job
        return;
    }
    end(Stage::cancelled);
}

void UpdateCommandJob::end(Stage stage, const QString &detail)
{
    m_progressTimer.stop();
    // Written before finish, so a receiver of the job's result already reads the final stage and
    // detail.
    m_outcome->stage = stage;
    m_outcome->detail = detail;
    switch (stage) {
    case Stage::upToDate:
    case Stage::installed:
        finish(JobResult::success());
        return;
    case Stage::cancelled:
        finish(JobResult::cancelled());
        return;
    default:
        finish(JobResult::failure(JobError::failed, detail));
        return;
    }
}

} // namespace Pemrox
