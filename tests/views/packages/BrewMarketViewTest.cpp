// The Homebrew market on the fake brew: the delayed and the Return search,
// stale answers, install and uninstall lines, the installed set, the sheet.
#include "views/packages/BrewMarketView.h"

#include "platform/DesktopServices.h"
#include "platform/NotificationCenter.h"
#include "views/kit/CardButtons.h"
#include "views/kit/FlowLayout.h"
#include "views/kit/LazyGrid.h"
#include "views/packages/BrewPackageDetailView.h"
#include "views/packages/BrewPackageGrid.h"

#include "BrewFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The window owns the view through Qt's parent link. As a member it is destroyed before the
// BrewTab base, so the view is gone before the actions and the service it was given.
struct Market : BrewTab
{
    BrewMarketView *view = nullptr;
    QWidget window;

    Market()
    {
        // This must come before the view is built, because the view starts loading the installed
        // packages by itself. A key of just the first word also answers calls with further
        // arguments, so both list calls come back empty.
        brew.answer(u"list"_qs, {});
        window.resize(900, 500);
        view = new BrewMarketView(actions, &service, &window);
        view->resize(900, 500);
        window.show();
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(view->searchField(), c.toLatin1());
    }
    // Leaves out the list and info calls that the view makes on its own, so a test can compare the
    // searches exactly. A recorded call has blanks between its arguments, as in "search git".
    QStringList searches() const
    {
        QStringList found;
        for (const QString &call : brew.calls())
            if (call.startsWith(u"search"_qs))
                found << call;
        return found;
    }
    // Keeps the order of the view, so a comparison checks the sequence as well as the names.
    QStringList resultNames() const
    {
        QStringList names;
        for (const auto &result : view->searchResults())
            names << result.name;
        return names;
    }
};

} // namespace

// The delay belongs to the search as the view reports it: isSearching and the message switch on
// with the first key, long before brew is called.
TEST(BrewMarket, TypingSearchesOnceAfterThePause)
{
    Market m;
    m.brew.answer(u"search_git"_qs, u"==> Formulae\ngit\ngit-lfs\n"_qs);
    m.view->searchField()->setFocus();
    QElapsedTimer typing;
    typing.start();
    for (const char c : std::string("git")) {
        QTest::keyClick(m.view->searchField(), c);
        EXPECT_TRUE(m.view->isSearching());
        EXPECT_EQ(m.view->searchMessage(), u"Searching..."_qs);
        EXPECT_TRUE(m.view->searchTimer().isActive());
        QTest::qWait(200);
    }
    // On a machine so loaded that a 0.2 s pause took the whole delay, a
    // search may already have started; otherwise none has.
    if (typing.elapsed() < 700) {
        // Three pauses of 200 ms make 600, so an undisturbed run gets here below 700 and still
        // inside the 750 ms delay checked next.
        EXPECT_TRUE(m.searches().isEmpty()) << "nothing runs while typing goes on";
    }
    EXPECT_EQ(m.view->searchTimer().interval(), 750);
    ASSERT_TRUE(waitUntil([&] { return !m.view->isSearching(); }));
    // One entry proves that neither "g" nor "gi" was ever sent to brew.
    EXPECT_EQ(m.searches(), QStringList{u"search git"_qs});
    EXPECT_EQ(m.resultNames(), (QStringList{u"git"_qs, u"git-lfs"_qs}));
    EXPECT_EQ(m.view->searchCount(), u"(2)"_qs);
    // The message gives way once there are results; an empty string means nothing is shown in
    // their place.
    EXPECT_EQ(m.view->searchMessage(), QString());
}

// Two different tests of the text are at work. Three blanks are enough to enter search mode, yet
// they hold no word to look for, so neither the timer nor a search starts. The message quotes the
// text untrimmed.
TEST(BrewMarket, BlanksSearchNothingAndShowTheEmptyMessage)
{
    Market m;
    m.view->searchField()->setText(u"   "_qs);
    EXPECT_FALSE(m.view->isSearching());
    EXPECT_FALSE(m.view->searchTimer().isActive());
    EXPECT_EQ(m.view->mode(), BrewMarketView::Mode::search);
    EXPECT_EQ(m.view->searchCount(), QString());
    EXPECT_EQ(m.view->searchMessage(), u"No packages found for \"   \""_qs);
}

