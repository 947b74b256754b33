#pragma once

// A tab for the input view tests: a view model on a temporary folder with
// completion installed, a private theme, focus manager and settings store,
// and the tab's full content (transcript, input bar, popup, overlay).

#include "CardShots.h"

#include "appearance/ThemeManager.h"
#include "commands/CommandCompletionService.h"
#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"
#include "platform/UserDefaults.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/BottomInputView.h"
#include "views/input/TabContent.h"
#include "views/transcript/CardRegistry.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace Pemrox::Test {

struct InputTab
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + u"/defaults.json"_qs};
    ThemeManager theme{store};
    FocusManager focus;
    CommandCompletionService names{QStringList{}};
    CardRegistry registry;
    std::unique_ptr<TerminalViewModel> vm;
    std::unique_ptr<TabContentView> content;

    explicit InputTab(const QString &folder = {})
    {
        vm = std::make_unique<TerminalViewModel>(ShellSession(folder.isEmpty() ? dir.path() : folder), &store);
        installCompletion(*vm, focus, names);
    }
    ~InputTab()
    {
        content.reset();
        if (vm)
            vm->shutdown();
    }

    // Builds the content (after the test has prepared the settings) and shows it active.
    TabContentView &show(QSize size = {900, 600})
    {
        content = std::make_unique<TabContentView>(*vm, registry, theme, focus);
        content->resize(size);
        // The window draws the theme background behind a tab.
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, theme.backgroundColor());
        content->setPalette(palette);
        content->setAutoFillBackground(true);
        content->show();
        content->activateWindow();
        QApplication::setActiveWindow(content.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(content.get()));
        QApplication::processEvents();
        return *content;
    }
    BottomInputView &bar() { return *content->inputBar(); }
    InputField &field() { return *content->inputBar()->field(); }

    bool commandDone(qsizetype index) const
    {
        const auto &history = vm->session().history();
        return index < history.size() && history.at(index).completedAt.has_value() && !vm->isBusy();
    }
};

// Saves a widget's picture as NAME.png in $PEMROX_CARD_SHOTS when it is set.
inline void saveShot(QWidget &widget, const QString &name)
{
    saveCardShot(widget, name);
}

} // namespace Pemrox::Test
