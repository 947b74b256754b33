/*
 * Checks theme colours, fonts and their storage, from the fixed palette up to a manager that reads
 * and writes a settings file. The palette and ColorHex tests need no store; the manager tests
 * share a fixture with a settings file in a temporary folder, and restartStore() opens that file
 * afresh to show what was really saved. Theme and font choices are stored under their display
 * names, while colour overrides are stored as a map of theme keys to maps of roles and hex texts.
 * The last tests cover glyphs looked up ahead, which needs finishLookUps() before the results are
 * read.
 */
#include "appearance/CellGlyphs.h"
#include "appearance/ColorHex.h"
#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

struct ThemeManagerTest : ::testing::Test
{
    QTemporaryDir dir;
    QString path() const { return dir.path() + u"/settings.json"_qs; }
    // The initialiser calls path(), which reads dir, so dir has to be declared before store.
    std::unique_ptr<UserDefaults> store = std::make_unique<UserDefaults>(path());

    // Opens the same file with a new store, as a new start of the program would. The old store is
    // destroyed by the assignment, so a manager built on it should not be used afterwards.
    void restartStore() { store = std::make_unique<UserDefaults>(path()); }
};

QString hex(const QColor &c)
{
    return ColorHex::toHex(c);
}

} // namespace

// Role by role, themes in order berlin ... vscode.
TEST(ColorPaletteTest, EveryThemeHasEveryRoleColour)
{
    // Each row lists its colours in the order of allTerminalThemes, so index 4 of the accent row,
    // 88C0D0, belongs to Nord. A new theme needs a further column and a larger array size, because
    // the loop indexes the row by theme.
    const std::map<ThemeColorRole, std::array<const char *, 7>> expected{
        {ThemeColorRole::accent, {"FF2D6A", "00CED1", "A6E22E", "BD93F9", "88C0D0", "7AA2F7", "3794FF"}},
        {ThemeColorRole::secondary, {"00D4FF", "40E0D0", "66D9EF", "8BE9FD", "81A1C1", "2AC3DE", "4FC1FF"}},
        {ThemeColorRole::background, {"0D0D0D", "0A1628", "272822", "282A36", "2E3440", "1A1B26", "1E1E1E"}},
        {ThemeColorRole::text, {"F0F0F0", "F2FBFF", "FAFAF5", "F8F8F2", "ECEFF4", "EEF2FF", "E6E6E6"}},
        {ThemeColorRole::muted, {"9A9A9A", "8BB6BA", "BDB79B", "A7B0D6", "A6C8C7", "C4CCE6", "B0B0B0"}},
        {ThemeColorRole::success, {"39FF14", "2ECC71", "A6E22E", "50FA7B", "A3BE8C", "9ECE6A", "4EC9B0"}},
        {ThemeColorRole::error, {"FF3131", "E74C3C", "F92672", "FF5555", "BF616A", "F7768E", "F44747"}},
        {ThemeColorRole::warning, {"FFE135", "F39C12", "E6DB74", "F1FA8C", "EBCB8B", "E0AF68", "F9AE58"}},
        {ThemeColorRole::info, {"00D4FF", "3498DB", "66D9EF", "8BE9FD", "5E81AC", "7DCFFF", "4FC1FF"}},
        {ThemeColorRole::purple, {"9D4EDD", "9B59B6", "AE81FF", "BD93F9", "B48EAD", "BB9AF7", "C586C0"}},
        {ThemeColorRole::orange, {"FF6B35", "E67E22", "FD971F", "FFB86C", "D08770", "FF9E64", "CE9178"}},
    };
    // Map keys are unique, so equal sizes together with the loop below mean that no role goes
    // without a row.
    ASSERT_EQ(expected.size(), allThemeColorRoles.size());
    for (const auto &[role, colours] : expected) {
        for (std::size_t t = 0; t < allTerminalThemes.size(); ++t) {
            const QColor c = defaultColor(allTerminalThemes[t], role);
            EXPECT_EQ(hex(c), QString::fromLatin1(colours[t]))
                << qPrintable(displayName(allTerminalThemes[t])) << " " << qPrintable(rawValue(role));
            EXPECT_EQ(c.alpha(), 255);
        }
    }
}

