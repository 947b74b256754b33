// The Homebrew progress and result cards and the install progress card in
// every state, in two themes; with PEMROX_CARD_SHOTS=DIR the pictures are
// saved there.
#include "views/ai/AIBannerViews.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/SymbolView.h"
#include "views/packages/BrewProgressUI.h"
#include "views/packages/BrewResultUI.h"
#include "views/packages/InstallProgressView.h"
#include "views/packages/PackageCardParts.h"
#include "views/packages/PackageCards.h"

#include "CardFixture.h"
#include "CardSheet.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

using Sheet = Test::CardSheet;

// Sets the three fields the tests always give. The lists, caveats and freed space keep their
// defaults, and a test fills in the ones it wants to see as parts.
BrewResultData result(const QString &command, bool success, const QString &message)
{
    BrewResultData data;
    data.command = command;
    data.success = success;
    data.message = message;
    return data;
}

// The command and the manager are fixed. Leaving out the exit code is a case of its own, as the
// card can then not tell a failure.
InstallProgressData install(const QString &status, std::optional<double> progress, bool complete,
                            std::optional<QString> summary = {}, std::optional<qint64> exitCode = {})
{
    return InstallProgressData{u"npm install --save-dev typescript eslint prettier"_qs, u"NPM"_qs, status, progress,
                               complete, summary, exitCode};
}

} // namespace

TEST(BrewProgressCard, DerivedValuesAndStates)
{
    CardFixture f;
    EXPECT_EQ(BrewProgressUI::percentText(0), u""_qs);
    EXPECT_EQ(BrewProgressUI::percentText(0.1), u"10%"_qs);
    // The percentage is cut, not rounded: 0.29 * 100 is 28.999999999999996 in a double, which
    // gives 28. For the same reason 0.999 stays at 99%, so 100% appears only when the work is
    // really at its end.
    EXPECT_EQ(BrewProgressUI::percentText(0.29), u"28%"_qs);
    EXPECT_EQ(BrewProgressUI::percentText(0.999), u"99%"_qs);
    EXPECT_EQ(BrewProgressUI::percentText(1.0), u"100%"_qs);
    EXPECT_EQ(BrewProgressUI::operationSymbol(u"cleanup"_qs), u"trash.circle.fill"_qs);
    EXPECT_EQ(BrewProgressUI::operationSymbol(u"upgrade"_qs), u"arrow.up.circle.fill"_qs);
    // The operation must match exactly. Another case or a trailing space falls through to the
    // general symbol, as does an operation without a symbol of its own.
    for (const QString &other : {u"Cleanup"_qs, u"cleanup "_qs, u"list"_qs})
        EXPECT_EQ(BrewProgressUI::operationSymbol(other), u"arrow.triangle.2.circlepath.circle.fill"_qs);

    BrewProgressUI card({u"install"_qs, u"Starting..."_qs, 0.1, false, {}}, f.theme);
    card.resize(500, 120);
    EXPECT_EQ(card.header()->title(), u"brew install"_qs);
    // The card is not shown here, so the checks ask whether a part would be visible inside the
    // card, not whether it is on screen.
    EXPECT_FALSE(card.doneLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.percentLabel()->text(), u"10%"_qs);
    // A tenth of a 400 pixel bar. The width is passed in, so the result does not depend on the
    // size the card was given.
    EXPECT_DOUBLE_EQ(card.bar()->fillWidth(400), 40);
    EXPECT_EQ(card.frame()->style().outline, CardColor::role(ThemeColorRole::accent, 0.3));

    // Completion does not touch the other fields: the card turns to its success look but keeps the
    // record's own status text and leaves the bar at one half.
    card.setRecord({u"install"_qs, u"Pouring wget"_qs, 0.5, true, {}});
    EXPECT_TRUE(card.doneLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.statusLabel()->text(), u"Pouring wget"_qs);
    EXPECT_EQ(card.bar()->fraction(), 0.5);
    EXPECT_EQ(card.frame()->style().headerBand, CardColor::role(ThemeColorRole::success, 0.1));

    // An error and completion can be set together. The error takes the place of the progress block
    // and colours the outline, while the done label stays visible in the success colour, because
    // it follows the completion flag alone.
    card.setRecord({u"list"_qs, u"Loading"_qs, 0.2, true, u"Error: Homebrew is not set up"_qs});
    EXPECT_TRUE(card.errorLabel()->isVisibleTo(&card));
    EXPECT_FALSE(card.progressBlock()->isVisibleTo(&card));
    EXPECT_TRUE(card.doneLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.doneLabel()->color(), CardColor::role(ThemeColorRole::success));
    EXPECT_EQ(card.frame()->style().outline, CardColor::role(ThemeColorRole::error, 0.3));

    // Going back to a running record must take the error away again. At progress 0 the percent
    // label is hidden and the bar has no fill.
    card.setRecord({u"list"_qs, u"Loading"_qs, 0, false, {}});
    EXPECT_FALSE(card.percentLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.bar()->fillWidth(400), 0);
}

