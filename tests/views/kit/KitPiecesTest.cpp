/*
 * Checks the small shared parts of the card kit: the git status and extension tables, colours
 * resolved against a theme, rounded boxes, key badges, the settings page registry and the card
 * label. The tests share no state; those that need a theme make their own CardFixture. The box
 * painting tests render into images and compare pixels, the label test searches a grabbed picture
 * for its colour, and the rest compare returned values.
 */
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardStyle.h"
#include "views/kit/CardTables.h"
#include "views/kit/SettingsPageRegistry.h"

#include "CardFixture.h"

#include <QLabel>
#include <QPainter>
#include <QAbstractScrollArea>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

TEST(CardTablesTest, GitStatusLettersAndRoles)
{
    const struct
    {
        GitFileStatus status;
        const char *letter;
        ThemeColorRole role;
    } rows[] = {
        {GitFileStatus::added, "A", ThemeColorRole::success},     {GitFileStatus::modified, "M", ThemeColorRole::warning},
        {GitFileStatus::deleted, "D", ThemeColorRole::error},     {GitFileStatus::renamed, "R", ThemeColorRole::info},
        {GitFileStatus::copied, "C", ThemeColorRole::purple},     {GitFileStatus::untracked, "?", ThemeColorRole::muted},
        {GitFileStatus::ignored, "!", ThemeColorRole::muted},     {GitFileStatus::conflicted, "U", ThemeColorRole::error},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(gitStatusLetter(row.status), QString::fromUtf8(row.letter));
        EXPECT_EQ(gitStatusRole(row.status), row.role) << row.letter;
    }
    // A file without a status gets the same role as an untracked or ignored one.
    EXPECT_EQ(gitStatusRole(std::nullopt), ThemeColorRole::muted);
    CardFixture f;
    EXPECT_EQ(gitStatusColor(GitFileStatus::added, 0.15).resolve(f.theme), withOpacity(f.theme.successColor(), 0.15));
}

TEST(CardTablesTest, ExtensionTableMatchesTheLowerCasedExtensionTopDown)
{
    // Entries are tried in order and "ts" is listed twice: App.TS must take the second entry, so
    // the symbol of the last one cannot come out. The final argument is the answer when nothing
    // matches.
    const ExtensionTable<QString> symbols({{{u"swift"_qs}, u"swift"_qs},
                                           {{u"js"_qs, u"ts"_qs}, u"curlybraces"_qs},
                                           {{u"json"_qs}, u"curlybraces.square"_qs},
                                           {{u"ts"_qs}, u"never"_qs}},
                                          u"doc"_qs);
    // Only the part after the last dot counts: archive.tar.gz is looked up as gz, which is not
    // listed. A trailing slash is ignored, so folder.ts/ is found as ts.
    const std::pair<const char *, const char *> cases[] = {
        {"main.swift", "swift"},      {"App.TS", "curlybraces"},       {"dir/data.JSON", "curlybraces.square"},
        {"archive.tar.gz", "doc"},    {"Makefile", "doc"},             {".zshrc", "doc"},
        {"name.", "doc"},             {"folder.ts/", "curlybraces"},
    };
    for (const auto &[name, symbol] : cases)
        EXPECT_EQ(symbols.forFileName(QString::fromUtf8(name)), QString::fromUtf8(symbol)) << name;
}

TEST(CardStyleTest, ColoursResolveAgainstTheCurrentTheme)
{
    CardFixture f;
    // Holds the role and not a colour, so the same object gives a new colour after switchTheme()
    // below.
    const CardColor accent = CardColor::role(ThemeColorRole::accent, 0.1);
    const QColor berlin = accent.resolve(f.theme);
    EXPECT_NEAR(berlin.alphaF(), 0.1, 0.01);
    f.switchTheme(TerminalTheme::nord);
    EXPECT_EQ(accent.resolve(f.theme), withOpacity(f.theme.accentColor(), 0.1));
    EXPECT_EQ(CardColor::fixed(QColor(0, 0, 0, 128), 0.5).resolve(f.theme).alpha(), 64) << "opacities multiply";
    EXPECT_EQ(CardColor::clear().resolve(f.theme).alpha(), 0);
}

