// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): a file list card in a
// real main window gives the keyboard back to the input bar on Escape.
#include "app/MainWindowView.h"
#include "app/TerminalContentView.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/files/FileCards.h"
#include "views/files/FileListView.h"
#include "views/files/FileThumbnails.h"
#include "views/input/BottomInputView.h"
#include "views/input/TabContent.h"
#include "views/transcript/CardRegistry.h"

#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Keys sent this way pass through the X server and land wherever the keyboard focus really is,
// which events sent to a chosen widget would not prove. execute() blocks without running this
// program's event loop, so the keys are handled in the waits that follow. A tool that can't be
// started gives a negative code and so counts as failure.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_qs, arguments) == 0;
}

} // namespace

TEST(X11FileCards, EscapeGivesTheTypedKeysBackToTheInputBar)
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    FocusManager &focus = FocusManager::shared(); // the one the input bar serves
    ThumbnailLoader thumbnails;
    // Declared before the window because locals are destroyed in reverse order: the content
    // factory below holds a reference to it.
    CardRegistry registry;
    const CardRegistrations cards = registerFileCards(registry, focus, thumbnails);
    MainWindowView window{defaults, theme, focus};
    // Set before newTab(), so that the first tab already gets its content from this factory.
    window.setTabContentFactory(
        [&](TerminalViewModel &tab, QWidget *parent) { return makeTabContent(tab, registry, parent); });
    window.tabManager().newTab();
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *content = qobject_cast<TabContentView *>(window.contentViewFor(window.tabManager().activeTab())->workingView());
    ASSERT_TRUE(content);
    TerminalViewModel &tab = *window.tabManager().activeTab();
    QLineEdit *field = content->inputBar()->field();
    // xdotool types into whatever has the keyboard, so nothing is sent before the field has it.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));

    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"15"_qs, u"ls"_qs}));
    ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
    FileListView *card = nullptr;
    // The card turns up some time after Return, so each try looks it up afresh and accepts it only
    // when the tab is idle and the card is visible.
    ASSERT_TRUE(waitUntil([&] {
        if (tab.isBusy())
            return false;
        const auto found = window.findChildren<FileListView *>();
        card = found.isEmpty() ? nullptr : found.last();
        return card && card->isVisible();
    }));

    QWidget *footer = card->footerBand();
    // isVisible() stays true for a widget that is scrolled out of sight; a non-empty visible
    // region means part of the footer is really there to click.
    ASSERT_TRUE(waitUntil([&] { return footer->isVisible() && !footer->visibleRegion().isEmpty(); }));
    QTest::mouseClick(footer, Qt::LeftButton, {}, QPoint(footer->width() - 4, footer->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return card->isFocused(); }));
    EXPECT_EQ(focus.currentFocus(), FocusableComponent::fileList());
    EXPECT_FALSE(field->hasFocus());

    ASSERT_TRUE(xdotool({u"key"_qs, u"Escape"_qs}));
    ASSERT_TRUE(waitUntil([&] { return focus.currentFocus() == FocusableComponent::input(); }));
    // The field takes the keyboard a moment after the focus manager says so.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus() && QApplication::focusWidget() == field; }));
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"30"_qs, u"abc"_qs}));
    // The match is exact, so it also shows that nothing of the earlier ls is left in the field.
    EXPECT_TRUE(waitUntil([&] { return field->text() == u"abc"_qs; })) << field->text().toStdString();
}
