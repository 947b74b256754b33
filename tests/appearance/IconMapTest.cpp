/*
 * Checks the mapping from symbol names to installed icons from three sides: a hand-kept list, a
 * walk over the program's sources, and the pixels that are drawn. The list and the walk both send
 * each name through adwaitaName and then hasIcon, so a name without a mapping and a mapping
 * without an icon both fail. The walk finds the sources through the PEMROX_SOURCE_DIR environment
 * variable, which must be set for the run. The remaining tests fix how suffixes fall back and how
 * unknown names are drawn.
 */
#include "appearance/IconMap.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QImage>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// The symbols the file list, permission cards, title bar and status views use.
const char16_t *const usedSymbols[] = {
    // file icons by name and extension
    u"arrow.triangle.branch", u"shippingbox", u"hammer", u"folder.badge.gearshape", u"checkmark.circle", u"book",
    u"photo.on.rectangle", u"folder.fill", u"swift", u"text.page", u"curlybraces",
    u"chevron.left.forwardslash.chevron.right", u"list.bullet.indent", u"doc.richtext", u"doc.text", u"doc.fill",
    u"photo", u"music.note", u"film", u"archivebox", u"app", u"externaldrive", u"terminal", u"globe", u"paintbrush",
    u"lock.fill", u"gearshape", u"doc",
    // permission rows
    u"record.circle", u"camera", u"mic", u"keyboard",
    // window and cards
    u"person.circle.fill", u"sparkle", u"link", u"xmark", u"plus", u"exclamationmark.triangle.fill",
    u"checkmark.circle.fill", u"xmark.circle.fill", u"info.circle.fill", u"lock.open.fill", u"lock.shield.fill",
    u"play.fill", u"pause.fill", u"arrow.down.circle.fill", u"arrow.up.circle.fill", u"terminal.fill",
    u"chevron.down", u"chevron.right", u"doc.on.doc", u"trash.circle.fill", u"video.fill", u"circle.fill",
    u"chart.line.uptrend.xyaxis",
};

