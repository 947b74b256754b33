#pragma once

#include "app/TerminalContentView.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QStackedWidget;

namespace Pemrox {

class FocusManager;
class ScreenshotService;
class SplitScreenView;
class TabManager;
class TerminalViewModel;
class ThemeManager;
class TopBarView;
class UserDefaults;
struct ScreenshotError;
struct ScreenshotResult;

// Draws the window background: the theme's background colour, and while the
// window is translucent a faint accent-to-secondary gradient over it.
class WindowBackgroundView final : public QWidget
{
    Q_OBJECT

public:
    WindowBackgroundView(ThemeManager &themeManager, QWidget *parent = nullptr);
    void setTranslucent(bool translucent);
    bool isTranslucent() const { return m_translucent; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeManager &m_themeManager;
    bool m_translucent = false;
};

// The one application window: owns the tab manager, draws the title bar with
// the tab strip above the active tab's content (the split screen of a two-tab
// group, or that tab's content stack), the background with its translucency
// rule, and the welcome overlay and settings sheet once they are installed.
// Its application-wide key filter holds the window shortcuts. Each tab's
// content stack is made once, by the installed factory, and lives as long as
// its tab.
class MainWindowView final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString translucentKey = QStringLiteral("appearance.translucentEnabled");
    static constexpr int minimumWidth = 600;
    static constexpr int minimumHeight = 400;

    // tabInitializer: the app's feature install, run on every tab from the first one.
    MainWindowView(UserDefaults &defaults, ThemeManager &themeManager, FocusManager &focusManager,
                   QWidget *parent = nullptr, std::function<void(TerminalViewModel &)> tabInitializer = {});
    ~MainWindowView() override;

    TabManager &tabManager() const { return *m_tabManager; }
    TopBarView *topBar() const { return m_topBar; }
    WindowBackgroundView *background() const { return m_background; }

    // Makes every tab's working view from now on; tabs have none until set.
    void setTabContentFactory(TabContentFactory factory);
    // Shown over the whole window while the tab manager's welcome flag is set.
    void setWelcomeOverlay(QWidget *overlay);
    // Makes the settings sheet when the settings open; closing it clears the flag.
    void setSettingsSheetFactory(std::function<QWidget *(QWidget *parent)> factory);
    // What Ctrl+R does in the active tab.
    void setScreenRecordingToggle(std::function<void(TerminalViewModel &)> toggle);
    void setScreenshotService(ScreenshotService *service);
    // Whether translucent windows can show (the compositor probe).
    void setCompositorCheck(std::function<bool()> check);

    // The content stack of a tab (made on first use).
    TerminalContentView *contentViewFor(TerminalViewModel *tab);
    // What is shown below the title bar: the split view, a content stack, or null.
    QWidget *currentContent() const;
    SplitScreenView *splitScreenView() const;

    // The key monitor: true when the key was consumed.
    bool handleAppKeyDown(const QKeyEvent &event);
    void handleScreenshotResult(const ScreenshotResult &result);
    void showScreenshotFailedAlert(const ScreenshotError &error);

    void applyWindowTranslucency();
    bool isTranslucent() const { return m_translucent; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateContent();
    void updateWelcomeOverlay();
    void openSettingsSheet(bool show);
    bool startEdgeResize(QWidget *receiver, const QPointF &position);
    bool isOwnWidget(QObject *object) const;

    UserDefaults &m_defaults;
    ThemeManager &m_themeManager;
    FocusManager &m_focusManager;
    std::unique_ptr<TabManager> m_tabManager;
    WindowBackgroundView *m_background;
    TopBarView *m_topBar;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    QPointer<SplitScreenView> m_split;
    QHash<TerminalViewModel *, QPointer<TerminalContentView>> m_contentViews;
    TabContentFactory m_factory;
    QPointer<QWidget> m_welcomeOverlay;
    std::function<QWidget *(QWidget *)> m_settingsFactory;
    QPointer<QWidget> m_settingsSheet;
    std::function<void(TerminalViewModel &)> m_recordingToggle;
    ScreenshotService *m_screenshots;
    std::function<bool()> m_compositorCheck;
    bool m_translucent = false;
    // The last key seen, to tell a key's first delivery from its propagation.
    const QEvent *m_lastKeyEvent = nullptr;
    QPointer<QObject> m_lastKeyReceiver;
};

} // namespace Pemrox