TEST(BrewResultCard, PartsFollowTheRecord)
{
    CardFixture f;
    // The prefix is added only where it is missing, since records carry both the short and the
    // full form of the command.
    EXPECT_EQ(BrewResultUI::title(u"cleanup"_qs), u"brew cleanup"_qs);
    EXPECT_EQ(BrewResultUI::title(u"brew upgrade"_qs), u"brew upgrade"_qs);

    // A record with a message alone: no part is listed and the count stays hidden, which leaves
    // the summary line.
    BrewResultUI bare(result(u"brew upgrade"_qs, true, u"No outdated packages."_qs), f.theme);
    EXPECT_TRUE(bare.shownParts().isEmpty());
    EXPECT_FALSE(bare.countLabel()->isVisibleTo(&bare));
    EXPECT_EQ(bare.summarySymbol()->symbol(), u"checkmark.circle.fill"_qs);

    auto updated = result(u"brew update"_qs, false, u"brew update failed with exit code 1."_qs);
    // These three names are what the count label shows as "3" below.
    updated.updatedFormulae = {u"git"_qs, u"node"_qs, u"jq"_qs};
    updated.caveats = u""_qs;
    updated.cleanedSpace = u"1.2GB"_qs;
    BrewResultUI card(updated, f.theme);
    EXPECT_EQ(card.countLabel()->text(), u"3"_qs);
    EXPECT_EQ(card.summarySymbol()->symbol(), u"exclamationmark.triangle.fill"_qs);
    // A failed command is drawn in the warning colour, not the error colour, together with the
    // triangle symbol.
    EXPECT_EQ(card.summarySymbol()->color(), f.theme.color(ThemeColorRole::warning));
    // The order of the parts is the card's own: the freed space comes last and the caveats first,
    // no matter in which order the fields were filled.
    EXPECT_EQ(card.shownParts(), (QStringList{u"Caveats"_qs, u"Updated Formulae"_qs, u"Freed"_qs}));
    EXPECT_EQ(card.partText(u"Updated Formulae"_qs), u"git, node, jq"_qs);
    EXPECT_EQ(card.partText(u"Freed"_qs), u"Freed 1.2GB of disk space"_qs);

    auto upgraded = result(u"brew upgrade"_qs, true, u"Upgraded 1 packages."_qs);
    upgraded.upgradedPackages = {BrewPackage{u"wget"_qs, u"1.21.3"_qs, u"1.21.4"_qs}};
    // The new record replaces the old one as a whole, so the parts of the failed update must be
    // gone and just the upgraded packages remain.
    card.setRecord(upgraded);
    EXPECT_EQ(card.shownParts(), QStringList{u"Upgraded Packages"_qs});
    EXPECT_EQ(card.partText(u"Upgraded Packages"_qs), u"wget 1.21.3 → 1.21.4"_qs);
    // The count belongs to updated formulae; one upgraded package does not bring it up.
    EXPECT_FALSE(card.countLabel()->isVisibleTo(&card));
}

