/*
 * Fills the shared hook object with two callbacks, one that finds the window to resize along with
 * its screen area, and one that quits.
 */
#include "app/SlashCommandWindow.h"

#include "commands/SlashCommands.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace Pemrox {

void installSlashCommandHooks(QWidget &mainWindow, std::function<void()> quit)
{
    SlashCommandAppHooks &hooks = SlashCommandAppHooks::shared();
    // Runs at each call, so it sees the window active at that time. The hooks are shared and may
    // outlive the main window, hence the QPointer.
    hooks.activeWindow = [main = QPointer<QWidget>(&mainWindow)]() -> std::optional<SlashCommandWindow> {
        QWidget *active = QApplication::activeWindow();
        QWidget *target = active ? active->window() : main.data();
        if (!target)
            return std::nullopt;
        QScreen *screen = target->screen() ? target->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        // The main window is frameless, so its geometry is its frame.
        return SlashCommandWindow{screen->availableGeometry(), [window = QPointer<QWidget>(target)](const QRect &frame) {
                                      // The window may have closed between the lookup and the
                                      // resize.
                                      if (window)
                                          window->setGeometry(frame);
                                  }};
    };
    hooks.quit = std::move(quit);
}

} // namespace Pemrox
