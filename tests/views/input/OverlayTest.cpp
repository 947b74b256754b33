/*
 * Exercises the overlays of a tab, the suggestion popup and the shortcuts list, and then the tab
 * content inside the main window. The view model holds the state: setting its flags and lists has
 * to show, fill or hide the widgets, and clicks and keys on the widgets have to come back as
 * changes in the model. The helpers at the top build suggestion rows and put them into the model
 * in a fixed order. The picture tests save screenshots across themes, two of them with sizes that
 * matter to the layout.
 */
#include "InputFixture.h"

#include "app/MainWindowView.h"
#include "app/TerminalContentView.h"
#include "app/WindowShortcuts.h"
#include "terminal/TabManager.h"
#include "views/input/ShortcutsView.h"
#include "views/input/SuggestionOverlayView.h"

#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Rows are alike except where a test needs a difference: row 1 is an AI action and row 2 has a
// description too long for two lines. The ids depend on the index alone, so two calls with the
// same count give the same suggestions.
QList<Suggestion> manyRows(int count)
{
    QList<Suggestion> rows;
    for (int i = 0; i < count; ++i) {
        const auto type = i == 1 ? Suggestion::Type::aiAction : Suggestion::Type::command;
        rows.append({u"row-%1"_qs.arg(i), type, u"/command%1"_qs.arg(i),
                     i == 2 ? u"A description long enough to need more than two lines in the popup, so that its end "
                              u"is cut off with an ellipsis instead of growing the row any further than that"_qs
                            : u"Runs command number %1"_qs.arg(i),
                     u"/command%1 "_qs.arg(i), i % 2 ? u"sparkles"_qs : u"terminal"_qs});
    }
    return rows;
}

// Raises the flag last, so the popup opens with its rows and selection in place. Each call also
// puts the selection back to row 0, which matters to tests that call it twice.
void showRows(TerminalViewModel &vm, int count)
{
    vm.setSuggestions(manyRows(count));
    vm.setSelectedSuggestionIndex(0);
    vm.setShowSuggestions(true);
}

// The point is in the widget's own coordinates, and the event goes straight to that widget, not to
// a child that may lie under the point.
void click(QWidget *widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

TEST(SuggestionPopup, ShowsWhileRowsAreOfferedAndClosesOnTheDimmedArea)
{
    InputTab tab;
    TabContentView &content = tab.show();
    SuggestionPopupHost &popup = *content.suggestionPopup();
    tab.vm->setShowSuggestions(true);
    EXPECT_FALSE(popup.isVisible()) << "no rows, no popup";
    showRows(*tab.vm, 4);
    ASSERT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.card()->listArea()->count(), 4);
    EXPECT_EQ(popup.card()->listArea()->selectedRow(), 0);

    // A click on the card does not close it; a click beside it does.
    click(&popup, popup.card()->geometry().center());
    EXPECT_TRUE(tab.vm->showSuggestions());
    // Moves the selection off 0, so that the reset to 0 after closing can be seen.
    tab.vm->setSelectedSuggestionIndex(2);
    click(&popup, QPoint(5, 5));
    EXPECT_FALSE(tab.vm->showSuggestions());
    EXPECT_TRUE(tab.vm->suggestions().isEmpty());
    EXPECT_EQ(tab.vm->selectedSuggestionIndex(), 0);
    EXPECT_FALSE(popup.isVisible());
}

TEST(SuggestionPopup, ClickingARowAppliesThatRowNotTheSelectedOne)
{
    InputTab tab;
    TabContentView &content = tab.show();
    showRows(*tab.vm, 3);
    SuggestionListView &list = *content.suggestionPopup()->card()->listArea();
    // Row 0 is selected and row 2 is clicked, so the input shows which of them was applied. Row
    // rectangles are in viewport coordinates, hence the click on the viewport.
    click(list.viewport(), list.rowRect(2).center());
    EXPECT_TRUE(tab.vm->currentInput().startsWith(u"/command2"_qs)) << tab.vm->currentInput().toStdString();
    EXPECT_TRUE(tab.vm->session().history().isEmpty()) << "choosing never runs a command";
}

