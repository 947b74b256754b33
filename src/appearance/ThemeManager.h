#pragma once

#include "appearance/AppearanceChoices.h"

#include <QColor>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace Pemrox {

class UserDefaults;

// The named font at 13 points when installed, else the monospace fallback
// (DejaVu Sans Mono, or the system fixed font) at 13 points.
QFont terminalFont(FontConfiguration font);

// The colour roles of a theme, in settings-page order.
enum class ThemeColorRole { accent, secondary, background, text, muted, success, error, warning, info, purple, orange };

inline constexpr std::array allThemeColorRoles{
    ThemeColorRole::accent,  ThemeColorRole::secondary, ThemeColorRole::background, ThemeColorRole::text,
    ThemeColorRole::muted,   ThemeColorRole::success,   ThemeColorRole::error,      ThemeColorRole::warning,
    ThemeColorRole::info,    ThemeColorRole::purple,    ThemeColorRole::orange,
};

// "accent": the role's key inside a theme's override map.
QString rawValue(ThemeColorRole role);
// "Accent": the label of the role's row.
QString displayName(ThemeColorRole role);
// Exactly the eleven lower-case raw values.
std::optional<ThemeColorRole> themeColorRoleFromRawValue(QStringView text);

// The eleven built-in colours of one theme, one per role.
struct ColorPalette final
{
    std::array<QColor, allThemeColorRoles.size()> colors;

    QColor color(ThemeColorRole role) const { return colors[std::size_t(role)]; }
    static const ColorPalette &builtIn(TerminalTheme theme);
};

// The built-in colour of a role, ignoring overrides.
QColor defaultColor(TerminalTheme theme, ThemeColorRole role);

// The one appearance object: the current theme and terminal font and the
// user's per-theme colour overrides, persisted in the user-defaults store.
// Every view reads its colours through color(); the app uses shared(), tests
// construct their own on a private store. Main thread only.
class ThemeManager final : public QObject
{
    Q_OBJECT

public:
    // Theme override key -> role raw value -> hex text.
    using OverrideMap = QMap<QString, QMap<QString, QString>>;

    static inline const QString themeKey = QStringLiteral("selectedTheme");
    static inline const QString fontKey = QStringLiteral("selectedFont");
    static inline const QString themeOverridesKey = QStringLiteral("themeOverrides");

    // Loads the saved theme, font and overrides from the store.
    explicit ThemeManager(UserDefaults &defaults, QObject *parent = nullptr);

    static ThemeManager &shared();

    TerminalTheme currentTheme() const { return m_currentTheme; }
    // Sets without saving; callers call saveTheme() when they mean to keep it.
    void setCurrentTheme(TerminalTheme theme);
    FontConfiguration currentFont() const { return m_currentFont; }
    void setCurrentFont(FontConfiguration font);
    // Looked up once per font and font database (rows ask for it by the hundred).
    QFont currentTerminalFont() const;
    const OverrideMap &themeOverrides() const { return m_themeOverrides; }

    void setColorOverride(TerminalTheme theme, ThemeColorRole role, const QColor &color);
    // Removes every override of the theme and saves, even when it had none.
    void resetOverrides(TerminalTheme theme);
    std::optional<QColor> overrideColor(TerminalTheme theme, ThemeColorRole role) const;

    // The override when there is one, else the built-in colour.
    QColor color(TerminalTheme theme, ThemeColorRole role) const;
    QColor color(ThemeColorRole role) const { return color(m_currentTheme, role); }
    QColor accentColor() const { return color(ThemeColorRole::accent); }
    QColor secondaryColor() const { return color(ThemeColorRole::secondary); }
    QColor backgroundColor() const { return color(ThemeColorRole::background); }
    QColor textColor() const { return color(ThemeColorRole::text); }
    QColor mutedColor() const { return color(ThemeColorRole::muted); }
    QColor successColor() const { return color(ThemeColorRole::success); }
    QColor errorColor() const { return color(ThemeColorRole::error); }
    QColor warningColor() const { return color(ThemeColorRole::warning); }
    QColor infoColor() const { return color(ThemeColorRole::info); }
    QColor purpleColor() const { return color(ThemeColorRole::purple); }
    QColor orangeColor() const { return color(ThemeColorRole::orange); }

    void loadSettings();
    void saveTheme();
    void saveFont();
    void loadThemeOverrides();
    void saveThemeOverrides();

Q_SIGNALS:
    void currentThemeChanged(Pemrox::TerminalTheme theme);
    void currentFontChanged(Pemrox::FontConfiguration font);
    void themeOverridesChanged();
    // Any of the three above: what a view listens to before repainting.
    void appearanceChanged();

private:
    void setOverrides(OverrideMap overrides);

    UserDefaults *m_defaults;
    TerminalTheme m_currentTheme = TerminalTheme::berlin;
    FontConfiguration m_currentFont = FontConfiguration::jetbrains;
    OverrideMap m_themeOverrides;
    mutable std::optional<QFont> m_terminalFont;
};

// A colour with its alpha multiplied by opacity.
QColor withOpacity(QColor color, qreal opacity);

} // namespace Pemrox