TEST(ColorPaletteTest, NamesAndKeys)
{
    const QStringList names{u"Berlin"_qs, u"Istanbul"_qs, u"Monokai"_qs, u"Dracula"_qs,
                            u"Nord"_qs,   u"Tokyo Night"_qs, u"VSCode"_qs};
    // The keys differ from the display names by more than case: "Tokyo Night" has the key
    // "tokyonight" without the space. Changing either one would orphan settings that are already
    // saved.
    const QStringList keys{u"berlin"_qs, u"istanbul"_qs, u"monokai"_qs, u"dracula"_qs,
                           u"nord"_qs,   u"tokyonight"_qs, u"vscode"_qs};
    for (std::size_t t = 0; t < allTerminalThemes.size(); ++t) {
        EXPECT_EQ(displayName(allTerminalThemes[t]), names[qsizetype(t)]);
        EXPECT_EQ(overrideKey(allTerminalThemes[t]), keys[qsizetype(t)]);
    }
    const QStringList fonts{u"Menlo"_qs,       u"Monaco"_qs,    u"SF Mono"_qs,        u"JetBrains Mono"_qs,
                            u"Fira Code"_qs,   u"Roboto Mono"_qs, u"Source Code Pro"_qs};
    for (std::size_t f = 0; f < allFontConfigurations.size(); ++f)
        EXPECT_EQ(displayName(allFontConfigurations[f]), fonts[qsizetype(f)]);
    EXPECT_EQ(fontName(FontConfiguration::fira), u"FiraCode-Regular"_qs);

    EXPECT_EQ(themeColorRoleFromRawValue(u"purple"), ThemeColorRole::purple);
    EXPECT_EQ(displayName(ThemeColorRole::info), u"Info"_qs);
    // Role names are matched exactly, with no change of case and no trimming.
    for (const char16_t *bad : {u"Accent", u"ACCENT", u"", u"accent "})
        EXPECT_FALSE(themeColorRoleFromRawValue(QStringView(bad)).has_value());
}

TEST(ColorHexTest, ParsesAndFormats)
{
    struct Case
    {
        const char16_t *text;
        QRgb argb;
    };
    // Eight digits start with alpha, so 80A7B0D6 is A7B0D6 at alpha 80. Three digits are doubled,
    // F0A to FF00AA, and characters around the digits are dropped, as in "  #abc!". A wrong length
    // such as 12345 gives opaque black. In 12GG34 the number ends at the first G, which leaves 12
    // and so 000012.
    const Case cases[] = {
        {u"FF0000", 0xFFFF0000},    {u"#00ff7f", 0xFF00FF7F},  {u"80A7B0D6", 0x80A7B0D6},
        {u"F0A", 0xFFFF00AA},       {u"  #abc!", 0xFFAABBCC}, {u"12345", 0xFF000000},
        {u"GG1234", 0xFF000000},    {u"", 0xFF000000},        {u"12GG34", 0xFF000012},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColorHex::fromHex(QStringView(c.text)).rgba(), c.argb) << QString::fromUtf16(c.text).toStdString();

    EXPECT_EQ(ColorHex::toHex(QColor(255, 0, 0)), u"FF0000"_qs);
    // The parts are rounded to bytes: 0.6549 * 255 is 167, or A7, and the alpha of 0.5 gives
    // 127.5, which becomes 80.
    EXPECT_EQ(ColorHex::toHex(QColor::fromRgbF(0.6549f, 0.6902f, 0.8392f, 0.5f)), u"80A7B0D6"_qs);
    EXPECT_EQ(ColorHex::toHex(QColor::fromRgbF(0, 0, 0, 0.9995f)), u"000000"_qs);
    EXPECT_EQ(ColorHex::toHex(QColor::fromRgbF(0, 0, 0, 0.998f)), u"FE000000"_qs);
}

