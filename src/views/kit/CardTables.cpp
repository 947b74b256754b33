/*
 * Gives a git status its letter and theme role, and reduces a file name to the lower-cased
 * extension that ExtensionTable compares with its rows.
 */
#include "views/kit/CardTables.h"

#include "terminal/FileIcons.h"

namespace Pemrox {

QString gitStatusLetter(GitFileStatus status)
{
    return QString::fromLatin1(enumText(status));
}

ThemeColorRole gitStatusRole(std::optional<GitFileStatus> status)
{
    if (!status)
        return ThemeColorRole::muted;
    switch (*status) {
    case GitFileStatus::added:
        return ThemeColorRole::success;
    case GitFileStatus::modified:
        return ThemeColorRole::warning;
    case GitFileStatus::deleted:
    case GitFileStatus::conflicted:
        return ThemeColorRole::error;
    case GitFileStatus::renamed:
        return ThemeColorRole::info;
    case GitFileStatus::copied:
        return ThemeColorRole::purple;
    case GitFileStatus::untracked:
    case GitFileStatus::ignored:
        return ThemeColorRole::muted;
    }
    // Reached only by a value outside the enumerators above, since each listed case returns.
    return ThemeColorRole::muted;
}

QString lowerPathExtension(const QString &name)
{
    // The table lookup is case-sensitive, so "Photo.PNG" matches only a row that lists "png".
    return pathExtension(name).toLower();
}

} // namespace Pemrox
