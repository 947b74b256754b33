/*
 * Drives a main window with synthetic clicks, keys and drags, and checks that tab model and
 * widgets agree. Most tests share the AppWindow fixture, aliased under several names so that
 * results are grouped by topic. A test usually changes one side, through tabs() or a widget, and
 * reads the result from the other. Results that arrive later through the event loop are polled
 * with waitUntil, while the rest must hold as soon as the call returns. The settings test at the
 * end builds its own defaults, theme and window, because it has to damage the settings file before
 * that file is loaded.
 */
#include "AppFixture.h"

#include "app/SettingsNotice.h"
#include "app/SplitScreenView.h"
#include "app/TabItem.h"
#include "app/TopBarView.h"
#include "platform/NotificationCenter.h"
#include "recording/ScreenshotService.h"

#include <QDir>

#include <QFile>
#include <QTextEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Pemrox;
using Pemrox::Test::AppWindow;
using Pemrox::Test::shownRows;
using Pemrox::Test::tabContent;

namespace {

// A separator becomes a dash instead of being skipped, so an index in the returned list is also
// the index in menu->actions(). ContextMenuListsOnlyWhatApplies uses this to look up an action by
// its label.
QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return texts;
}

// Delivers one drag event straight to the widget, without a running QDrag. DragEnter is sent as
// such, and any other type goes out as a drop.
void sendDrag(QWidget *target, QEvent::Type type)
{
    // Both the data and the event can live on the stack, because sendEvent returns only after the
    // target has handled the event. The text stays "0" even when a test drags tab 1, so the order
    // expected there depends on the index stored by beginDrag and not on this payload.
    QMimeData mime;
    mime.setText(QStringLiteral("0"));
    const QPoint at = target->rect().center();
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    } else {
        QDropEvent event(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

} // namespace

using TabStripTest = AppWindow;

TEST_F(TabStripTest, ClickSelectsAndHoverCloseButtonCloses)
{
    openTabs(3);
    window->show();
    Pemrox::TabStrip *strip = window->topBar()->tabStrip();
    ASSERT_EQ(strip->itemCount(), 3);
    QTest::mouseClick(strip->item(0), Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(tabs().activeTabIndex(), 0);
    EXPECT_TRUE(strip->item(0)->isActive());
    EXPECT_FALSE(strip->item(2)->isActive());

    // Without hovering the close slot is a gap: a click there selects.
    TabItem *last = strip->item(2);
    // The same point is clicked twice, first without hover and then with it, so only the hover
    // state can explain the different outcome.
    const QPoint close = last->closeButtonRect().center();
    QTest::mouseClick(last, Qt::LeftButton, {}, close);
    EXPECT_EQ(tabs().tabs().size(), 3);
    EXPECT_EQ(tabs().activeTabIndex(), 2);
    // Hovering must not resize the item. Otherwise the tabs would shift under the pointer and the
    // point computed above would miss the button.
    const QSize width = last->size();
    last->setHovered(true);
    EXPECT_EQ(last->size(), width);
    QTest::mouseClick(last, Qt::LeftButton, {}, close);
    EXPECT_EQ(tabs().tabs().size(), 2);
    // The model has dropped the tab by the time the click returns, but the strip is given time to
    // catch up.
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return strip->itemCount() == 2; }));
    EXPECT_EQ(strip->item(1)->title(), QStringLiteral("Terminal — zsh"));
}

TEST_F(TabStripTest, TheActiveTabIsScrolledIntoView)
{
    window->show();
    Pemrox::TabStrip *strip = window->topBar()->tabStrip();
    // The item's rectangle is mapped into viewport coordinates and must fit there completely, so a
    // tab cut off at the edge does not count. A missing item gives false, which keeps waitUntil
    // polling while the strip still lacks an item for the active index.
    const auto activeInView = [&] {
        const TabItem *active = strip->item(tabs().activeTabIndex());
        if (!active)
            return false;
        const QRect place(active->mapTo(strip->viewport(), QPoint(0, 0)), active->size());
        return strip->viewport()->rect().contains(place);
    };
    // New tabs, Alt+N style selection and closing, each past the strip's width.
    openTabs(13);
    EXPECT_TRUE(Pemrox::Test::waitUntil(activeInView)) << "the 13th tab";
    tabs().selectTab(0);
    EXPECT_TRUE(Pemrox::Test::waitUntil(activeInView)) << "the first again";
    tabs().selectTab(12);
    EXPECT_TRUE(Pemrox::Test::waitUntil(activeInView));
    // Index 12 was both the last tab and the active one, so another tab has to become active and
    // be scrolled to.
    tabs().closeTab(12);
    EXPECT_TRUE(Pemrox::Test::waitUntil(activeInView)) << "after closing the last";
}