TEST_F(ThemeManagerTest, FreshStoreGivesDefaultsAndWritesNothing)
{
    ThemeManager manager(*store);
    EXPECT_EQ(manager.currentTheme(), TerminalTheme::berlin);
    EXPECT_EQ(manager.currentFont(), FontConfiguration::jetbrains);
    EXPECT_TRUE(manager.themeOverrides().isEmpty());
    // Building a manager must not create the file; defaults stay in memory.
    EXPECT_FALSE(QFile::exists(path()));

    manager.setCurrentTheme(TerminalTheme::nord);
    // Choosing and saving are two steps, so a caller that wants to keep the choice must also call
    // saveTheme().
    EXPECT_FALSE(store->contains(ThemeManager::themeKey)) << "setting the theme does not save it";
    manager.saveTheme();
    manager.setCurrentFont(FontConfiguration::fira);
    manager.saveFont();
    restartStore();
    // The keys are spelled out here instead of using the constants, so renaming a stored key,
    // which would lose users' settings, fails this test.
    EXPECT_EQ(store->stringValue(u"selectedTheme"_qs), u"Nord"_qs);
    EXPECT_EQ(store->stringValue(u"selectedFont"_qs), u"Fira Code"_qs);
    ThemeManager reloaded(*store);
    EXPECT_EQ(reloaded.currentTheme(), TerminalTheme::nord);
    EXPECT_EQ(reloaded.currentFont(), FontConfiguration::fira);
}

TEST_F(ThemeManagerTest, SavedNamesMatchExactly)
{
    struct Case
    {
        QString theme, font;
        TerminalTheme expectedTheme;
        FontConfiguration expectedFont;
    };
    // Just the display name counts. A different case, a missing space or the font's technical name
    // FiraCode-Regular leads to the default theme or font, not to an error.
    const Case cases[] = {
        {u"Tokyo Night"_qs, u"Fira Code"_qs, TerminalTheme::tokyoNight, FontConfiguration::fira},
        {u"tokyo night"_qs, u"FiraCode-Regular"_qs, TerminalTheme::berlin, FontConfiguration::jetbrains},
        {u"TokyoNight"_qs, u"fira code"_qs, TerminalTheme::berlin, FontConfiguration::jetbrains},
        {u"VSCode"_qs, u"SF Mono"_qs, TerminalTheme::vscode, FontConfiguration::sfMono},
    };
    for (const Case &c : cases) {
        store->setValue(ThemeManager::themeKey, c.theme);
        store->setValue(ThemeManager::fontKey, c.font);
        ThemeManager manager(*store);
        EXPECT_EQ(manager.currentTheme(), c.expectedTheme) << c.theme.toStdString();
        EXPECT_EQ(manager.currentFont(), c.expectedFont) << c.font.toStdString();
        EXPECT_EQ(store->stringValue(ThemeManager::themeKey), c.theme) << "an unmatched name is not written back";
    }
    store->setValue(ThemeManager::themeKey, true); // wrong type
    // A stored value that is no text is treated like an unknown name.
    EXPECT_EQ(ThemeManager(*store).currentTheme(), TerminalTheme::berlin);
}