TEST(SuggestionPopup, TheSelectedRowScrollsIntoTheMiddle)
{
    InputTab tab;
    TabContentView &content = tab.show();
    showRows(*tab.vm, 30);
    SuggestionOverlayView &card = *content.suggestionPopup()->card();
    SuggestionListView &list = *card.listArea();
    EXPECT_EQ(list.height(), SuggestionOverlayView::maxListHeight);
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);

    // Moves the selection through the completion object instead of setting the index, so the steps
    // and the scrolling are tested together: 20 steps down from row 0 end on row 20.
    TabCompletion &completion = *TabCompletion::of(*tab.vm);
    for (int i = 0; i < 20; ++i)
        completion.moveSuggestionSelection(true);
    ASSERT_EQ(tab.vm->selectedSuggestionIndex(), 20);
    EXPECT_EQ(list.selectedRow(), 20);
    const auto rowCentreInView = [&] { return list.rowRect(20).center().y(); };
    ASSERT_TRUE(waitUntil([&] { return std::abs(rowCentreInView() - list.viewport()->height() / 2) <= 2; }))
        << rowCentreInView();

    // An index outside the list marks nothing and scrolls nothing.
    QTest::qWait(SuggestionOverlayView::selectionScrollMs + 50);
    const int held = list.verticalScrollBar()->value();
    // With 30 rows the last index is 29, so 99 matches no row and the list reports -1.
    tab.vm->setSelectedSuggestionIndex(99);
    QTest::qWait(SuggestionOverlayView::selectionScrollMs + 50);
    EXPECT_EQ(list.verticalScrollBar()->value(), held);
    EXPECT_EQ(list.selectedRow(), -1);

    // A new list of the same length keeps the scroll; one of another length starts at the top again.
    tab.vm->setSelectedSuggestionIndex(20);
    QTest::qWait(SuggestionOverlayView::selectionScrollMs + 50);
    const int kept = list.verticalScrollBar()->value();
    ASSERT_GT(kept, 0);
    // This also moves the selection from 20 to 0. The bar is read at once, before the event loop
    // runs again, so the check covers what setting the list itself does to the scroll.
    showRows(*tab.vm, 30);
    EXPECT_EQ(list.verticalScrollBar()->value(), kept);
    showRows(*tab.vm, 12);
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
}

TEST(SuggestionPopup, RowsAreSizedByTheirTextAndHoverFollowsTheRowsSuggestion)
{
    InputTab tab;
    TabContentView &content = tab.show();
    showRows(*tab.vm, 30);
    SuggestionListView &list = *content.suggestionPopup()->card()->listArea();
    EXPECT_GE(list.rowRect(0).height(), SuggestionRow::rowHeightMin);
    EXPECT_EQ(list.rowRect(1).height(), list.rowRect(0).height()) << "one line of description each";
    EXPECT_GT(list.rowRect(2).height(), list.rowRect(0).height()) << "two lines, and no more";
    // QRect::bottom() is top + height - 1, so a row at 40 with height 20 ends at 59 and the next
    // must start at 60, without gap or overlap.
    EXPECT_EQ(list.rowRect(3).top(), list.rowRect(2).bottom() + 1);
    EXPECT_EQ(list.rowAt(list.rowRect(2).center().y()), 2);

    QTest::mouseMove(list.viewport(), list.rowRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return list.hoveredRow() == 1; }));
    // Changes a copy and sets it back. Row 5 differs but row 1 does not, so the hover on row 1 has
    // to survive the new list.
    QList<Suggestion> same = tab.vm->suggestions();
    same[5].label = u"changed elsewhere"_qs;
    tab.vm->setSuggestions(same);
    EXPECT_EQ(list.hoveredRow(), 1) << "the hovered row kept its suggestion";
    // The id alone is changed; the same text under a new id must lose the hover.
    same[1].id = u"new"_qs;
    tab.vm->setSuggestions(same);
    EXPECT_EQ(list.hoveredRow(), -1) << "a new suggestion is a new row";
}

TEST(SuggestionPopup, PicturesInTwoThemes)
{
    for (const auto theme : {TerminalTheme::berlin, TerminalTheme::istanbul}) {
        for (const QSize size : {QSize(600, 360), QSize(900, 640)}) {
            // A new tab for each picture, with the theme set before it is shown, so nothing
            // carries over from the one before.
            InputTab tab;
            tab.theme.setCurrentTheme(theme);
            TabContentView &content = tab.show(size);
            for (int i = 0; i < 30; ++i)
                tab.vm->appendOutputEntry(u"transcript text behind the popup, line %1\n"_qs.arg(i));
            showRows(*tab.vm, 8);
            // Selects the AI action row, so the pictures show that kind of row selected.
            tab.vm->setSelectedSuggestionIndex(1);
            QTest::qWait(600); // the glow fades in
            const SuggestionPopupHost &popup = *content.suggestionPopup();
            EXPECT_TRUE(popup.rect().contains(popup.card()->geometry())) << "the list gives up rows to fit";
            saveShot(content, u"suggestion-popup-%1-%2"_qs.arg(displayName(theme).toLower().remove(u' ')).arg(size.width()));
        }
    }
}

