// The market, the sheet and the installed list in two themes; with
// PEMROX_CARD_SHOTS=DIR the pictures are saved there. Also: the cards'
// registrations.
#include "views/packages/BrewListUI.h"
#include "views/packages/BrewMarketView.h"
#include "views/packages/BrewPackageDetailView.h"
#include "views/packages/BrewPackageGrid.h"
#include "views/packages/PackageCards.h"

#include "BrewFixture.h"
#include "TestSupport.h"

#include "appearance/AppearanceChoices.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Grabs a card on a window filled with the theme's background, as in a transcript.
QImage shoot(QWidget &card, const QSize &size, const QString &name, const ThemeManager &theme)
{
    QWidget host;
    // The palette alone paints nothing; the fill flag makes the host draw its Window colour behind
    // the card.
    host.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, theme.backgroundColor());
    host.setPalette(palette);
    // The callers pass cards that are locals of their own, so the host only borrows one; the
    // former parent, which may be null, is kept for handing it back.
    QWidget *oldParent = card.parentWidget();
    card.setParent(&host);
    card.move(0, 0);
    card.resize(size);
    host.resize(size);
    host.show();
    // Changing a widget's parent hides it, so the card needs its own show even if it was visible
    // before. The event round that follows carries out the pending layout and painting before the
    // grab.
    card.show();
    QCoreApplication::processEvents();
    QImage image = saveCardShot(host, name);
    // A widget deletes its remaining children when it is destroyed, and the host ends with this
    // function. Handing the card back first keeps it alive, so the caller can shoot it again in
    // another state.
    card.setParent(oldParent);
    return image;
}

// The sheet is a window that paints its own background.
QImage shootSheet(QDialog &sheet, const QString &name)
{
    // show returns at once, whereas exec would hold the test until somebody closed the dialog.
    sheet.show();
    QCoreApplication::processEvents();
    return saveCardShot(sheet, name);
}

// Tiles of every kind, painted side by side.
QImage tiles(const ThemeManager &theme)
{
    // The four differ in what decides a tile's action: a formula to install, an installed formula
    // that can be removed, and a cask that is absent and one that is present. git and firefox
    // leave the description out.
    QList<BrewPackageCard> cards(4);
    cards[0].name = u"wget"_qs;
    cards[0].description = u"Internet file retriever with a description long enough to need a second line and more"_qs;
    cards[0].onInstall = [] {};
    cards[1].name = u"git"_qs;
    cards[1].version = u"2.45.0"_qs;
    cards[1].isInstalled = true;
    cards[1].onUninstall = [] {};
    cards[2].name = u"visual-studio-code"_qs;
    cards[2].type = BrewPackageType::cask;
    cards[2].description = u"Code editor by Microsoft"_qs;
    cards[3].name = u"firefox"_qs;
    cards[3].type = BrewPackageType::cask;
    cards[3].isInstalled = true;
    // Each tile is 240 wide with a gap of 12, hence the step of 252. The last one starts at 12 + 3
    // * 252 = 768 and ends at 1008, which leaves 12 of the 1020 pixels as right margin; the extra
    // 24 in height gives 12 above and below.
    QImage image(4 * 252 + 12, BrewPackageCard::height + 24, QImage::Format_ARGB32);
    image.fill(theme.backgroundColor());
    QPainter painter(&image);
    for (int i = 0; i < 4; ++i)
        cards[i].paint(painter, QRect(12 + i * 252, 12, 240, BrewPackageCard::height), i == 1 ? 1.0 : 0.0, theme);
    return image;
}

} // namespace

TEST(BrewMarketCards, RegisteredWithTheirPresentations)
{
    CardRegistry registry;
    const auto cards = registerPackageCards(registry);
    const auto market = registry.card(EntryType::brewMarketUI);
    // A missing registration has to stop the test here, because the next lines reach into the
    // card.
    ASSERT_TRUE(market);
    EXPECT_FALSE(market->decode) << "the market reads no content";
    EXPECT_TRUE(market->presentation.fullWidth);
    EXPECT_EQ(market->presentation.fixedHeight, 500);
    const auto list = registry.card(EntryType::brewListUI);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->presentation.fullWidth);
    // Content that is not JSON must give a result that tests false, so a damaged entry yields no
    // list.
    EXPECT_FALSE(list->decode(u"not json"_qs));
}