TEST_F(TabStripTest, NewTabMenuAddsTab)
{
    QMenu *menu = window->topBar()->newTabButton()->menu();
    // Stops the test before at(0) is used on an empty menu.
    ASSERT_EQ(menu->actions().size(), 1);
    // QMenu shows the part after the tab character in its shortcut column, so the shortcut belongs
    // to the text compared here.
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("New Tab\tCtrl+Shift+T"));
    menu->actions().at(0)->trigger();
    // The fixture starts with one tab. The new one makes two and, at index 1, becomes the active
    // tab.
    EXPECT_EQ(tabs().tabs().size(), 2);
    EXPECT_EQ(tabs().activeTabIndex(), 1);
}

TEST_F(TabStripTest, ContextMenuListsOnlyWhatApplies)
{
    TabItem *only = window->topBar()->tabStrip()->item(0);
    // The menu is built without a parent, so nothing else deletes it and the unique_ptr has to.
    std::unique_ptr<QMenu> single(only->buildContextMenu(nullptr));
    EXPECT_EQ(menuTexts(single.get()),
              (QStringList{QStringLiteral("New Tab"), QStringLiteral("Duplicate Tab"), QStringLiteral("—"),
                           QStringLiteral("Close Tab")}));
    // Index 3 is "Close Tab", because the separator takes index 2.
    single->actions().at(3)->trigger(); // the last tab stays
    EXPECT_EQ(tabs().tabs().size(), 1);

    openTabs(3);
    Pemrox::TabStrip *strip = window->topBar()->tabStrip();
    std::unique_ptr<QMenu> rightmost(strip->item(2)->buildContextMenu(nullptr));
    // Nothing lies to the right of the last tab, so that entry is left out, while closing the
    // others still makes sense.
    EXPECT_FALSE(menuTexts(rightmost.get()).contains(QStringLiteral("Close Tabs to Right")));
    EXPECT_TRUE(menuTexts(rightmost.get()).contains(QStringLiteral("Close All Other Tabs")));
    std::unique_ptr<QMenu> first(strip->item(0)->buildContextMenu(nullptr));
    const QStringList texts = menuTexts(first.get());
    ASSERT_EQ(texts.size(), 6);
    first->actions().at(texts.indexOf(QStringLiteral("Close Tabs to Right")))->trigger();
    // The menu belonged to tab 0 of three, so tabs 1 and 2 go and one remains.
    EXPECT_EQ(tabs().tabs().size(), 1);
}

TEST_F(TabStripTest, DraggedTabEndsWhereDropped)
{
    openTabs(3);
    // The view model pointers are kept as identities. Positions change during the drag, so an
    // index alone could not tell which tab moved.
    const QList<TerminalViewModel *> before = tabs().tabs();
    Pemrox::TabStrip *strip = window->topBar()->tabStrip();
    EXPECT_EQ(strip->item(0)->beginDrag(), QStringLiteral("0"));
    sendDrag(strip->item(1), QEvent::DragEnter);
    EXPECT_EQ(tabs().tabs().at(1), before.at(0)); // moves live
    sendDrag(strip->item(2), QEvent::DragEnter);
    sendDrag(strip->item(2), QEvent::Drop);
    // With tabs A, B, C and A dragged, entering item 1 gives B, A, C and entering item 2 gives B,
    // C, A. The drop keeps that order and only has to end the drag by clearing draggedTabIndex.
    EXPECT_EQ(tabs().tabs(), (QList<TerminalViewModel *>{before.at(1), before.at(2), before.at(0)}));
    EXPECT_FALSE(tabs().draggedTabIndex.has_value());

    // Dropped back on its own place: nothing moves, the drag still ends.
    strip->item(1)->beginDrag();
    sendDrag(strip->item(1), QEvent::DragEnter);
    sendDrag(strip->item(1), QEvent::Drop);
    EXPECT_EQ(tabs().tabs().at(1), before.at(2));
    EXPECT_FALSE(tabs().draggedTabIndex.has_value());
    // A drop with no drag from the strip fails and moves nothing.
    EXPECT_FALSE((TabDropDelegate{&tabs(), 0}.performDrop()));
    EXPECT_EQ(tabs().tabs().at(0), before.at(1));
}

