#pragma once

#include <QPointer>
#include <QWidget>

namespace Pemrox {

class BottomInputView;
class CardRegistry;
class FocusManager;
class InteractiveTerminalView;
class ShortcutsView;
class SuggestionPopupHost;
class TerminalOutputView;
class TerminalViewModel;
class ThemeManager;

// The working view of one tab: the transcript (or the interactive session
// view while a terminal program runs) above the input bar (hidden while a
// program runs), the suggestion popup over the transcript while the tab
// offers suggestions, and the shortcuts overlay over everything while it is
// asked for. Follows the view model's flags; keeps no state of its own.
class TabContentView final : public QWidget
{
    Q_OBJECT

public:
    // How long after the first show the interactive view and the overlays are built.
    static constexpr int spareViewDelayMs = 200;

    TabContentView(TerminalViewModel &tab, CardRegistry &registry, ThemeManager &themeManager,
                   FocusManager &focusManager, QWidget *parent = nullptr);

    TerminalOutputView *outputView() const { return m_output; }
    BottomInputView *inputBar() const { return m_input; }
    // The interactive view while a terminal program runs, else null.
    InteractiveTerminalView *interactiveView() const { return m_interactive; }
    // The overlays, built at their first use (or while idle after the first show).
    SuggestionPopupHost *suggestionPopup();
    ShortcutsView *shortcutsOverlay();

    bool isPTYRunning() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateMode();
    // The interactive view, built once (soon after the first show, or at the
    // first run if that comes sooner) and kept between runs.
    InteractiveTerminalView *spareInteractiveView();
    // The parked view's first layout, at the size a run shows it at.
    void layOutSpareAhead();
    void updatePopup();
    void updateShortcuts();
    void placeOverlays();

    TerminalViewModel &m_tab;
    ThemeManager &m_themeManager;
    QWidget *m_work;
    TerminalOutputView *m_output;
    BottomInputView *m_input;
    InteractiveTerminalView *m_interactive = nullptr;
    InteractiveTerminalView *m_spare = nullptr;
    bool m_sparePlanned = false;
    SuggestionPopupHost *m_popup = nullptr;
    ShortcutsView *m_shortcuts = nullptr;
    bool m_recheckPending = false;
};

// The tab content factory of the main window.
QWidget *makeTabContent(TerminalViewModel &tab, CardRegistry &registry, QWidget *parent);

} // namespace Pemrox