TEST_F(ThemeManagerTest, OverridesApplyPerThemeAndRoleAndSurviveARestart)
{
    {
        // The inner block ends the manager's life before the store under it is replaced.
        ThemeManager manager(*store);
        QSignalSpy changed(&manager, &ThemeManager::themeOverridesChanged);
        manager.setColorOverride(TerminalTheme::dracula, ThemeColorRole::accent, QColor(255, 0, 0));
        manager.setColorOverride(TerminalTheme::dracula, ThemeColorRole::muted,
                                 withOpacity(defaultColor(TerminalTheme::dracula, ThemeColorRole::muted), 0.5));
        manager.setColorOverride(TerminalTheme::nord, ThemeColorRole::muted, QColor(0x12, 0x34, 0x56));
        // There is one signal for each override set.
        EXPECT_EQ(changed.count(), 3);

        // Same value in two roles stays two entries.
        EXPECT_EQ(hex(manager.color(TerminalTheme::dracula, ThemeColorRole::accent)), u"FF0000"_qs);
        // In Dracula accent and purple have the same default, BD93F9. Overriding accent must leave
        // purple alone, so overrides have to be found by role and not by colour value.
        EXPECT_EQ(hex(manager.color(TerminalTheme::dracula, ThemeColorRole::purple)), u"BD93F9"_qs);
        EXPECT_EQ(hex(manager.color(TerminalTheme::nord, ThemeColorRole::muted)), u"123456"_qs);
        // defaultColor() ignores overrides, so the original stays available next to the changed
        // colour.
        EXPECT_EQ(hex(defaultColor(TerminalTheme::nord, ThemeColorRole::muted)), u"A6C8C7"_qs);
        EXPECT_EQ(hex(manager.color(TerminalTheme::monokai, ThemeColorRole::muted)), u"BDB79B"_qs);
    }
    restartStore();
    const QVariantMap stored = store->map(ThemeManager::themeOverridesKey);
    const QVariantMap dracula = stored.value(u"dracula"_qs).toMap();
    // An opaque colour is stored with six digits; the half transparent one below gets its alpha,
    // 80, in front.
    EXPECT_EQ(dracula.value(u"accent"_qs), QVariant(u"FF0000"_qs));
    EXPECT_EQ(dracula.value(u"muted"_qs), QVariant(u"80A7B0D6"_qs));

    ThemeManager reloaded(*store);
    const auto muted = reloaded.overrideColor(TerminalTheme::dracula, ThemeColorRole::muted);
    ASSERT_TRUE(muted.has_value());
    // Alpha passes through one byte: 0.5 is stored as 80, which reads back as 128/255, about
    // 0.502. The tolerance is one such step.
    EXPECT_NEAR(muted->alphaF(), 0.5, 1.0 / 255);
    reloaded.setCurrentTheme(TerminalTheme::dracula);
    // The accent getter looks at the current theme and its overrides, hence the switch to Dracula
    // before it.
    EXPECT_EQ(hex(reloaded.accentColor()), u"FF0000"_qs);
}

TEST_F(ThemeManagerTest, ResetRemovesOnlyThatThemeAndAlwaysSaves)
{
    ThemeManager manager(*store);
    manager.setColorOverride(TerminalTheme::nord, ThemeColorRole::error, QColor(1, 2, 3));
    // Takes the saved map away behind the manager's back. It still holds the Nord colour in
    // memory, so if the key returns, the next reset must have written it.
    store->remove(ThemeManager::themeOverridesKey);
    QSignalSpy changed(&manager, &ThemeManager::themeOverridesChanged);
    manager.resetOverrides(TerminalTheme::vscode); // held nothing for vscode
    // The signal comes even though VSCode had nothing to remove.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(store->map(ThemeManager::themeOverridesKey).contains(u"nord"_qs)) << "the map was written again";
    manager.resetOverrides(TerminalTheme::nord);
    EXPECT_FALSE(manager.overrideColor(TerminalTheme::nord, ThemeColorRole::error).has_value());
    // With the last theme gone nothing is left in the stored map, so no empty entry for Nord may
    // stay behind.
    EXPECT_TRUE(store->map(ThemeManager::themeOverridesKey).isEmpty());
}