TEST_F(TabStripTest, SplitPairMarksSecondMemberAndTogglesButton)
{
    openTabs(6);
    tabs().selectTab(2);
    tabs().moveTab(3, 5); // the pair's partner is no longer next to it
    tabs().toggleSplitScreen();
    const auto group = tabs().groupContainingTab(2);
    // The group is an optional and is dereferenced below, so the test has to stop here if the
    // split made none.
    ASSERT_TRUE(group.has_value());
    Pemrox::TabStrip *strip = window->topBar()->tabStrip();
    // The expected position is read from the group itself, so the check holds wherever the partner
    // ended up. The first member must stay unmarked, as must every tab outside the pair. The
    // streamed index tells which tab failed.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(strip->item(i)->showsGroupMarker(), i == group->tabIndices.at(1)) << i;
    ActionButton *split = window->topBar()->splitButton();
    EXPECT_EQ(split->icon(), QStringLiteral("rectangle"));
    EXPECT_TRUE(split->isActive());
    EXPECT_EQ(split->toolTip(), QStringLiteral("Exit Split Screen (Ctrl+S)"));
    // The tooltip names what the next click will do, so leaving the split has to turn it back.
    split->click();
    EXPECT_EQ(split->toolTip(), QStringLiteral("Split Screen (Ctrl+S)"));
    EXPECT_EQ(window->topBar()->settingsButton()->toolTip(), QStringLiteral("Settings (Ctrl+,)"));
}

TEST_F(TabStripTest, RedButtonQuits)
{
    openTabs(2);
    int quits = 0;
    // The quit action is replaced with a counter, so the click can be observed without ending the
    // test process. Two tabs are open to show that the button acts on the application and not on a
    // single tab.
    window->topBar()->quitApplication = [&] { ++quits; };
    window->topBar()->closeButton()->click();
    EXPECT_EQ(quits, 1);
}

using SplitScreen = AppWindow;

TEST_F(SplitScreen, DividerClampsBetweenTwentyAndEightyPercent)
{
    openTabs(2);
    tabs().selectTab(0);
    tabs().toggleSplitScreen();
    window->show();
    SplitScreenView *split = window->splitScreenView();
    ASSERT_NE(split, nullptr);
    // The divider position is a fraction of this width. The values passed below lie several widths
    // out, so only the limits of 0.2 and 0.8 can produce the expected results.
    const int w = split->width();
    EXPECT_DOUBLE_EQ(split->dividerPosition(), 0.5);
    split->updateDividerPosition(-5.0 * w, w);
    EXPECT_DOUBLE_EQ(split->dividerPosition(), 0.2);
    split->updateDividerPosition(10.0 * w, w);
    EXPECT_DOUBLE_EQ(split->dividerPosition(), 0.8);
    // The 8 pixels of the divider are taken from the right pane. At a width of 1000 and a position
    // of 0.8, the left pane gets 800, the divider 8 and the right pane 192. One pixel of rounding
    // is allowed here, but the three widths must still add up exactly.
    EXPECT_NEAR(split->rightPane()->width(), 0.2 * w - 8, 1);
    EXPECT_EQ(split->leftPane()->width() + 8 + split->rightPane()->width(), w);
}

TEST_F(SplitScreen, DividerFollowsPointerOnlyAfterTenPoints)
{
    openTabs(2);
    tabs().toggleSplitScreen();
    window->show();
    SplitScreenView *split = window->splitScreenView();
    ASSERT_NE(split, nullptr);
    SplitDivider *divider = split->divider();
    const QPoint grab = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, grab);
    // Six pixels stay below the threshold of ten, so this counts as a press with a slight tremor
    // and must not move the divider.
    QTest::mouseMove(divider, grab + QPoint(6, 0));
    EXPECT_DOUBLE_EQ(split->dividerPosition(), 0.5);
    EXPECT_FALSE(divider->isDragging());
    QTest::mouseMove(divider, grab + QPoint(100, 0));
    EXPECT_TRUE(divider->isDragging());
    EXPECT_TRUE(divider->isHighlighted());
    // Once the drag starts, the full distance from the press point counts, including the part
    // below the threshold. On a split 1000 pixels wide, 100 pixels move the divider from 0.5 to
    // 0.6.
    EXPECT_NEAR(split->dividerPosition(), 0.5 + 100.0 / split->width(), 0.002);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, grab + QPoint(100, 0));
    EXPECT_FALSE(divider->isDragging());
}

