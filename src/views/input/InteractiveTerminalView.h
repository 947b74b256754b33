#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "terminal/TerminalViewModel.h"
#include "views/transcript/StyledLines.h"
#include "views/transcript/TextSelection.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace Pemrox {

class StyledTextView;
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
    // Ctrl+Shift+C copies this selection and never goes to the program.
    void setSelection(TextSelection *selection) { m_selection = selection; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<TerminalViewModel> m_viewModel;
    QPointer<TextSelection> m_selection;
};

// What a tab shows while a program runs on its pseudo-terminal: a header with
// the command line and an "Exit (Ctrl+C)" button, and the program's screen
// (the newest terminal-output entry, with its colours) scrolled to the end.
// The screen is painted from styled lines: while the program runs they come
// from its screen updates (nothing parsed), else from the entry's text (a new
// text parses only the lines that changed); only changed lines are repainted. The text can be selected and copied; the
// view tells how many rows and columns of the terminal font fit in it.
// While active, the capture view takes the keyboard after every redraw.
// The program's terminal follows the screen area's size in rows and columns
// of the terminal font. Made by the tab content; holds the view model by reference.
class InteractiveTerminalView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int frameMs = 16;

    InteractiveTerminalView(TerminalViewModel &viewModel, bool isActive, ThemeManager &themeManager,
                            QWidget *parent = nullptr);

    // The header's fonts for a widget font: the command line's, the exit button's.
    static QList<QFont> headerFonts(const QFont &base);

    // The content of the newest terminal-output entry, or empty.
    QString latestInteractiveOutput() const;
    // The screen as shown, without colours.
    QString screenText() const;

    InputCaptureView *captureView() const { return m_capture; }
    QPushButton *exitButton() const { return m_exit; }
    QLabel *commandLabel() const { return m_command; }
    QScrollArea *screenArea() const { return m_scroll; }
    StyledTextView *screenView() const { return m_screen; }
    TextSelection *selection() const { return m_selection; }
    // Rows and columns of the terminal font that fit in the screen area.
    QSize gridSize() const;
    bool isActive() const { return m_isActive; }
    void setActive(bool active);

    // Redraws from the view model (header and screen) and takes the keyboard when active.
    void refresh();
    // Parked between runs (kept hidden for the next): only the end of a run is
    // taken, its last screen left for the transcript; unparked, the view
    // starts with no selection and follows the newest run.
    void setParked(bool parked);
    // The screen area in whole cells of the terminal font: columns, rows.
    QSize screenCells() const;

Q_SIGNALS:
    // The screen area now holds this many rows and columns.
    void gridSizeChanged(int rows, int columns);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followSize();
    void applyTheme();
    void updateGridSize();
    void drawScreen();
    void scrollToEndSoon();
    void keepEndedScreen();
    void watchScreen();
    void takeScreenUpdate(const TerminalScreenUpdate &update);
    QString latestInteractiveEntryId() const;

    TerminalViewModel &m_viewModel;
    ThemeManager &m_themeManager;
    bool m_isActive;
    QWidget *m_header;
    QWidget *m_dot;
    QLabel *m_command;
    QPushButton *m_exit;
    QScrollArea *m_scroll;
    StyledTextView *m_screen;
    TextSelection *m_selection;
    InputCaptureView *m_capture;
    ScreenLineCache m_screenLines;
    QString m_shown;
    // The entry whose screen m_screenLines keeps from the program's updates.
    QString m_liveEntry;
    QPointer<TerminalBuffer> m_watched;
    bool m_liveShown = false;
    bool m_parked = false;
    // The last live screen was left for later views (ScreenLineCache::keepScreen).
    bool m_kept = false;
    int m_frameMs = frameMs;
    QSize m_gridSize;
    QTimer m_drawTimer;
    QElapsedTimer m_sinceDraw;
};

} // namespace Pemrox
