// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): the branch, stash,
// Node.js version, brew list and table cards from records of 10,000 items
// (the last two also of 100,000, typed at while they come) in the transcript of
// a real main window at 800, 1100 and 1600 px, driven by real pointer and key
// events. Far down each list a row's buttons act on that row, texts too long
// for a row end in "…", the stash buttons show on hover in room kept for
// them, and a line typed after a click on a card runs in the input bar
// letter for letter.
#include "app/MainWindowView.h"
#include "app/TerminalContentView.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "session/PayloadRecords.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/features/FeatureCards.h"
#include "views/git/GitBranchCard.h"
#include "views/git/GitCardParts.h"
#include "views/git/GitStashCard.h"
#include "views/input/BottomInputView.h"
#include "views/input/TabContent.h"
#include "views/kit/ClampedText.h"
#include "views/kit/LazyListView.h"
#include "views/kit/LazyWidgetList.h"
#include "views/ai/AITableView.h"
#include "views/packages/BrewListUI.h"
#include "views/packages/NodeVersionManagerUI.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

constexpr int items = 10'000;

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_qs, arguments) == 0;
}

bool moveTo(QWidget *widget, QPoint at)
{
    const QPoint global = widget->mapToGlobal(at);
    return xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(global.x()), QString::number(global.y())});
}

bool click(QWidget *widget, QPoint at)
{
    return moveTo(widget, at) && xdotool({u"click"_qs, u"1"_qs});
}

QString longText(const QString &start)
{
    return start + u"-and-a-name-that-goes-on-and-on"_qs.repeated(8);
}

GitBranchData branches()
{
    GitBranchData data{{}, u"main"_qs};
    for (int i = 0; i < items; ++i) {
        const QString name = (i % 2 ? u"origin/topic-%1"_qs : u"topic-%1"_qs).arg(i);
        data.branches << GitBranchInfo{i == 0 ? u"main"_qs : i % 7 == 0 ? longText(name) : name, i == 0, i % 2 == 1,
                                       u"abc1234"_qs, u"%1 days ago"_qs.arg(i)};
    }
    return data;
}

GitStashData stashes()
{
    GitStashData data;
    for (int i = 0; i < items; ++i)
        data.stashes << GitStashItem{u"stash@{%1}"_qs.arg(i), i % 3 ? u"main"_qs : longText(u"notes"_qs),
                                     i % 3 ? u"WIP on main: change %1"_qs.arg(i)
                                           : u"On topic: a message long enough to need more than two lines "_qs.repeated(10),
                                     u"%1 hours ago"_qs.arg(i), std::nullopt};
    return data;
}

NodeVersionData versions()
{
    NodeVersionData data;
    data.managerName = u"nvm"_qs;
    for (int i = 0; i < items; ++i)
        data.versions << NodeVersion{u"v%1.%2.0"_qs.arg(i / 100).arg(i % 100), i % 2 == 0, false, false,
                                     i % 5 ? std::optional<QString>() : longText(u"Line"_qs)};
    return data;
}

BrewListData brewList(int count)
{
    BrewListData data;
    for (int i = 0; i < count; ++i)
        data.packages << BrewInstalledPackage{u"pkg-%1"_qs.arg(i), u"1.%1.0"_qs.arg(i % 30),
                                              i % 7 ? u"Does thing %1"_qs.arg(i) : longText(u"Describes"_qs),
                                              u"https://example.com/%1"_qs.arg(i), i % 3 == 0};
    for (int i = 0; i < 20; ++i)
        data.casks << BrewInstalledCask{u"cask-%1"_qs.arg(i), u"2.0"_qs, std::nullopt, u"App %1"_qs.arg(i)};
    data.totalCount = count + 20;
    return data;
}