TEST_F(SplitScreen, EachPaneKeepsItsTabAndFocus)
{
    openTabs(2);
    tabs().selectTab(0);
    tabs().toggleSplitScreen();
    window->show();
    // A widget reports hasFocus() only while its window is active, so the focus checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    SplitScreenView *split = window->splitScreenView();
    ASSERT_NE(split, nullptr);
    TerminalViewModel *left = tabs().tabs().at(0);
    TerminalViewModel *right = tabs().tabs().at(1);
    // Tab 0 was active when the split was made, so it takes the left pane and tab 1 the right.
    // Addresses are compared to prove that the panes show these very models.
    EXPECT_EQ(&split->leftPane()->content()->viewModel(), left);
    EXPECT_EQ(&split->rightPane()->content()->viewModel(), right);
    auto *leftView = qobject_cast<TabContentView *>(split->leftPane()->content()->workingView());
    auto *rightView = qobject_cast<TabContentView *>(split->rightPane()->content()->workingView());
    ASSERT_TRUE(leftView && rightView);
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return leftView->inputBar()->field()->hasFocus(); }));
    // Unsent text lives only in the input field, so it reveals whether the left pane's view
    // survives the change of focus.
    leftView->inputBar()->field()->setText(QStringLiteral("half typed"));

    // The click goes to the transcript's viewport, the child that receives mouse events in a
    // QTextEdit. Clicking the output must activate the pane and still put the keyboard focus into
    // its input field.
    QTest::mouseClick(rightView->outputView()->transcript()->viewport(), Qt::LeftButton);
    EXPECT_EQ(tabs().activeTabIndex(), 1);
    EXPECT_TRUE(split->rightPane()->isActive());
    EXPECT_FALSE(split->leftPane()->isActive());
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return rightView->inputBar()->field()->hasFocus(); }));
    EXPECT_EQ(leftView->inputBar()->field()->text(), QStringLiteral("half typed"));
    EXPECT_EQ(window->splitScreenView(), split); // the same split, the same divider

    // Leaving the split shows the active tab alone, with its own view.
    tabs().toggleSplitScreen();
    // The click made the right tab active, so its view is the one that remains. It must be the
    // same view object that contentViewFor returns.
    EXPECT_EQ(window->currentContent(), window->contentViewFor(right));
}

using Window = AppWindow;

TEST_F(Window, GroupWithAStaleIndexShowsTheSingleTab)
{
    openTabs(2);
    tabs().selectTab(0);
    tabs().toggleSplitScreen();
    ASSERT_NE(window->splitScreenView(), nullptr);
    // Closing one member of the pair leaves nothing to show beside tab 0, so the window has to
    // return to that tab's own view.
    tabs().closeTab(1); // the group falls apart
    EXPECT_EQ(window->splitScreenView(), nullptr);
    EXPECT_EQ(window->currentContent(), window->contentViewFor(tabs().tabs().at(0)));
}

TEST_F(Window, TypedCommandAndItsOutputShow)
{
    window->show();
    TabContentView *view = tabContent(*window, tabs().activeTab());
    ASSERT_NE(view, nullptr);
    QTest::keyClicks(view->inputBar()->field(), QStringLiteral("echo hi-there"));
    QTest::keyClick(view->inputBar()->field(), Qt::Key_Return);
    // The field is emptied as soon as Return is handled, before any output has arrived.
    EXPECT_TRUE(view->inputBar()->field()->text().isEmpty());
    // Rows are compared whole, so the typed line "❯ echo hi-there" cannot be mistaken for the
    // output row "hi-there".
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return shownRows(*view).contains(u"hi-there\n"_qs); }));
    EXPECT_EQ(shownRows(*view).first(), u"❯ echo hi-there"_qs);
}

