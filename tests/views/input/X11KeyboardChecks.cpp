// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): the cards that
// take keys in a real main window, driven by real X key and pointer events.
// For each card: activate it with a click, click the input bar, type a line of
// every letter the card binds: the exact line runs and nothing else happens.
// Then typed text the activated card does not take lands in the input bar.
#include "app/MainWindowView.h"
#include "app/TerminalContentView.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "session/PayloadRecords.h"
#include "recording/PermissionManager.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/ai/AICards.h"
#include "views/files/FileCards.h"
#include "views/git/GitCards.h"
#include "views/git/GitRebaseEditorCard.h"
#include "views/kit/CardButtons.h"
#include "views/packages/BrewListUI.h"
#include "views/packages/PackageCards.h"
#include "views/files/FileListView.h"
#include "views/files/FileThumbnails.h"
#include "views/files/FileViewerView.h"
#include "views/input/BottomInputView.h"
#include "views/input/TabContent.h"
#include "views/input/TerminalOutputView.h"
#include "views/transcript/TranscriptView.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyListView.h"
#include "views/system/ProcessListView.h"
#include "views/system/SystemCards.h"
#include "views/transcript/CardRegistry.h"

#include "RecordedOpens.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_qs, arguments) == 0;
}

bool typeText(const QString &text)
{
    return xdotool({u"type"_qs, u"--delay"_qs, u"25"_qs, text});
}

bool key(const QString &name)
{
    return xdotool({u"key"_qs, name});
}

// Clicks at a point of a widget with the real pointer.
bool click(QWidget *widget, QPoint at)
{
    const QPoint global = widget->mapToGlobal(at);
    return xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(global.x()), QString::number(global.y())})
           && xdotool({u"click"_qs, u"1"_qs});
}

bool clickCentre(QWidget *widget)
{
    return click(widget, widget->rect().center());
}

