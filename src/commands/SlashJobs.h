#pragma once

#include "appearance/AppearanceChoices.h"
#include "platform/Job.h"
#include "session/UpdateRecords.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace Pemrox {

class FontDownloader;

// One progress sample of /update: the percentage to report (a new multiple of
// ten, never 0) or nothing; last holds the last reported one.
std::optional<int> downloadProgressStep(double fraction, int &last);
class UpdateJob;
class UpdateService;

// Downloads one of the downloadable fonts and registers it. Cancelling drops
// the transfer; the result's message is the downloader's failure text.
class FontDownloadJob final : public Job
{
    Q_OBJECT

public:
    using DownloaderFactory = std::function<FontDownloader *(QObject *parent)>;

    // An empty factory uses the built-in font addresses.
    FontDownloadJob(FontConfiguration font, DownloaderFactory makeDownloader, QObject *parent = nullptr);

    // "jetbrains", "fira", "roboto", "source"; empty for the system fonts.
    static QString downloadKey(FontConfiguration font);

private:
    void run() override;
    void stopRunning() override;

    FontConfiguration m_font;
    DownloaderFactory m_makeDownloader;
    QPointer<FontDownloader> m_downloader;
};

// /update as one job: the feed check and, when a newer version is signed,
// the download and install. While it downloads it samples the service's
// progress every 0.2 s and reports each new step of ten percent; the timer
// stops with the job.
class UpdateCommandJob final : public Job
{
    Q_OBJECT

public:
    enum class Stage { running, upToDate, installed, checkFailed, installFailed, cancelled };
    struct Outcome
    {
        Stage stage = Stage::running;
        QString detail; // the service's error description
    };

    static constexpr int progressIntervalMs = 200;

    UpdateCommandJob(UpdateService &service, QString commandId, QObject *parent = nullptr);

    // Filled before the result comes; outlives the job.
    std::shared_ptr<const Outcome> outcome() const { return m_outcome; }

Q_SIGNALS:
    void newerVersionFound(const Pemrox::VersionInfo &info);
    void downloadPercent(int percent);

private:
    void run() override;
    void stopRunning() override;
    void checked(UpdateJob *check);
    void installed(UpdateJob *install);
    void sampleProgress();
    void end(Stage stage, const QString &detail = {});

    UpdateService &m_service;
    QString m_commandId;
    std::shared_ptr<Outcome> m_outcome;
    QPointer<UpdateJob> m_step;
    QTimer m_progressTimer;
    int m_lastPercent = 0;
};

} // namespace Pemrox
