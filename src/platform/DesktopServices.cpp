#include "platform/DesktopServices.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace Pemrox::DesktopServices {

namespace {

std::function<bool(const QUrl &)> &handler()
{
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

bool revealFile(const QString &filePath)
{
    return openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

void setOpenUrlHandler(std::function<bool(const QUrl &)> h)
{
    handler() = std::move(h);
}

} // namespace Pemrox::DesktopServices
