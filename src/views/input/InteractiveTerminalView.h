#pragma once

#include <QPointer>
#include <QWidget>

#include "terminal/TerminalViewModel.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace Pemrox {

class AttributedTextLabel;
class ThemeManager;

// What a paste writes to a terminal program: line ends as Return; wrapped in
// the bracketed-paste marks when the program asked for them.
QByteArray terminalPasteBytes(const QString &text, bool bracketed);

// Takes the keyboard while a terminal program runs and hands every key to
// the view model's key writer (Ctrl+Shift+V pastes the clipboard); keys the writer leaves alone (window shortcuts)
// and keys after the program has ended take their normal course. Draws
// nothing. Holds the tab weakly.
class InputCaptureView final : public QWidget
{
    Q_OBJECT

public:
    explicit InputCaptureView(TerminalViewModel *viewModel, QWidget *parent = nullptr);

    void setViewModel(TerminalViewModel *viewModel) { m_viewModel = viewModel; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<TerminalViewModel> m_viewModel;
};

// What a tab shows while a program runs on its pseudo-terminal: a header with
// the command line and an "Exit (Ctrl+C)" button, and the program's screen
// (the newest terminal-output entry, with its colours) scrolled to the end.
// While active, the capture view takes the keyboard after every redraw.
// The program's terminal follows the screen area's size in rows and columns
// of the terminal font. Made by the tab content; holds the view model by reference.
class InteractiveTerminalView final : public QWidget
{
    Q_OBJECT

public:
    InteractiveTerminalView(TerminalViewModel &viewModel, bool isActive, ThemeManager &themeManager,
                            QWidget *parent = nullptr);

    // The content of the newest terminal-output entry, or empty.
    QString latestInteractiveOutput() const;
    // The screen as shown, without colours.
    QString screenText() const;

    InputCaptureView *captureView() const { return m_capture; }
    QPushButton *exitButton() const { return m_exit; }
    QLabel *commandLabel() const { return m_command; }
    QScrollArea *screenArea() const { return m_scroll; }
    bool isActive() const { return m_isActive; }
    void setActive(bool active);

    // Redraws from the view model (header and screen) and takes the keyboard when active.
    void refresh();
    // The screen area in whole cells of the terminal font: columns, rows.
    QSize screenCells() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followSize();
    void applyTheme();

    TerminalViewModel &m_viewModel;
    ThemeManager &m_themeManager;
    bool m_isActive;
    QWidget *m_header;
    QWidget *m_dot;
    QLabel *m_command;
    QPushButton *m_exit;
    QScrollArea *m_scroll;
    AttributedTextLabel *m_screen;
    InputCaptureView *m_capture;
    QString m_shown;
};

} // namespace Pemrox
