#pragma once

#include "app/MainWindowView.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace Pemrox::Test {

// A main window on a private settings file, theme and focus manager.
struct AppWindow : ::testing::Test
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    ThemeManager theme{defaults};
    FocusManager focus;
    std::unique_ptr<MainWindowView> window;

    void SetUp() override
    {
        window = std::make_unique<MainWindowView>(defaults, theme, focus);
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
