/*
 * Turns the enum choices into display text, lookup keys and defaults, and turns text back into
 * enum values. Each enum has a constant table, and a value's number is its row index, so rows must
 * stay in the order of the enumerators. The reverse lookups compare against the same tables, which
 * lets both directions agree. Nothing here changes at run time; font availability alone asks
 * outside the tables.
 */
#include "appearance/AppearanceChoices.h"

#include <QFontDatabase>

namespace Pemrox {

namespace {

// Reads up to the terminating zero and returns a new QString that owns its copy.
QString text(const char16_t *s)
{
    return QString::fromUtf16(s);
}

struct ThemeTexts
{
    const char16_t *displayName;
    const char16_t *overrideKey;
};

// The theme list sets the size: an extra row fails to compile, but a missing one leaves null
// pointers at the end. TerminalTheme::tokyoNight is 5, so it reads the sixth row.
constexpr std::array<ThemeTexts, allTerminalThemes.size()> themeTexts{{
    {u"Berlin", u"berlin"},
    {u"Istanbul", u"istanbul"},
    {u"Monokai", u"monokai"},
    {u"Dracula", u"dracula"},
    {u"Nord", u"nord"},
    {u"Tokyo Night", u"tokyonight"},
    {u"VSCode", u"vscode"},
}};

struct FontTexts
{
    const char16_t *displayName;
    const char16_t *fontName;
    const char16_t *familyName;
    bool alwaysAvailable;
};

constexpr std::array<FontTexts, allFontConfigurations.size()> fontTexts{{
    {u"Menlo", u"Menlo", u"Menlo", true},
    {u"Monaco", u"Monaco", u"Monaco", true},
    {u"SF Mono", u"SF Mono", u"SF Mono", true},
    {u"JetBrains Mono", u"JetBrainsMono-Regular", u"JetBrains Mono", false},
    {u"Fira Code", u"FiraCode-Regular", u"Fira Code", false},
    {u"Roboto Mono", u"RobotoMono-Regular", u"Roboto Mono", false},
    {u"Source Code Pro", u"SourceCodePro-Regular", u"Source Code Pro", false},
}};

struct PermissionTexts
{
    const char16_t *fieldName;
    const char16_t *rawValue;
    bool defaultValue;
};

constexpr std::array<PermissionTexts, allPermissionTypes.size()> permissionTexts{{
    {u"createFilesOrFolders", u"CREATE_FILES_OR_FOLDERS", true},
    {u"deleteFilesOrFolders", u"DELETE_FILES_OR_FOLDERS", false},
    {u"overwriteFilesOrFolders", u"OVERWRITE_FILES_OR_FOLDERS", true},
    {u"installPackages", u"INSTALL_PACKAGES", false},
    {u"executeScripts", u"EXECUTE_SCRIPTS", false},
    {u"network", u"NETWORK", false},
    {u"showHiddenFiles", u"SHOW_HIDDEN_FILES", false},
}};

} // namespace

QString displayName(TerminalTheme theme)
{
    return text(themeTexts[std::size_t(theme)].displayName);
}

QString overrideKey(TerminalTheme theme)
{
    return text(themeTexts[std::size_t(theme)].overrideKey);
}

// Returns no value for unknown text, leaving the fallback to the caller.
std::optional<TerminalTheme> terminalThemeFromDisplayName(QStringView name)
{
    for (TerminalTheme theme : allTerminalThemes) {
        if (name == QStringView(themeTexts[std::size_t(theme)].displayName))
            return theme;
    }
    return std::nullopt;
}

QString displayName(FontConfiguration font)
{
    return text(fontTexts[std::size_t(font)].displayName);
}

QString fontName(FontConfiguration font)
{
    return text(fontTexts[std::size_t(font)].fontName);
}

QString familyName(FontConfiguration font)
{
    return text(fontTexts[std::size_t(font)].familyName);
}

std::optional<FontConfiguration> fontConfigurationFromDisplayName(QStringView name)
{
    for (FontConfiguration font : allFontConfigurations) {
        if (name == QStringView(fontTexts[std::size_t(font)].displayName))
            return font;
    }
    return std::nullopt;
}

bool isAvailable(FontConfiguration font)
{
    // The flag is tested first, so these fonts count as available without a database query.
    if (fontTexts[std::size_t(font)].alwaysAvailable)
        return true;
    // Looks up "JetBrains Mono", not "JetBrainsMono-Regular", since the database matches families.
    // The answer is not cached, so a family registered later is found on the next call.
    return QFontDatabase::hasFamily(familyName(font));
}

QString rawValue(PermissionType type)
{
    return QString::fromUtf16(permissionTexts[std::size_t(type)].rawValue);
}

std::optional<PermissionType> permissionTypeFromRawValue(QStringView text)
{
    for (PermissionType type : allPermissionTypes) {
        if (text == QStringView(permissionTexts[std::size_t(type)].rawValue))
            return type;
    }
    return std::nullopt;
}

QString permissionKey(PermissionType type)
{
    // PermissionType::network gives "permission.network". Renaming a field name in the table
    // changes the key, so values stored under the old one are no longer found.
    return u"permission."_qs + QString::fromUtf16(permissionTexts[std::size_t(type)].fieldName);
}

bool permissionDefault(PermissionType type)
{
    return permissionTexts[std::size_t(type)].defaultValue;
}

} // namespace Pemrox