TEST(BrewMarket, ReturnSearchesAtOnceAndAStaleAnswerIsNeverShown)
{
    // The script touches the marker file as its last step, which tells the test when the slow
    // answer has been written.
    Market m;
    // "gi" answers slowly; "git" at once.
    const QString giDone = m.brew.root() + u"/gi-done"_qs;
    m.brew.script(u"search_gi"_qs, u"sleep 1.5; printf '==> Formulae\\ngibo\\n'; touch '"_qs + giDone + u"'\n"_qs);
    m.brew.answer(u"search_git"_qs, u"==> Formulae\ngit\n"_qs);
    m.view->searchField()->setText(u"gi"_qs);
    m.view->searchNow();
    EXPECT_FALSE(m.view->searchTimer().isActive()) << "Return cancels the delayed search";
    // The first brew line of a test may wait for the login environment.
    ASSERT_TRUE(waitUntil([&] { return m.searches().size() == 1; }, 30000)) << m.brew.calls().join(u" | ").toStdString();
    // The call for "gi" is on record by now, so its process is really under way when the new
    // search overtakes it. Without the wait above, the first search might be replaced before it
    // began and no stale answer would exist.
    m.view->searchField()->setText(u"git"_qs);
    m.view->searchNow();
    ASSERT_TRUE(waitUntil([&] { return !m.view->isSearching(); }));
    EXPECT_EQ(m.resultNames(), QStringList{u"git"_qs});
    // The slow answer for "gi" arrives later and is dropped.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(giDone); }));
    // The marker shows that the script is finished, not that the view has read its output. The
    // pause leaves time for that; if the old answer were accepted, "gibo" would replace "git"
    // here.
    QTest::qWait(500);
    EXPECT_EQ(m.resultNames(), QStringList{u"git"_qs});
}

TEST(BrewMarket, InstallDispatchesTheLineAndUninstallFollowsTheNotification)
{
    Market m;
    // The button's meaning depends on the installed set, so the click has to wait until that is
    // loaded.
    ASSERT_TRUE(waitUntil([&] { return !m.view->isLoadingInstalled(); }));
    BrewPackageGrid *popular = m.view->popularGrid();
    popular->clickButton(u"wget"_qs);
    EXPECT_EQ(m.dispatched, QStringList{u"brew install wget"_qs});
    EXPECT_TRUE(m.entriesOf(EntryType::command).isEmpty()) << "no command entry";
    EXPECT_EQ(m.view->sheet(), nullptr) << "the button does not open the sheet";

    // The run installs it; the card changes only on the notification.
    m.brew.answer(u"list_--formula"_qs, u"wget\n"_qs);
    m.brew.answer(u"list_--cask"_qs, {});
    // The fake brew already reports wget, but the view must not notice by itself.
    QTest::qWait(100);
    EXPECT_FALSE(m.view->installedPackages().contains(u"wget"_qs));
    // The caches go first, so that the reload set off by the notification asks brew again and does
    // not get the earlier, empty list.
    m.service.resetCaches();
    NotificationCenter::shared().post(Notifications::brewPackagesChanged);
    ASSERT_TRUE(waitUntil([&] { return m.view->installedPackages().contains(u"wget"_qs); }));
    popular->clickButton(u"wget"_qs);
    // The same click now means removal. value(1) gives an empty string if no second line was sent,
    // which fails the comparison without reading past the end.
    EXPECT_EQ(m.dispatched.value(1), u"brew uninstall wget"_qs);
}

// The card stays in the grid and only its action differs, so the click must pass without a
// dispatched line.
TEST(BrewMarket, CasksOfferNoActionOnLinux)
{
    Market m;
    const auto &cards = m.view->popularGrid()->cards();
    const auto cask = std::find_if(cards.begin(), cards.end(), [](const auto &c) { return c.name == u"docker"; });
    // The iterator is dereferenced next, which is valid only if docker is among the popular cards.
    ASSERT_NE(cask, cards.end());
    EXPECT_EQ(cask->action(), BrewPackageCard::Action::macOSOnly);
    m.view->popularGrid()->clickButton(u"docker"_qs);
    EXPECT_TRUE(m.dispatched.isEmpty());
}

TEST(BrewMarket, AnInvalidNameFromOutputCannotBeInstalled)
{
    Market m;
    QTemporaryDir folder;
    const QString marker = folder.path() + u"/x"_qs;
    // No blank inside: search output splits names at white space.
    const QString evil = u"foo;touch${IFS}"_qs + marker;
    // The single quotes keep the fake's own shell from expanding the name, and the bare "search"
    // key answers whatever word is looked up.
    m.brew.script(u"search"_qs, u"printf '==> Formulae\\n%s\\n' '"_qs + evil + u"'\n"_qs);
    m.view->searchField()->setText(u"foo"_qs);
    m.view->searchNow();
    ASSERT_TRUE(waitUntil([&] { return !m.view->isSearching(); }));
    // The name reaches the results unchanged: parsing does not filter it, so the check under test
    // is the one made when the button is clicked.
    ASSERT_EQ(m.resultNames(), QStringList{evil});
    m.vm->shellCommandDispatcher = {}; // a line that got through would run for real
    m.view->resultsGrid()->clickButton(evil);
    EXPECT_TRUE(m.dispatched.isEmpty());
    EXPECT_EQ(m.entriesOf(EntryType::error), QStringList{u"Invalid Homebrew package name: "_qs + evil});
    // A command would run in the background, so its marker file could appear a little late. The
    // checks cover each stage: no dispatched line, an error entry, no file, and no install call to
    // brew.
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(m.brew.calls().join(u'\n').contains(u"install"_qs));
}

