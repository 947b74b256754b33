#pragma once

#include "app/MainWindowView.h"
#include "app/TerminalContentView.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/BottomInputView.h"
#include "views/input/TabContent.h"
#include "views/input/TerminalOutputView.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/TerminalCommandRow.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace Pemrox::Test {

// Gives every tab of the window the tab content the app shows.
inline void showAppTabContent(MainWindowView &window, CardRegistry &registry)
{
    window.setTabContentFactory(
        [&registry](TerminalViewModel &tab, QWidget *parent) { return makeTabContent(tab, registry, parent); });
}

// The tab content the window shows for a tab.
inline TabContentView *tabContent(MainWindowView &window, TerminalViewModel *tab)
{
    TerminalContentView *content = window.contentViewFor(tab);
    return content ? qobject_cast<TabContentView *>(content->workingView()) : nullptr;
}

// The transcript's rows as shown: "❯ " and the command for a command row,
// the painted text of an output row.
inline QStringList shownRows(TabContentView &content)
{
    TranscriptView *transcript = content.outputView()->transcript();
    transcript->layoutNow();
    QStringList rows;
    for (int i = 0; i < transcript->model()->rowCount(); ++i) {
        const HistoryEntryRow *row = transcript->rowWidget(i);
        if (!row)
            continue;
        if (const auto *command = qobject_cast<TerminalCommandRow *>(row->content()))
            rows << QStringLiteral("❯ ") + command->commandText();
        else if (const StyledTextView *text = row->textView())
            rows << text->styledLines().text().text;
    }
    return rows;
}

// A main window on a private settings file, theme and focus manager, with
// the app's tab content.
struct AppWindow : ::testing::Test
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    ThemeManager theme{defaults};
    FocusManager &focus = FocusManager::shared(); // the one the input bars serve
    CardRegistry cards;
    std::unique_ptr<MainWindowView> window;

    void SetUp() override
    {
        window = std::make_unique<MainWindowView>(defaults, theme, focus);
        showAppTabContent(*window, cards);
        window->resize(1000, 600);
    }
    void TearDown() override { window.reset(); }

    TabManager &tabs() { return window->tabManager(); }
    void openTabs(int count)
    {
        while (tabs().tabs().size() < count)
            tabs().newTab();
    }
};

} // namespace Pemrox::Test