// No picture is compared with a stored one: a shot fails only when the grabbed image is null. The
// waits and the result count check the states in between.
TEST(BrewMarketCards, EveryStateInTwoThemes)
{
    BrewTab f;
    // A key is the brew arguments joined by underscores, so this one answers "brew list
    // --formula". The answers are set once and serve both themes.
    f.brew.answer(u"list_--formula"_qs, u"git\n"_qs);
    f.brew.answer(u"list_--cask"_qs, {});
    f.brew.answer(u"search_rip"_qs, u"==> Formulae\nripgrep\nripgrep-all\nripmime\n==> Casks\nripcord\n"_qs);
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        const QString suffix = u"-"_qs + overrideKey(theme);
        {
            // The block ends the market's life before the other cards of this theme are built and
            // before the theme changes again.
            BrewMarketView market(f.actions, &f.service);
            market.resize(820, 500);
            market.show();
            // The installed set loads in the background; without this wait the first picture could
            // catch the view half loaded.
            ASSERT_TRUE(waitUntil([&] { return !market.isLoadingInstalled(); }));
            EXPECT_FALSE(shoot(market, {820, 500}, u"brew-market-browse"_qs + suffix, f.theme).isNull());
            market.selectCategory(BrewCategory::development);
            EXPECT_FALSE(shoot(market, {820, 500}, u"brew-market-category"_qs + suffix, f.theme).isNull());
            market.selectCategory(std::nullopt);
            market.searchField()->setText(u"rip"_qs);
            // Taken between the change of text and searchNow, while the search is still waiting
            // for its delay.
            EXPECT_FALSE(shoot(market, {820, 500}, u"brew-market-pending"_qs + suffix, f.theme).isNull());
            market.searchNow();
            ASSERT_TRUE(waitUntil([&] { return !market.isSearching(); }));
            // Headings are not counted: three formulae and one cask make four.
            EXPECT_EQ(market.searchResults().size(), 4);
            EXPECT_FALSE(shoot(market, {820, 500}, u"brew-market-results"_qs + suffix, f.theme).isNull());
            // The fake brew has no answer for this word. The search must still come to an end, and
            // the picture shows the view without results.
            market.searchField()->setText(u"nothing-like-this"_qs);
            market.searchNow();
            ASSERT_TRUE(waitUntil([&] { return !market.isSearching(); }));
            EXPECT_FALSE(shoot(market, {820, 500}, u"brew-market-empty"_qs + suffix, f.theme).isNull());
        }
        QLabel tileShot;
        // The tiles are painted, not widgets, so a label carries the image; its size hint follows
        // the pixmap and gives the shot its size.
        tileShot.setPixmap(QPixmap::fromImage(tiles(f.theme)));
        EXPECT_FALSE(shoot(tileShot, tileShot.sizeHint(), u"brew-package-tiles"_qs + suffix, f.theme).isNull());

        BrewPackageDetail detail;
        detail.name = u"wget"_qs;
        detail.version = u"1.24.5"_qs;
        detail.description = u"Internet file retriever"_qs;
        detail.homepage = u"https://www.gnu.org/software/wget/"_qs;
        detail.license = u"GPL-3.0-or-later"_qs;
        detail.dependencies = {u"libidn2"_qs, u"openssl@3"_qs, u"gettext"_qs, u"libunistring"_qs};
        detail.isInstalled = true;
        BrewPackageDetailView sheet(detail, [] {}, [] {}, [] {}, f.theme);
        EXPECT_FALSE(shootSheet(sheet, u"brew-package-sheet"_qs + suffix).isNull());
        // The counterpart to the formula above: an application name and a conflict, but no
        // description, home page, licence or dependencies, so the sheet is also drawn with those
        // parts absent.
        BrewPackageDetail cask;
        cask.name = u"docker"_qs;
        cask.type = BrewPackageType::cask;
        cask.appName = u"Docker"_qs;
        cask.version = u"4.30.0"_qs;
        cask.conflicts = {u"docker-toolbox"_qs};
        BrewPackageDetailView caskSheet(cask, [] {}, [] {}, [] {}, f.theme);
        EXPECT_FALSE(shootSheet(caskSheet, u"brew-cask-sheet"_qs + suffix).isNull());

        BrewListData data;
        // jq has neither description nor home page, and wget alone sets the last flag, so the rows
        // are not all built alike.
        data.packages = {
            {u"git"_qs, u"2.45.0"_qs, u"Distributed revision control system"_qs, u"https://git-scm.com"_qs, false},
            {u"wget"_qs, u"1.21.4"_qs, u"Internet file retriever"_qs, u"https://www.gnu.org/software/wget/"_qs, true},
            {u"jq"_qs, u"1.7"_qs, std::nullopt, std::nullopt, false},
        };
        data.casks = {{u"visual-studio-code"_qs, u"1.90"_qs, u"Open-source code editor"_qs, u"Visual Studio Code"_qs}};
        data.totalCount = 4;
        BrewListUI list(data, f.actions);
        EXPECT_FALSE(shoot(list, {720, 420}, u"brew-list"_qs + suffix, f.theme).isNull());
        // The same widget is switched and shot again, which works because shoot gave it back after
        // the first picture.
        list.setViewMode(BrewListUI::ViewMode::grid);
        EXPECT_FALSE(shoot(list, {720, 420}, u"brew-list-grid"_qs + suffix, f.theme).isNull());
    }
}
