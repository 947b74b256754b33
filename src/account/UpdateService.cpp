/*
 * Checks a feed for a newer version and installs it, each as an UpdateJob. A check fetches and
 * decodes the feed and offers a version only after checkedManifest has accepted it. An install
 * repeats that check, downloads into a temporary folder, compares the digest, unpacks, swaps the
 * install folder and starts the new program. File work runs on a single worker thread and posts
 * its outcome back to the service's thread, where the state and the jobs are changed.
 * m_installRunning admits one install at a time, and finishInstall is the common exit once it is
 * set.
 */
#include "account/UpdateService.h"

#include "platform/CheckedDownload.h"
#include "platform/NetworkPolicy.h"

#include "account/Config.h"
#include "account/UpdateArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

namespace Pemrox {

namespace {

// One MiB, 1048576 bytes. The limit is applied while the feed arrives and tested again at the end,
// where it tells an oversized feed from a cancelled check.
constexpr qint64 maxFeedBytes = 1 << 20;
constexpr int feedTimeoutMs = 60000;
constexpr int downloadStallTimeoutMs = 60000;
const auto feedPath = u"/storage/v1/object/public/pemrox-release/version.json"_qs;

UpdateError fail(UpdateError::Kind kind, QString detail = {})
{
    return UpdateError{kind, std::move(detail)};
}

// Works together with the ok flag of toLongLong: the pattern rules out letters and inner spaces,
// the flag rules out numbers too large for qlonglong.
bool isDecimal(const QString &piece)
{
    static const QRegularExpression pattern(u"^[+-]?[0-9]+$"_qs);
    return pattern.match(piece).hasMatch();
}

} // namespace

// The file work of one install, shared with the worker thread.
struct UpdateService::Install
{
    // Becomes null when the job is destroyed, which the install outlives if need be; test it
    // before use.
    QPointer<UpdateJob> job;
    VersionInfo info;
    // Holds the archive and the tree unpacked from it. It is null until the download has
    // succeeded, and finishInstall hands it to the worker for removal.
    std::unique_ptr<QTemporaryDir> folder;
    QString archivePath;
    QPointer<CheckedDownload> download;
    // Atomic because the cancel handler sets it while the worker may be reading it inside the
    // extraction.
    std::atomic_bool cancelled = false;
    // Set once the installed folder is about to be moved. From then on a cancel request is
    // ignored, since stopping halfway could leave no complete installation in place.
    bool replacing = false;
};

// What detail holds depends on the kind: a reason for most, a number of megabytes for tooLarge, an
// address for insecureURL. Kinds with a fixed sentence leave detail out, so a caller that needs it
// shown must use another kind.
QString UpdateError::description() const
{
    auto withDetail = [this](QString text) { return detail.isEmpty() ? text : text + u": "_qs + detail; };
    switch (kind) {
    case Kind::networkError:
        return u"Network error: "_qs + detail;
    case Kind::installFailed:
        return u"Installation failed: "_qs + detail;
    case Kind::invalidURL:
        return u"Invalid URL"_qs;
    case Kind::serverError:
        return detail.isEmpty() ? u"Server returned an error"_qs : u"Server returned an error (%1)"_qs.arg(detail);
    case Kind::extractionFailed:
        return withDetail(u"Failed to extract update"_qs);
    case Kind::unsupportedFormat:
        return u"Unsupported file format (use .zip or .tar.gz)"_qs;
    case Kind::appNotFound:
        return u"App bundle not found in update package"_qs;
    case Kind::insecureURL:
        return u"Refusing an update address that is not https: "_qs + detail;
    case Kind::missingIntegrity:
        return u"The update feed gives no signed manifest for the archive; refusing to install it"_qs;
    case Kind::integrityFailed:
        return u"The update failed its integrity check: "_qs + detail;
    case Kind::tooLarge:
        return u"The update is larger than the allowed %1 MB"_qs.arg(detail);
    case Kind::cancelled:
        return u"Update cancelled"_qs;
    case Kind::busy:
        return u"An update is already in progress"_qs;
    case Kind::packageManaged:
        return u"This installation cannot be updated by Pemrox itself; update it through your package manager"_qs;
    }
    return detail;
}

UpdateJob::UpdateJob(Kind kind, QString commandId, QObject *parent)
    : Job(parent)
    , m_kind(kind)
    , m_commandId(std::move(commandId))
{
}

// The work is moved out before it is called, so it can run only once, and what it captured is
// released when the call returns.
void UpdateJob::run()
{
    if (const auto work = std::exchange(m_work, {}))
        work();
}

// With a cancel handler this only asks the transfer or the unpacking to stop; the job ends later,
// when that work reports back. Without a handler there is nothing to wait for and the job ends
// here.
void UpdateJob::stopRunning()
{
    if (m_onCancel)
        m_onCancel();
    else
        finish(fail(UpdateError::Kind::cancelled));
}

void UpdateJob::reportFraction(double fraction)
{
    Q_EMIT progress(this, fraction);
    reportProgress(fraction);
}

// The first outcome wins and later calls are ignored, so a late reply cannot overwrite a
// cancellation. Error and newer version are stored before Job::finish, so that whoever it notifies
// can already read them. Success without a newer version means that the program is up to date or,
// for an install job, that the install is done.
void UpdateJob::finish(std::optional<UpdateError> error, std::optional<VersionInfo> newer)
{
    if (isFinished())
        return;
    m_error = std::move(error);
    m_newerVersion = std::move(newer);
    if (!m_error) {
        Job::finish(JobResult::success());
        return;
    }
    // The kinds not listed below, which are installFailed, extractionFailed, appNotFound, busy and
    // packageManaged, keep this general code; their own kind stays readable in m_error.
    JobError code = JobError::failed;
    switch (m_error->kind) {
    case UpdateError::Kind::cancelled:
        code = JobError::cancelled;
        break;
    case UpdateError::Kind::networkError:
        code = JobError::network;
        break;
    case UpdateError::Kind::serverError:
    case UpdateError::Kind::tooLarge:
        code = JobError::server;
        break;
    case UpdateError::Kind::invalidURL:
    case UpdateError::Kind::insecureURL:
    case UpdateError::Kind::missingIntegrity:
    case UpdateError::Kind::integrityFailed:
    case UpdateError::Kind::unsupportedFormat:
        code = JobError::invalidData;
        break;
    default:
        break;
    }
    Job::finish(JobResult::failure(code, m_error->description()));
}

void UpdateJob::resultReady(const JobResult &result)
{
    // Releases what the handler captured and turns a later stop request into a plain finish, which
    // is ignored once the job is finished.
    m_onCancel = {};
    // Cancelled before it ran: the result came without finish(error).
    if (result.error == JobError::cancelled && !m_error)
        m_error = fail(UpdateError::Kind::cancelled);
    // The parameter hides the signal of the same name, hence the explicit this.
    Q_EMIT this->result(this);
}

UpdateService::UpdateService(QObject *parent)
    : UpdateService(Options(), parent)
{
}

UpdateService::UpdateService(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // One thread makes the tasks run in the order they were queued, so unpacking, replacing and
    // the removal of temporary folders do not overlap.
    m_workers.setMaxThreadCount(1);
    if (!m_options.startDetached) {
        m_options.startDetached = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
}

// The worker tasks capture this and post calls to it, so the object has to outlive them. Calls
// still queued for it when it is destroyed are dropped by Qt.
UpdateService::~UpdateService()
{
    m_workers.waitForDone();
}

UpdateService &UpdateService::shared()
{
    // Never deleted, so it stays usable until the process ends and its destructor does not run at
    // exit.
    static auto *service = new UpdateService();
    return *service;
}

// An equal state sends no signal, so repeated progress reports with the same fraction cause no
// extra updates.
void UpdateService::setState(UpdateState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

QString UpdateService::versionCheckURL() const
{
    return Config::projectURLText() + feedPath;
}

// Compares piece by piece as numbers and returns -1, 0 or 1, so 1.10 is newer than 1.9. Missing
// pieces count as 0, which makes 1.4 equal to 1.4.0. Pieces that are not decimal are left out of
// the list, not counted as 0: "1.4.x" is compared as 1.4.
int UpdateService::compareVersions(const QString &a, const QString &b)
{
    auto numbers = [](const QString &text) {
        QList<qlonglong> list;
        for (const QString &piece : text.split(u'.', Qt::SkipEmptyParts)) {
            bool ok = false;
            const qlonglong value = piece.toLongLong(&ok, 10);
            if (ok && isDecimal(piece))
                list.append(value);
        }
        return list;
    };
    const auto left = numbers(a);
    const auto right = numbers(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong l = i < left.size() ? left[i] : 0;
        const qlonglong r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

// Tries the text as given, then once more with the blanks trimmed and the marker ":/$()" turned
// into "://". A scheme and a host are both required, so relative addresses and local paths give
// nothing.
std::optional<QUrl> UpdateService::validatedURL(const QString &text)
{
    auto usable = [](const QString &candidate) -> std::optional<QUrl> {
        const QUrl url(candidate, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            return url;
        return std::nullopt;
    };
    if (auto url = usable(text))
        return url;
    QString repaired = text.trimmed();
    // The longer form must be replaced first. In the other order ":/$()/" would become ":///",
    // which leaves the host empty and makes the address unusable.
    repaired.replace(u":/$()/"_qs, u"://"_qs);
    repaired.replace(u":/$()"_qs, u"://"_qs);
    return usable(repaired);
}

std::optional<UpdateError> UpdateService::transportRefusal(const QUrl &url) const
{
    if (url.scheme() == u"https"_qs)
        return std::nullopt;
    if (NetworkPolicy::isAllowedUrl(url, m_options.allowLoopbackHttp))
        return std::nullopt;
    // User info and query can carry credentials, and this text is shown to the user, so both are
    // removed.
    return fail(UpdateError::Kind::insecureURL, url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
}

// Without an override the root is the folder above bin: /home/u/App/bin/x gives /home/u/App. A
// program outside a folder named bin gives an empty string, which selfUpdateRefusal turns into a
// refusal.
QString UpdateService::installRoot() const
{
    if (!m_options.installRoot.isEmpty())
        return m_options.installRoot;
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    if (executable.dir().dirName() != u"bin"_qs)
        return {};
    QDir root = executable.dir();
    root.cdUp();
    return root.absolutePath();
}

QString UpdateService::executableName() const
{
    if (!m_options.executableName.isEmpty())
        return m_options.executableName;
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString UpdateService::publicKey() const
{
    if (!m_options.publicKey.isEmpty())
        return m_options.publicKey;
    return Config::rawConfigValue(u"UPDATE_PUBLIC_KEY"_qs).value_or(QString()).trimmed();
}

// A program without a version counts as 0.0.0, so a release with any piece above 0 is newer than
// it.
QString UpdateService::currentVersion() const
{
    QString current = m_options.currentVersion.isEmpty() ? QCoreApplication::applicationVersion()
                                                         : m_options.currentVersion;
    return current.isEmpty() ? u"0.0.0"_qs : current;
}

// Returns the manifest only when the key, the signature, the text and the feed's own claims all
// hold; the first failure ends the check. The signature comes before the parsing, so the parsed
// values are taken from signed bytes. Both the check and the install call this, and the install
// uses the digest it returns.
std::variant<UpdateArchive::Manifest, UpdateError> UpdateService::checkedManifest(const VersionInfo &info) const
{
    const QString key = publicKey();
    if (key.isEmpty())
        return fail(UpdateError::Kind::integrityFailed, u"no update public key is configured"_qs);
    if (const auto read = UpdateArchive::readPublicKey(key); std::holds_alternative<QString>(read))
        return fail(UpdateError::Kind::integrityFailed, std::get<QString>(read));
    if (!info.manifest || info.manifest->isEmpty() || !info.signature || info.signature->isEmpty())
        return fail(UpdateError::Kind::missingIntegrity);
    const QByteArray text = info.manifest->toUtf8();
    if (auto bad = UpdateArchive::verifySignature(text, *info.signature, key))
        return fail(UpdateError::Kind::integrityFailed, u"the manifest: "_qs + *bad);
    auto parsed = UpdateArchive::parseManifest(text);
    if (const auto *unreadable = std::get_if<QString>(&parsed))
        return fail(UpdateError::Kind::integrityFailed, *unreadable);
    // The version must match as text: a feed with 1.4 and a manifest with 1.4.0 are refused,
    // although compareVersions calls them equal.
    const auto manifest = std::get<UpdateArchive::Manifest>(std::move(parsed));
    // Only signed values count; what the feed says besides must agree with them.
    if (manifest.version != info.version)
        return fail(UpdateError::Kind::integrityFailed,
                    u"the feed offers version %1 but the signed manifest is for %2"_qs.arg(info.version, manifest.version));
    // Only -1, the running version being older, goes on. With 1.4.0 running, a signed 1.4.0 or
    // 1.3.9 is refused and 1.5.0 is accepted.
    if (compareVersions(currentVersion(), manifest.version) != -1)
        return fail(UpdateError::Kind::integrityFailed,
                    u"the signed version %1 is not newer than the running %2"_qs.arg(manifest.version, currentVersion()));
    // The feed may leave its digest out. If it gives one, it is lower-cased first, because the
    // manifest allows only lower-case digits.
    if (info.sha256 && !info.sha256->isEmpty() && info.sha256->trimmed().toLower() != manifest.sha256)
        return fail(UpdateError::Kind::integrityFailed, u"the feed's SHA-256 differs from the signed one"_qs);
    // An address that cannot be read is passed over here; runInstall refuses it through
    // fetchableURL before downloading.
    const auto url = validatedURL(info.downloadUrl);
    if (url && url->fileName() != manifest.fileName)
        return fail(UpdateError::Kind::integrityFailed, u"the download address does not name the signed file "_qs
                                                            + manifest.fileName);
    return manifest;
}

std::optional<UpdateError> UpdateService::selfUpdateRefusal() const
{
    const QString root = installRoot();
    const QFileInfo executable(root + u"/bin/"_qs + executableName());
    if (root.isEmpty() || !executable.isFile())
        return fail(UpdateError::Kind::installFailed, u"Cannot determine current app location"_qs);
    // Only a folder the user owns inside the home folder is replaced; anything
    // else belongs to the system's package manager.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const QFileInfo rootInfo(canonical);
    const QFileInfo parentInfo(rootInfo.absolutePath());
    // Links are resolved on both sides, so a link in the home folder to a system folder does not
    // count as inside it. The added slash keeps /home/ab from passing for a folder in /home/a. The
    // parent must be writable too, because replaceInstall renames the root to a sibling and
    // creates a new one.
    if (home.isEmpty() || !canonical.startsWith(home + u'/') || rootInfo.ownerId() != ::geteuid()
        || !rootInfo.isWritable() || !parentInfo.isWritable())
        return fail(UpdateError::Kind::packageManaged);
    return std::nullopt;
}

// The state is set before the job finishes, so a listener on the job's result already sees the
// error. A shown text replaces the description in the state only; the job keeps the full error.
// The default is a null string, which is why isNull decides.
void UpdateService::failJob(UpdateJob *job, const UpdateError &error, const QString &shown)
{
    setState({UpdateState::Kind::error, 0, shown.isNull() ? error.description() : shown});
    job->finish(error);
}

// When this returns nothing the job has already been failed and finished, so the caller only has
// to return.
std::optional<QUrl> UpdateService::fetchableURL(UpdateJob *job, const QString &text, const QString &invalidMessage)
{
    const auto url = validatedURL(text);
    if (!url) {
        failJob(job, fail(UpdateError::Kind::invalidURL), invalidMessage);
        return std::nullopt;
    }
    if (const auto refused = transportRefusal(*url)) {
        failJob(job, *refused);
        return std::nullopt;
    }
    return url;
}

UpdateJob *UpdateService::checkForUpdates(const QString &commandId)
{
    auto *job = new UpdateJob(UpdateJob::Kind::check, commandId, this);
    // The work must be in place before start, because run does nothing when it is empty.
    job->m_work = [this, job] { runCheck(job); };
    job->start();
    return job;
}

void UpdateService::runCheck(UpdateJob *job)
{
    if (job->isFinished())
        return; // cancelled before it started
    setState({UpdateState::Kind::checking});
    // A missing or weak key is refused before anything is fetched.
    const QString key = publicKey();
    // A missing key takes the same path as a refused one, so both end in the integrity error
    // below.
    const auto read = key.isEmpty() ? std::variant<QByteArray, QString>(u"no update public key is configured"_qs)
                                    : UpdateArchive::readPublicKey(key);
    if (const auto *refused = std::get_if<QString>(&read)) {
        const auto error = fail(UpdateError::Kind::integrityFailed, *refused);
        failJob(job, error);
        return;
    }
    const QString feed = m_options.feedURL.isEmpty() ? versionCheckURL() : m_options.feedURL;
    const auto url = fetchableURL(job, feed, u"Invalid version check URL"_qs);
    if (!url)
        return;
    QNetworkRequest request(*url);
    request.setTransferTimeout(feedTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    QPointer<QNetworkReply> reply = m_network.get(request);
    // The handler holds a guarded pointer, so a stop request that comes after the reply was
    // deleted does nothing.
    job->m_onCancel = [reply] {
        if (reply)
            reply->abort();
    };
    auto body = std::make_shared<QByteArray>();
    // The body is shared by both handlers. Stopping as soon as it passes the limit keeps an
    // endless feed from filling memory.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        body->append(reply->readAll());
        if (body->size() > maxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, job, [this, job, reply, body] {
        reply->deleteLater();
        body->append(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The size limit also stops the reply through abort and gives the same error code, so the
        // body's size tells the two apart: within the limit it was a cancellation and the state
        // returns to idle, beyond it the next test reports the feed as too large.
        if (reply->error() == QNetworkReply::OperationCanceledError && body->size() <= maxFeedBytes) {
            setState({UpdateState::Kind::idle});
            job->finish(fail(UpdateError::Kind::cancelled));
            return;
        }
        // Status 0 means that no HTTP response arrived, as with a failed connection.
        if (status == 0 || body->size() > maxFeedBytes) {
            const QString reason = body->size() > maxFeedBytes ? u"the update feed is too large"_qs : reply->errorString();
            failJob(job, fail(UpdateError::Kind::networkError, reason), reason);
            return;
        }
        if (status != 200) {
            failJob(job, fail(UpdateError::Kind::serverError), u"Server returned error"_qs);
            return;
        }
        std::string why;
        const auto info = decodeRecord<VersionInfo>(std::string_view(body->constData(), size_t(body->size())), &why);
        if (!info) {
            const QString reason = u"The update feed could not be read ("_qs + QString::fromStdString(why) + u')';
            failJob(job, fail(UpdateError::Kind::networkError, reason), reason);
            return;
        }
        // Kept as the feed gave it, before the version and the manifest are checked; a value here
        // does not mean that the version is offered.
        m_latestVersion = info;
        // 0 and 1 both mean that there is nothing newer, which is a success without a version. The
        // manifest is not needed then.
        if (compareVersions(currentVersion(), info->version) != -1) {
            setState({UpdateState::Kind::idle});
            job->finish(std::nullopt);
            return;
        }
        // A newer version is offered only when its signed manifest says so.
        auto checked = checkedManifest(*info);
        if (const auto *refused = std::get_if<UpdateError>(&checked)) {
            failJob(job, *refused);
            return;
        }
        setState({UpdateState::Kind::idle});
        job->finish(std::nullopt, info);
    });
}

UpdateJob *UpdateService::downloadAndInstall(const VersionInfo &versionInfo, const QString &commandId)
{
    auto *job = new UpdateJob(UpdateJob::Kind::install, commandId, this);
    job->m_work = [this, job, versionInfo] { runInstall(job, versionInfo); };
    job->start();
    return job;
}

void UpdateService::runInstall(UpdateJob *job, VersionInfo info)
{
    if (job->isFinished())
        return; // cancelled before it started
    // Finishes the job without touching the state, which at this moment shows the progress of the
    // install already running.
    if (m_installRunning) {
        job->finish(fail(UpdateError::Kind::busy));
        return;
    }
    if (auto refused = selfUpdateRefusal()) {
        job->finish(refused);
        return;
    }
    // Checked again now: the record may come from anywhere since the check.
    auto checked = checkedManifest(info);
    if (const auto *refused = std::get_if<UpdateError>(&checked)) {
        failJob(job, *refused);
        return;
    }
    // verifyAndUnpack reads this field without testing it, so it must be filled here; the feed may
    // have left it empty.
    info.sha256 = std::get<UpdateArchive::Manifest>(checked).sha256;
    const auto url = fetchableURL(job, info.downloadUrl, u"Invalid download URL"_qs);
    if (!url)
        return;
    auto install = std::make_shared<Install>();
    install->job = job;
    install->info = info;
    // From here on the exits must go through finishInstall, or later installs would be refused as
    // busy.
    m_installRunning = true;
    m_downloadProgress = 0;
    setState({UpdateState::Kind::downloading, 0});

    // The checked download writes into a private folder (0700, unique name)
    // that also takes the unpacked tree.
    DownloadRequest request;
    request.url = *url;
    request.maxBytes = m_options.maxDownloadBytes;
    request.timeoutMs = downloadStallTimeoutMs;
    // The name on disk is fixed and does not depend on the address. The finished handler looks for
    // the same name, so both must change together.
    request.fileName = u"PemroxUpdate.zip"_qs;
    request.allowLoopbackHttp = m_options.allowLoopbackHttp;
    auto *download = new CheckedDownload(request, this);
    install->download = download;
    // The job's handler holds only a weak reference, so a job that is kept around does not keep
    // the install and its temporary folder alive.
    std::weak_ptr<Install> weak = install;
    job->m_onCancel = [weak] {
        const auto running = weak.lock();
        if (!running || running->replacing)
            return;
        // The flag is set before the download is stopped, so the finished handler finds it. Once
        // the download is over, the flag alone carries the request to the extraction.
        running->cancelled = true;
        if (running->download)
            running->download->cancel();
    };
    connect(download, &Job::progressed, this, [this, install](double fraction) {
        fraction = std::max(fraction, 0.0);
        m_downloadProgress = fraction;
        setState({UpdateState::Kind::downloading, fraction});
        if (install->job)
            install->job->reportFraction(fraction);
    });
    const qint64 cap = m_options.maxDownloadBytes;
    connect(download, &Job::finished, this, [this, install, download, cap](const JobResult &result) {
        // The flag is tested even for a successful download, so a cancellation at the last moment
        // still counts.
        if (install->cancelled || result.error == JobError::cancelled) {
            setState({UpdateState::Kind::idle});
            finishInstall(install, fail(UpdateError::Kind::cancelled));
            return;
        }
        if (!result.ok()) {
            UpdateError error;
            // A failure that gives no reason is treated as a network failure.
            switch (download->failure().value_or(DownloadFailure::network)) {
            case DownloadFailure::tooLarge:
                // Shifting by 20 turns bytes into the megabytes that the message shows: 536870912
                // >> 20 is 512.
                error = fail(UpdateError::Kind::tooLarge, QString::number(cap >> 20));
                break;
            case DownloadFailure::httpStatus:
                error = fail(UpdateError::Kind::serverError, result.message);
                break;
            case DownloadFailure::insecureURL:
                error = fail(UpdateError::Kind::insecureURL, result.message);
                break;
            case DownloadFailure::io:
                error = fail(UpdateError::Kind::installFailed, u"cannot write the download"_qs);
                break;
            default:
                error = fail(UpdateError::Kind::networkError, result.message);
                break;
            }
            setState({UpdateState::Kind::error, 0, error.kind == UpdateError::Kind::networkError ? result.message
                                                                                               : error.description()});
            finishInstall(install, error);
            return;
        }
        // The install now owns the temporary folder; the unpacked tree is placed in it as well and
        // removed together with the archive.
        install->folder = download->takeFolder();
        install->archivePath = install->folder->filePath(u"PemroxUpdate.zip"_qs);
        verifyAndUnpack(install);
    });
    download->start();
}

// Runs in two steps: the worker checks and unpacks, then a queued call continues on the service's
// thread. The executable name and the size limit are read before the task starts, so the worker
// does not touch the options. The captured install keeps the paths and the cancel flag alive
// meanwhile.
void UpdateService::verifyAndUnpack(std::shared_ptr<Install> install)
{
    setState({UpdateState::Kind::extracting});
    const QString executable = executableName();
    const qint64 unpackCap = m_options.maxUnpackedBytes;
    m_workers.start([this, install, executable, unpackCap] {
        std::optional<UpdateError> error;
        QString found;
        QFile file(install->archivePath);
        if (!file.open(QIODevice::ReadOnly)) {
            error = fail(UpdateError::Kind::installFailed, u"cannot read the download"_qs);
        } else {
            const QByteArray data = file.readAll();
            // The digest is compared before anything is unpacked, so a damaged or exchanged
            // archive does not reach the extraction.
            file.close();
            // The digest comes from the signed manifest, so it vouches for the archive.
            if (UpdateArchive::sha256Hex(data) != *install->info.sha256)
                error = fail(UpdateError::Kind::integrityFailed, u"the SHA-256 checksum does not match"_qs);
        }
        if (!error) {
            const QString target = install->folder->filePath(u"unpacked"_qs);
            QDir().mkdir(target);
            UpdateArchive::ExtractLimits limits;
            limits.maxTotalBytes = unpackCap;
            if (auto failure = UpdateArchive::extract(install->archivePath, target, limits, &install->cancelled)) {
                using K = UpdateArchive::ExtractFailure::Kind;
                if (failure->kind == K::cancelled)
                    error = fail(UpdateError::Kind::cancelled);
                else if (failure->kind == K::unsupportedFormat)
                    error = fail(UpdateError::Kind::unsupportedFormat);
                else
                    error = fail(UpdateError::Kind::extractionFailed, failure->reason);
            } else if (auto folder = UpdateArchive::findInstallFolder(target, executable)) {
                found = *folder;
            } else {
                error = fail(UpdateError::Kind::appNotFound);
            }
        }
        // State, job and signals belong to the service's thread, so the worker passes its result
        // on in a queued call and changes none of them itself.
        QMetaObject::invokeMethod(this, [this, install, error, found] {
            if (error) {
                finishInstall(install, error);
                return;
            }
            // The extraction may have ended before it noticed the flag. This is the last point
            // where a cancellation is honoured, because replaceInstall then sets replacing.
            if (install->cancelled) {
                setState({UpdateState::Kind::idle});
                finishInstall(install, fail(UpdateError::Kind::cancelled));
                return;
            }
            replaceInstall(install, found);
        }, Qt::QueuedConnection);
    });
}

// Moves the old folder aside, copies the new one into its place and deletes the old one only after
// the copy is complete. If the copy fails, the old folder is moved back.
void UpdateService::replaceInstall(std::shared_ptr<Install> install, QString newFolder)
{
    install->replacing = true;
    setState({UpdateState::Kind::installing});
    // The resolved path makes the rename act on the real folder and not on a link that leads to
    // it.
    const QString root = QFileInfo(installRoot()).canonicalFilePath();
    m_workers.start([this, install, newFolder, root] {
        std::optional<UpdateError> error;
        const QString backup = root + u".backup"_qs;
        // A backup left from an earlier run would block the rename. A link is removed as a link,
        // so the folder behind it is left alone; isSymLink is asked as well because exists is
        // false for a broken link.
        QFileInfo existing(backup);
        if (existing.isDir() && !existing.isSymLink())
            QDir(backup).removeRecursively();
        else if (existing.exists() || existing.isSymLink())
            QFile::remove(backup);
        // The backup lies beside the root, so this is a plain rename. If it fails the installation
        // has not been changed and there is nothing to restore.
        if (!QDir().rename(root, backup)) {
            error = fail(UpdateError::Kind::installFailed, u"cannot move the current installation aside"_qs);
        } else if (auto failure = UpdateArchive::copyTree(newFolder, root)) {
            // The partial copy has to go first, because the rename back needs the name to be free.
            QDir(root).removeRecursively();
            QDir().rename(backup, root);
            error = fail(UpdateError::Kind::installFailed, *failure);
        } else {
            QDir(backup).removeRecursively();
        }
        QMetaObject::invokeMethod(this, [this, install, error, root] {
            if (error) {
                finishInstall(install, error);
                return;
            }
            setState({UpdateState::Kind::complete});
            // The old process quits behind the relaunch; the new one starts a second later.
            const QString executable = root + u"/bin/"_qs + executableName();
            // The path is passed as an argument and reaches the script as $0, so spaces and quotes
            // in it need no escaping. exec lets the program take the place of the shell.
            m_options.startDetached(u"/bin/sh"_qs, {u"-c"_qs, u"sleep 1; exec \"$0\""_qs, executable});
            finishInstall(install, std::nullopt);
            // The service does not end the process itself. quitRequested follows after the delay,
            // when the job has already been finished.
            QTimer::singleShot(m_options.quitDelayMs, this, &UpdateService::quitRequested);
        }, Qt::QueuedConnection);
    });
}

// Ends an install after success, failure or cancellation. When no download was taken over the
// folder is null and no removal is queued.
void UpdateService::finishInstall(const std::shared_ptr<Install> &install, std::optional<UpdateError> error)
{
    // Cleared before the job finishes, so a listener that starts another install on the result is
    // not refused as busy.
    m_installRunning = false;
    // The download and what was unpacked from it go on the worker: removing
    // large files would hold the main thread.
    if (QTemporaryDir *folder = install->folder.release())
        m_workers.start([folder] { delete folder; });
    if (install->job)
        install->job->finish(std::move(error));
}

} // namespace Pemrox
