#pragma once

#include <functional>

class QWidget;

namespace Pemrox {

// Sets the slash commands' app hooks: /aspect resizes the active window (or
// else the main one) within its screen's available area, /exit calls quit.
void installSlashCommandHooks(QWidget &mainWindow, std::function<void()> quit);

} // namespace Pemrox
