// The Node.js versions card: its row states, the warning, the nvm lines its
// buttons hand to a real tab (nvm a logging function of the test HOME), and
// every state in two themes; with PEMROX_CARD_SHOTS=DIR the pictures are
// saved there.
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/packages/NodeVersionManagerUI.h"
#include "views/packages/PackageCards.h"
#include "terminal/ShellCommandRouter.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include "CardFixture.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Without the last argument the release has no LTS name, and so no LTS badge.
NodeVersion release(const QString &version, bool installed, bool isDefault, bool current,
                    std::optional<QString> lts = std::nullopt)
{
    return NodeVersion{version, installed, isDefault, current, std::move(lts)};
}

// Two rows are default and two are current, which works because a row's buttons follow from its
// own flags. The five rows cover the flag combinations an installed release can have, plus one
// that is not installed.
NodeVersionData listing()
{
    NodeVersionData data;
    data.currentVersion = u"v20.18.1"_qs;
    data.managerName = u"System"_qs;
    data.versions = {release(u"v23.5.0"_qs, false, false, false),
                     release(u"v22.12.0"_qs, true, false, false, u"Jod"_qs),
                     release(u"v20.18.1"_qs, true, false, true, u"Iron"_qs),
                     release(u"v18.20.5"_qs, true, true, false, u"Hydrogen"_qs),
                     release(u"v16.20.2"_qs, true, true, true)};
    return data;
}

// Lays a card out at a width, on screen.
void show(QWidget &widget, int width = 640)
{
    // The first resize only settles the width. After the events the height that goes with that
    // width can be asked for, with the size hint as fallback when the widget reports none. The
    // last round of events lets the widget be laid out and painted before a test reads positions
    // from it.
    widget.resize(width, 10);
    QCoreApplication::processEvents();
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    QCoreApplication::processEvents();
}

// Clicks a row's button where it is painted; false when the row has none.
bool clickButton(NodeVersionManagerUI &card, const QString &version, const QString &title)
{
    // Rows are painted by the list and have no button widgets, so the press goes to the viewport
    // at the button's centre. An empty rect means that the row has no such button; callers check
    // the returned false, so a missing button cannot pass as a click without effect.
    const QRect button = card.buttonRect(version, title);
    if (button.isEmpty())
        return false;
    QTest::mouseClick(card.list()->viewport(), Qt::LeftButton, {}, button.center());
    return true;
}

} // namespace

TEST(NodeVersionCard, WordsActionsAndWarnings)
{
    // ASCII letters, digits, dot, underscore and hyphen pass unquoted; a word with anything else
    // goes into single quotes, where the shell expands nothing. A single quote cannot stand inside
    // such quotes, so it closes them, adds an escaped quote and opens them again: it's becomes
    // 'it'\''s'. An accented letter is quoted too.
    const std::pair<QString, QString> words[] = {
        {u"v22.1.0"_qs, u"v22.1.0"_qs},
        {u"lts_iron-2"_qs, u"lts_iron-2"_qs},
        {u"v1 x"_qs, u"'v1 x'"_qs},
        {u"it's"_qs, u"'it'\\''s'"_qs},
        {u"$(touch x);"_qs, u"'$(touch x);'"_qs},
        {u"vé"_qs, u"'vé'"_qs},
        {u""_qs, u"''"_qs},
    };
    for (const auto &[version, word] : words)
        EXPECT_EQ(NodeVersionManagerUI::shellWord(version), word) << version.toStdString();
    // Only the version is quoted. The command part is used as it is, so it has to bring its own
    // trailing space.
    EXPECT_EQ(NodeVersionManagerUI::commandLine(u"nvm install "_qs, u"v1 x"_qs), u"nvm install 'v1 x'"_qs);

    // isInstalled, isDefault, isCurrent -> the row's end.
    const std::tuple<bool, bool, bool, QStringList> states[] = {
        {false, true, true, {u"Install"_qs}},
        {true, false, false, {u"Default"_qs, u"Uninstall"_qs}},
        {true, false, true, {u"Default"_qs, u"Active"_qs}},
        {true, true, false, {u"Uninstall"_qs}},
        {true, true, true, {u"Active"_qs}},
    };
    // A release that is not installed offers Install alone, whatever its other flags say. For an
    // installed one, Default goes away when it is the default already, and Active takes the place
    // of Uninstall when it is current, so the running version cannot be removed from here.
    for (const auto &[installed, isDefault, current, shown] : states)
        EXPECT_EQ(NodeVersionManagerUI::rowActions(release(u"v1"_qs, installed, isDefault, current)), shown)
            << installed << isDefault << current;

    NodeVersionData data;
    EXPECT_TRUE(NodeVersionManagerUI::showsWarning(data));
    // With no manager name the title falls back to the plain word "manager".
    EXPECT_EQ(NodeVersionManagerUI::warningTitle(data), u"No versions found for manager"_qs);
    data.managerName = u"System"_qs;
    EXPECT_EQ(NodeVersionManagerUI::warningTitle(data), u"No versions found for System"_qs);
    // One listed version is enough to end the warning, even one that is not installed.
    data.versions = {release(u"v1"_qs, false, false, false)};
    EXPECT_FALSE(NodeVersionManagerUI::showsWarning(data));
    data.managerName = u"none"_qs;
    EXPECT_TRUE(NodeVersionManagerUI::showsWarning(data)) << "\"none\" wins over a list";
    EXPECT_EQ(NodeVersionManagerUI::warningTitle(data), u"No Node Version Manager found"_qs);
}

