#include "app/AppDelegate.h"
#include "app/AppInfoView.h"
#include "app/MainWindowView.h"
#include "app/SettingsNotice.h"
#include "app/SlashCommandWindow.h"
#include "appearance/AppLook.h"
#include "appearance/AppSettings.h"
#include "appearance/FontsAhead.h"
#include "appearance/IconMap.h"
#include "appearance/ThemeTransitionManager.h"
#include "app/ThemeTransitionView.h"
#include "app/TopBarView.h"
#include "app/WelcomeOverlayView.h"
#include "appearance/ThemeManager.h"
#include "appearance/VisualEffectView.h"
#include "commands/FocusManager.h"
#include "features/Features.h"
#include "features/RecordingModule.h"
#include "packages/DependencyManager.h"
#include "platform/AfterStart.h"
#include "platform/CompositorCheck.h"
#include "platform/DesktopServices.h"
#include "platform/MemoryRelease.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/features/FeatureCards.h"
#include "views/features/ModuleViews.h"
#include "views/input/TabContent.h"
#include "views/kit/SettingsPageRegistry.h"
#include "views/packages/ToolInstallDialog.h"
#include "views/settings/SettingsPages.h"
#include "views/settings/SettingsServices.h"
#include "views/settings/SettingsView.h"
#include "views/transcript/CardRegistry.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#ifndef PEMROX_BUILD_NUMBER
#define PEMROX_BUILD_NUMBER "1"
#endif

