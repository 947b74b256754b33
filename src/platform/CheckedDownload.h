#pragma once

#include "platform/Job.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;

namespace Pemrox {

struct DownloadRequest
{
    QUrl url;
    qint64 maxBytes = qint64(64) << 20;
    // A transfer that stalls this long fails.
    int timeoutMs = 60000;
    // Lower-case hex SHA-256 the file must have; empty: not pinned.
    QByteArray sha256;
    // A further check of the finished file (a signature): an error text, or
    // empty when it passes. Runs on the main thread.
    std::function<QString(const QString &filePath)> verify;
    // The file's name inside the private folder.
    QString fileName = QStringLiteral("download");
    // Test-only, like the loopback switch but for this download alone.
    bool allowLoopbackHttp = false;
};

enum class DownloadFailure { insecureURL, network, httpStatus, tooLarge, checksumMismatch, verification, io };

// The one checked download of the app, as a Job: https only (loopback http
// under the test switch), redirects only to https, status 200, a size cap
// enforced while it streams, a stall timeout, the optional pinned SHA-256 and
// further check, written into a private temporary folder (0700). A failure
// leaves no file. Progress is the received fraction (negative when the size
// is unknown).
class CheckedDownload final : public Job
{
    Q_OBJECT

public:
    // The most that arrives from the network per read, so no read holds the main thread long.
    static constexpr qint64 readSliceBytes = 1 << 20;

    explicit CheckedDownload(DownloadRequest request, QObject *parent = nullptr);
    ~CheckedDownload() override;

    // After success: the file; it goes with the job unless the folder is taken.
    QString filePath() const;
    // Hands the private folder (with the file) over to the caller.
    std::unique_ptr<QTemporaryDir> takeFolder();

    std::optional<DownloadFailure> failure() const { return m_failure; }
    // The HTTP status of a failed answer, 0 when none came.
    int httpStatus() const { return m_httpStatus; }

protected:
    void run() override;
    void stopRunning() override;

private:
    void fail(DownloadFailure failure, const QString &message);
    void transferFinished();

    DownloadRequest m_request;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QFile> m_file;
    // The digest grows with every chunk, so the finished file is not read again.
    std::unique_ptr<QCryptographicHash> m_hash;
    std::optional<DownloadFailure> m_failure;
    QString m_failureMessage;
    int m_httpStatus = 0;
    bool m_cancelled = false;
};

} // namespace Pemrox