TEST(InstallProgressCard, RunningDoneAndFailed)
{
    CardFixture f;
    InstallProgressView card(install(u"Starting..."_qs, 0.05, false), f.theme);
    card.resize(500, 140);
    // The record says NPM; the header shows the manager's name in lower case.
    EXPECT_EQ(card.header()->title(), u"npm"_qs);
    EXPECT_TRUE(card.spinner()->isVisibleTo(&card));
    EXPECT_EQ(card.percentLabel()->text(), u"5%"_qs);
    EXPECT_FALSE(card.summaryLabel()->isVisibleTo(&card));

    // Unknown progress is not the same as zero work done: the percent label disappears and the bar
    // rests at 0, while the status goes on telling what is happening.
    card.setRecord(install(u"Downloading packages..."_qs, std::nullopt, false));
    EXPECT_FALSE(card.percentLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.bar()->fraction(), 0);

    // Completion with exit code 0 swaps the spinner for the done label, and the percentage keeps
    // its normal accent colour.
    card.setRecord(install(u"Completed successfully"_qs, 1.0, true, u"added 3 packages in 2s"_qs, 0));
    EXPECT_FALSE(card.spinner()->isVisibleTo(&card));
    EXPECT_TRUE(card.doneLabel()->isVisibleTo(&card));
    EXPECT_FALSE(card.failedBadge()->isVisibleTo(&card));
    EXPECT_EQ(card.percentLabel()->text(), u"100%"_qs);
    EXPECT_EQ(card.percentLabel()->color(), CardColor::role(ThemeColorRole::accent));
    EXPECT_EQ(card.summaryLabel()->text(), u"added 3 packages in 2s"_qs);

    // Still complete and still at 1.0, but exit code 1 makes it a failure. The badge replaces the
    // done label, and the percentage and the bar change to the error colour.
    card.setRecord(install(u"Failed with error 1"_qs, 1.0, true, {}, 1));
    EXPECT_TRUE(InstallProgressView::hasFailed(card.data()));
    EXPECT_FALSE(card.doneLabel()->isVisibleTo(&card));
    EXPECT_TRUE(card.failedBadge()->isVisibleTo(&card));
    EXPECT_EQ(card.percentLabel()->color(), CardColor::role(ThemeColorRole::error));
    EXPECT_EQ(card.bar()->fillColor(), CardColor::role(ThemeColorRole::error));
    // An older record without an exit code still reads as done.
    EXPECT_FALSE(InstallProgressView::hasFailed(install(u"Failed with error 1"_qs, 1.0, true)));
}

TEST(PackageCards, RegisteredAtFullWidth)
{
    CardRegistry registry;
    // Held in a local for the length of the loop, so that the registrations are still there at
    // each lookup.
    const auto cards = registerPackageCards(registry);
    for (const EntryType type : {EntryType::brewProgressUI, EntryType::brewResultUI, EntryType::installProgressUI}) {
        const auto card = registry.card(type);
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->presentation.fullWidth);
    }
}