namespace {

// The developer-tool set-up as the permissions page sees it.
class DependencyManagerStatus final : public Pemrox::ToolSetUpStatus
{
public:
    explicit DependencyManagerStatus(Pemrox::DependencyManager &manager)
        : m_manager(manager)
    {
        connect(&manager, &Pemrox::DependencyManager::changed, this, &ToolSetUpStatus::changed);
    }
    bool isInstalling() const override { return m_manager.isInstalling(); }
    std::optional<QString> installationError() const override { return m_manager.installationError(); }
    QSet<QString> installedTools() const override { return m_manager.installedTools(); }
    void cancelInstallation() override { m_manager.cancelInstallation(); }

private:
    Pemrox::DependencyManager &m_manager;
};

// Ends the start once the window's first frame is on screen.
class FirstFrameWatch final : public QObject
{
public:
    explicit FirstFrameWatch(QWindow *window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // On the next turn, after the frame this expose paints.
            QTimer::singleShot(0, this, [this] {
                Pemrox::endStart();
                deleteLater();
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    using namespace Pemrox;
    // While the application connects to the display.
    FontConfigurationAhead fontConfiguration;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pemrox"));
    QApplication::setApplicationVersion(QStringLiteral(PEMROX_VERSION));
    // Caches and look-ups ahead of use start once the window is up.
    holdStart();
    AppInfoView::bundleInfo() = {{QStringLiteral("CFBundleShortVersionString"), QStringLiteral(PEMROX_VERSION)},
                                 {QStringLiteral("CFBundleVersion"), QStringLiteral(PEMROX_BUILD_NUMBER)}};

    // The first argument Qt left: a pemrox:// URL or a folder.
    const QStringList arguments = QApplication::arguments().mid(1);
    const QString request = arguments.isEmpty() ? QString() : AppDelegate::requestFromArgument(arguments.first());

    // The session bus is asked on a worker while the theme, the features and the window are set up.
    SingleInstance instance;
    instance.startClaim();
    drawAppIconAhead();
    IconMap::listIconsAhead();

    // Closing the last window quits through the delegate, which may wait for a recording.
    QApplication::setQuitOnLastWindowClosed(false);
    VisualEffectView::setCompositorCheck(compositorRunning);

    fontConfiguration.wait();
    ThemeManager &themeManager = ThemeManager::shared();
    // Every feature, installed into every tab from the first one; outlives the window.
    const auto features = installFeatures();
    features->urlOpener = DesktopServices::openUrl;

    MainWindowView window(UserDefaults::standard(), themeManager, FocusManager::shared(), nullptr,
                          features->tabInitializer());
    // The cards of every tab, and the content that shows them. Feature cards
    // register here, next to the account cards, for as long as the window lives.
    CardRegistry cards;
    const CardRegistrations featureCards = registerFeatureCards(cards);
    window.setTabContentFactory(
        [&cards](TerminalViewModel &tab, QWidget *parent) { return makeTabContent(tab, cards, parent); });
    window.setWelcomeOverlay(new WelcomeOverlayView(
        themeManager, [&window](bool visible) { window.tabManager().setShowWelcomeOverlay(visible); }));
    new ThemeTransitionOverlay(&window, ThemeTransitionManager::shared(), themeManager);
    // Turning script execution on sets up the developer tools, after the
    // consent dialog over the window.
    DependencyManager &tools = DependencyManager::shared();
    tools.setConsentPrompt([&window, &themeManager](const QList<DevTool> &missing, std::function<void(bool)> answer) {
        ToolInstallDialog::ask(themeManager, &window, missing, std::move(answer));
    });
    AppSettings::shared().setToolInstaller([&tools] { tools.installMissingTools(); },
                                           [&tools] { return tools.isSettingUp(); });
    DependencyManagerStatus toolStatus(tools);
    // The settings sheet, a new one at each opening, with its pages.
    SettingsServices settingsServices = SettingsServices::shared();
    settingsServices.toolSetUp = &toolStatus;
    settingsServices.chooseTheme = [](TerminalTheme theme) { ThemeTransitionManager::shared().startTransition(theme); };
    settingsServices.compositorRunning = compositorRunning;
    settingsServices.account = AppDelegate::configuredAccountService();
    SettingsPageRegistry settingsPages;
    const auto settingsPageRegistrations = registerSettingsPages(settingsPages, settingsServices);
    // Take the place of the stand-ins of the pages of modules (screen recording).
    const auto modulePages = registerModuleSettingsPages(settingsPages);
    window.setSettingsSheetFactory([&settingsPages, settingsServices](QWidget *parent) {
        return new SettingsView(settingsPages, settingsServices, parent);
    });

    // Recording, opened at its first use: the window is what a window
    // recording captures; Ctrl+R toggles the active tab's recording; quitting
    // waits for a running one.
    recordingHost().window = [&window]() -> QWidget * { return &window; };
    window.setScreenRecordingToggle(toggleRecordingOnFirstUse);

    AppDelegate::Services services;
    services.isRecording = [] {
        const RecordingModule *recording = openedRecordingModule();
        return recording && recording->isRecording();
    };
    services.stopRecording = [](std::function<void(std::optional<QString> error)> done) {
        if (const RecordingModule *recording = openedRecordingModule())
            recording->stopRecording(std::move(done));
        else
            done(std::nullopt);
    };
    services.account = AppDelegate::configuredAccountService();
    services.userChanged = [&window](const std::optional<SimpleUserInfo> &user) {
        window.topBar()->setAvatarURL(user ? user->avatarURL : std::nullopt);
    };
    services.activateWindow = [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    };
    AppDelegate delegate(services);
    delegate.installTerminationHandler();
    installSlashCommandHooks(window, [&delegate] { delegate.requestQuit(); });
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &delegate, &AppDelegate::requestQuit);
    QObject::connect(&instance, &SingleInstance::requestReceived, &delegate, &AppDelegate::handleRequest);

    // The window was built while the bus answered; a second instance hands
    // its request over and ends before it shows.
    if (instance.claim() == SingleInstance::Role::secondary) {
        finishAppIconDrawing();
        const QString error = instance.sendToPrimary(request);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "❌ Could not reach the running Pemrox: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    window.show();
    new FirstFrameWatch(window.windowHandle());
    releaseAfterStart();
    showSettingsLoadNotice(UserDefaults::standard(), &window);
    delegate.performLaunchSetup();
    if (!request.isEmpty())
        QTimer::singleShot(0, &delegate, [&delegate, request] { delegate.handleRequest(request); });
    return app.exec();
}
