#pragma once

#include <QObject>
#include <QString>

#include <future>

namespace Pemrox {

// One running app per user session: the first instance owns a name on the
// session D-Bus and exports one method through which later launches hand over
// their request (a URL of the app's scheme or an absolute folder path) before
// they exit. Calls from another user's processes are refused. Owned by main();
// the app connects requestReceived to its URL and folder handling.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    static inline const QString defaultServiceName = QStringLiteral("io.pemrox.Pemrox");
    static inline const QString objectPath = QStringLiteral("/io/pemrox/Pemrox");
    static inline const QString interfaceName = QStringLiteral("io.pemrox.Pemrox");

    enum class Role {
        primary,    // this process owns the name and receives requests
        secondary,  // another instance owns it: hand the request over and exit
        standalone, // no session bus: run on our own
    };

    explicit SingleInstance(QString serviceName = defaultServiceName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Starts claiming the name on a worker, so that the bus is reached while
    // the caller goes on; claim() then waits for the answer.
    void startClaim();
    // Tries to own the name (or takes the started claim's answer); call once,
    // before the window is made.
    Role claim();
    Role role() const { return m_role; }

    // From a secondary: delivers request to the primary. The error text is empty on success.
    QString sendToPrimary(const QString &request) const;

Q_SIGNALS:
    void requestReceived(const QString &request);

private:
    friend class SingleInstanceAdaptor;

    Role claimOnBus();

    QString m_serviceName;
    Role m_role = Role::standalone;
    std::future<Role> m_claim;
    QObject *m_adaptor = nullptr;
};

} // namespace Pemrox
