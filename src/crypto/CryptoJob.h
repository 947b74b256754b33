#pragma once

#include "crypto/CryptoService.h"
#include "platform/Job.h"

#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace Pemrox {

// One encryption or decryption as a Job: the service runs on a worker thread
// of its own pool; progress reaches the main thread coalesced to about 30
// updates a second, and the last report always comes before the result.
// Cancelling stops the work between chunks and leaves nothing on disk.
class CryptoJob final : public Job
{
    Q_OBJECT

public:
    CryptoJob(QString path, QString password, bool encrypt, QObject *parent = nullptr);
    ~CryptoJob() override;

    // After a successful result.
    const std::optional<CryptoResult> &cryptoResult() const { return m_cryptoResult; }
    // After a failed one.
    const std::optional<CryptoError> &cryptoError() const { return m_cryptoError; }

    static constexpr int progressIntervalMs = 33;

Q_SIGNALS:
    void cryptoProgressed(const Pemrox::CryptoProgress &progress);

protected:
    void run() override;
    void stopRunning() override;

private:
    struct Shared;

    void deliverProgress();
    void workDone();

    std::shared_ptr<Shared> m_shared;
    QTimer m_tick;
    std::optional<CryptoResult> m_cryptoResult;
    std::optional<CryptoError> m_cryptoError;
};

} // namespace Pemrox
