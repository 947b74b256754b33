#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Pemrox {

// The Chrome-based browsers that browser automation can start, where Debian
// and the browsers' own packages install them.
struct BrowserLocation
{
    QString title;      // the quick button: "Chrome"
    QStringList paths;  // tried in order: "/usr/bin/google-chrome", "/usr/bin/google-chrome-stable"
};

namespace BrowserPaths {

inline const QString settingKey = QStringLiteral("browserPath");
inline const QString dialogFolder = QStringLiteral("/usr/bin");

// Chrome, Chromium and Edge under /usr/bin, in detection order.
const std::vector<BrowserLocation> &standardLocations();

// Whether a browser can be started from path: an executable regular file
// (after symbolic links). A folder or a plain file does not count.
bool isRunnable(const QString &path);

// The first runnable path of a location, if any.
std::optional<QString> installedPath(const BrowserLocation &location);
// The first runnable path of all locations, in order.
std::optional<QString> detect(const std::vector<BrowserLocation> &locations);

// The browser family a path names, first match wins and case counts:
// "Google Chrome" or "google-chrome" gives "Google Chrome", "Chromium" or
// "chromium" "Chromium", "Microsoft Edge" or "microsoft-edge" "Microsoft
// Edge"; anything else "Unknown Browser".
QString familyName(const QString &path);

} // namespace BrowserPaths

} // namespace Pemrox
