#pragma once

#include "app/AppInfoView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace Pemrox {

class ColorfulLoadingCircle;
class TerminalViewModel;
class ThemeManager;

// Makes the working view of one tab (transcript and input); the app installs it.
using TabContentFactory = std::function<QWidget *(TerminalViewModel &, QWidget *parent)>;

// One tab's content stack: the working view from the factory, with the busy
// indicator in the bottom-leading corner while a plain command runs, and the
// About overlay above everything while the tab's showAppInfo is true. Asks
// for input focus 0.2 s after it appears. One per open tab, made and owned by
// the main window, which moves it between the single layout and a split pane.
class TerminalContentView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int focusDelayMs = 200;
    static constexpr int busyIndicatorInset = 10;

    TerminalContentView(TerminalViewModel &viewModel, const TabContentFactory &factory, ThemeManager &themeManager,
                        QWidget *parent = nullptr);

    TerminalViewModel &viewModel() const { return m_viewModel; }
    QWidget *workingView() const { return m_workingView; }
    ColorfulLoadingCircle *busyIndicator() const { return m_busy; }
    AppInfoView *appInfoView() const { return m_appInfo; }

    // A split pane focuses by its own rule and turns this off.
    void setFocusesOnAppear(bool on) { m_focusesOnAppear = on; }

    // No terminal program runs and the tab is running a command.
    bool showsBusyIndicator() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateOverlays();

    TerminalViewModel &m_viewModel;
    ThemeManager &m_themeManager;
    QPointer<QWidget> m_workingView;
    QPointer<AppInfoView> m_appInfo;
    ColorfulLoadingCircle *m_busy;
    bool m_focusesOnAppear = true;
};

} // namespace Pemrox
