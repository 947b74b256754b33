/*
 * Carries one run of CryptoService from a pool thread to signals on the main thread. The worker
 * writes progress and outcome into a Shared block that it owns together with the job; a timer on
 * the job's side picks up the latest progress, and a call queued to the application object ends
 * the job. The block outlives a job that is destroyed early, so the worker never needs the job
 * itself.
 */
#include "crypto/CryptoJob.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>

#include <exception>

namespace Pemrox {

namespace {

// Never destroyed: a run still going at exit does not hold the process up.
QThreadPool &cryptoWorkers()
{
    static QThreadPool *pool = [] {
        auto *workers = new QThreadPool;
        // Two runs work at once; a third waits in the pool's queue.
        workers->setMaxThreadCount(2);
        workers->setExpiryTimeout(30000);
        return workers;
    }();
    return *pool;
}

} // namespace

// path and encrypt are set before the worker starts and only read after that; the mutex guards
// pending, result and error, and cancel is atomic so that the service can poll it without a lock.
struct CryptoJob::Shared
{
    QString path;
    QString password;
    bool encrypt = true;
    std::atomic_bool cancel = false;

    QMutex mutex;
    std::optional<CryptoProgress> pending;
    std::optional<CryptoResult> result;
    std::optional<CryptoError> error;
};

CryptoJob::CryptoJob(QString path, QString password, bool encrypt, QObject *parent)
    : Job(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->path = std::move(path);
    m_shared->password = std::move(password);
    m_shared->encrypt = encrypt;
    m_tick.setInterval(progressIntervalMs);
    connect(&m_tick, &QTimer::timeout, this, &CryptoJob::deliverProgress);
}

CryptoJob::~CryptoJob()
{
    // Only asks the worker to stop and doesn't wait for it.
    m_shared->cancel = true;
}

void CryptoJob::run()
{
    m_tick.start();
    QPointer<CryptoJob> self(this);
    cryptoWorkers().start([shared = m_shared, self] {
        const auto progress = [&shared](const CryptoProgress &report) {
            QMutexLocker lock(&shared->mutex);
            // Overwrites a report not yet delivered, which is what coalesces them.
            shared->pending = report;
        };
        std::optional<CryptoResult> result;
        std::optional<CryptoError> error;
        try {
            const CryptoService service;
            result = shared->encrypt ? service.encrypt(shared->path, shared->password, progress, &shared->cancel)
                                     : service.decrypt(shared->path, shared->password, progress, &shared->cancel);
        } catch (const CryptoError &failure) {
            error = failure;
        } catch (const std::exception &failure) {
            error = CryptoError{CryptoError::Kind::platform, QString::fromLocal8Bit(failure.what())};
        }
        {
            QMutexLocker lock(&shared->mutex);
            // The password is not kept once the work is done.
            shared->password.fill(QChar(0));
            shared->password.clear();
            shared->result = std::move(result);
            shared->error = std::move(error);
        }
        // Goes to the application object, as the job may be gone by now; self is tested on the
        // main thread, where the job lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    self->workDone();
            },
            Qt::QueuedConnection);
    });
}

void CryptoJob::stopRunning()
{
    m_shared->cancel = true;
}

void CryptoJob::deliverProgress()
{
    std::optional<CryptoProgress> report;
    {
        QMutexLocker lock(&m_shared->mutex);
        // The swap leaves pending empty, so a tick without news emits nothing.
        report.swap(m_shared->pending);
    }
    if (report)
        Q_EMIT cryptoProgressed(*report);
}

void CryptoJob::workDone()
{
    m_tick.stop();
    deliverProgress();
    {
        QMutexLocker lock(&m_shared->mutex);
        m_cryptoResult = m_shared->result;
        m_cryptoError = m_shared->error;
    }
    if (m_cryptoResult) {
        finish(JobResult::success());
        return;
    }
    const CryptoError error = m_cryptoError.value_or(CryptoError{CryptoError::Kind::platform, u"no result"_qs});
    switch (error.kind) {
    case CryptoError::Kind::cancelled:
        finish(JobResult::cancelled());
        break;
    case CryptoError::Kind::platform:
        finish(JobResult::failure(JobError::io, error.description()));
        break;
    default:
        finish(JobResult::failure(JobError::failed, error.description()));
        break;
    }
}

} // namespace Pemrox
