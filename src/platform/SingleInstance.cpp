/*
 * Lets the first process that registers a name on the session bus receive requests from later
 * ones. startClaim creates the exported object and runs claimOnBus on a worker; claim waits for
 * the resulting role and stores it. A secondary then uses sendToPrimary, whose call arrives in
 * HandleRequest of the primary and leaves it as the requestReceived signal.
 */
#include "platform/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>

#include <unistd.h>

namespace Pemrox {

// The exported object: checks the caller's user before passing a request on.
class SingleInstanceAdaptor final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.pemrox.Pemrox")

public:
    explicit SingleInstanceAdaptor(SingleInstance &owner)
        : QObject(&owner)
        , m_owner(owner)
    {
    }

public Q_SLOTS:
    void HandleRequest(const QString &request)
    {
        // A direct call within the process has no D-Bus message, and so no sender to look up.
        if (calledFromDBus()) {
            QDBusConnectionInterface *bus = connection().interface();
            // The user id comes from the bus, not from anything the caller says about itself.
            const QDBusReply<uint> uid = bus ? bus->serviceUid(message().service()) : QDBusReply<uint>();
            if (!uid.isValid() || uid.value() != ::getuid()) {
                sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Requests are only taken from this user"));
                return;
            }
        }
        Q_EMIT m_owner.requestReceived(request);
    }

private:
    SingleInstance &m_owner;
};

SingleInstance::SingleInstance(QString serviceName, QObject *parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
{
}

SingleInstance::~SingleInstance()
{
    if (m_role == Role::primary) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath);
        bus.unregisterService(m_serviceName);
    }
}

void SingleInstance::startClaim()
{
    // A claim already under way is kept; claim() relies on this to pick up its answer.
    if (m_claim.valid())
        return;
    // Made here, in the thread that receives the requests.
    if (!m_adaptor)
        m_adaptor = new SingleInstanceAdaptor(*this);
    // The async policy forces a real thread; a deferred task would not begin until get().
    m_claim = std::async(std::launch::async, [this] { return claimOnBus(); });
}

SingleInstance::Role SingleInstance::claim()
{
    startClaim();
    // get() empties the future, so one more call would start a new claim.
    return m_role = m_claim.get();
}

// Only the bus calls: the connection is thread-safe.
SingleInstance::Role SingleInstance::claimOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Role::standalone;
    // Exported before the name is requested, so whoever finds the name also finds HandleRequest
    // behind it.
    if (!bus.registerObject(objectPath, m_adaptor, QDBusConnection::ExportAllSlots))
        return Role::standalone;
    // Without queueing, a taken name is answered at once; without replacement, a later process
    // cannot take the name over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Role::primary;
    bus.unregisterObject(objectPath);
    // The name was not obtained: with an owner on the bus there is someone to hand requests to,
    // otherwise this process runs alone.
    if (bus.interface()->isServiceRegistered(m_serviceName))
        return Role::secondary;
    return Role::standalone;
}

QString SingleInstance::sendToPrimary(const QString &request) const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no session bus");
    QDBusMessage call = QDBusMessage::createMethodCall(m_serviceName, objectPath, interfaceName,
                                                       QStringLiteral("HandleRequest"));
    call << request;
    // Blocks for at most 10 seconds; a timeout also comes back as an error message.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return {};
}

} // namespace Pemrox

#include "SingleInstance.moc"