TEST(CardStyleTest, ContinuousCornersStayInsideAndEaseIn)
{
    const QRectF rect(10, 10, 200, 60);
    const QPainterPath path = continuousRoundedRect(rect, 8);
    EXPECT_EQ(path.boundingRect(), rect);
    EXPECT_FALSE(path.contains(QPointF(10.5, 10.5))) << "the corner is cut";
    EXPECT_TRUE(path.contains(rect.center()));
    // The diagonal of the corner is cut about as deep as a circular arc's (0.29 radii).
    EXPECT_FALSE(path.contains(QPointF(10 + 2.0, 10 + 2.0)));
    // A circular arc of radius 8 crosses the diagonal at 8 * (1 - 0.707) = 2.34 from each edge, so
    // the probes at 2.0 and 2.8 lie on either side of the curve.
    EXPECT_TRUE(path.contains(QPointF(10 + 2.8, 10 + 2.8)));
    // A radius too large for the box shrinks instead of crossing over.
    const QPainterPath small = continuousRoundedRect(QRectF(0, 0, 20, 10), 50);
    EXPECT_EQ(small.boundingRect(), QRectF(0, 0, 20, 10));
    EXPECT_TRUE(small.contains(QPointF(10, 5)));
    EXPECT_TRUE(continuousRoundedRect(QRectF(), 8).isEmpty());
}

// A tall box painted where it is exposed, in bands, looks as the whole shape
// painted at once: at a corner, along the straight sides and across a band's edge.
TEST(CardStyleTest, TallBoxesPaintTheirExposedPartAsTheWholeShape)
{
    const QRectF box(4, 4, 120, 3000);
    // Both colours are translucent, so a place painted twice where bands meet would show: a blue
    // of 200 at alpha 77 on black gives about 60 once but about 102 twice, far over the limit of 2
    // below.
    const QColor fill(40, 120, 200, 77);
    const QColor outline(250, 200, 40, 90);
    const auto paint = [&](const QRect &exposed, bool whole) {
        QImage image(130, 3010, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (whole) {
            // Half a pixel in on each side, so that the one pixel wide outline, centred on the
            // path, stays within the box.
            const QPainterPath path = continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8);
            painter.fillPath(path, fill);
            painter.strokePath(path, QPen(outline, 1));
        } else {
            // Pixels outside the exposed part stay black, so the comparison below reads only those
            // inside it.
            painter.setClipRect(exposed);
            paintContinuousBox(painter, box, 8, fill, outline, exposed);
        }
        painter.end();
        return image;
    };
    const QImage reference = paint({}, true);
    // In order: the top corners, a strip starting within the corner's height, the straight sides,
    // the bottom corners (the box ends at 3004) and a strip that stops shortly above that end.
    for (const QRect exposed : {QRect(0, 0, 130, 40), QRect(0, 10, 130, 11), QRect(0, 1500, 130, 300),
                                QRect(0, 2990, 130, 20), QRect(0, 2950, 130, 42)}) {
        const QImage banded = paint(exposed, false);
        int worst = 0;
        for (int y = exposed.top(); y <= exposed.bottom(); ++y)
            for (int x = exposed.left(); x <= exposed.right(); ++x) {
                const QColor a = reference.pixelColor(x, y);
                const QColor b = banded.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        // The reference fills and strokes one path directly while the strips go through
        // paintContinuousBox(), so a small rounding difference per channel is accepted.
        EXPECT_LE(worst, 2) << exposed.y() << "+" << exposed.height();
    }
}

// A scrolled view keeps the pixels of strips painted at other offsets: a
// part of a tall box paints exactly what a paint of the whole box paints there.
TEST(CardStyleTest, TallBoxPartsPaintWhatTheWholeBoxPaints)
{
    const QRectF box(3.5, 2, 300, 2000);
    const auto paint = [&](const QRect &exposed) {
        QImage image(310, 2010, QImage::Format_RGB32);
        image.fill(QColor(30, 30, 34));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(exposed);
        paintContinuousBox(painter, box, 8, QColor(0, 0, 0, 77), QColor(120, 160, 250, 90), exposed);
        painter.end();
        return image;
    };
    const QRect all(0, 0, 310, 2010);
    // With the full image exposed, the reference comes from the same function as the parts. That
    // is why the comparison below can demand equal pixels and not just close ones.
    const QImage whole = paint(all);
    // Strips across the box and narrower ones (a child's update inside it).
    for (const QRect strip : {QRect(0, 0, 310, 7), QRect(0, 17, 310, 60), QRect(0, 23, 310, 2), QRect(0, 95, 310, 61),
                              QRect(0, 1001, 310, 899), QRect(0, 1960, 310, 50), QRect(40, 300, 120, 61),
                              QRect(0, 700, 150, 30), QRect(250, 1990, 60, 20)}) {
        const QImage part = paint(strip);
        EXPECT_EQ(part.copy(strip), whole.copy(strip)) << strip.y() << "+" << strip.height();
    }
}

TEST(KeyBadgeTest, ShortcutsGoThroughTheKeyMapping)
{
    // ⌘ becomes Ctrl+Shift and ⌃ becomes Ctrl, so the two stay apart after the mapping. Keys
    // without either sign pass through unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"⌘S", "Ctrl+Shift+S"}, {"Esc", "Esc"}, {"↑↓", "↑↓"}, {"Return", "Return"}, {"⌃C", "Ctrl+C"},
    };
    for (const auto &[key, shown] : cases)
        EXPECT_EQ(KeyBadge::displayedKey(QString::fromUtf8(key)), QString::fromUtf8(shown)) << key;
    CardFixture f;
    KeyBadge badge(f.theme, u"⌘S"_qs, u"save"_qs);
    EXPECT_EQ(badge.keyText(), u"Ctrl+Shift+S"_qs);
    EXPECT_GT(badge.sizeHint().width(), KeyBadge(f.theme, u"⌘S"_qs, {}).sizeHint().width());
}