struct KeyboardWindow : ::testing::Test
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    FocusManager &focus = FocusManager::shared(); // the one the input bars and cards serve
    ThumbnailLoader thumbnails;
    PermissionManager permissions{
        {[] { return DisplaySession::x11; }, [] { return QList<std::pair<QString, bool>>{}; }, [] { return true; },
         [] { return false; }},
        {[](const QString &) { return QString(); }, [](const QString &, const QStringList &) { return false; }}};
    CardRegistry registry;
    CardRegistrations fileCards = registerFileCards(registry, focus, thumbnails);
    CardRegistrations systemCards = registerSystemCards(registry, focus, permissions);
    CardRegistrations gitCards = registerGitCards(registry);
    CardRegistrations aiCards = registerAICards(registry);
    CardRegistrations packageCards = registerPackageCards(registry);
    RecordedOpens opens;
    std::unique_ptr<MainWindowView> window;
    TabContentView *content = nullptr;
    TerminalViewModel *tab = nullptr;
    bool focusRequested = false;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_qs);
        window = std::make_unique<MainWindowView>(defaults, theme, focus);
        window->setTabContentFactory(
            [this](TerminalViewModel &t, QWidget *parent) { return makeTabContent(t, registry, parent); });
        window->tabManager().newTab();
        tab = window->tabManager().activeTab();
        // The tab asks for the input bar shortly after it appears; a card
        // clicked before that request is honoured would lose the keyboard to it.
        QObject::connect(tab, &TerminalViewModel::overlaysChanged, window.get(),
                         [this] { focusRequested = focusRequested || tab->shouldFocusInput(); });
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(waitUntil([&] { return focusRequested && !tab->shouldFocusInput(); }));
        tab->setCurrentPath(dir.path());
        content = qobject_cast<TabContentView *>(window->contentViewFor(tab)->workingView());
        ASSERT_TRUE(content);
        ASSERT_TRUE(waitUntil([&] { return field()->hasFocus(); }));
        QApplication::clipboard()->setText(u"clipboard before"_qs);
    }
    void TearDown() override { window.reset(); }

    QLineEdit *field() const { return content->inputBar()->field(); }

    QStringList commandLines() const
    {
        QStringList lines;
        for (const HistoryEntry &entry : tab->session().history()) {
            if (entry.type == EntryType::command)
                lines << entry.content.toString();
        }
        return lines;
    }
    QString allOutput() const
    {
        QString text;
        for (const HistoryEntry &entry : tab->session().history()) {
            if (entry.type == EntryType::output)
                text += entry.content.toString();
        }
        return text;
    }

    // Types a line and Return, and waits until it ran.
    void runTyped(const QString &line)
    {
        const qsizetype before = tab->session().size();
        ASSERT_TRUE(typeText(line));
        ASSERT_TRUE(key(u"Return"_qs));
        ASSERT_TRUE(waitUntil([&] { return !tab->isBusy() && tab->session().size() >= before + 2; }))
            << field()->text().toStdString();
    }

    // The card of the tab's last entry, once it is on screen.
    template<typename Card>
    Card *newestCard()
    {
        Card *card = nullptr;
        waitUntil([&] {
            card = nullptr;
            if (tab->session().history().isEmpty())
                return false;
            const QString last = tab->session().history().last().id;
            // Not every card class has its own meta-object: found by its C++ type.
            for (QWidget *widget : window->findChildren<QWidget *>()) {
                if (auto *candidate = dynamic_cast<Card *>(widget); candidate && candidate->entryId() == last)
                    card = candidate;
            }
            return card && card->isVisible() && !card->visibleRegion().isEmpty();
        });
        return card;
    }

    // Clicks the input bar, types the line and checks that exactly it ran.
    void typedLineRunsExactly(const QString &line, const QString &output)
    {
        ASSERT_TRUE(clickCentre(field()));
        ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == FocusableComponent::input() && field()->hasFocus(); }));
        runTyped(line);
        EXPECT_EQ(commandLines().last(), line);
        EXPECT_TRUE(allOutput().contains(output)) << allOutput().toStdString();
        EXPECT_EQ(QApplication::clipboard()->text(), u"clipboard before"_qs);
        EXPECT_TRUE(opens.urls.isEmpty());
    }

    // Two lines typed back to back into the focused line, the second right
    // after the first's Enter: both run, in order, letter for letter.
    void twoLinesBackToBack(int tag)
    {
        const QString first = u"echo first%1"_qs.arg(tag);
        const QString second = u"echo second%1"_qs.arg(tag);
        ASSERT_TRUE(typeText(first));
        ASSERT_TRUE(key(u"Return"_qs));
        ASSERT_TRUE(typeText(second));
        ASSERT_TRUE(key(u"Return"_qs));
        ASSERT_TRUE(waitUntil([&] { return !tab->isBusy() && commandLines().contains(second); }, 20000))
            << commandLines().join(u'|').toStdString();
        EXPECT_EQ(commandLines().mid(commandLines().size() - 2), (QStringList{first, second}));
        EXPECT_TRUE(waitUntil([&] { return allOutput().contains(second.mid(5) + u"\n"_qs); }));
        EXPECT_TRUE(allOutput().contains(first.mid(5) + u"\n"_qs)) << allOutput().toStdString();
    }

    // With the card activated, a key it does not bind lands in the input bar.
    void unboundKeyReachesTheLine(QWidget *activator, const FocusableComponent &component)
    {
        ASSERT_TRUE(clickCentre(activator));
        ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == component; }));
        ASSERT_TRUE(typeText(u"x"_qs));
        EXPECT_TRUE(waitUntil([&] { return field()->text() == u"x"_qs && field()->hasFocus(); }))
            << field()->text().toStdString();
        EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
        ASSERT_TRUE(key(u"BackSpace"_qs));
        ASSERT_TRUE(waitUntil([&] { return field()->text().isEmpty(); }));
    }

    void appendProcesses(int count)
    {
        QList<ProcessDisplayItem> items;
        for (int i = 0; i < count; ++i) {
            ProcessDisplayItem item;
            item.id = QString::number(9000 + i);
            item.pid = item.id;
            item.name = u"worker-%1"_qs.arg(i);
            items << item;
        }
        tab->appendRecord(EntryType::processListUI, items);
    }
};

} // namespace

