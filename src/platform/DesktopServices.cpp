/*
 * Passes URLs to the desktop through one replaceable handler. Files, web links and the folder
 * fallback all go through openUrl(), so a replaced handler sees them too; a successful reveal goes
 * over D-Bus instead.
 */
#include "platform/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace Pemrox::DesktopServices {

namespace {

std::function<bool(const QUrl &)> &handler()
{
    // Created on first use, so it is ready whenever the first caller comes.
    static std::function<bool(const QUrl &)> current;
    return current;
}

} // namespace

bool openUrl(const QUrl &url)
{
    if (const auto &h = handler())
        return h(url);
    return QDesktopServices::openUrl(url);
}

bool openFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Made absolute, because the program that opens it may have another working directory.
    return openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The host test refuses forms such as "https:" that have a scheme but lead nowhere.
    return url.isValid() && (scheme == u"http"_qs || scheme == u"https"_qs) && !url.host().isEmpty();
}

bool openWebLink(const QUrl &url)
{
    return isWebLink(url) && openUrl(url);
}

bool revealFile(const QString &filePath)
{
    const QFileInfo info(filePath);
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return openUrl(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_qs,
                                                       u"/org/freedesktop/FileManager1"_qs,
                                                       u"org.freedesktop.FileManager1"_qs, u"ShowItems"_qs);
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // Asynchronous, so a slow file manager never holds up the window; no
    // answer or an error opens the folder instead.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The folder is captured by value because the answer comes after this function returns. The
    // watcher has no parent and deletes itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher *done) {
        if (done->isError())
            openUrl(folder);
        done->deleteLater();
    });
    // Says only that the request was sent, not that a file manager showed the file.
    return true;
}

void setOpenUrlHandler(std::function<bool(const QUrl &)> h)
{
    handler() = std::move(h);
}

} // namespace Pemrox::DesktopServices
