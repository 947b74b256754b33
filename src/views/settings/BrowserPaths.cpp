#include "views/settings/BrowserPaths.h"

#include <QFileInfo>

namespace Pemrox::BrowserPaths {

const std::vector<BrowserLocation> &standardLocations()
{
    static const std::vector<BrowserLocation> locations{
        {u"Chrome"_qs, {u"/usr/bin/google-chrome"_qs, u"/usr/bin/google-chrome-stable"_qs}},
        {u"Chromium"_qs, {u"/usr/bin/chromium"_qs}},
        {u"Edge"_qs, {u"/usr/bin/microsoft-edge"_qs, u"/usr/bin/microsoft-edge-stable"_qs}},
    };
    return locations;
}

bool isRunnable(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> installedPath(const BrowserLocation &location)
{
    for (const QString &path : location.paths)
        if (isRunnable(path))
            return path;
    return std::nullopt;
}

std::optional<QString> detect(const std::vector<BrowserLocation> &locations)
{
    for (const BrowserLocation &location : locations)
        if (auto path = installedPath(location))
            return path;
    return std::nullopt;
}

QString familyName(const QString &path)
{
    if (path.contains(u"google-chrome"))
        return u"Google Chrome"_qs;
    if (path.contains(u"chromium"))
        return u"Chromium"_qs;
    if (path.contains(u"microsoft-edge"))
        return u"Microsoft Edge"_qs;
    return u"Unknown Browser"_qs;
}

} // namespace Pemrox::BrowserPaths
