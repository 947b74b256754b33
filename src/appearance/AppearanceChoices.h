#pragma once

// The appearance and permission choices as plain values (QtCore, and QtGui
// for the font check): what headless code (completion, slash commands, tabctl)
// needs of appearance without the widgets.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace Pemrox {

// The colour themes, in picker order.
enum class TerminalTheme { berlin, istanbul, monokai, dracula, nord, tokyoNight, vscode };

inline constexpr std::array allTerminalThemes{
    TerminalTheme::berlin, TerminalTheme::istanbul, TerminalTheme::monokai, TerminalTheme::dracula,
    TerminalTheme::nord,   TerminalTheme::tokyoNight, TerminalTheme::vscode,
};

// "Tokyo Night": the text stored under "selectedTheme".
QString displayName(TerminalTheme theme);
// "tokyonight": the theme's key in the override map.
QString overrideKey(TerminalTheme theme);
// Exact, case-sensitive match against the display names.
std::optional<TerminalTheme> terminalThemeFromDisplayName(QStringView name);

// The terminal fonts, in picker order.
enum class FontConfiguration { menlo, monaco, sfMono, jetbrains, fira, roboto, sourceCode };

inline constexpr std::array allFontConfigurations{
    FontConfiguration::menlo,     FontConfiguration::monaco, FontConfiguration::sfMono,
    FontConfiguration::jetbrains, FontConfiguration::fira,   FontConfiguration::roboto,
    FontConfiguration::sourceCode,
};

inline constexpr qreal terminalFontPointSize = 13;

QString displayName(FontConfiguration font);
// The PostScript name of the regular face ("JetBrainsMono-Regular").
QString fontName(FontConfiguration font);
// The family the Linux font database knows the font by ("JetBrains Mono").
QString familyName(FontConfiguration font);
std::optional<FontConfiguration> fontConfigurationFromDisplayName(QStringView name);
// Menlo, Monaco and SF Mono count as always there (they fall back); the four
// others only when their family is installed or registered.
bool isAvailable(FontConfiguration font);

// What the assistant and its scripts may do, in the order of the permission rows.
enum class PermissionType {
    createFilesOrFolders,
    deleteFilesOrFolders,
    overwriteFilesOrFolders,
    installPackages,
    executeScripts,
    network,
    showHiddenFiles,
};

inline constexpr std::array allPermissionTypes{
    PermissionType::createFilesOrFolders, PermissionType::deleteFilesOrFolders,
    PermissionType::overwriteFilesOrFolders, PermissionType::installPackages,
    PermissionType::executeScripts, PermissionType::network, PermissionType::showHiddenFiles,
};

// "CREATE_FILES_OR_FOLDERS": the kind's id and the label sent in the AI context.
QString rawValue(PermissionType type);
// Exactly the seven upper-case raw values, case-sensitive.
std::optional<PermissionType> permissionTypeFromRawValue(QStringView text);

// The store key of a switch: "permission." followed by its field name.
QString permissionKey(PermissionType type);
bool permissionDefault(PermissionType type);

} // namespace Pemrox
