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
        if (calledFromDBus()) {
            QDBusConnectionInterface *bus = connection().interface();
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

SingleInstance::Role SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return m_role = Role::standalone;
    if (!m_adaptor)
        m_adaptor = new SingleInstanceAdaptor(*this);
    if (!bus.registerObject(objectPath, m_adaptor, QDBusConnection::ExportAllSlots))
        return m_role = Role::standalone;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return m_role = Role::primary;
    bus.unregisterObject(objectPath);
    if (bus.interface()->isServiceRegistered(m_serviceName))
        return m_role = Role::secondary;
    return m_role = Role::standalone;
}

QString SingleInstance::sendToPrimary(const QString &request) const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no session bus");
    QDBusMessage call = QDBusMessage::createMethodCall(m_serviceName, objectPath, interfaceName,
                                                       QStringLiteral("HandleRequest"));
    call << request;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return {};
}

} // namespace Pemrox

#include "SingleInstance.moc"
