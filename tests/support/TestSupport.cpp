#include "TestSupport.h"

#include <QDir>
#include <QThread>

namespace Pemrox::Test {

QString fixturePath(const QString &relative)
{
    return qEnvironmentVariable("PEMROX_SOURCE_DIR") + u"/tests/"_qs + relative;
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString testHome()
{
    return qEnvironmentVariable("HOME");
}

} // namespace Pemrox::Test
