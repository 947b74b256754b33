// The package detail sheet and the package tile: the information grid,
// chips in the flow layout, home pages, and the tile's actions.
#include "views/packages/BrewPackageDetailView.h"

#include "platform/DesktopServices.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/FlowLayout.h"
#include "views/packages/BrewPackageCard.h"
#include "views/packages/BrewPackageGrid.h"
#include "views/kit/LazyGrid.h"

#include "CardFixture.h"
#include "TestSupport.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The starting point for the tests, which change a copy. The type is left at its default, which
// the sheet shows as "Formula (CLI)", and the package counts as not installed.
BrewPackageDetail formula()
{
    BrewPackageDetail detail;
    detail.name = u"wget"_qs;
    detail.version = u"1.24.5"_qs;
    detail.description = u"Internet file retriever"_qs;
    detail.homepage = u"https://www.gnu.org/software/wget/"_qs;
    detail.license = u"GPL-3.0-or-later"_qs;
    return detail;
}

// The grid's cells as rows of titles.
QList<QStringList> gridRows(QGridLayout *grid)
{
    // Empty cells are skipped, so a half-filled row gives a list with one title. The titles come
    // from the object names of the cell widgets, which the sheet has to set.
    QList<QStringList> rows(grid->rowCount());
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < 2; ++column)
            if (QLayoutItem *item = grid->itemAtPosition(row, column))
                rows[row] << item->widget()->objectName();
    return rows;
}

} // namespace

// Cells fill the two columns from left to right and absent fields leave no hole. Without a
// licence, Version moves up beside Homepage and Type stands alone in the second row.
TEST(BrewPackageDetail, InformationGridFollowsTheFieldsThatArePresent)
{
    CardFixture f;
    const auto sheetFor = [&](BrewPackageDetail detail) {
        // A widget cannot be copied, so the helper hands out ownership of a sheet on the heap.
        return std::make_unique<BrewPackageDetailView>(detail, [] {}, [] {}, [] {}, f.theme);
    };
    auto full = sheetFor(formula());
    EXPECT_EQ(gridRows(full->informationGrid()),
              (QList<QStringList>{{u"Homepage"_qs, u"License"_qs}, {u"Version"_qs, u"Type"_qs}}));
    BrewPackageDetail noLicence = formula();
    // An empty licence must count as absent, just like a field that was never set.
    noLicence.license = u""_qs;
    // This sheet is a temporary that dies with the statement; gridRows returns copies of the
    // titles, so nothing refers to it afterwards.
    EXPECT_EQ(gridRows(sheetFor(noLicence)->informationGrid()),
              (QList<QStringList>{{u"Homepage"_qs, u"Version"_qs}, {u"Type"_qs}}));
    BrewPackageDetail bare = noLicence;
    bare.homepage.reset();
    auto bareSheet = sheetFor(bare);
    EXPECT_EQ(gridRows(bareSheet->informationGrid()), (QList<QStringList>{{u"Version"_qs, u"Type"_qs}}));
    // Without a home page the button is not created at all, so callers have to expect null.
    EXPECT_EQ(bareSheet->homepageButton(), nullptr);
    // The cells can be computed without a sheet, and Type comes last even when others are missing.
    EXPECT_EQ(BrewPackageDetailView::informationCells(bare).last().second, u"Formula (CLI)"_qs);
    EXPECT_EQ(bareSheet->titleLabel()->text(), u"wget"_qs);
    EXPECT_EQ(bareSheet->actionButton()->text(), u"Install"_qs);

    BrewPackageDetail cask;
    cask.name = u"visual-studio-code"_qs;
    cask.type = BrewPackageType::cask;
    cask.appName = u"Visual Studio Code"_qs;
    // Being installed would give a formula a way to be removed; a cask still gets only the label.
    cask.isInstalled = true;
    auto caskSheet = sheetFor(cask);
    EXPECT_EQ(caskSheet->titleLabel()->text(), u"Visual Studio Code"_qs);
    EXPECT_EQ(caskSheet->actionButton(), nullptr) << "a cask shows macOS only";
    ASSERT_NE(caskSheet->macOSOnlyLabel(), nullptr);
}

