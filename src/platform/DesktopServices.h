#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace Pemrox::DesktopServices {

// Hands a URL to the desktop's default application (QDesktopServices).
// True when a handler accepted it.
bool openUrl(const QUrl &url);

// Opens the folder that holds a file in the desktop's file manager.
bool revealFile(const QString &filePath);

// Replaces what openUrl does (tests record the URLs instead of launching a
// file manager); an empty function restores QDesktopServices.
void setOpenUrlHandler(std::function<bool(const QUrl &)> handler);

} // namespace Pemrox::DesktopServices
