#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace Pemrox {

// The application name of a cask token: the built-in table, else the
// token's hyphen-separated words capitalised and joined with one blank.
QString caskApplicationName(const QString &token);

// Where the lookup reads desktop entries and icons; defaults from the XDG
// variables ($XDG_DATA_HOME, $XDG_DATA_DIRS) and the flatpak exports.
struct CaskIconLocations
{
    QStringList applicationFolders; // in search order
    QStringList dataFolders;        // each holding icons/ and pixmaps/

    static CaskIconLocations fromEnvironment();
};

// The icon of an installed cask's application: the desktop entry whose file
// id is the token, the application name or that name without blanks (any
// case), or whose Name= is the application name; its Icon= is a file or a
// theme icon. Only the token's last "/" part is used; an empty token or one
// holding ".." looks up nothing. Nothing is kept between calls.
std::optional<QImage> loadCaskAppIcon(const QString &token);
std::optional<QImage> loadCaskAppIcon(const QString &token, const CaskIconLocations &locations);

// The desktop entry file the lookup settles on, or none (the first step).
std::optional<QString> findCaskDesktopEntry(const QString &token, const CaskIconLocations &locations);

} // namespace Pemrox