AITableData table(int count)
{
    AITableData data{u"T"_qs, {u"name"_qs, u"size"_qs, u"owner"_qs}, {}, u"Files"_qs, true};
    for (int i = 0; i < count; ++i)
        data.rows.append({u"item %1"_qs.arg(i), QString::number((i * 7919) % 100'000), u"ada"_qs});
    return data;
}

struct ListCardWindow : ::testing::Test
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    FocusManager &focus = FocusManager::shared();
    CardRegistry registry;
    CardRegistrations cards = registerFeatureCards(registry);
    std::unique_ptr<MainWindowView> window;
    TerminalViewModel *tab = nullptr;
    bool focusRequested = false;
    TabContentView *content = nullptr;
    TranscriptView *transcript = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_qs);
        // nvm, as the shell of the tab finds it: it says what it was asked.
        QFile zshrc(testHome() + u"/.zshrc"_qs);
        ASSERT_TRUE(zshrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        zshrc.write("nvm() { print -r -- \"nvm-ran:$*\"; }\n");
        zshrc.close();
        window = std::make_unique<MainWindowView>(defaults, theme, focus);
        window->setTabContentFactory(
            [this](TerminalViewModel &t, QWidget *parent) { return makeTabContent(t, registry, parent); });
        window->tabManager().newTab();
        tab = window->tabManager().activeTab();
        // The tab asks for the input bar shortly after it appears; a card
        // clicked before that request is honoured would lose the keyboard to it.
        QObject::connect(tab, &TerminalViewModel::overlaysChanged, window.get(),
                         [this] { focusRequested = focusRequested || tab->shouldFocusInput(); });
        window->resize(1100, 860);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(waitUntil([&] { return focusRequested && !tab->shouldFocusInput(); }));
        tab->setCurrentPath(dir.path());
        content = qobject_cast<TabContentView *>(window->contentViewFor(tab)->workingView());
        ASSERT_TRUE(content);
        transcript = content->findChild<TranscriptView *>();
        ASSERT_TRUE(transcript);
        ASSERT_TRUE(waitUntil([&] { return field()->hasFocus(); }));
    }
    void TearDown() override
    {
        window.reset();
        QFile::remove(testHome() + u"/.zshrc"_qs);
    }

    QLineEdit *field() const { return content->inputBar()->field(); }

    void setWidth(int width)
    {
        window->resize(width, window->height());
        ASSERT_TRUE(waitUntil([&] { return window->width() == width; })) << "the window manager gave " << window->width();
        QCoreApplication::processEvents();
    }

    // The card of an entry, its row on screen and laid out, holding its whole
    // record (a long one comes in slices).
    template<class Card>
    Card *showCard(int row)
    {
        HistoryEntryRow *widget = nullptr;
        waitUntil([&] {
            transcript->scrollToRow(row);
            transcript->layoutNow();
            widget = transcript->rowWidget(row);
            return widget && widget->shown() == HistoryEntryRow::Shown::card
                   && transcript->model()->pendingDecodeCount() == 0;
        });
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            transcript->layoutNow();
        }
        widget = transcript->rowWidget(row);
        return widget ? dynamic_cast<Card *>(widget->card()) : nullptr;
    }

    // Scrolls the transcript until a point of a widget inside a card is in
    // the middle of the transcript's view.
    void reveal(QWidget *inner, int y)
    {
        QScrollBar *bar = transcript->verticalScrollBar();
        for (int i = 0; i < 10; ++i) {
            const int at = inner->mapTo(transcript->viewport(), QPoint(0, y)).y();
            const int delta = at - transcript->viewport()->height() / 2;
            if (std::abs(delta) < 4)
                break;
            bar->setValue(bar->value() + delta);
            transcript->layoutNow();
            QCoreApplication::processEvents();
        }
    }

    QStringList commandLines() const
    {
        QStringList lines;
        for (const HistoryEntry &entry : tab->session().history())
            if (entry.type == EntryType::command)
                lines << entry.content.toString();
        return lines;
    }
    bool outputContains(const QString &text) const
    {
        for (const HistoryEntry &entry : tab->session().history())
            if (entry.type == EntryType::output && entry.content.toString().contains(text))
                return true;
        return false;
    }

    // After a click on a card, a typed line lands in the input bar and runs as typed.
    void typedLineRuns(const QString &line)
    {
        ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"25"_qs, line}));
        ASSERT_TRUE(waitUntil([&] { return field()->text() == line; })) << field()->text().toStdString();
        EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
        const qsizetype before = tab->session().size();
        ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
        ASSERT_TRUE(waitUntil([&] { return !tab->isBusy() && tab->session().size() >= before + 2; }, 30000));
        EXPECT_EQ(commandLines().last(), line);
    }
};

} // namespace

