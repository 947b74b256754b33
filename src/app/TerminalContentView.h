#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace Pemrox {

class ColorfulLoadingCircle;
class TerminalViewModel;

// Makes the working view of one tab (transcript and input); the app installs
// the real one, BasicTerminalView is the default.
using TabContentFactory = std::function<QWidget *(TerminalViewModel &, QWidget *parent)>;

// One tab's content stack: the working view from the factory, with the busy
// indicator in the bottom-leading corner while a plain command runs. Asks
// for input focus 0.2 s after it appears. One per open tab, made and owned by
// the main window, which moves it between the single layout and a split pane.
class TerminalContentView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int focusDelayMs = 200;
    static constexpr int busyIndicatorInset = 10;

    TerminalContentView(TerminalViewModel &viewModel, const TabContentFactory &factory, QWidget *parent = nullptr);

    TerminalViewModel &viewModel() const { return m_viewModel; }
    QWidget *workingView() const { return m_workingView; }
    ColorfulLoadingCircle *busyIndicator() const { return m_busy; }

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
    QPointer<QWidget> m_workingView;
    ColorfulLoadingCircle *m_busy;
    bool m_focusesOnAppear = true;
};

} // namespace Pemrox
