#include "appearance/IconMap.h"

#include <QFileInfo>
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
};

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
        EXPECT_TRUE(QFileInfo::exists(IconMap::iconFile(name)))
            << QString::fromUtf16(symbol).toStdString() << " -> " << name.toStdString();
    }
}

TEST(IconMapTest, SuffixesFallBackToTheirBaseSymbol)
{
    EXPECT_EQ(IconMap::adwaitaName(u"folder.fill"), IconMap::adwaitaName(u"folder"));
    EXPECT_EQ(IconMap::adwaitaName(u"star.circle.fill"), IconMap::adwaitaName(u"star"));
    EXPECT_NE(IconMap::adwaitaName(u"xmark.circle"), IconMap::adwaitaName(u"xmark"));
    EXPECT_TRUE(IconMap::adwaitaName(u"no.such.symbol").isEmpty());
    EXPECT_TRUE(IconMap::adwaitaName(u"").isEmpty());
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
                if (c.alpha() < 200)
                    continue;
                ++drawn;
                EXPECT_NEAR(c.red(), 0x12, 2);
                EXPECT_NEAR(c.green(), 0x80, 2);
                EXPECT_NEAR(c.blue(), 0xF0, 2);
            }
        }
        EXPECT_GT(drawn, 20) << QString::fromUtf16(symbol).toStdString();
    }
    EXPECT_NE(render(u"terminal", Qt::white), render(u"no.such.symbol", Qt::white));
    EXPECT_EQ(render(u"no.such.symbol", Qt::white), render(u"other.unknown", Qt::white)) << "one generic icon";
    EXPECT_EQ(IconMap::pixmap(u"terminal", Qt::white, QSize(16, 16), 2.0).size(), QSize(32, 32));
}
