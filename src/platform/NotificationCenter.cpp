/*
 * Carries all notifications over one Qt signal: post emits the name with its map, and each
 * observer's lambda drops the names it did not ask for.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

namespace Pemrox {

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent)
{
}

NotificationCenter &NotificationCenter::shared()
{
    // Never deleted, so it outlives static objects torn down at exit.
    static NotificationCenter *instance = new NotificationCenter;
    return *instance;
}

QMetaObject::Connection NotificationCenter::observe(const QString &name, const QObject *context, Handler handler)
{
    // With context as the receiver, Qt ends the connection when it is destroyed and queues the
    // call when post runs in another thread.
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const QString &posted, const QVariantMap &userInfo) {
                       if (posted == name)
                           handler(userInfo);
                   });
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    Q_EMIT posted(name, userInfo);
}

} // namespace Pemrox