// Text in the field outranks a selected category, and the two are cleared separately: back drops
// the category and leaves the text, clear drops the text and brings the category forward again.
TEST(BrewMarket, CategoriesBackButtonAndClear)
{
    Market m;
    ASSERT_EQ(m.view->categoryTiles().size(), 8);
    m.view->categoryTiles().at(3)->click();
    EXPECT_EQ(m.view->mode(), BrewMarketView::Mode::category);
    // isVisibleTo asks whether the button would show if the view did, so the state of the window
    // plays no part.
    EXPECT_TRUE(m.view->backButton()->isVisibleTo(m.view));
    EXPECT_EQ(m.view->categoryHeading(),
              u"Databases ("_qs + QString::number(m.view->categoryPackages().size()) + u" packages)"_qs);
    m.brew.answer(u"search_pg"_qs, u"==> Formulae\npgcli\n"_qs);
    m.view->searchField()->setText(u"pg"_qs);
    EXPECT_EQ(m.view->mode(), BrewMarketView::Mode::search);
    m.view->backButton()->click();
    EXPECT_EQ(m.view->mode(), BrewMarketView::Mode::search) << "back clears only the category";
    EXPECT_FALSE(m.view->selectedCategory());
    // Selected while "pg" is still in the field, so this category becomes visible only after the
    // clear.
    m.view->categoryTiles().at(0)->click();
    m.view->clearButton()->click();
    EXPECT_EQ(m.view->mode(), BrewMarketView::Mode::category);
    EXPECT_TRUE(m.view->searchResults().isEmpty());
}

TEST(BrewMarket, TheSheetOpensOnATapAndInstallClosesItFirst)
{
    Market m;
    m.brew.answer(u"info_--json=v2_wget"_qs,
                  uR"j({"formulae":[{"name":"wget","desc":"Internet file retriever","homepage":"javascript:alert(1)",
                      "versions":{"stable":"1.24"},"dependencies":["openssl@3"],"installed":[]}],"casks":[]})j"_qs);
    m.view->popularGrid()->clickTile(u"wget"_qs);
    // The sheet is built from brew's reply and so appears some time after the tap.
    ASSERT_TRUE(waitUntil([&] { return m.view->sheet() != nullptr; }));
    BrewPackageDetailView *sheet = m.view->sheet();
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheet->size(), QSize(450, 500));
    QList<QUrl> opened;
    // The handler is shared by the whole process and captures a local by reference, so it has to
    // be taken out again before the test ends.
    DesktopServices::setOpenUrlHandler([&](const QUrl &url) {
        opened << url;
        return true;
    });
    ASSERT_NE(sheet->homepageButton(), nullptr);
    sheet->homepageButton()->click();
    EXPECT_TRUE(opened.isEmpty()) << "a javascript: home page opens nothing";
    DesktopServices::setOpenUrlHandler({});
    // QPointer turns null when the sheet is deleted, so the dispatcher below can ask about it
    // whether the sheet was only hidden or already destroyed.
    QPointer<BrewPackageDetailView> guard(sheet);
    bool closedFirst = false;
    // Runs inside the click and records the sheet's state at the moment the line arrives. No shell
    // runs here, so the dispatcher itself completes the command with exit code 0.
    m.vm->shellCommandDispatcher = [&](TerminalViewModel &tab, const CommandRun &run, const QString &line) {
        closedFirst = !guard || !guard->isVisible();
        m.dispatched << line;
        tab.completeCommand(run, 0);
    };
    sheet->actionButton()->click();
    EXPECT_TRUE(closedFirst);
    EXPECT_EQ(m.view->sheet(), nullptr);
    EXPECT_EQ(m.dispatched, QStringList{u"brew install wget"_qs});
}

TEST(BrewMarket, EscapeClosesTheSheetAndAMissingDetailDoesNothing)
{
    Market m;
    m.brew.answer(u"info_--json=v2_htop"_qs,
                  uR"j({"formulae":[{"name":"htop","versions":{"stable":"3.3"},"installed":[]}],"casks":[]})j"_qs);
    m.view->popularGrid()->clickTile(u"htop"_qs);
    ASSERT_TRUE(waitUntil([&] { return m.view->sheet() != nullptr; }));
    QTest::keyClick(m.view->sheet(), Qt::Key_Escape);
    // Checked without waiting: the view must forget its sheet as part of handling the key.
    EXPECT_EQ(m.view->sheet(), nullptr);
    m.view->popularGrid()->clickTile(u"node"_qs); // brew knows nothing: no answer file
    // There is no event to wait for when nothing should happen, so a fixed pause gives the failed
    // lookup time to finish.
    QTest::qWait(500);
    EXPECT_EQ(m.view->sheet(), nullptr);
    EXPECT_TRUE(m.dispatched.isEmpty());
}
