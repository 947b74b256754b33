#include "app/MainWindowView.h"
#include "appearance/ThemeManager.h"
#include "appearance/VisualEffectView.h"
#include "commands/FocusManager.h"
#include "platform/CompositorCheck.h"
#include "platform/UserDefaults.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pemrox"));
    QApplication::setApplicationVersion(QStringLiteral(PEMROX_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);
    Pemrox::VisualEffectView::setCompositorCheck(Pemrox::compositorRunning);

    Pemrox::MainWindowView window(Pemrox::UserDefaults::standard(), Pemrox::ThemeManager::shared(),
                                  Pemrox::FocusManager::shared());
    window.show();
    std::printf("🚀 Pemrox %s started\n", PEMROX_VERSION);
    std::fflush(stdout);
    return app.exec();
}
