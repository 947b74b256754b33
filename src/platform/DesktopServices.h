#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace Pemrox::DesktopServices {

// Hands a URL to the desktop's default application (QDesktopServices).
// True when a handler accepted it.
bool openUrl(const QUrl &url);

// Opens a file or folder with its default application.
bool openFile(const QString &path);

// Opens a web link: only an http or https URL with a host goes on; anything
// else (javascript:, file:, data:, a bare word) is refused with false.
bool openWebLink(const QUrl &url);
bool isWebLink(const QUrl &url);

// Shows a file selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus, asked without
// waiting); when no file manager answers, opens the folder that holds it.
bool revealFile(const QString &filePath);

// Replaces what openUrl does (tests record the URLs instead of launching a
// file manager); an empty function restores QDesktopServices.
void setOpenUrlHandler(std::function<bool(const QUrl &)> handler);

} // namespace Pemrox::DesktopServices