TEST(NodeVersionCard, RowsFollowThePayloadAndButtonsHandLinesOn)
{
    CardFixture f;
    QStringList lines;
    // The card runs nothing itself: it passes the finished line to this callback, so the test can
    // collect the lines without a shell.
    NodeVersionManagerUI card(listing(), f.theme, [&](const QString &line) { lines << line; });
    EXPECT_EQ(card.header()->title(), u"node versions"_qs);
    EXPECT_EQ(card.headerVersion(), u"v20.18.1"_qs);
    EXPECT_FALSE(card.isShowingWarning());
    // Payload order, nothing sorted or dropped.
    EXPECT_EQ(card.rowVersions(), (QStringList{u"v23.5.0"_qs, u"v22.12.0"_qs, u"v20.18.1"_qs, u"v18.20.5"_qs,
                                               u"v16.20.2"_qs}));
    // Active is listed among the actions although it cannot be pressed; its empty button rect
    // further down is what sets it apart.
    EXPECT_EQ(card.shownActions(u"v20.18.1"_qs), (QStringList{u"Default"_qs, u"Active"_qs}));
    // The LTS badge comes before the default one, and a release with neither has no badges at all.
    EXPECT_EQ(card.shownBadges(u"v18.20.5"_qs), (QStringList{u"LTS: Hydrogen"_qs, u"DEFAULT"_qs}));
    EXPECT_TRUE(card.shownBadges(u"v23.5.0"_qs).isEmpty());
    // The presses below land on positions inside the list, so the card first needs a real width
    // and height.
    show(card);
    EXPECT_TRUE(card.buttonRect(u"v20.18.1"_qs, u"Uninstall"_qs).isEmpty());
    EXPECT_TRUE(card.buttonRect(u"v20.18.1"_qs, u"Active"_qs).isEmpty()) << "a label, not a button";

    EXPECT_TRUE(clickButton(card, u"v23.5.0"_qs, u"Install"_qs));
    EXPECT_TRUE(clickButton(card, u"v22.12.0"_qs, u"Default"_qs));
    EXPECT_TRUE(clickButton(card, u"v18.20.5"_qs, u"Uninstall"_qs));
    EXPECT_TRUE(clickButton(card, u"v22.12.0"_qs, u"Uninstall"_qs));
    // The lines stand in the order of the clicks. Default turns into nvm's alias command, the
    // other two into the command of the same name.
    EXPECT_EQ(lines, (QStringList{u"nvm install v23.5.0"_qs, u"nvm alias default v22.12.0"_qs,
                                  u"nvm uninstall v18.20.5"_qs, u"nvm uninstall v22.12.0"_qs}));
    EXPECT_EQ(card.rowVersions().size(), 5) << "a press changes nothing on the card";
    // A click on the row beside its buttons, or on the Active label, runs nothing.
    const NodeVersionManagerUI::RowLayout active = card.rowLayout(card.rowOf(u"v20.18.1"_qs));
    QTest::mouseClick(card.list()->viewport(), Qt::LeftButton, {}, active.version.rect.center());
    QTest::mouseClick(card.list()->viewport(), Qt::LeftButton, {}, active.actions.last().rect.center());
    EXPECT_EQ(lines.size(), 4);

    // Too narrow for the version and its badges: they end in "…" and leave
    // the buttons their room.
    NodeVersionData narrow;
    narrow.managerName = u"nvm"_qs;
    // The version is 100 characters long, 16 plus six times 14, and has to share 360 pixels with
    // two badges and a button.
    narrow.versions = {release(u"v22.12.0-nightly"_qs + u"20241231abcdef"_qs.repeated(6), true, true, false,
                               u"Jod with a very long release-line name"_qs)};
    NodeVersionManagerUI small(narrow, f.theme);
    show(small, 360);
    const NodeVersionManagerUI::RowLayout cut = small.rowLayout(0);
    EXPECT_TRUE(cut.version.text.endsWith(u"…"_qs)) << cut.version.text.toStdString();
    ASSERT_EQ(cut.badges.size(), 2);
    ASSERT_EQ(cut.actions.size(), 1);
    // Room is given from the right: the button keeps its full title, and the badges and the
    // version in front of it are the parts that shrink.
    EXPECT_LE(cut.badges.last().rect.right(), cut.actions[0].rect.left());
    EXPECT_LT(cut.version.rect.right(), cut.badges[0].rect.left());
    // The text is measured in the font the badge is expected to use. It needs 8 pixels beyond its
    // own width inside the rect, and one more pixel is allowed for rounding. A badge shortened in
    // its rect but not in its text would fail here.
    for (const auto &badge : cut.badges)
        EXPECT_LE(QFontMetrics(cardFont(10, QFont::Bold)).horizontalAdvance(badge.text) + 8, badge.rect.width() + 1)
            << badge.text.toStdString();
    EXPECT_EQ(cut.actions[0].text, u"Uninstall"_qs);

    // No manager: the warning and the current version as the one row.
    NodeVersionData none;
    // The row is made up from the current version alone, as no list exists. It counts as installed
    // and current but not as default, which gives the actions Default and Active, and its LTS
    // badge reads System.
    none.managerName = u"none"_qs;
    none.currentVersion = u"v20.0.0"_qs;
    card.setRecord(none);
    EXPECT_TRUE(card.isShowingWarning());
    EXPECT_EQ(card.rowVersions(), QStringList{u"v20.0.0"_qs});
    EXPECT_EQ(card.shownBadges(u"v20.0.0"_qs), QStringList{u"LTS: System"_qs});
    EXPECT_EQ(card.shownActions(u"v20.0.0"_qs), (QStringList{u"Default"_qs, u"Active"_qs}));

    // Nothing listed and no runtime: the warning alone, no header version.
    card.setRecord(NodeVersionData{std::nullopt, std::nullopt, {}, u"System"_qs});
    EXPECT_TRUE(card.isShowingWarning());
    EXPECT_TRUE(card.rowVersions().isEmpty());
    // QString compares a null and an empty string as equal, so this accepts either.
    EXPECT_EQ(card.headerVersion(), QString());
    card.setRecord(NodeVersionData{u""_qs, std::nullopt, {}, std::nullopt});
    EXPECT_TRUE(card.rowVersions().isEmpty()) << "an empty current version gives no row";
}