TEST(BrewPackageDetail, ThirtyDependenciesWrapIntoRows)
{
    CardFixture f;
    BrewPackageDetail detail = formula();
    for (int i = 0; i < 30; ++i)
        detail.dependencies << u"dependency-%1"_qs.arg(i);
    BrewPackageDetailView sheet(detail, [] {}, [] {}, [] {}, f.theme);
    sheet.show();
    QCoreApplication::processEvents();
    FlowLayout *flow = sheet.dependencyFlow();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->count(), 30);
    // arrange returns the rectangles for a given width, so the result does not depend on how wide
    // the sheet came out on screen.
    const QList<QRect> placed = flow->arrange(400);
    QSet<int> rows;
    // Chips in one row share their top edge, so the number of different tops is the number of
    // rows.
    for (const QRect &rect : placed)
        rows << rect.top();
    EXPECT_GT(rows.size(), 3);
    // QRect::right is the last pixel inside, hence the extra 1. A chip from 0 to 49 followed by
    // one at 56 gives 56 - 49 - 1 = 6, the gap.
    EXPECT_EQ(placed[1].left() - placed[0].right() - 1, 6);
    // No conflicts means no flow layout, not an empty one.
    EXPECT_EQ(sheet.conflictFlow(), nullptr);
}

TEST(BrewPackageDetail, HomepagesOpenOnlyAsWebLinks)
{
    CardFixture f;
    QList<QUrl> opened;
    DesktopServices::setOpenUrlHandler([&](const QUrl &url) {
        opened << url;
        return true;
    });
    for (const QString &homepage :
         {u"javascript:alert(1)"_qs, u"file:///etc/passwd"_qs, u"wget"_qs, u"https://www.gnu.org/software/wget/"_qs}) {
        BrewPackageDetail detail = formula();
        detail.homepage = homepage;
        BrewPackageDetailView sheet(detail, [] {}, [] {}, [] {}, f.theme);
        // The button exists for each of these texts, even for "wget" without a scheme; whether it
        // opens anything is decided on the click.
        sheet.homepageButton()->click();
    }
    DesktopServices::setOpenUrlHandler({});
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://www.gnu.org/software/wget/"_qs)});
}

// The card is a plain value that gets its rectangle with each call, so clicks can be tested
// without a widget. The counters show which callback ran and that no second one ran with it.
TEST(BrewPackageTile, ActionsAndClicks)
{
    int taps = 0, installs = 0, uninstalls = 0;
    BrewPackageCard card;
    card.name = u"wget"_qs;
    card.onTap = [&] { ++taps; };
    card.onInstall = [&] { ++installs; };
    const QRect tile(0, 0, 240, BrewPackageCard::height);
    EXPECT_EQ(card.action(), BrewPackageCard::Action::install);
    card.click(tile, card.actionRect(tile).center());
    EXPECT_EQ((std::tuple{taps, installs}), (std::tuple{0, 1})) << "Install does not also open the sheet";
    // This point lies outside the action's rectangle, so the click counts as a tap on the tile.
    card.click(tile, {20, 20});
    EXPECT_EQ(taps, 1);

    // onInstall is still set, but an installed package must no longer offer it.
    card.isInstalled = true;
    EXPECT_EQ(card.action(), BrewPackageCard::Action::none) << "installed without onUninstall: no button";
    card.onUninstall = [&] { ++uninstalls; };
    card.click(tile, card.actionRect(tile).center());
    EXPECT_EQ(uninstalls, 1);
    EXPECT_FALSE(card.wantsAppIcon()) << "a formula never looks up an icon";
    card.type = BrewPackageType::cask;
    EXPECT_TRUE(card.wantsAppIcon());
    EXPECT_EQ(card.action(), BrewPackageCard::Action::macOSOnly);
    // The label has a rectangle too, and a click there is swallowed: it counts neither as a tap
    // nor as an uninstall, although onUninstall is set.
    card.click(tile, card.actionRect(tile).center());
    EXPECT_EQ((std::tuple{taps, uninstalls}), (std::tuple{1, 1})) << "the label is no button";
}

// Two equal cards show that the level is kept per cell and not per package. It moves over time, so
// its end values 1 and 0 have to be waited for.
TEST(BrewPackageTile, HoverFadesInAndOut)
{
    CardFixture f;
    BrewPackageGrid grid(f.theme);
    BrewPackageCard card;
    card.name = u"wget"_qs;
    grid.setCards({card, card});
    grid.resize(600, 300);
    grid.show();
    QCoreApplication::processEvents();
    const QPoint inside = grid.grid()->cellRect(0).center();
    // The events go straight to the inner grid, since the real pointer does not move. The cell's
    // centre is in that widget's coordinates, and the global position is derived from the same
    // point.
    QMouseEvent move(QEvent::MouseMove, inside, grid.grid()->mapToGlobal(inside), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(grid.grid(), &move);
    EXPECT_TRUE(waitUntil([&] { return grid.hoverLevel(0) == 1; }));
    EXPECT_EQ(grid.hoverLevel(1), 0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(grid.grid(), &leave);
    EXPECT_TRUE(waitUntil([&] { return grid.hoverLevel(0) == 0; }));
}