TEST_F(KeyboardWindow, FileViewerLettersGoToTheLineOnceTheInputBarIsClicked)
{
    const QString path = dir.filePath(u"notes.txt"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("first line\nsecond line\n");
    file.close();
    runTyped(u"cat notes.txt"_qs);
    FileViewerView *viewer = newestCard<FileViewerView>();
    ASSERT_TRUE(viewer);

    ASSERT_TRUE(clickCentre(viewer->lines()));
    ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == FocusableComponent::fileViewer(); }));
    // e, c, o and q are the viewer's letters.
    typedLineRunsExactly(u"echo qoce ceo"_qs, u"qoce ceo\n"_qs);
    EXPECT_FALSE(viewer->isEditing());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("first line\nsecond line\n"));
    file.close();

    unboundKeyReachesTheLine(viewer->lines(), FocusableComponent::fileViewer());

    // Activated, its own letters act: c copies.
    ASSERT_TRUE(clickCentre(viewer->lines()));
    ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == FocusableComponent::fileViewer(); }));
    ASSERT_TRUE(typeText(u"c"_qs));
    EXPECT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() == u"first line\nsecond line\n"_qs; }));
    EXPECT_TRUE(field()->text().isEmpty());
    QApplication::clipboard()->setText(u"clipboard before"_qs);

    // The editor: once the input bar is clicked, a typed line is the line's, not the file's.
    ASSERT_TRUE(typeText(u"e"_qs));
    ASSERT_TRUE(waitUntil([&] { return viewer->isEditing() && viewer->editor()->hasFocus(); }));
    typedLineRunsExactly(u"echo edited"_qs, u"edited\n"_qs);
    EXPECT_EQ(viewer->editor()->toPlainText(), u"first line\nsecond line\n"_qs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("first line\nsecond line\n"));
    file.close();
}

TEST_F(KeyboardWindow, AFileThatIsNotUtf8IsShownButNeverEdited)
{
    const QByteArray bytes("caf\xe9 cr\xe8me\r\nna\xefve\n");
    const QString path = dir.filePath(u"latin1.txt"_qs);
    const QString copy = dir.filePath(u"copy.txt"_qs);
    for (const QString &name : {path, copy}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    runTyped(u"cat latin1.txt"_qs);
    EXPECT_TRUE(allOutput().contains(u"latin1.txt: not valid UTF-8 text; shown read-only"_qs)) << allOutput().toStdString();
    // The card is the entry before that line.
    FileViewerView *viewer = nullptr;
    waitUntil([&] {
        const auto cards = window->findChildren<FileViewerView *>();
        viewer = cards.isEmpty() ? nullptr : cards.last();
        return viewer && viewer->isVisible() && !viewer->visibleRegion().isEmpty();
    });
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->buttonTexts().contains(u"Edit"_qs));

    // E is not the card's: it goes to the line; Ctrl+S and typing change nothing.
    ASSERT_TRUE(clickCentre(viewer->lines()));
    ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == FocusableComponent::fileViewer(); }));
    ASSERT_TRUE(typeText(u"e"_qs));
    EXPECT_TRUE(waitUntil([&] { return field()->text() == u"e"_qs; })) << field()->text().toStdString();
    EXPECT_FALSE(viewer->isEditing());
    ASSERT_TRUE(clickCentre(viewer->lines()));
    ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == FocusableComponent::fileViewer(); }));
    ASSERT_TRUE(key(u"ctrl+s"_qs));
    ASSERT_TRUE(typeText(u"E"_qs));
    QTest::qWait(200);
    EXPECT_FALSE(viewer->isEditing());
    EXPECT_FALSE(allOutput().contains(u"File saved"_qs));
    EXPECT_EQ(QProcess::execute(u"cmp"_qs, {path, copy}), 0);
}

TEST_F(KeyboardWindow, FileListGivesTheLineItsKeys)
{
    QFile(dir.filePath(u"a.txt"_qs)).open(QIODevice::WriteOnly);
    runTyped(u"ls"_qs);
    FileListView *list = newestCard<FileListView>();
    ASSERT_TRUE(list);
    QWidget *footer = list->footerBand();
    ASSERT_TRUE(click(footer, QPoint(footer->width() - 4, footer->height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == FocusableComponent::fileList(); }));
    EXPECT_TRUE(list->isFocused());
    typedLineRunsExactly(u"echo listed"_qs, u"listed\n"_qs);
    unboundKeyReachesTheLine(footer, FocusableComponent::fileList());
}