TEST_F(ThemeManagerTest, BadOrForeignOverrideDataIsIgnored)
{
    // The values go wrong at different depths: text that is no JSON, a number, a theme holding a
    // text instead of a map, a role holding a number, and JSON whose top level is a list.
    const QVariant bad[] = {
        QVariant(u"not json"_qs),
        QVariant(42),
        QVariant(QVariantMap{{u"nord"_qs, u"FF0000"_qs}}),
        QVariant(QVariantMap{{u"nord"_qs, QVariantMap{{u"muted"_qs, 7}}}}),
        QVariant(u"[1,2]"_qs),
    };
    for (const QVariant &value : bad) {
        store->setValue(ThemeManager::themeOverridesKey, value);
        ThemeManager manager(*store);
        EXPECT_TRUE(manager.themeOverrides().isEmpty());
        EXPECT_EQ(hex(manager.color(TerminalTheme::nord, ThemeColorRole::muted)), u"A6C8C7"_qs);
        // Loading must not repair or clear the setting, so the stored value is compared with the
        // one put in.
        EXPECT_EQ(store->value(ThemeManager::themeOverridesKey), value) << "bad data stays until the next save";
    }

    // Unknown theme and role keys are kept and saved again, never consulted.
    store->setValue(ThemeManager::themeOverridesKey,
                    QVariantMap{{u"tokyoNight"_qs, QVariantMap{{u"accent"_qs, u"FF0000"_qs}}},
                                {u"nord"_qs, QVariantMap{{u"Accent"_qs, u"00FF00"_qs}}}});
    // Both keys differ from the known ones by case alone: "tokyoNight" against "tokyonight" and
    // "Accent" against "accent". The colours therefore stay at their defaults.
    ThemeManager manager(*store);
    EXPECT_EQ(hex(manager.color(TerminalTheme::tokyoNight, ThemeColorRole::accent)), u"7AA2F7"_qs);
    EXPECT_EQ(hex(manager.color(TerminalTheme::nord, ThemeColorRole::accent)), u"88C0D0"_qs);
    // This save writes the known key next to the foreign one. A save that wrote just the known
    // themes would drop the foreign data, which the checks below rule out.
    manager.setColorOverride(TerminalTheme::tokyoNight, ThemeColorRole::accent, QColor(0, 0, 255));
    EXPECT_EQ(hex(manager.color(TerminalTheme::tokyoNight, ThemeColorRole::accent)), u"0000FF"_qs);
    const QVariantMap saved = store->map(ThemeManager::themeOverridesKey);
    EXPECT_TRUE(saved.contains(u"tokyoNight"_qs));
    EXPECT_TRUE(saved.contains(u"tokyonight"_qs));

    // The JSON text form is read too.
    store->setValue(ThemeManager::themeOverridesKey, u"{\"vscode\":{\"text\":\"010203\"}}"_qs);
    EXPECT_EQ(hex(ThemeManager(*store).color(TerminalTheme::vscode, ThemeColorRole::text)), u"010203"_qs);
}

TEST_F(ThemeManagerTest, TheKeptTerminalFontFollowsTheChosenFont)
{
    ThemeManager manager(*store);
    // QFontInfo tells which font the system really picked, while QFont would merely repeat the
    // family asked for. The test therefore needs these fonts installed.
    EXPECT_EQ(QFontInfo(manager.currentTerminalFont()).family(), familyName(FontConfiguration::jetbrains));
    manager.setCurrentFont(FontConfiguration::fira);
    EXPECT_EQ(QFontInfo(manager.currentTerminalFont()).family(), familyName(FontConfiguration::fira));
    manager.setCurrentFont(FontConfiguration::menlo);
    // Menlo resolves to the fallback family, so the kept font has to be worked out again on each
    // change and not just once at the start.
    EXPECT_EQ(QFontInfo(manager.currentTerminalFont()).family(), u"DejaVu Sans Mono"_qs);
}

