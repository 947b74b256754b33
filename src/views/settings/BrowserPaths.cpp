/*
 * Finds an installed browser and names the family of a path. detect() walks the locations in order
 * through installedPath(), which tests paths with isRunnable() and stops at the first hit;
 * familyName() compares text only and does not look at the disk.
 */
#include "views/settings/BrowserPaths.h"

#include <QFileInfo>

namespace Pemrox::BrowserPaths {

const std::vector<BrowserLocation> &standardLocations()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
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
    // The family's own name (an application bundle's), then its Linux program name.
    static const std::pair<QString, QString> families[] = {
        {u"Google Chrome"_qs, u"google-chrome"_qs},
        {u"Chromium"_qs, u"chromium"_qs},
        {u"Microsoft Edge"_qs, u"microsoft-edge"_qs},
    };
    // "/usr/bin/google-chrome-stable" contains "google-chrome" and so gives "Google Chrome"; the
    // path need not exist.
    for (const auto &[name, program] : families)
        if (path.contains(name) || path.contains(program))
            return name;
    return u"Unknown Browser"_qs;
}

} // namespace Pemrox::BrowserPaths