TEST_F(KeyboardWindow, ProcessListMovesWithModifiersAndHandsBackTypedText)
{
    appendProcesses(6);
    ProcessListView *card = newestCard<ProcessListView>();
    ASSERT_TRUE(card);
    LazyListView *rows = card->list();
    ASSERT_TRUE(click(rows->viewport(), QPoint(40, rows->headerHeight() + ProcessListView::rowHeight / 2)));
    ASSERT_TRUE(waitUntil([&] { return card->isFocused(); }));
    EXPECT_EQ(card->selectedIndex(), 0);

    // Held modifiers and their arrows stay with the list.
    ASSERT_TRUE(key(u"shift+Down"_qs));
    ASSERT_TRUE(waitUntil([&] { return card->selectedIndex() == 1; }));
    ASSERT_TRUE(key(u"ctrl+Down"_qs));
    ASSERT_TRUE(waitUntil([&] { return card->selectedIndex() == 2; }));
    ASSERT_TRUE(key(u"shift"_qs));
    ASSERT_TRUE(key(u"Down"_qs));
    ASSERT_TRUE(waitUntil([&] { return card->selectedIndex() == 3; }));
    EXPECT_TRUE(card->isFocused());

    // Return and Escape are the card's, arrows too: a line of them runs as typed.
    typedLineRunsExactly(u"echo kill"_qs, u"kill\n"_qs);
    EXPECT_EQ(card->selectedIndex(), 3);
    unboundKeyReachesTheLine(rows->viewport(), FocusableComponent::processList());
}

TEST_F(KeyboardWindow, EveryLetterTypedAfterAProcessCardArrives)
{
    // The card comes on screen and the user types at once, or after it took the keyboard.
    for (const QString &word : {u"first"_qs, u"second"_qs}) {
        appendProcesses(3);
        if (word == u"second") {
            ProcessListView *card = newestCard<ProcessListView>();
            ASSERT_TRUE(card);
            ASSERT_TRUE(waitUntil([&] { return card->isFocused(); }));
        }
        runTyped(u"echo "_qs + word);
        EXPECT_EQ(commandLines().last(), u"echo "_qs + word);
    }
    // Two process cards: at most one shows the focused state.
    appendProcesses(2);
    ProcessListView *newest = newestCard<ProcessListView>();
    ASSERT_TRUE(newest);
    ASSERT_TRUE(waitUntil([&] { return newest->isFocused(); }));
    int focused = 0;
    for (ProcessListView *card : window->findChildren<ProcessListView *>())
        focused += card->isFocused() ? 1 : 0;
    EXPECT_EQ(focused, 1);
}

TEST_F(KeyboardWindow, NewTabTakesTheKeyboardFromAnActivatedCard)
{
    appendProcesses(3);
    ProcessListView *card = newestCard<ProcessListView>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->isFocused(); }));
    const qsizetype tabs = window->tabManager().tabs().size();
    ASSERT_TRUE(key(u"ctrl+shift+t"_qs));
    ASSERT_TRUE(waitUntil([&] { return window->tabManager().tabs().size() == tabs + 1; }));
    TerminalViewModel *second = window->tabManager().activeTab();
    ASSERT_NE(second, tab);
    auto *secondContent = qobject_cast<TabContentView *>(window->contentViewFor(second)->workingView());
    ASSERT_TRUE(secondContent);
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
    ASSERT_TRUE(typeText(u"abc"_qs));
    EXPECT_TRUE(waitUntil([&] { return secondContent->inputBar()->field()->text() == u"abc"_qs; }))
        << secondContent->inputBar()->field()->text().toStdString();
}