// Through the registered card on a tab with its own router: the line runs in
// the tab's shell, where nvm comes from ~/.nvm/nvm.sh as its installer wires
// it into ~/.zshrc, and no command entry is written.
TEST(NodeVersionCard, InstallRunsNvmWithTheVersionAsOneArgument)
{
    CardFixture f;
    const QString home = testHome();
    const QString log = home + u"/.nvm/log"_qs;
    ASSERT_TRUE(QDir().mkpath(home + u"/.nvm"_qs));
    // The wait below looks for this file, so a log left by an earlier run would end it before nvm
    // was called.
    QFile::remove(log);
    {
        // The inner block closes both files at its end, so their contents are on disk before a
        // shell reads them.
        QFile nvm(home + u"/.nvm/nvm.sh"_qs);
        ASSERT_TRUE(nvm.open(QIODevice::WriteOnly | QIODevice::Truncate));
        nvm.write("nvm() { printf '%s\\n' \"$#\" \"$@\" >> \"$NVM_DIR/log\"; }\n");
        QFile zshrc(home + u"/.zshrc"_qs);
        ASSERT_TRUE(zshrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The test for a non-empty file keeps the shell quiet when the script is absent, and the
        // backslash before the dot keeps an alias from taking its place.
        zshrc.write("export NVM_DIR=\"$HOME/.nvm\"\n[ -s \"$NVM_DIR/nvm.sh\" ] && \\. \"$NVM_DIR/nvm.sh\"\n");
    }
    // A failed ASSERT leaves the test by return, and the guard still runs then, so later tests do
    // not start shells with this .zshrc. It is declared before the view model and therefore runs
    // after that is destroyed.
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(home + u"/.zshrc"_qs);
        QDir(home + u"/.nvm"_qs).removeRecursively();
    });

    CardRegistry registry;
    const CardRegistrations cards = registerPackageCards(registry);
    QTemporaryDir folder;
    TerminalViewModel vm(ShellSession(folder.path()), &f.store);
    vm.shellCommandDispatcher = ShellCommandRouter::defaultDispatcher();
    TranscriptModel model(vm, f.theme, registry);
    NodeVersionData data;
    data.currentVersion = u"v20.0.0"_qs;
    data.managerName = u"System"_qs;
    data.versions = {release(u"v1 x"_qs, false, false, false), release(u"v20.0.0"_qs, true, false, true)};
    vm.appendTypedEntry(EntryType::nodeVersionUI, *encodeRecord(data));
    // The row decodes the stored record and creates its card on its own time, which is why the
    // test waits for the card before casting it.
    HistoryEntryRow row(vm.session().history().last(), model);
    ASSERT_TRUE(waitUntil([&] { return row.card() != nullptr; }));
    auto *card = dynamic_cast<NodeVersionManagerUI *>(row.card());
    ASSERT_TRUE(card);
    EXPECT_TRUE(registry.card(EntryType::nodeVersionUI)->presentation.fullWidth);

    show(row, 700);
    // The card's own entry is already in the history, so the final loop looks just at what the
    // click added.
    const qsizetype before = vm.session().history().size();
    ASSERT_TRUE(clickButton(*card, u"v1 x"_qs, u"Install"_qs));
    // The log appears while the command is still running, so the tab must also be idle again
    // before the history is checked. The long limit leaves time for a shell to start.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(log) && !vm.isBusy(); }, 60000));
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(logFile.readAll()), u"2\ninstall\nv1 x\n"_qs);
    for (qsizetype i = before; i < vm.session().history().size(); ++i)
        EXPECT_NE(vm.session().history().at(i).type, EntryType::command) << "no command entry";
}

