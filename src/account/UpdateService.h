#pragma once

// The self-updater: reads the version feed, checks its signed manifest (the
// Ed25519 signature, a version newer than the running one, the file name of
// the download address), downloads the archive into a private temporary
// folder, checks it has the signed SHA-256, unpacks it, replaces the per-user
// install folder (keeping a backup until the copy succeeded) and starts the
// new executable. The manifest is checked again when the install starts.
// One shared instance for the app; tests construct their own with Options.
//
// Each check or install is an UpdateJob: the call only schedules the work, the
// job reports progress, can be cancelled, and emits exactly one result. A job
// carries the id of the command entry that started it, so its result completes
// that command and no other.

#include "account/UpdateArchive.h"
#include "platform/Job.h"
#include "session/UpdateRecords.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkReply;
class QTemporaryDir;

namespace Pemrox {

struct UpdateState
{
    enum class Kind { idle, checking, downloading, extracting, installing, complete, error };
    Kind kind = Kind::idle;
    double progress = 0;   // downloading
    QString message;       // error
    bool operator==(const UpdateState &) const = default;
};

struct UpdateError
{
    enum class Kind {
        networkError,
        installFailed,
        invalidURL,
        serverError,
        extractionFailed,
        unsupportedFormat,
        appNotFound,
        insecureURL,
        missingIntegrity,
        integrityFailed,
        tooLarge,
        cancelled,
        busy,
        // An install the user cannot replace: update through the package manager.
        packageManaged,
    };
    Kind kind = Kind::networkError;
    QString detail;

    QString description() const;
    bool operator==(const UpdateError &) const = default;
};

// An update check or install as a Job: the generic result carries the error's
// description; error() keeps its kind.
class UpdateJob final : public Job
{
    Q_OBJECT

public:
    enum class Kind { check, install };

    Kind kind() const { return m_kind; }
    const QString &commandId() const { return m_commandId; }
    const std::optional<UpdateError> &error() const { return m_error; }
    QString errorText() const { return m_error ? m_error->description() : QString(); }
    // A check's newer version; nothing when the running version is current.
    const std::optional<VersionInfo> &newerVersion() const { return m_newerVersion; }

    // cancel() stops the work; the result (an error of kind cancelled) still
    // comes once. An install that has started replacing files finishes instead.

Q_SIGNALS:
    void progress(Pemrox::UpdateJob *job, double fraction);
    void result(Pemrox::UpdateJob *job);

private:
    friend class UpdateService;
    UpdateJob(Kind kind, QString commandId, QObject *parent);
    void finish(std::optional<UpdateError> error, std::optional<VersionInfo> newer = std::nullopt);
    void reportFraction(double fraction);
    void run() override;
    void stopRunning() override;
    void resultReady(const JobResult &result) override;

    Kind m_kind;
    QString m_commandId;
    std::function<void()> m_work;
    std::optional<UpdateError> m_error;
    std::optional<VersionInfo> m_newerVersion;
    std::function<void()> m_onCancel;
};

class UpdateService final : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString feedURL;          // versionCheckURL() when empty
        QString publicKey;        // UPDATE_PUBLIC_KEY when empty
        QString currentVersion;   // the application's version when empty
        QString installRoot;      // the folder above bin/ of the running executable when empty
        QString executableName;   // the running executable's file name when empty
        bool allowLoopbackHttp = false; // test-only: accept http://127.0.0.1
        qint64 maxDownloadBytes = qint64(512) << 20;
        qint64 maxUnpackedBytes = qint64(2) << 30;
        int quitDelayMs = 500;
        // Starts a program detached; QProcess::startDetached when empty.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    };

    explicit UpdateService(QObject *parent = nullptr);
    explicit UpdateService(Options options, QObject *parent = nullptr);
    ~UpdateService() override;

    static UpdateService &shared();

    const UpdateState &state() const { return m_state; }
    const std::optional<VersionInfo> &latestVersion() const { return m_latestVersion; }
    double downloadProgress() const { return m_downloadProgress; }

    UpdateJob *checkForUpdates(const QString &commandId = {});
    // Only with a record that a check returned; one install at a time.
    UpdateJob *downloadAndInstall(const VersionInfo &versionInfo, const QString &commandId = {});

    QString versionCheckURL() const;
    // Why this install cannot update itself; nothing when it can.
    std::optional<UpdateError> selfUpdateRefusal() const;

    static int compareVersions(const QString &a, const QString &b);
    static std::optional<QUrl> validatedURL(const QString &text);

    // The record's signed manifest when it may be installed over the running
    // version; otherwise the error (no key or a weak one, no manifest, a bad
    // signature, values that disagree with the feed, a version not newer).
    std::variant<UpdateArchive::Manifest, UpdateError> checkedManifest(const VersionInfo &info) const;

Q_SIGNALS:
    void stateChanged();
    // The new version is in place and started: the app should quit now.
    void quitRequested();

private:
    struct Install;

    void setState(UpdateState state);
    std::optional<UpdateError> transportRefusal(const QUrl &url) const;
    // Shows the error (or `shown` in its place) and ends the job with it.
    void failJob(UpdateJob *job, const UpdateError &error, const QString &shown = {});
    // The address checked and allowed, or the job failed with the reason.
    std::optional<QUrl> fetchableURL(UpdateJob *job, const QString &text, const QString &invalidMessage);
    void runCheck(UpdateJob *job);
    void runInstall(UpdateJob *job, VersionInfo info);
    void verifyAndUnpack(std::shared_ptr<Install> install);
    void replaceInstall(std::shared_ptr<Install> install, QString newFolder);
    void finishInstall(const std::shared_ptr<Install> &install, std::optional<UpdateError> error);
    QString installRoot() const;
    QString executableName() const;
    QString publicKey() const;
    QString currentVersion() const;

    Options m_options;
    QNetworkAccessManager m_network;
    QThreadPool m_workers;
    UpdateState m_state;
    std::optional<VersionInfo> m_latestVersion;
    double m_downloadProgress = 0;
    bool m_installRunning = false;
};

} // namespace Pemrox