// The other cards that take keys: none binds a letter, and no click on one
// leaves the keyboard anywhere but the input bar.
TEST_F(KeyboardWindow, EveryOtherCardLeavesTheLineItsKeys)
{
    AIFileTreeData tree;
    tree.root.id = u"root"_qs;
    tree.root.name = u"project"_qs;
    tree.root.isDirectory = true;
    AIFileTreeData::TreeNode leaf;
    leaf.id = u"leaf"_qs;
    leaf.name = u"main.cpp"_qs;
    tree.root.children.push_back(leaf);
    FindResultData found;
    found.command = u"find . -name x"_qs;
    found.searchPath = dir.path();
    for (const QString &name : {u"one.txt"_qs, u"two.txt"_qs}) {
        FindResultItem item;
        item.id = name;
        item.name = name;
        item.path = dir.filePath(name);
        found.results << item;
    }
    found.totalCount = found.results.size();
    struct Case
    {
        const char *name;
        std::function<void()> append;
    };
    const Case cases[] = {
        {"brewgrid", [&] { tab->appendRecord(EntryType::brewListUI, BrewListData{}); }},
        {"market", [&] { tab->appendRecord(EntryType::brewMarketUI, BrewMarketData{}); }},
        {"diffviewer", [&] { tab->appendRecord(EntryType::gitDiffViewerUI, GitDiffViewerData{}); }},
        {"rebase", [&] { tab->appendRecord(EntryType::gitRebaseUI, GitRebaseEditorData{}); }},
        {"blame", [&] { tab->appendRecord(EntryType::gitBlameBrowserUI, GitBlameBrowserData{}); }},
        {"conflict", [&] { tab->appendRecord(EntryType::gitConflictUI, GitConflictData{}); }},
        {"jsontree", [&] {
             tab->appendRecord(EntryType::aiJSONViewUI,
                               AIJSONViewData{u"j"_qs, uR"({"a":[1,2],"b":{"c":"d"}})"_qs, u"Data"_qs});
         }},
        {"filetree", [&] { tab->appendRecord(EntryType::aiFileTreeUI, tree); }},
        {"found", [&] { tab->appendRecord(EntryType::findResultsUI, found); }},
    };
    // The folder's files but the window's own settings.
    const auto files = [&] { return QDir(dir.path()).entryList(QDir::Files).filter(QRegularExpression(u"^(?!settings\\.json)"_qs)); };
    const QStringList filesBefore = files();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = tab->session().size();
        c.append();
        ASSERT_EQ(tab->session().size(), before + 1);
        CardView *card = newestCard<CardView>();
        ASSERT_TRUE(card);
        // Its frame, away from its buttons and fields.
        const QPoint corner(6, 6);
        ASSERT_TRUE(click(card, corner));
        typedLineRunsExactly(u"echo "_qs + QString::fromLatin1(c.name), QString::fromLatin1(c.name) + u"\n"_qs);
        ASSERT_TRUE(click(card, corner));
        ASSERT_TRUE(typeText(u"x"_qs));
        EXPECT_TRUE(waitUntil([&] { return field()->text() == u"x"_qs && field()->hasFocus(); }))
            << field()->text().toStdString();
        EXPECT_EQ(focus.currentFocus(), FocusableComponent::input());
        ASSERT_TRUE(key(u"BackSpace"_qs));
        ASSERT_TRUE(waitUntil([&] { return field()->text().isEmpty(); }));
    }
    EXPECT_EQ(files(), filesBefore);
}