// A long list comes in slices: the card ends as the one built from the whole record.
TEST(NodeVersionCard, SlicedEndsLikeTheWholeRecord)
{
    CardFixture f;
    CardRegistry registry;
    const CardRegistrations cards = registerPackageCards(registry);
    QTemporaryDir folder;
    TerminalViewModel vm(ShellSession(folder.path()), &f.store);
    TranscriptModel model(vm, f.theme, registry);
    model.setOffThreadDecodeSize(1); // every record on the worker, in slices
    NodeVersionData data;
    data.currentVersion = u"v3.1.0"_qs;
    data.managerName = u"nvm"_qs;
    // Row 31 is v3.1.0, the same as the current version above. It is odd and so not installed, and
    // row 5 is the default without being installed, so flags that contradict each other have to
    // survive the slicing as well.
    for (int i = 0; i < 800; ++i)
        data.versions << release(u"v%1.%2.0"_qs.arg(i / 10).arg(i % 10), i % 2 == 0, i == 5, i == 31);
    vm.appendTypedEntry(EntryType::nodeVersionUI, *encodeRecord(data));
    HistoryEntryRow row(vm.session().history().last(), model);
    // The card can be there before its last slice, so its existence alone is not enough: no decode
    // may be pending either.
    ASSERT_TRUE(waitUntil([&] { return row.card() != nullptr && model.pendingDecodeCount() == 0; }));
    auto *card = dynamic_cast<NodeVersionManagerUI *>(row.card());
    ASSERT_TRUE(card);
    NodeVersionManagerUI whole(data, f.theme, {});
    show(row, 700);
    show(whole, 700 - 20);
    EXPECT_EQ(card->data(), data);
    // Equal data does not prove an equal card. The row count and the list height also show whether
    // the rows that came late were given their room.
    const auto shown = [](const NodeVersionManagerUI &c) {
        return QStringList{c.rowVersions().join(u','), c.headerVersion(), QString::number(c.list()->rowCount()),
                           QString::number(c.list()->height())};
    };
    EXPECT_EQ(shown(*card), shown(whole));
}