TEST(SettingsPageRegistryTest, PagesKeepTheirPlaceAndComeBack)
{
    SettingsPageRegistry registry;
    int changes = 0;
    QObject::connect(&registry, &SettingsPageRegistry::pagesChanged, [&] { ++changes; });
    const auto make = [](const char *id, const char *title) {
        // The factory captures the title pointer, not a copy of the text, which works because the
        // titles passed in are string literals.
        return SettingsPage{QString::fromUtf8(id), QString::fromUtf8(title), u"gear"_qs,
                            [title](QWidget *parent) { return new QLabel(QString::fromUtf8(title), parent); }};
    };
    // The returned handle keeps the page registered, so it has to be held: resetting it or leaving
    // its scope takes the page out again.
    auto appearance = registry.registerPage(make("appearance", "Appearance"));
    auto recording = registry.registerPage(make("recording", "Recording"));
    EXPECT_FALSE(registry.registerPage(SettingsPage{u"x"_qs, u"X"_qs, {}, {}}).isActive()) << "no factory";
    EXPECT_FALSE(registry.registerPage(make("", "Empty")).isActive());
    const auto titles = [&] {
        QStringList result;
        for (const auto &page : registry.pages())
            result << page->title;
        return result;
    };
    EXPECT_EQ(titles(), (QStringList{u"Appearance"_qs, u"Recording"_qs}));
    {
        // Registering an id already in use puts the new page over the old one. When the block ends
        // the handle goes, and the earlier page shows again at the same index.
        auto replacement = registry.registerPage(make("appearance", "Looks"));
        EXPECT_EQ(titles(), (QStringList{u"Looks"_qs, u"Recording"_qs})) << "replaced in its place";
        std::unique_ptr<QWidget> page(registry.page(u"appearance"_qs)->create(nullptr));
        EXPECT_EQ(static_cast<QLabel *>(page.get())->text(), u"Looks"_qs);
    }
    EXPECT_EQ(titles(), (QStringList{u"Appearance"_qs, u"Recording"_qs})) << "the earlier one is back";
    recording.reset();
    EXPECT_EQ(titles(), QStringList{u"Appearance"_qs});
    EXPECT_EQ(registry.page(u"recording"_qs), nullptr);
    // Two pages registered, one replaced, the replacement ended and one page reset make 5. The two
    // refused registrations must not signal.
    EXPECT_EQ(changes, 5);
}

// A label inside a list's viewport (base background) keeps its own colour;
// the toolkit would paint it in the base's text colour.
TEST(CardLabelTest, KeepsItsColourInsideAScrollArea)
{
    CardFixture f;
    QAbstractScrollArea area;
    area.resize(240, 80);
    auto *label = new CardLabel(f.theme, u"MMMM"_qs, CardColor::role(ThemeColorRole::error), cardFont(20, QFont::Bold),
                                area.viewport());
    label->adjustSize();
    // The viewport is the label's parent, so a label that took its text colour from there would be
    // drawn in black and have no pixel in the error colour.
    QPalette palette = area.viewport()->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    area.viewport()->setPalette(palette);
    area.show();
    const QImage image = label->grab().toImage();
    const QColor wanted = f.theme.errorColor();
    // Antialiasing blends the glyph edges with the background, so the search asks for just one
    // pixel exactly in the colour; large bold letters have strokes wide enough for that.
    bool found = false;
    for (int y = 0; y < image.height() && !found; ++y) {
        for (int x = 0; x < image.width() && !found; ++x)
            found = image.pixelColor(x, y).rgb() == wanted.rgb();
    }
    EXPECT_TRUE(found) << "no pixel in the label's colour";
}