// Brings the pixmap into one fixed format, so that two renders can be compared as whole images and
// differ by their pixels alone.
QImage render(QStringView symbol, const QColor &color)
{
    return IconMap::pixmap(symbol, color, QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(IconMapTest, EveryUsedSymbolHasAnInstalledIcon)
{
    for (const char16_t *symbol : usedSymbols) {
        const QString name = IconMap::adwaitaName(QStringView(symbol));
        EXPECT_FALSE(name.isEmpty()) << QString::fromUtf16(symbol).toStdString();
        EXPECT_TRUE(IconMap::hasIcon(name)) << QString::fromUtf16(symbol).toStdString() << " -> " << name.toStdString();
    }
}

// Walks every source file and collects the texts used as symbol names: any
// dotted lower-case name ("folder.fill"), a plain word on a line about icons
// or symbols, and the last text of a table row ({u"/theme", ..., u"paintpalette"}).
TEST(IconMapTest, EverySymbolNameInTheSourcesHasAnIcon)
{
    // These texts have the form of symbol names but mean something else. The whole text must
    // match, so an entry here does not excuse longer names that begin with it.
    static const QSet<QString> notSymbols{
        u"icon"_qs, u"user"_qs, u"completed"_qs, u"encrypting"_qs, u"dev.pemrox.terminal.session"_qs, u"dev.pemrox.terminal.crypto"_qs,
        u"pemrox.account.config"_qs, u"profile.bio"_qs, u"profile.email"_qs, u"profile.username"_qs,
        u"days"_qs, u"path"_qs,
        u"org.freedesktop.secrets"_qs, // the keyring's bus name
        u"zoom.us"_qs, // a cask's application name
        u"node.json"_qs, // a download file name
        u"favicon.ico"_qs, // a name npm refuses
        // git configuration keys
        u"color.ui"_qs, u"color.diff"_qs, u"color.status"_qs, u"color.branch"_qs};
    // Finds string literals with or without a u, u8 or L prefix. Capture 1 is the text between the
    // quotes, with escapes left as they are written. The raw string needs its own delimiter
    // because the pattern itself contains a bracket followed by a quote.
    const QRegularExpression literal(uR"re((?:u8?|L)?"((?:[^"\\]|\\.)*)")re"_qs);
    // Accepts "folder.fill" and "doc", but not "Folder", "folder-open" or "folder." with its empty
    // last part.
    const QRegularExpression name(u"^[a-z][a-z0-9]*(\\.[a-z0-9]+)*$"_qs);
    // Lines about icons, and the calls of the card kit that take a symbol name.
    const QRegularExpression aboutIcons(
        u"icon|symbol|pixmap|CardHeader\\(|statPill\\(|sectionHeader\\(|blockHeading\\(|tileChrome\\("
        u"|switchSection\\("_qs,
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression tableRow(u"^\\s*\\{.*\\},?\\s*$"_qs);

    QMap<QString, QString> found; // name -> first file using it
    // With the variable unset the path becomes /src; if nothing is there, the size check after the
    // walk fails instead of the test passing on no names.
    QDirIterator files(qEnvironmentVariable("PEMROX_SOURCE_DIR") + u"/src"_qs, {u"*.cpp"_qs, u"*.h"_qs}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (files.fileName().startsWith(u"IconMap"_qs))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            // Include lines must go because a header name such as "app.h" fits the dotted pattern.
            // Comments that follow code on a line are still read.
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(u"//"_qs) || trimmed.startsWith(u"#include"_qs))
                continue;
            QStringList texts;
            for (auto it = literal.globalMatch(line); it.hasNext();)
                texts << it.next().captured(1);
            // A row such as {u"/theme", u"Themes", u"paintpalette"} gives three texts, so the one
            // at index 2 counts as a symbol even though the line mentions no icon.
            const bool row = texts.size() >= 3 && tableRow.match(line).hasMatch();
            for (qsizetype i = 0; i < texts.size(); ++i) {
                const QString &text = texts[i];
                // Our own dotted identifiers (logging categories, bus names) are no symbols.
                if (!name.match(text).hasMatch() || notSymbols.contains(text) || text.startsWith(u"pemrox."_qs))
                    continue;
                // A dotted text counts wherever it stands, while a plain word needs its
                // surroundings: "mic" counts on a line with pixmap( but not in an ordinary
                // comparison.
                if (text.contains(u'.') || aboutIcons.match(line).hasMatch() || (row && i == texts.size() - 1))
                    found.insert(text, files.fileName());
            }
        }
    }
    // Guards against a walk that found next to nothing, where the loop below would pass without
    // checking much.
    ASSERT_GT(found.size(), 50) << "the walk found the sources";
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QString icon = IconMap::adwaitaName(it.key());
        EXPECT_TRUE(!icon.isEmpty() && IconMap::hasIcon(icon))
            << it.key().toStdString() << " in " << it.value().toStdString() << " -> " << icon.toStdString();        // That icon stands for a name without one.
        EXPECT_NE(icon, u"dialog-question"_qs) << it.key().toStdString() << " looks like an unknown symbol";
    }
}

TEST(IconMapTest, SuffixesFallBackToTheirBaseSymbol)
{
    // A name falls back by losing its suffixes, two of them in "star.circle.fill". The next check
    // but one sets the limit: "xmark.circle" has to keep an icon of its own, so suffixes can't be
    // cut off blindly.
    EXPECT_EQ(IconMap::adwaitaName(u"folder.fill"), IconMap::adwaitaName(u"folder"));
    EXPECT_EQ(IconMap::adwaitaName(u"star.circle.fill"), IconMap::adwaitaName(u"star"));
    EXPECT_NE(IconMap::adwaitaName(u"xmark.circle"), IconMap::adwaitaName(u"xmark"));
    EXPECT_TRUE(IconMap::adwaitaName(u"no.such.symbol").isEmpty());
    EXPECT_TRUE(IconMap::adwaitaName(u"").isEmpty());
    // The dot is part of the name, so joined words are not taken for a suffixed symbol.
    EXPECT_FALSE(IconMap::isKnown(u"folderfill"));
}

TEST(IconMapTest, IconsAreTintedAndUnknownNamesStillDraw)
{
    for (const char16_t *symbol : {u"terminal", u"no.such.symbol"}) {
        const QImage image = render(QStringView(symbol), QColor(0x12, 0x80, 0xF0));
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Faint edge pixels are skipped because colours multiplied by a low alpha lose
                // precision. At alpha 200 one stored step is worth 255/200, about 1.3 levels,
                // which stays within the tolerance of 2.
                if (c.alpha() < 200)
                    continue;
                ++drawn;
                EXPECT_NEAR(c.red(), 0x12, 2);
                EXPECT_NEAR(c.green(), 0x80, 2);
                EXPECT_NEAR(c.blue(), 0xF0, 2);
            }
        }
        // An empty image would pass the colour checks without running them, so some solid pixels
        // are required.
        EXPECT_GT(drawn, 20) << QString::fromUtf16(symbol).toStdString();
    }
    EXPECT_NE(render(u"terminal", Qt::white), render(u"no.such.symbol", Qt::white));
    EXPECT_EQ(render(u"no.such.symbol", Qt::white), render(u"other.unknown", Qt::white)) << "one generic icon";
    // A pixmap's size is in device pixels: 16 by 16 at a ratio of 2.0 gives 32 by 32.
    EXPECT_EQ(IconMap::pixmap(u"terminal", Qt::white, QSize(16, 16), 2.0).size(), QSize(32, 32));
}
