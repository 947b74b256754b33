// A tab's content view (transcript and input bar) with completion, for the
// input and popup benchmarks.
#pragma once

#include "BenchWidgets.h"

#include "commands/CommandCompletionService.h"
#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"
#include "session/ShellSession.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/TabContent.h"
#include "views/transcript/CardRegistry.h"

#include <QCoreApplication>

#include <memory>

namespace Pemrox::Bench {

struct InputTab : Themes
{
    FocusManager focus;
    CommandCompletionService names{QStringList{}};
    CardRegistry registry;
    TerminalViewModel vm;
    std::unique_ptr<TabContentView> content;

    // In the folder, or in a folder of its own.
    explicit InputTab(const QString &folder = {})
        : vm(ShellSession(folder.isEmpty() ? dir.path() : folder), &store)
    {
        installCompletion(vm, focus, names);
    }
    // The content view at 900 × 700 on show, its first events handled.
    void showContent()
    {
        content = std::make_unique<TabContentView>(vm, registry, theme, focus);
        content->resize(900, 700);
        content->show();
        QCoreApplication::processEvents();
    }
};

} // namespace Pemrox::Bench