TEST_F(ListCardWindow, RowButtonsActOnTheirRowAtEveryWidth)
{
    const int branchRow = int(tab->appendRecord(EntryType::gitBranchUI, branches()));
    const int stashRow = int(tab->appendRecord(EntryType::gitStashUI, stashes()));
    const int nodeRow = int(tab->appendRecord(EntryType::nodeVersionUI, versions()));
    for (const int width : {800, 1100, 1600}) {
        SCOPED_TRACE(width);
        ASSERT_NO_FATAL_FAILURE(setWidth(width));
        const QString suffix = QString::number(width);

        // Branches: a short name whole, a long one shortened; the copy
        // button of a row far down copies that row's name.
        auto *branch = showCard<GitBranchCard>(branchRow);
        ASSERT_TRUE(branch);
        const int pick = 14 * (300 + width / 100); // a local branch with a long name
        const QString longName = branch->data().branches[pick].name;
        const QString shortName = branch->data().branches[pick + 2].name;
        qsizetype listRow = -1;
        LazyListView *local = branch->listOf(longName, &listRow);
        ASSERT_EQ(local, branch->localList());
        reveal(local->viewport(), local->rowRect(listRow).center().y());
        const auto cut = branch->rowLayout(longName);
        ASSERT_TRUE(cut);
        EXPECT_TRUE(cut->name.endsWith(u"…"_qs)) << cut->name.toStdString();
        EXPECT_LT(cut->nameRect.right(), cut->copyRect.left());
        EXPECT_LE(cut->dateRect.right(), local->viewport()->width());
        EXPECT_EQ(branch->rowLayout(shortName)->name, shortName);
        QApplication::clipboard()->setText(u"before"_qs);
        ASSERT_TRUE(click(local->viewport(), cut->copyHit.center()));
        EXPECT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() == longName; }))
            << QApplication::clipboard()->text().toStdString();
        EXPECT_EQ(branch->copiedBranch(), longName);
        ASSERT_NO_FATAL_FAILURE(typedLineRuns(u"echo branch-"_qs + suffix));

        // Stashes: hover shows the buttons in room kept for them; each asks
        // about the stash of its row; Escape leaves it.
        auto *stash = showCard<GitStashCard>(stashRow);
        ASSERT_TRUE(stash);
        GitStashList *stashList = stash->list();
        const qsizetype stashPick = 6'000 + width;
        stashList->scrollToRow(stashPick);
        reveal(stashList, stashList->rowRect(stashPick).center().y());
        const QRect message = stashList->rowParts(stashPick).message;
        ASSERT_TRUE(moveTo(stashList, stashList->rowRect(stashPick).center()));
        ASSERT_TRUE(waitUntil([&] {
            return stashList->hoveredRow() == stashPick && stashList->buttons() && stashList->buttons()->isVisible();
        }));
        EXPECT_EQ(stashList->rowParts(stashPick).message, message) << "hovering moves nothing";
        EXPECT_TRUE(stashList->rowRect(stashPick).contains(stashList->buttons()->geometry()));
        for (const auto &[button, verb] :
             {std::pair{stashList->applyButton(), u"Apply"_qs}, {stashList->dropButton(), u"Drop"_qs}}) {
            ASSERT_TRUE(click(button, button->rect().center()));
            // The window manager gives the dialog the keyboard once it is mapped.
            ASSERT_TRUE(waitUntil([&] { return stash->pendingQuestion() && stash->pendingQuestion()->isActiveWindow(); }));
            EXPECT_EQ(stash->pendingQuestion()->text(), u"%1 %2?"_qs.arg(verb, stash->data().stashes.at(stashPick).index));
            ASSERT_TRUE(xdotool({u"key"_qs, u"Escape"_qs}));
            ASSERT_TRUE(waitUntil([&] { return !stash->pendingQuestion(); }));
        }
        const GitStashList::RowParts longRow = stashList->rowParts(6'003);
        EXPECT_TRUE(longRow.lines.last().endsWith(u"…"_qs));
        EXPECT_LE(longRow.lines.size(), 2);
        // Its long branch chip is shortened too: every part stays inside the row.
        EXPECT_TRUE(longRow.chipText.endsWith(u"…"_qs)) << longRow.chipText.toStdString();
        const QRect inRow(QPoint(0, 0), stashList->rowRect(6'003).size());
        for (const QRect &part : {longRow.badge, longRow.chip, longRow.date, longRow.message, longRow.buttons})
            EXPECT_TRUE(inRow.contains(part)) << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
        EXPECT_LT(longRow.chip.right(), longRow.date.left());
        stashList->scrollToRow(6'003);
        reveal(stashList, stashList->rowRect(6'003).center().y());
        ASSERT_TRUE(click(stashList, stashList->rowRect(6'003).topLeft() + QPoint(4, 4)));
        ASSERT_NO_FATAL_FAILURE(typedLineRuns(u"echo stash-"_qs + suffix));

        // Node versions: Install, Default and Uninstall of rows far down hand
        // nvm that row's version.
        auto *node = showCard<NodeVersionManagerUI>(nodeRow);
        ASSERT_TRUE(node);
        const int at = 8'000 + width / 10 * 2; // installed; the next one is not
        LazyListView *list = node->list();
        reveal(list->viewport(), list->rowRect(at).center().y());
        const struct
        {
            qsizetype row;
            QString title;
            QString word;
        } presses[] = {{at + 1, u"Install"_qs, u"install"_qs},
                       {at, u"Default"_qs, u"alias default"_qs},
                       {at, u"Uninstall"_qs, u"uninstall"_qs}};
        for (const auto &press : presses) {
            // Each run's output lands below the card and may scroll it.
            reveal(list->viewport(), list->rowRect(press.row).center().y());
            const QString version = node->rowVersions()[press.row];
            const QRect button = node->buttonRect(version, press.title);
            ASSERT_FALSE(button.isEmpty()) << press.title.toStdString();
            ASSERT_TRUE(click(list->viewport(), button.center()));
            const QString ran = u"nvm-ran:"_qs + press.word + u' ' + version;
            EXPECT_TRUE(waitUntil([&] { return outputContains(ran) && !tab->isBusy(); }, 30000)) << ran.toStdString();
        }
        const NodeVersionManagerUI::RowLayout lts = node->rowLayout(at / 5 * 5);
        ASSERT_EQ(lts.badges.size(), 1);
        EXPECT_LT(lts.badges[0].rect.right(), lts.actions[0].rect.left());
        if (width == 800)
            EXPECT_TRUE(lts.badges[0].text.endsWith(u"…"_qs)) << lts.badges[0].text.toStdString();
        reveal(list->viewport(), list->rowRect(at).center().y());
        ASSERT_TRUE(click(list->viewport(), list->rowRect(at).topLeft() + QPoint(2, 2)));
        ASSERT_NO_FATAL_FAILURE(typedLineRuns(u"echo node-"_qs + suffix));
    }
}

// The brew list and the table: typed at while long records of them come in
// slices; then, at each width, a formula's Upgrade far down copies its own
// line, a header press sorts the table, and typed lines reach the input bar.
TEST_F(ListCardWindow, BrewListAndTableWhileTheyGrowAndAfter)
{
    tab->appendRecord(EntryType::brewListUI, brewList(100'000));
    tab->appendRecord(EntryType::aiTableUI, table(100'000));
    transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->maximum());
    ASSERT_NO_FATAL_FAILURE(typedLineRuns(u"echo while-growing"_qs));
    const int brewRow = int(tab->appendRecord(EntryType::brewListUI, brewList(items)));
    const int tableRow = int(tab->appendRecord(EntryType::aiTableUI, table(items)));
    for (const int width : {800, 1100, 1600}) {
        SCOPED_TRACE(width);
        ASSERT_NO_FATAL_FAILURE(setWidth(width));
        const QString suffix = QString::number(width);

        auto *brew = showCard<BrewListUI>(brewRow);
        ASSERT_TRUE(brew);
        ASSERT_EQ(brew->data().packages.size(), items);
        BrewListRows *rows = brew->rows(BrewListUI::formulaeKey);
        const qsizetype pick = 9'000 + width / 100 * 3; // outdated
        reveal(rows, rows->rowRect(pick).center().y());
        QRect upgrade;
        for (const auto &[hit, button] : rows->buttonRects(pick))
            if (button.tooltip == u"Upgrade"_qs)
                upgrade = hit;
        ASSERT_FALSE(upgrade.isEmpty());
        QApplication::clipboard()->setText(u"before"_qs);
        ASSERT_TRUE(click(rows, upgrade.center()));
        const QString line = u"brew upgrade pkg-%1"_qs.arg(pick);
        EXPECT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() == line; }))
            << QApplication::clipboard()->text().toStdString();
        ASSERT_TRUE(click(rows, rows->rowRect(pick + 1).topLeft() + QPoint(4, 4)));
        ASSERT_NO_FATAL_FAILURE(typedLineRuns(u"echo brew-"_qs + suffix));

        auto *sheet = showCard<AITableView>(tableRow);
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->data().rows.size(), items);
        QWidget *size = sheet->headerCell(1);
        reveal(size, size->height() / 2);
        const bool ascending = sheet->sortColumn() != 1 || !sheet->sortAscending();
        ASSERT_TRUE(click(size, size->rect().center()));
        ASSERT_TRUE(waitUntil([&] { return sheet->sortColumn() == 1 && sheet->sortAscending() == ascending; }));
        const QString first = sheet->sortedRows().first().at(1);
        EXPECT_EQ(first, ascending ? u"0"_qs : u"99999"_qs);
        LazyListView *list = sheet->rowsView();
        ASSERT_TRUE(click(list->viewport(), QPoint(10, 10)));
        ASSERT_NO_FATAL_FAILURE(typedLineRuns(u"echo table-"_qs + suffix));
    }
}