TEST(NodeVersionCard, ManyVersionsPaintOnlyTheRowsOnScreen)
{
    CardFixture f;
    NodeVersionData data;
    data.managerName = u"nvm"_qs;
    // Row i is named after i / 100 and i % 100, so row 70,000 is v700.0.0, even and installed, and
    // row 70,001 is v700.1.0, which is not. The two clicks at the end rely on this.
    for (int i = 0; i < 100'000; ++i)
        data.versions << release(u"v%1.%2.0"_qs.arg(i / 100).arg(i % 100), i % 2 == 0, false, false);
    QStringList lines;
    auto *card = new NodeVersionManagerUI(data, f.theme, [&](const QString &line) { lines << line; });
    // A window onto the card, as the transcript scrolls it.
    QScrollArea window;
    window.setWidgetResizable(true);
    // The scroll area takes ownership of the card, and as it may resize it, the card gets the
    // window's width and keeps its own full height.
    window.setWidget(card);
    window.resize(700, 600);
    window.show();
    QCoreApplication::processEvents();
    LazyListView *list = card->list();
    // Qt limits a widget to 16,777,215 pixels, so with this many rows the check can hold only
    // while a row is at most 167 pixels high.
    EXPECT_EQ(list->height(), 100'000 * list->rowHeight()) << "every row, no scrolling inside";
    // Scrolling down with a margin of 200 leaves the top of row 70,000 about 200 pixels above the
    // lower edge of a 600 pixel window. Some 400 pixels of earlier rows are then in view, which is
    // where the lower bound of 69,980 comes from.
    window.ensureVisible(0, list->mapTo(card, QPoint(0, 70'000 * list->rowHeight())).y(), 0, 200);
    QCoreApplication::processEvents();
    const auto [first, last] = list->lastPaintedRows();
    EXPECT_GE(first, 69'980);
    EXPECT_LE(first, 70'000);
    EXPECT_LT(last - first, 40);
    // Installed and not: each row's button names its own version.
    EXPECT_TRUE(clickButton(*card, u"v700.1.0"_qs, u"Install"_qs));
    EXPECT_TRUE(clickButton(*card, u"v700.0.0"_qs, u"Uninstall"_qs));
    EXPECT_EQ(lines, (QStringList{u"nvm install v700.1.0"_qs, u"nvm uninstall v700.0.0"_qs}));
}

TEST(NodeVersionCard, EveryStateInTwoThemes)
{
    CardFixture f;
    NodeVersionData none;
    none.managerName = u"none"_qs;
    none.currentVersion = u"v20.18.1"_qs;
    const NodeVersionData states[] = {listing(), none, NodeVersionData{std::nullopt, std::nullopt, {}, u"System"_qs},
                                      NodeVersionData{std::nullopt, std::nullopt, {}, std::nullopt}};
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        QWidget root;
        // A plain widget paints no background of its own choice; with the fill and the palette the
        // picture shows the cards on the theme's background colour.
        root.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, f.theme.backgroundColor());
        root.setPalette(palette);
        root.setFixedWidth(560);
        auto *column = new QVBoxLayout(&root);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        for (const auto &state : states)
            column->addWidget(new NodeVersionManagerUI(state, f.theme));
        // Runs once before the window is shown and once after, since the cards may ask for another
        // height when they have been laid out on screen.
        const auto fit = [&] { root.resize(560, column->totalHeightForWidth(560)); };
        fit();
        root.show();
        QCoreApplication::processEvents();
        fit();
        QCoreApplication::processEvents();
        ASSERT_FALSE(saveCardShot(root, u"node-versions-"_qs + overrideKey(theme)).isNull());
    }
}
