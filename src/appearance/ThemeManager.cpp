/*
 * Holds the current theme, the font and the colour overrides of each theme, and answers colour and
 * font queries from them. A colour is looked up in the overrides first, then in a built-in palette
 * parsed once from the hex table. Setters change the member before they emit their own signal and
 * then appearanceChanged, so a listener reads the new state. Theme and font are stored by separate
 * calls to saveTheme and saveFont, whereas setColorOverride and resetOverrides save at once.
 */
#include "appearance/ThemeManager.h"

#include "appearance/CellGlyphs.h"
#include "appearance/ColorHex.h"
#include "platform/UserDefaults.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace Pemrox {

namespace {

struct RoleTexts
{
    const char16_t *rawValue;
    const char16_t *displayName;
};

// Indexed by the enum value, so the rows must follow the order of ThemeColorRole. A missing row
// would still compile and leave null pointers. The raw values are also the role keys in saved
// overrides; renaming one orphans the colours stored under it.
constexpr std::array<RoleTexts, allThemeColorRoles.size()> roleTexts{{
    {u"accent", u"Accent"},
    {u"secondary", u"Secondary"},
    {u"background", u"Background"},
    {u"text", u"Text"},
    {u"muted", u"Muted"},
    {u"success", u"Success"},
    {u"error", u"Error"},
    {u"warning", u"Warning"},
    {u"info", u"Info"},
    {u"purple", u"Purple"},
    {u"orange", u"Orange"},
}};

// Rows: themes in order; columns: roles in order.
constexpr const char16_t *paletteHex[allTerminalThemes.size()][allThemeColorRoles.size()] = {
    {u"FF2D6A", u"00D4FF", u"0D0D0D", u"F0F0F0", u"9A9A9A", u"39FF14", u"FF3131", u"FFE135", u"00D4FF", u"9D4EDD", u"FF6B35"},
    {u"00CED1", u"40E0D0", u"0A1628", u"F2FBFF", u"8BB6BA", u"2ECC71", u"E74C3C", u"F39C12", u"3498DB", u"9B59B6", u"E67E22"},
    {u"A6E22E", u"66D9EF", u"272822", u"FAFAF5", u"BDB79B", u"A6E22E", u"F92672", u"E6DB74", u"66D9EF", u"AE81FF", u"FD971F"},
    {u"BD93F9", u"8BE9FD", u"282A36", u"F8F8F2", u"A7B0D6", u"50FA7B", u"FF5555", u"F1FA8C", u"8BE9FD", u"BD93F9", u"FFB86C"},
    {u"88C0D0", u"81A1C1", u"2E3440", u"ECEFF4", u"A6C8C7", u"A3BE8C", u"BF616A", u"EBCB8B", u"5E81AC", u"B48EAD", u"D08770"},
    {u"7AA2F7", u"2AC3DE", u"1A1B26", u"EEF2FF", u"C4CCE6", u"9ECE6A", u"F7768E", u"E0AF68", u"7DCFFF", u"BB9AF7", u"FF9E64"},
    {u"3794FF", u"4FC1FF", u"1E1E1E", u"E6E6E6", u"B0B0B0", u"4EC9B0", u"F44747", u"F9AE58", u"4FC1FF", u"C586C0", u"CE9178"},
};

QString text(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// Strict: an object whose members are objects whose members are texts.
std::optional<ThemeManager::OverrideMap> decodeOverrides(const QVariant &stored)
{
    QVariantMap outer;
    if (stored.typeId() == QMetaType::QVariantMap) {
        outer = stored.toMap();
    } else if (stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::QByteArray) {
        // An older form: the map as JSON text.
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        outer = document.object().toVariantMap();
    } else {
        return std::nullopt;
    }
    ThemeManager::OverrideMap result;
    for (auto it = outer.cbegin(); it != outer.cend(); ++it) {
        // One entry of the wrong type rejects the whole map, so the caller gets a complete result
        // or none.
        if (it.value().typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap inner = it.value().toMap();
        QMap<QString, QString> roles;
        for (auto role = inner.cbegin(); role != inner.cend(); ++role) {
            if (role.value().typeId() != QMetaType::QString)
                return std::nullopt;
            roles.insert(role.key(), role.value().toString());
        }
        result.insert(it.key(), roles);
    }
    return result;
}

QString fallbackMonospaceFamily()
{
    // Looked up once and kept for the process, so a font installed later does not change the
    // fallback.
    static const QString family = [] {
        const QString dejaVu = u"DejaVu Sans Mono"_qs;
        if (QFontDatabase::hasFamily(dejaVu))
            return dejaVu;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

} // namespace

QFont terminalFont(FontConfiguration font)
{
    const QString family = familyName(font);
    // Checking the family first keeps Qt from substituting a font of its own choice, which might
    // not be fixed-width.
    QFont result(QFontDatabase::hasFamily(family) ? family : fallbackMonospaceFamily());
    result.setPointSizeF(terminalFontPointSize);
    result.setStyleHint(QFont::Monospace);
    result.setFixedPitch(true);
    return result;
}

QString rawValue(ThemeColorRole role)
{
    return text(roleTexts[std::size_t(role)].rawValue);
}

QString displayName(ThemeColorRole role)
{
    return text(roleTexts[std::size_t(role)].displayName);
}

std::optional<ThemeColorRole> themeColorRoleFromRawValue(QStringView value)
{
    for (ThemeColorRole role : allThemeColorRoles) {
        if (value == QStringView(roleTexts[std::size_t(role)].rawValue))
            return role;
    }
    return std::nullopt;
}

const ColorPalette &ColorPalette::builtIn(TerminalTheme theme)
{
    // Built on the first call and kept until exit, so the returned reference stays valid while the
    // program runs.
    static const std::array<ColorPalette, allTerminalThemes.size()> palettes = [] {
        std::array<ColorPalette, allTerminalThemes.size()> result;
        for (std::size_t t = 0; t < result.size(); ++t) {
            for (std::size_t r = 0; r < allThemeColorRoles.size(); ++r)
                result[t].colors[r] = ColorHex::fromHex(QStringView(paletteHex[t][r]));
        }
        return result;
    }();
    return palettes[std::size_t(theme)];
}

QColor defaultColor(TerminalTheme theme, ThemeColorRole role)
{
    return ColorPalette::builtIn(theme).color(role);
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Scales the alpha the colour already has: 0.5 at opacity 0.3 gives 0.15. The clamp keeps the
    // product within the range setAlphaF accepts.
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

ThemeManager::ThemeManager(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&defaults)
{
    // Runs before the glyph preparation below so that the stored font is prepared, not the default
    // one. Signals emitted during this call reach no one, as nothing can be connected to the
    // object yet.
    loadSettings();
    // A font installed later may be the one asked for.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::fontDatabaseChanged, this, [this] { m_terminalFont.reset(); });
        // Cells draw glyph by glyph once the font's ligatures are known.
        CellGlyphs::prepare(currentTerminalFont());
    }
}

QFont ThemeManager::currentTerminalFont() const
{
    // Filled on the first use after a reset; setCurrentFont and a font database change clear it.
    // Without the cache each call would query the font database again.
    if (!m_terminalFont)
        m_terminalFont = terminalFont(m_currentFont);
    return *m_terminalFont;
}

ThemeManager &ThemeManager::shared()
{
    // Allocated and not deleted here, so no destructor runs during exit, when the application
    // object may already be gone.
    static ThemeManager *instance = new ThemeManager(UserDefaults::standard());
    return *instance;
}

void ThemeManager::setCurrentTheme(TerminalTheme theme)
{
    if (theme == m_currentTheme)
        return;
    m_currentTheme = theme;
    Q_EMIT currentThemeChanged(theme);
    Q_EMIT appearanceChanged();
}

void ThemeManager::setCurrentFont(FontConfiguration font)
{
    if (font == m_currentFont)
        return;
    m_currentFont = font;
    // Must come before the signals, or a listener asking for currentTerminalFont could be given
    // the previous font.
    m_terminalFont.reset();
    Q_EMIT currentFontChanged(font);
    Q_EMIT appearanceChanged();
}

void ThemeManager::setOverrides(OverrideMap overrides)
{
    // Unlike the theme and font setters, this one has no equality test: the signals go out even
    // for an identical map.
    m_themeOverrides = std::move(overrides);
    Q_EMIT themeOverridesChanged();
    Q_EMIT appearanceChanged();
}

void ThemeManager::setColorOverride(TerminalTheme theme, ThemeColorRole role, const QColor &color)
{
    OverrideMap overrides = m_themeOverrides;
    overrides[overrideKey(theme)].insert(rawValue(role), ColorHex::toHex(color));
    setOverrides(std::move(overrides));
    // Writes out m_themeOverrides, so it has to follow setOverrides; the other way round the old
    // map would be stored.
    saveThemeOverrides();
}

void ThemeManager::resetOverrides(TerminalTheme theme)
{
    OverrideMap overrides = m_themeOverrides;
    // Removing a theme that has no entry changes nothing, yet the signals and the save still
    // happen.
    overrides.remove(overrideKey(theme));
    setOverrides(std::move(overrides));
    saveThemeOverrides();
}

std::optional<QColor> ThemeManager::overrideColor(TerminalTheme theme, ThemeColorRole role) const
{
    const auto themeEntry = m_themeOverrides.constFind(overrideKey(theme));
    if (themeEntry == m_themeOverrides.cend())
        return std::nullopt;
    const auto roleEntry = themeEntry->constFind(rawValue(role));
    if (roleEntry == themeEntry->cend())
        return std::nullopt;
    return ColorHex::fromHex(*roleEntry);
}

QColor ThemeManager::color(TerminalTheme theme, ThemeColorRole role) const
{
    if (!m_themeOverrides.isEmpty()) {
        if (const auto overridden = overrideColor(theme, role))
            return *overridden;
    }
    return defaultColor(theme, role);
}

void ThemeManager::loadSettings()
{
    // A name that is not recognised leaves the current theme in place, and the font below is
    // treated the same way.
    if (const auto theme = terminalThemeFromDisplayName(m_defaults->stringValue(themeKey)))
        setCurrentTheme(*theme);
    if (const auto font = fontConfigurationFromDisplayName(m_defaults->stringValue(fontKey)))
        setCurrentFont(*font);
    loadThemeOverrides();
}

void ThemeManager::saveTheme()
{
    // The display name is the stored form, and loadSettings looks it up again, so renaming a theme
    // makes choices saved earlier unrecognised.
    m_defaults->setValue(themeKey, displayName(m_currentTheme));
}

void ThemeManager::saveFont()
{
    m_defaults->setValue(fontKey, displayName(m_currentFont));
}

void ThemeManager::loadThemeOverrides()
{
    if (!m_defaults->contains(themeOverridesKey))
        return;
    // Data that does not decode leaves the current overrides as they are and is not erased from
    // the defaults here.
    if (auto decoded = decodeOverrides(m_defaults->value(themeOverridesKey)))
        setOverrides(std::move(*decoded));
}

void ThemeManager::saveThemeOverrides()
{
    // Stores nested variant maps, the first form decodeOverrides accepts, so overrides that were
    // read from JSON text are converted at the next save.
    QVariantMap outer;
    for (auto it = m_themeOverrides.cbegin(); it != m_themeOverrides.cend(); ++it) {
        QVariantMap inner;
        for (auto role = it->cbegin(); role != it->cend(); ++role)
            inner.insert(role.key(), role.value());
        outer.insert(it.key(), inner);
    }
    m_defaults->setValue(themeOverridesKey, outer);
}

} // namespace Pemrox