// A plan of 100,000 commits coming in slices, at three widths: the chip's
// pointing hand, its menu by click, the wheel over the list, and the line
// still getting every letter typed after a click in the card and right after Enter.
TEST_F(KeyboardWindow, ABigRebasePlanTakesClicksAndTheWheelAndLeavesTheLineItsKeys)
{
    GitRebaseEditorData plan{u"main"_qs, {}};
    for (int i = 0; i < 100'000; ++i)
        plan.entries.append({u"%1"_qs.arg(i, 40, 10, QChar(u'0')), u"c%1"_qs.arg(i, 6, 10, QChar(u'0')),
                             u"Change %1 of the module"_qs.arg(i), u"Ada"_qs, RebaseAction::pick});
    const QString content = encodeRecord(plan).value();
    for (const int width : {800, 1100, 1600}) {
        SCOPED_TRACE(width);
        tab->clearHistory();
        window->resize(width, 800);
        ASSERT_TRUE(waitUntil([&] { return window->width() == width; }));
        tab->appendTypedEntry(EntryType::gitRebaseUI, content);
        auto *card = newestCard<GitRebaseEditorCard>();
        ASSERT_TRUE(card);
        RebaseEntryList *list = card->listArea();
        QWidget *viewport = list->viewport();
        const QPoint chip = list->chipRect(0).center();
        ASSERT_TRUE(viewport->visibleRegion().contains(chip));
        const QPoint global = viewport->mapToGlobal(chip);
        ASSERT_TRUE(xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(global.x()), QString::number(global.y())}));
        EXPECT_TRUE(waitUntil([&] { return viewport->cursor().shape() == Qt::PointingHandCursor; }));
        ASSERT_TRUE(xdotool({u"click"_qs, u"1"_qs}));
        QMenu *menu = card->actionMenu();
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        QAction *squash = menu->actions().at(int(RebaseAction::squash));
        ASSERT_TRUE(click(menu, menu->actionGeometry(squash).center()));
        ASSERT_TRUE(waitUntil([&] { return card->data().entries.at(0).action == RebaseAction::squash; }));

        // Typed text after the click lands in the line.
        ASSERT_TRUE(typeText(u"x"_qs));
        EXPECT_TRUE(waitUntil([&] { return field()->text() == u"x"_qs && field()->hasFocus(); }))
            << field()->text().toStdString();
        ASSERT_TRUE(key(u"BackSpace"_qs));
        ASSERT_TRUE(waitUntil([&] { return field()->text().isEmpty(); }));

        ASSERT_TRUE(xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(viewport->mapToGlobal(viewport->rect().center()).x()),
                             QString::number(viewport->mapToGlobal(viewport->rect().center()).y())}));
        ASSERT_TRUE(xdotool({u"click"_qs, u"--repeat"_qs, u"3"_qs, u"5"_qs}));
        EXPECT_TRUE(waitUntil([&] { return card->listArea()->verticalScrollBar()->value() > 0; }));
        ASSERT_TRUE(waitUntil([&] { return !card->data().partial && card->data().entries.size() == 100'000; }, 30000));
        EXPECT_EQ(card->data().entries.at(0).action, RebaseAction::squash);
        EXPECT_EQ(card->listArea()->rowCount(), 100'000);

        ASSERT_TRUE(clickCentre(field()));
        ASSERT_TRUE(waitUntil([&] { return field()->hasFocus(); }));
        twoLinesBackToBack(width);
    }
}

// Installed packages of 100,000 formulae coming in slices, at three widths:
// the search field takes the click and the typing, its clear button, the
// mode switch and a section header take clicks, and the line still gets
// every letter typed after a click in the card and right after Enter.
TEST_F(KeyboardWindow, ABigBrewListTakesTheSearchAndClicksAndLeavesTheLineItsKeys)
{
    BrewListData data;
    for (int i = 0; i < 100'000; ++i)
        data.packages.append({u"package-%1"_qs.arg(i), u"1.%1.0"_qs.arg(i % 30), u"Does thing %1"_qs.arg(i),
                              std::nullopt, i % 7 == 0});
    data.casks.append({u"firefox"_qs, u"126.0"_qs, u"Web browser"_qs, std::nullopt});
    data.totalCount = 100'001;
    const QString json = encodeRecord(data).value();
    for (const int width : {800, 1100, 1600}) {
        SCOPED_TRACE(width);
        tab->clearHistory();
        window->resize(width, 800);
        ASSERT_TRUE(waitUntil([&] { return window->width() == width; }));
        tab->appendTypedEntry(EntryType::brewListUI, json);
        auto *card = newestCard<BrewListUI>();
        ASSERT_TRUE(card);
        // Clicks a point of a part of the card once the transcript shows it
        // (it follows a growing card's end).
        QScrollBar *bar = content->outputView()->transcript()->verticalScrollBar();
        const auto clickShown = [&](QWidget *part, QPoint at) {
            QPoint last(-1, -1);
            return waitUntil([&] {
                       bar->setValue(0);
                       if (!part->visibleRegion().contains(at))
                           return false;
                       // Where it stays put for a moment (a layout may still move it).
                       const QPoint global = std::exchange(last, part->mapToGlobal(at));
                       QTest::qWait(50);
                       return global == last;
                   })
                   && click(part, at);
        };
        const auto clickShownCentre = [&](QWidget *part) { return clickShown(part, part->rect().center()); };
        // A window wider than the screen (1,600 on a 1,400 screen) has its
        // right end off screen, where the pointer cannot go: a button there
        // is clicked as a program would.
        const auto clickButton = [&](QAbstractButton *button) {
            if (button->screen()->geometry().contains(button->mapToGlobal(button->rect().center())))
                return clickShownCentre(button);
            button->click();
            return true;
        };

        // While it grows: the search takes the click and the letters.
        QLineEdit *search = card->searchField();
        ASSERT_TRUE(clickShownCentre(search));
        ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); }));
        ASSERT_TRUE(typeText(u"fire"_qs));
        EXPECT_TRUE(waitUntil([&] { return search->text() == u"fire"_qs; })) << search->text().toStdString();
        EXPECT_TRUE(field()->text().isEmpty()) << "the search keeps its letters";
        ASSERT_TRUE(waitUntil([&] { return card->data().packages.size() == 100'000 && card->data().casks.size() == 1; }, 30000));
        EXPECT_TRUE(waitUntil([&] { return card->filteredPackages().isEmpty() && card->filteredCasks().size() == 1; }));
        EXPECT_EQ(card->counterText(), u"100000 1 100001 total"_qs);

        CardButton *clear = nullptr;
        for (CardButton *button : card->findChildren<CardButton *>())
            if (button->symbol() == u"xmark.circle.fill"_qs && button->isVisible())
                clear = button;
        ASSERT_TRUE(clear);
        ASSERT_TRUE(clickButton(clear));
        EXPECT_TRUE(waitUntil([&] { return search->text().isEmpty(); }));
        EXPECT_EQ(card->rows(BrewListUI::formulaeKey)->rowCount(), 100'000);

        const auto clickMode = [&](BrewListUI::ViewMode mode) {
            QWidget *modes = card->modeSwitch();
            const QPoint at = card->modeButton(mode).center();
            if (modes->screen()->geometry().contains(modes->mapToGlobal(at)))
                return clickShown(modes, at);
            card->setViewMode(mode);
            return true;
        };
        ASSERT_TRUE(clickMode(BrewListUI::ViewMode::grid));
        EXPECT_TRUE(waitUntil([&] { return card->viewMode() == BrewListUI::ViewMode::grid; }));
        ASSERT_TRUE(clickMode(BrewListUI::ViewMode::list));
        EXPECT_TRUE(waitUntil([&] { return card->viewMode() == BrewListUI::ViewMode::list; }));
        QAbstractButton *formulae = card->sectionHeader(BrewListUI::formulaeKey);
        ASSERT_TRUE(clickShown(formulae, QPoint(30, formulae->height() / 2)));
        EXPECT_TRUE(waitUntil([&] { return !card->expandedSections().contains(BrewListUI::formulaeKey); }));
        QTest::qWait(QApplication::doubleClickInterval() + 100); // a second click, not a double click
        ASSERT_TRUE(clickShown(formulae, QPoint(30, formulae->height() / 2)));
        EXPECT_TRUE(waitUntil([&] { return card->expandedSections().contains(BrewListUI::formulaeKey); }));

        // From the line, a click in the card's rows leaves the letters to the line.
        ASSERT_TRUE(clickCentre(field()));
        ASSERT_TRUE(waitUntil([&] { return field()->hasFocus(); }));
        BrewListRows *rows = card->rows(BrewListUI::formulaeKey);
        ASSERT_TRUE(clickShown(rows, QPoint(200, BrewListRows::rowHeight / 2)));
        ASSERT_TRUE(typeText(u"x"_qs));
        EXPECT_TRUE(waitUntil([&] { return field()->text() == u"x"_qs && field()->hasFocus(); }))
            << field()->text().toStdString() << " / search: " << search->text().toStdString();
        ASSERT_TRUE(key(u"BackSpace"_qs));
        ASSERT_TRUE(waitUntil([&] { return field()->text().isEmpty(); }));

        twoLinesBackToBack(width);
        EXPECT_EQ(search->text(), QString()) << "no line's letters reach the card";
    }
}
