/*
 * Streams one URL into a file in a private temporary folder and reports the outcome as a job
 * result. After the address check and the file setup, control passes to the reply's signals: they
 * check redirects, status and size, write and hash each chunk, and report progress. Problems
 * during the transfer go through fail(), which records the first one and aborts the reply. The
 * finished signal then leads to transferFinished(), where the checksum, the extra check, the
 * clean-up and the final result follow in that order.
 */
#include "platform/CheckedDownload.h"

#include "platform/NetworkPolicy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <algorithm>

namespace Pemrox {

CheckedDownload::CheckedDownload(DownloadRequest request, QObject *parent)
    : Job(parent)
    , m_request(std::move(request))
{
}

CheckedDownload::~CheckedDownload()
{
    if (m_reply)
        m_reply->abort();
}

QString CheckedDownload::filePath() const
{
    // Also empty once takeFolder() has moved the folder out, even though the job succeeded.
    return m_folder && result() && result()->ok() ? m_folder->filePath(m_request.fileName) : QString();
}

std::unique_ptr<QTemporaryDir> CheckedDownload::takeFolder()
{
    // A second call gives null, since the first one moved the folder out.
    return result() && result()->ok() ? std::move(m_folder) : nullptr;
}

void CheckedDownload::fail(DownloadFailure failure, const QString &message)
{
    // The first failure wins. Aborting makes the reply finish with an error of its own, which must
    // not replace the real cause.
    if (m_failure)
        return;
    // Recorded before the abort, because finished() can run inside abort() and transferFinished()
    // reads both fields.
    m_failure = failure;
    m_failureMessage = message;
    if (m_reply)
        m_reply->abort();
}

void CheckedDownload::run()
{
    // Checked before the folder or the request exists, so a refused address leaves nothing to
    // clean up.
    if (!NetworkPolicy::isAllowedUrl(m_request.url, m_request.allowLoopbackHttp)) {
        m_failure = DownloadFailure::insecureURL;
        finish(JobResult::failure(JobError::invalidData, u"Refusing a download address that is not https: "_qs
                                                             + m_request.url.toDisplayString()));
        return;
    }
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/pemrox-download-XXXXXX"_qs);
    m_file = std::make_unique<QFile>(m_folder->isValid() ? m_folder->filePath(m_request.fileName) : QString());
    if (!m_folder->isValid() || !m_file->open(QIODevice::WriteOnly)) {
        m_failure = DownloadFailure::io;
        finish(JobResult::failure(JobError::io, u"Cannot write the download"_qs));
        return;
    }

    m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_request.url);
    request.setTransferTimeout(m_request.timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_network->get(request);
    // Bounded slices of the main thread: at most this much arrives per read.
    reply->setReadBufferSize(readSliceBytes);
    m_reply = reply;
    if (!m_request.sha256.isEmpty())
        m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    const qint64 cap = m_request.maxBytes;
    // Every hop gets the same address check as the start, because Qt's policy by itself lets http
    // lead on to http.
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl &target) {
        if (!NetworkPolicy::isAllowedUrl(target, m_request.allowLoopbackHttp))
            fail(DownloadFailure::insecureURL, u"Refusing a redirect that is not https"_qs);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, cap] {
        // The headers are judged before the body is read. A missing Content-Length reads as 0 and
        // passes here, which is why arriving chunks are counted as well.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return; // followed by the redirect policy
        if (status != 200) {
            // Set before fail(), which can end the job before it returns.
            m_httpStatus = status;
            fail(DownloadFailure::httpStatus, u"HTTP %1"_qs.arg(status));
        } else if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > cap) {
            fail(DownloadFailure::tooLarge, u"Larger than %1 bytes"_qs.arg(cap));
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, cap] {
        if (m_failure)
            return;
        const QByteArray chunk = reply->readAll();
        // Tested before writing: with a cap of 10 and 8 bytes written, a chunk of 2 fits and a
        // chunk of 3 fails.
        if (m_file->size() + chunk.size() > cap)
            fail(DownloadFailure::tooLarge, u"Larger than %1 bytes"_qs.arg(cap));
        else if (m_file->write(chunk) != chunk.size())
            fail(DownloadFailure::io, u"Cannot write the download"_qs);
        else if (m_hash)
            m_hash->addData(chunk);
    });
    // Qt gives a total of -1 for an unknown size, which becomes -1.0; 300 of 1200 bytes gives
    // 0.25.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (!m_failure)
            reportProgress(total < 1 ? -1.0 : std::clamp(double(received) / double(total), 0.0, 1.0));
    });
    connect(reply, &QNetworkReply::finished, this, &CheckedDownload::transferFinished);
}

void CheckedDownload::transferFinished()
{
    // Clearing m_reply first means fail() below only records and does not abort a finished reply.
    // The reply is deleted later because its own signal is still being delivered.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (!m_failure && !m_cancelled) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError && status == 0)
            fail(DownloadFailure::network, reply->errorString());
        else if (status != 200)
            fail(DownloadFailure::httpStatus, u"HTTP %1"_qs.arg(m_httpStatus = status));
        else if (const QByteArray rest = reply->readAll(); m_file->write(rest) < 0 || !m_file->flush())
            fail(DownloadFailure::io, u"Cannot write the download"_qs);
        else if (m_hash)
            m_hash->addData(rest);
    }
    // Closed before the checks, so that verify reads the complete file from disk.
    m_file->close();
    const QString path = m_file->fileName();
    if (!m_failure && !m_cancelled && m_hash) {
        // toHex() gives lower case, so the pinned text is trimmed and lowered to match. A mismatch
        // also keeps verify from running.
        if (m_hash->result().toHex() != m_request.sha256.trimmed().toLower())
            fail(DownloadFailure::checksumMismatch, u"The SHA-256 checksum does not match"_qs);
    }
    if (!m_failure && !m_cancelled && m_request.verify) {
        if (const QString problem = m_request.verify(path); !problem.isEmpty())
            fail(DownloadFailure::verification, problem);
    }
    if (m_cancelled || m_failure) {
        m_folder.reset(); // no file stays behind
        // A cancel takes precedence over a failure recorded earlier.
        if (m_cancelled) {
            finish(JobResult::cancelled());
            return;
        }
        // Several failures share a job error, for example httpStatus and tooLarge; failure() keeps
        // the exact one.
        const JobError code = *m_failure == DownloadFailure::network  ? JobError::network
                              : *m_failure == DownloadFailure::httpStatus ? JobError::server
                              : *m_failure == DownloadFailure::tooLarge   ? JobError::server
                              : *m_failure == DownloadFailure::io         ? JobError::io
                                                                          : JobError::invalidData;
        finish(JobResult::failure(code, m_failureMessage));
        return;
    }
    finish(JobResult::success());
}

void CheckedDownload::stopRunning()
{
    // Set before the abort, since transferFinished() may run inside it and reads the flag. With no
    // reply no signal would follow, so the result is given here.
    m_cancelled = true;
    if (m_reply)
        m_reply->abort(); // finished() follows and gives the result
    else
        finish(JobResult::cancelled());
}

} // namespace Pemrox