TEST(PackageCards, EveryStateInTwoThemes)
{
    CardFixture f;
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        const QString suffix = u"-"_qs + overrideKey(theme);
        // Each kind of card gets a sheet of its own, made after the theme switch. The suffix
        // carries the theme's key, so the second theme does not overwrite the pictures of the
        // first.
        Sheet sheet(f.theme);
        sheet.add(new BrewProgressUI({u"install"_qs, u"Starting..."_qs, 0.1, false, {}}, f.theme));
        // Two long texts are treated differently: this status has to stay on one line and lose its
        // end, while the error of the list card below has to wrap and make its card taller.
        sheet.add(new BrewProgressUI(
            {u"upgrade"_qs, u"Pouring wget--1.21.4.x86_64_linux.bottle.tar.gz and a status long enough to be cut at its end"_qs,
             0.5, false, {}},
            f.theme));
        sheet.add(new BrewProgressUI({u"cleanup"_qs, u"Done"_qs, 1.0, true, {}}, f.theme));
        sheet.add(new BrewProgressUI({u"list"_qs, u"Loading installed packages..."_qs, 0.2, true,
                                      u"Error: Homebrew is not set up. Run the installer first, then try brew list again; "
                                      "this error is long so that it wraps onto a second line."_qs},
                                     f.theme));
        sheet.add(new BrewProgressUI({u"list"_qs, u"Loading..."_qs, 0, false, {}}, f.theme));
        ASSERT_FALSE(sheet.shoot(u"brew-progress"_qs + suffix).isNull());

        Sheet results(f.theme);
        auto update = result(u"brew update"_qs, true, u"Homebrew updated successfully."_qs);
        update.newFormulae = {u"aider"_qs, u"zizmor"_qs};
        // Ten names are meant to fill more than a short line, with new and deleted formulae beside
        // them, so three list parts stand in one card.
        update.updatedFormulae = {u"git"_qs, u"node"_qs, u"jq"_qs, u"ripgrep"_qs, u"python@3.12"_qs, u"openssl@3"_qs,
                                  u"sqlite"_qs, u"readline"_qs, u"ca-certificates"_qs, u"libyaml"_qs};
        update.deletedFormulae = {u"oldthing"_qs};
        results.add(new BrewResultUI(update, f.theme));
        auto upgrade = result(u"brew upgrade"_qs, true, u"Upgraded 2 packages."_qs);
        upgrade.upgradedPackages = {BrewPackage{u"wget"_qs, u"1.21.3"_qs, u"1.21.4"_qs},
                                    BrewPackage{u"a-package-with-a-long-name"_qs, u"10.0.0"_qs, u"10.1.0"_qs}};
        results.add(new BrewResultUI(upgrade, f.theme));
        auto cleanup = result(u"cleanup"_qs, true, u"Cleanup complete."_qs);
        cleanup.deletedFormulae = {u"wget--1.21.3"_qs};
        cleanup.cleanedSpace = u"1.2GB"_qs;
        results.add(new BrewResultUI(cleanup, f.theme));
        auto installed = result(u"brew install"_qs, true, u"Installed postgresql@16."_qs);
        installed.newFormulae = {u"postgresql@16"_qs};
        // The line break and the indent are part of the text, so the picture shows whether the
        // card keeps the command on its own line.
        installed.caveats = u"To start postgresql@16 now and restart at login:\n  brew services start postgresql@16"_qs;
        results.add(new BrewResultUI(installed, f.theme));
        auto failed = result(u"brew install"_qs, false, u"brew install failed with exit code 1."_qs);
        failed.caveats = u""_qs;
        results.add(new BrewResultUI(failed, f.theme));
        auto uninstalled = result(u"brew uninstall"_qs, true, u"Uninstalled wget. Also removed 2 unused dependencies."_qs);
        uninstalled.deletedFormulae = {u"wget"_qs, u"libidn2"_qs, u"openssl@3"_qs};
        results.add(new BrewResultUI(uninstalled, f.theme));
        ASSERT_FALSE(results.shoot(u"brew-result"_qs + suffix).isNull());

        Sheet installs(f.theme);
        installs.add(new InstallProgressView(install(u"Starting..."_qs, 0.05, false), f.theme));
        installs.add(new InstallProgressView(install(u"Downloading packages..."_qs, 0.4, false), f.theme));
        // No progress value at all, next to cards at 5% and 40%: the picture shows the card
        // without a percentage.
        installs.add(new InstallProgressView(install(u"Resolving dependencies..."_qs, std::nullopt, false), f.theme));
        installs.add(new InstallProgressView(
            install(u"Completed successfully"_qs, 1.0, true, u"added 3 packages, and audited 4 packages in 2s"_qs, 0), f.theme));
        installs.add(new InstallProgressView(install(u"Failed with error 1"_qs, 1.0, true, {}, 1), f.theme));
        ASSERT_FALSE(installs.shoot(u"install-progress"_qs + suffix).isNull());
    }
}