TEST_F(Window, TranslucencyFollowsSettingCompositorAndTheme)
{
    // The compositor answer is injected, so the result does not depend on the desktop that runs
    // the tests.
    window->setCompositorCheck([] { return true; });
    EXPECT_TRUE(window->isTranslucent());
    // Qt stores window opacity in steps of 1/255, about 0.004, so 0.98 cannot be read back
    // exactly. Full opacity can, which is why 1.0 is compared without this tolerance.
    EXPECT_NEAR(window->windowOpacity(), 0.98, 0.005);
    // Only the stored setting changes. The window has to pick it up without being told.
    defaults.setValue(MainWindowView::translucentKey, false);
    EXPECT_FALSE(window->isTranslucent());
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);

    window->show();
    const QPoint inside(window->width() / 2, window->height() / 2);
    theme.setCurrentTheme(TerminalTheme::nord);
    EXPECT_EQ(window->background()->grab().toImage().pixelColor(inside), theme.backgroundColor());
    defaults.setValue(MainWindowView::translucentKey, true);
    EXPECT_NEAR(window->windowOpacity(), 0.98, 0.005);

    // No compositor: opaque whatever the setting says.
    window->setCompositorCheck([] { return false; });
    // The setting is still true from the step above, so the missing compositor alone accounts for
    // the opaque window.
    EXPECT_FALSE(window->isTranslucent());
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
}

TEST_F(Window, WelcomeOverlayShowsAgainOnNotification)
{
    // A plain widget has no animation that could hide it, so its visibility follows the flag and
    // the notification alone.
    auto *overlay = new QWidget;
    window->setWelcomeOverlay(overlay);
    window->show();
    EXPECT_TRUE(overlay->isVisible());
    tabs().setShowWelcomeOverlay(false);
    EXPECT_FALSE(overlay->isVisible());
    NotificationCenter::shared().post(QStringLiteral("showWelcomeAnimation"));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window->rect());
}

TEST_F(Window, FailedScreenshotShowsAlert)
{
    QDir().mkpath(Pemrox::Test::testHome());
    // An ordinary file takes the name of the screenshot folder, so the folder cannot be created
    // and saving fails. The home folder has to exist first, because QFile does not create missing
    // parents.
    QFile blocker(Pemrox::Test::testHome() + QStringLiteral("/Pemrox Screenshots"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScreenshotService service;
    service.revealFile = [](const QString &) {};
    window->setScreenshotService(&service);
    window->show();
    QKeyEvent screenshot(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // The key event goes directly to the window's handler, and true means that the shortcut was
    // recognised, not that the screenshot was saved.
    EXPECT_TRUE(window->handleAppKeyDown(screenshot));
    QMessageBox *alert = nullptr;
    // The alert appears later, so it is looked up by object name among the window's children until
    // it exists.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] {
        alert = window->findChild<QMessageBox *>(QStringLiteral("screenshotFailedAlert"));
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->text(), QStringLiteral("Screenshot Failed"));
    EXPECT_TRUE(alert->informativeText().startsWith(u"Failed to save screenshot: "));
    EXPECT_EQ(alert->buttons().size(), 1);
    alert->close();
    // Frees the folder name again for tests that run later with the same home.
    QFile::remove(blocker.fileName());
}

// A settings file cut in the middle: the window starts with the last good
// settings and says once which file was set aside; a sound file says nothing.
TEST(SettingsLoadNotice, TellsWhatWasSetAsideAndRestored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pemrox/settings.json"));
    {
        // The inner scope destroys these defaults before the file is cut, so they cannot write to
        // it afterwards. It also covers the quiet case, where settings without a load problem give
        // no message box.
        UserDefaults before(path);
        before.setValue(QStringLiteral("selectedTheme"), QStringLiteral("Nord"));
        QWidget window;
        EXPECT_EQ(showSettingsLoadNotice(before, &window), nullptr);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    // Empties the file before the first half is written back, so nothing of the old ending remains
    // and the JSON breaks off in the middle.
    file.resize(0);
    file.write(whole.left(whole.size() / 2));
    file.close();

    UserDefaults defaults(path);
    // The value is still there although its file was cut, so it must come from the last good
    // settings.
    EXPECT_EQ(defaults.stringValue(QStringLiteral("selectedTheme")), QStringLiteral("Nord"));
    ThemeManager theme(defaults);
    FocusManager focus;
    MainWindowView window(defaults, theme, focus);
    window.show();
    // The box deletes itself after it is closed. QPointer turns null at that moment, which lets
    // the last line wait for the deletion without touching a dead object.
    QPointer<QMessageBox> box = showSettingsLoadNotice(defaults, &window);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Settings Restored"));
    const QString aside = defaults.loadProblem()->setAsidePath;
    EXPECT_TRUE(QFile::exists(aside));
    EXPECT_TRUE(box->text().contains(aside)) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("The last good settings were restored."))) << box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return box.isNull(); }));
}