TEST(ShortcutsOverlay, ListsTheWindowShortcutsWithLinuxKeys)
{
    const QList<ShortcutGroup> groups = shortcutGroups();
    const QList<ShortcutCategory> window = shortcutOverlayCategories();
    // Has to stop the test on a mismatch, since the loops index both lists with one counter.
    ASSERT_EQ(groups.size(), window.size());
    for (qsizetype g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].title, window[g].title);
        EXPECT_EQ(groups[g].icon, window[g].icon);
        ASSERT_EQ(groups[g].shortcuts.size(), window[g].shortcuts.size());
        for (qsizetype i = 0; i < groups[g].shortcuts.size(); ++i) {
            EXPECT_EQ(groups[g].shortcuts[i].keys, window[g].shortcuts[i].keys) << groups[g].shortcuts[i].description.toStdString();
            EXPECT_EQ(groups[g].shortcuts[i].description, window[g].shortcuts[i].description);
        }
    }
    // Two literal values as well, because comparing the lists with each other would not notice an
    // error they share.
    EXPECT_EQ(groups[1].shortcuts[0].keys, u"Ctrl+Shift+T"_qs);
    EXPECT_EQ(groups[1].shortcuts[2].keys, u"Alt+1-9"_qs);
}

TEST(ShortcutsOverlay, EscapeTheCloseButtonAndAClickOutsideAllClose)
{
    InputTab tab;
    TabContentView &content = tab.show({900, 640});
    ShortcutsView &overlay = *content.shortcutsOverlay();

    // The assertions inside return from the lambda alone, which is why it returns void; the loop
    // below then still checks that the overlay closed.
    const std::function<void()> ways[] = {
        [&] {
            ASSERT_TRUE(waitUntil([&] { return overlay.hasFocus(); })) << "it takes the keyboard";
            // Other keys pass on.
            QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_qs);
            // An event starts out accepted, so the mark is cleared first. Otherwise a key nobody
            // handled would look taken.
            other.setAccepted(false);
            QApplication::sendEvent(&overlay, &other);
            EXPECT_FALSE(other.isAccepted());
            EXPECT_TRUE(tab.vm->showShortcuts());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        },
        [&] { overlay.closeButton()->click(); },
        [&] {
            click(&overlay, overlay.card()->geometry().center());
            EXPECT_TRUE(tab.vm->showShortcuts()) << "a click on the card does nothing";
            click(&overlay, QPoint(4, 4));
        },
    };
    // Names the way in a failure message: 0 is Escape, 1 the close button and 2 the click outside.
    int n = 0;
    for (const auto &close : ways) {
        tab.vm->setShowShortcuts(true);
        ASSERT_TRUE(overlay.isVisible());
        close();
        EXPECT_FALSE(tab.vm->showShortcuts()) << "way " << n;
        EXPECT_FALSE(overlay.isVisible()) << "way " << n;
        ++n;
    }
}

TEST(ShortcutsOverlay, PicturesInTwoThemes)
{
    for (const auto theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        InputTab tab;
        tab.theme.setCurrentTheme(theme);
        TabContentView &content = tab.show({900, 640});
        tab.vm->setShowShortcuts(true);
        // Lets the overlay lay itself out and paint before the picture is taken.
        QApplication::processEvents();
        saveShot(content, u"shortcuts-overlay-"_qs + displayName(theme).toLower().remove(u' '));
    }
}

TEST(TabContent, TheMainWindowShowsItForEveryTab)
{
    // Declared in order of use, so the window is destroyed before the registry its factory refers
    // to, and the settings folder goes last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    FocusManager focus;
    CardRegistry registry;
    MainWindowView window(defaults, theme, focus);
    window.setTabContentFactory(
        [&registry](TerminalViewModel &tab, QWidget *parent) { return makeTabContent(tab, registry, parent); });
    window.resize(1000, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Tabs opened from now on get the factory's content.
    window.tabManager().newTab();
    TerminalViewModel *tab = window.tabManager().activeTab();
    ASSERT_TRUE(tab);
    // The cast gives null for any other kind of widget, so the check below proves that the
    // factory's content was used.
    auto *content = qobject_cast<TabContentView *>(window.contentViewFor(tab)->workingView());
    ASSERT_TRUE(content);
    QTest::keyClicks(content->inputBar()->field(), u"echo from the window"_qs);
    QTest::keyClick(content->inputBar()->field(), Qt::Key_Return);
    // Two entries are the command and its output. Asking for not busy alone could pass before the
    // Return is handled.
    ASSERT_TRUE(waitUntil([&] { return tab->session().size() >= 2 && !tab->isBusy(); }));
    QTest::qWait(100);
    saveShot(window, u"main-window-tab"_qs);
}
