#pragma once

#include "shell/AttributedText.h"
#include "terminal/TerminalViewModel.h"
#include "views/transcript/StyledLines.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace Pemrox {

class AnsiParser;
class FrameTicker;
class StyledTextView;
class GPUAcceleratedAnsiParser;
class ThemeManager;
class TranscriptModel;

// The key press as the pseudo-terminal key writer takes it.
TerminalKey terminalKey(const QKeyEvent &event);

// The screen of a program on the tab's pseudo-terminal, inside the transcript:
// the screen text with its colours, a status dot that pulses while the
// program runs, and a rounded card that lights up while the row holds the
// keyboard. A click hands the keyboard to the program: from then on key
// presses go to the key handler (the tab's terminal key writer) until another
// widget takes the focus. All terminal rows of a tab share one focus flag in
// the transcript model, so they all show the focused look together. The screen
// is painted line by line: while the program runs from its screen updates
// (nothing parsed), else from the text, a new text parsing only the lines
// that changed; only changed lines are repainted, and nothing while the row
// is hidden.
class PTYOutputRow final : public QWidget
{
    Q_OBJECT

public:
    using KeyHandler = std::function<bool(const TerminalKey &)>;

    static constexpr int parallelLineCount = 100;
    static constexpr double pulseSeconds = 0.6;

    PTYOutputRow(const QString &content, AnsiParser &ansiParser, GPUAcceleratedAnsiParser &gpuAnsiParser,
                 bool isRunning, KeyHandler interactiveKeyHandler, TranscriptModel &model, ThemeManager &themeManager,
                 QWidget *parent = nullptr);

    void setContent(const QString &content);
    void setRunning(bool running);

    // Fewer than 100 lines: the plain parser; 100 or more: the parallel one.
    static bool usesParallelParser(const QString &content);
    AttributedText parsePTYContent(const QString &content) const;

    // A click: takes the keyboard for the program when there is a key handler.
    void claimKeyboardFocus();
    bool isFocused() const;

    const QString &content() const { return m_content; }
    const AttributedText &parsedContent() const;
    StyledTextView *textView() const { return m_text; }
    bool isRunning() const { return m_isRunning; }
    bool isPulsing() const { return m_isPulsing; }
    QColor statusDotColor() const;
    qreal dotTargetOpacity() const { return m_isRunning && m_isPulsing ? 0.4 : 1.0; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void parse();
    void parseIfShown();
    void watchScreen();
    void takeScreenUpdate(const TerminalScreenUpdate &update);
    void applyTheme();

    QString m_content;
    AnsiParser *m_ansiParser;
    GPUAcceleratedAnsiParser *m_gpuAnsiParser;
    bool m_isRunning;
    KeyHandler m_keyHandler;
    QPointer<TranscriptModel> m_model;
    QPointer<ThemeManager> m_themeManager;
    bool m_isPulsing = false;
    ScreenLineCache m_screenLines;
    bool m_parsePending = true;
    bool m_liveShown = false;
    QPointer<TerminalBuffer> m_watched;
    StyledTextView *m_text;
    FrameTicker *m_ticker;
};

} // namespace Pemrox