TEST(FontConfigurationTest, AvailabilityAndFallback)
{
    for (FontConfiguration builtIn : {FontConfiguration::menlo, FontConfiguration::monaco, FontConfiguration::sfMono}) {
        // The built-in choices count as available even where the fallback family is drawn in their
        // place.
        EXPECT_TRUE(isAvailable(builtIn));
        const QFont font = terminalFont(builtIn);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 13.0);
        EXPECT_EQ(QFontInfo(font).family(), u"DejaVu Sans Mono"_qs) << "fallback for " << qPrintable(displayName(builtIn));
    }
    // Installed by the Debian fonts packages.
    for (FontConfiguration packaged : {FontConfiguration::jetbrains, FontConfiguration::fira}) {
        EXPECT_TRUE(isAvailable(packaged)) << qPrintable(displayName(packaged));
        EXPECT_EQ(QFontInfo(terminalFont(packaged)).family(), familyName(packaged));
    }
    // This font may or may not be on the machine, so the fallback is checked just when it is
    // missing.
    if (!isAvailable(FontConfiguration::sourceCode)) {
        EXPECT_EQ(QFontInfo(terminalFont(FontConfiguration::sourceCode)).family(), u"DejaVu Sans Mono"_qs);
    }
}

// The terminal font's ligature pairs are looked for from the start, so the
// first view draws its cells glyph by glyph.
TEST_F(ThemeManagerTest, LooksForTheTerminalFontsPairsAhead)
{
    ThemeManager theme(*store);
    // The look-ups must be done before glyphs are asked for, or the answers below could depend on
    // timing.
    CellGlyphs::finishLookUps();
    const std::array<QFont, 3> faces = CellGlyphs::faces(theme.currentTerminalFont());
    for (const QFont &face : faces)
        EXPECT_TRUE(CellGlyphs::of(face)->glyph(U'a').drawable()) << face.key().toStdString();
    // Box drawing is among the characters looked for ahead.
    EXPECT_TRUE(CellGlyphs::of(faces[0])->glyph(U'\u2500').drawable());
}

// Once its pairs are known, a font's printable ASCII glyphs are looked up
// ahead within the time given, and they are those a paint would look up.
TEST_F(ThemeManagerTest, LooksUpTheAsciiGlyphsAheadWithinTheTimeGiven)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(23); // a size nothing else draws at
    // The size of 23 matters here: glyphs already looked up by another user of the same font would
    // spoil the check that nothing is known yet.
    const std::shared_ptr<CellGlyphs> ahead = CellGlyphs::of(font);
    (void)ahead->glyph(U'a'); // asks for the pairs
    CellGlyphs::finishLookUps();
    // The deadline has passed already, so false means that work is left. Comparing with a filled
    // optional makes an empty answer fail too.
    EXPECT_EQ(ahead->lookUpAsciiAhead(QDeadlineTimer(0)), std::optional<bool>(false)) << "no time, nothing looked up";
    EXPECT_EQ(ahead->lookUpAsciiAhead(QDeadlineTimer(10'000)), std::optional<bool>(true));
    // The deadline has passed here as well, but nothing is left to look up, so the answer is true.
    EXPECT_EQ(ahead->lookUpAsciiAhead(QDeadlineTimer(0)), std::optional<bool>(true)) << "all known";

    // A separate object with the same font serves as the yardstick. It looks its glyphs up one by
    // one when asked and takes nothing from the one filled ahead.
    CellGlyphs fresh;
    fresh.setFont(font);
    (void)fresh.glyph(U'a');
    CellGlyphs::finishLookUps();
    // Runs from the space, 0x20, to the tilde, 0x7E, which makes 95 characters; 0x7F is a control
    // character and stays out.
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        const CellGlyphs::Glyph known = ahead->glyph(c);
        const CellGlyphs::Glyph looked = fresh.glyph(c);
        ASSERT_TRUE(known.drawable()) << char(c);
        EXPECT_EQ(known.index, looked.index) << char(c);
        // A glyph index means something just within its own font, so the fonts must agree too.
        // Each object resolves its own font value, and the resulting raw fonts are compared
        // instead of those values.
        EXPECT_EQ(ahead->rawFont(known.font), fresh.rawFont(looked.font)) << char(c);
    }
}
